#pragma once

#include <string>

#include "Progress.h"

enum class StemExtraction { Done, Unreadable, InTheWay, NotWritten };

// Separates an audio file into its stems and writes them beside it (StemFiles), reporting the
// separation's progress; anything but Done comes with the reason in *error and leaves the stems
// that were there before as they were.
StemExtraction extractStems(const std::string& audioPath, ProgressSpan progress, std::string* error);
