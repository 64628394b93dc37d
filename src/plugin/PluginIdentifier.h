#pragma once

#include <string>

// "com.xmlframework." followed by the definition file's stem: the text after the last '/' or
// '\', cut before its last '.'.
std::string pluginIdentifierFromPath(const std::string& definitionPath);

// The compiled-in definition path as it lies on this system: its place inside its bundle
// ("Contents/effects/NAME.xml") within `bundleFolder`, the bundle the library was loaded from, or,
// when that is empty, within the system's OpenFX plug-in folder; in the system's separators. The
// file name, and so the plug-in identifier, stays the compiled-in one's. A path with no
// "Contents" folder is returned as it is.
std::string definitionPathOnThisSystem(const std::string& compiledPath, const std::string& bundleFolder);
