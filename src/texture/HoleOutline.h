#pragma once

#include <vector>

#include "texture/HoleMap.h"

namespace texture {

// One straight piece of a hole's outline, in pixels of the measured image (y up).
struct OutlineSegment {
    float x0, y0, x1, y1;
};

// The boundary between set and unset cells of a grid (the frame edge counts as unset), as
// horizontal and vertical segments, neighbouring edges along a line joined into one.
std::vector<OutlineSegment> traceOutline(const CellGrid& grid);

}  // namespace texture
