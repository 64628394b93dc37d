#pragma once

#include <ostream>
#include <string>

#include "Image.h"

// velmora-render bench --write DIR: the rendered frame written as OpenEXR with each choice of depth
// and compression, through the same writer as render (a temporary beside the file, flushed to the
// disk, renamed), in rounds that write every choice once, so that a busy machine weighs on all of
// them alike. Prints, per choice, the median time, the processor time (all threads), the file's
// size and what reading it back gives (lossless, or the largest difference), then removes the
// files. Throws imagefiles::ImageFileError when a file cannot be written or read.
void benchWrites(const vhost::Image& frame, const std::string& folder, int rounds, std::ostream& out);
