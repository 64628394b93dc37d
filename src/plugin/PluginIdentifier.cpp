/*
 * Derives a plug-in identifier from a definition file's stem, and maps a compiled-in bundle path
 * to where that bundle sits on this machine.
 */
#include "plugin/PluginIdentifier.h"

#include <algorithm>

#include "platform/FileSystem.h"
#include "platform/UserFolders.h"

// For example, "C:\x\Glow.xml" gives the stem "Glow" and "com.xmlframework.Glow". Only the last
// dot is cut, so "a.b.xml" keeps "a.b".
std::string pluginIdentifierFromPath(const std::string& definitionPath) {
    std::string stem = definitionPath;
    const std::size_t separator = stem.find_last_of("/\\");
    if (separator != std::string::npos) stem = stem.substr(separator + 1);
    const std::size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos) stem = stem.substr(0, dot);
    return "com.xmlframework." + stem;
}

std::string definitionPathOnThisSystem(const std::string& compiledPath, const std::string& bundleFolder) {
    std::string path = compiledPath;
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::size_t contents = path.find("/Contents/");
    // A path without "/Contents/" comes back exactly as given, backslashes included.
    if (contents == std::string::npos) return compiledPath;
    std::string inside = path.substr(contents + 1);
    std::string bundle = bundleFolder;
    // With no folder given, the name just before /Contents/ is looked for in the system plug-in
    // folder: "/x/Fx.bundle/Contents/Resources/a.xml" gives "Fx.bundle" joined with
    // "Contents/Resources/a.xml".
    if (bundle.empty()) {
        const std::size_t nameStart = path.find_last_of('/', contents - 1);
        bundle =
            platform::joinPath(platform::systemPluginFolder(),
                               path.substr(nameStart == std::string::npos ? 0 : nameStart + 1,
                                           contents - (nameStart == std::string::npos ? 0 : nameStart + 1)));
    }
#ifdef _WIN32
    // Only the part inside the bundle is switched to backslashes; the bundle part stays as it was
    // given or as joinPath formed it.
    std::replace(inside.begin(), inside.end(), '/', '\\');
#endif
    return platform::joinPath(bundle, inside);
}
