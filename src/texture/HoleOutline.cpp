/*
 * Turns a cell grid into straight outline segments in image pixels. One sweep walks the rows + 1
 * horizontal boundaries and a second walks the cols + 1 vertical ones. A neighbour outside the
 * grid reads as unset, so set cells on the border get an edge at the frame. Edge coordinates are
 * clamped to the frame size because the last cell row and column may be partial.
 */
#include "texture/HoleOutline.h"

#include <algorithm>

namespace texture {

namespace {

bool setAt(const CellGrid& grid, int x, int y) {
    // The bounds check runs before at(), so out-of-grid positions are never indexed.
    return grid.inside(x, y) && grid.at(x, y);
}

}  // namespace

std::vector<OutlineSegment> traceOutline(const CellGrid& grid) {
    std::vector<OutlineSegment> segments;
    const float c = static_cast<float>(grid.cellSize);
    const float right = static_cast<float>(grid.frameWidth), top = static_cast<float>(grid.frameHeight);
    // For example, with 30-pixel cells and a width of 100, cell edge 4 would be at 120 but is
    // clamped to 100.
    auto px = [&](int cells, float limit) { return std::min(c * static_cast<float>(cells), limit); };

    // Horizontal edges: between cell rows y - 1 and y.
    for (int y = 0; y <= grid.rows; ++y) {
        int x = 0;
        while (x < grid.cols) {
            if (setAt(grid, x, y - 1) == setAt(grid, x, y)) {
                ++x;
                continue;
            }
            const int first = x;
            const bool below = setAt(grid, x, y - 1);
            while (x < grid.cols && setAt(grid, x, y - 1) == below && setAt(grid, x, y) != below) ++x;
            const float ey = px(y, top);
            segments.push_back({px(first, right), ey, px(x, right), ey});
        }
    }
    // Vertical edges: between cell columns x - 1 and x.
    for (int x = 0; x <= grid.cols; ++x) {
        int y = 0;
        while (y < grid.rows) {
            if (setAt(grid, x - 1, y) == setAt(grid, x, y)) {
                ++y;
                continue;
            }
            const int first = y;
            const bool left = setAt(grid, x - 1, y);
            while (y < grid.rows && setAt(grid, x - 1, y) == left && setAt(grid, x, y) != left) ++y;
            const float ex = px(x, right);
            segments.push_back({ex, px(first, top), ex, px(y, top)});
        }
    }
    return segments;
}

}  // namespace texture
