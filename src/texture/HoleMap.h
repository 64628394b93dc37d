#pragma once

#include <cstdint>
#include <vector>

#include "texture/RgbaView.h"

namespace texture {

// How the effect prepares its mask (Mask From, Mask Grow, Mask Blur), in pixels of the image
// the mask is measured on.
struct MaskPreparation {
    int channel = 0;  // 0 luminance, 1 alpha, 2 red
    double grow = 0.0;
    double blur = 0.0;
};

// A grid of square cells over an image, one byte per cell, rows bottom up.
struct CellGrid {
    int cellSize = 1;  // pixels on each side of a cell
    int cols = 0, rows = 0;
    int frameWidth = 0, frameHeight = 0;  // pixels of the image the grid covers
    std::vector<uint8_t> cells;

    bool at(int x, int y) const { return cells[static_cast<std::size_t>(y) * cols + x] != 0; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < cols && y < rows; }
    bool empty() const;
    std::size_t count() const;
    // A grid of the same geometry with no cell set.
    CellGrid blank() const;
};

// The cell size that puts about `cellsAcross` cells along the longer side of a width x height image.
int cellSizeFor(int width, int height, int cellsAcross);

// Where the prepared mask can be non-zero, at reduced resolution: a cell is set when the effect's
// mask preparation can leave any of its pixels above zero. The raw channel is taken at its
// largest in each cell (so a wire one pixel wide is kept), then grown or shrunk and spread by the
// blur's reach in whole cells, always erring on the side of a larger hole.
CellGrid measureHole(const RgbaView& mask, const MaskPreparation& preparation, int cellSize);

// Square dilation by `radius` cells (negative: erosion by -radius cells); beyond the grid the
// edge cell repeats.
void growCells(CellGrid& grid, int radius);

// Cells set in `outer` but not in `inner` (same geometry).
CellGrid ringBetween(const CellGrid& inner, const CellGrid& outer);

// Cells per row as runs [first, last] of set cells.
struct CellRun {
    int y, first, last;
};
std::vector<CellRun> cellRuns(const CellGrid& grid);

}  // namespace texture
