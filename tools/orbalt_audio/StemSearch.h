#pragma once

#include <string>
#include <vector>

// Where the stems of an audio file are: beside it, named after it, NAME_<stem>.<extension>.

// The stem names looked for, in the order their tables take in an analysis.
const std::vector<std::string>& stemSearchNames();
// The extensions looked for, in the order they are tried.
const std::vector<std::string>& stemExtensions();

// The places of one stem, one per extension, in search order; `base` is the audio's path without
// its extension.
std::vector<std::string> stemPlaces(const std::string& base, const std::string& stem);

struct StemFile {
    std::string name;
    std::string path;
};

// The readable stem files beside an audio file: for each stem name the first extension found.
std::vector<StemFile> findStemFiles(const std::string& audioPath);
