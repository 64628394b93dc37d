#pragma once

#include "InputFile.h"

namespace imagefiles {

// Walks the header (or, in a multi-part file, every header) that starts at the file's position,
// attribute by attribute, as the OpenEXR library will read it, and refuses a value the file is too
// short to hold: the library allocates what an attribute claims before it reads it. A file of more
// than kMaxExrParts parts, or a part of more than kMaxExrChannels channels, is refused too: the
// libraries hold every part's header, and each channel costs memory in every row read. Leaves the
// file after the headers. Throws ImageFileError.
void requireHeadersFit(InputFile& file, bool multiPart);

constexpr int kMaxExrParts = 256;
constexpr int kMaxExrChannels = 1024;

}  // namespace imagefiles
