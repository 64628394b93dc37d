/*
 * Builds a coarse grid of cells marking where the prepared mask may be non-zero, and the grid
 * operations the other texture code relies on. measureHole marks a cell when any of its pixels'
 * chosen channel is above the prepared-zero threshold, then applies the grow and, for blurs of one
 * pixel or more, a further dilation by the blur's reach, both rounded in whole cells towards a
 * larger hole. growCells dilates or erodes by running filterLine over rows and then over columns,
 * which together make a square max or min window. ringBetween expects both grids to share one
 * geometry.
 */
#include "texture/HoleMap.h"

#include <algorithm>
#include <cmath>

namespace texture {

namespace {

// The mask preparation's channel rule before its remap: a value at or below 0.05 prepares to 0.
float channelValue(const float* p, int channel) {
    // Channel 1 reads alpha (index 3) and channel 2 reads red (index 0); every other value,
    // out-of-range ones included, falls back to luminance.
    if (channel == 1) return p[3];
    if (channel == 2) return p[0];
    return luminance(p);
}

constexpr float kPreparedZeroAtOrBelow = 0.05f;

// One pass of a square max (or min) filter along rows or columns.
void filterLine(CellGrid& grid, int radius, bool alongRows, bool dilate) {
    // In a row pass a line is one grid row of cols cells, and in a column pass it is one column of
    // rows cells.
    const int length = alongRows ? grid.cols : grid.rows;
    const int lines = alongRows ? grid.rows : grid.cols;
    // Results collect in `out` and are written back only after the whole line is filtered, so each
    // window reads the line as it was before this pass.
    std::vector<uint8_t> line(length), out(length);
    for (int l = 0; l < lines; ++l) {
        for (int i = 0; i < length; ++i) line[i] = alongRows ? grid.at(i, l) : grid.at(l, i);
        for (int i = 0; i < length; ++i) {
            // The start is the neutral value for 0/1 cells: 0 leaves a max unchanged and 1 leaves
            // a min unchanged.
            uint8_t v = dilate ? 0 : 1;
            // The window spans 2 * radius + 1 cells. With radius 1 at i = 0 it reads line[0] twice
            // and then line[1].
            for (int k = i - radius; k <= i + radius; ++k) {
                // Beyond the grid the edge cell repeats, as the mask preparation's clamped reads do.
                const uint8_t c = line[std::clamp(k, 0, length - 1)];
                v = dilate ? std::max(v, c) : std::min(v, c);
            }
            out[i] = v;
        }
        for (int i = 0; i < length; ++i) {
            // A row pass writes back cell (i, l) and a column pass writes back cell (l, i).
            const std::size_t index = alongRows ? static_cast<std::size_t>(l) * grid.cols + i
                                                : static_cast<std::size_t>(i) * grid.cols + l;
            grid.cells[index] = out[i];
        }
    }
}

}  // namespace

bool CellGrid::empty() const {
    // A grid with no cells at all also counts as empty.
    return std::none_of(cells.begin(), cells.end(), [](uint8_t c) { return c != 0; });
}

std::size_t CellGrid::count() const {
    return static_cast<std::size_t>(
        std::count_if(cells.begin(), cells.end(), [](uint8_t c) { return c != 0; }));
}

CellGrid CellGrid::blank() const {
    CellGrid grid = *this;
    std::fill(grid.cells.begin(), grid.cells.end(), 0);
    return grid;
}

// This is the ceiling of longer / cellsAcross, and never less than 1. For example, 1920x1080 with
// 64 across gives (1920 + 63) / 64 = 30 pixels.
int cellSizeFor(int width, int height, int cellsAcross) {
    const int longer = std::max(width, height);
    return std::max(1, (longer + cellsAcross - 1) / std::max(cellsAcross, 1));
}

CellGrid measureHole(const RgbaView& mask, const MaskPreparation& preparation, int cellSize) {
    CellGrid grid;
    grid.cellSize = std::max(cellSize, 1);
    grid.frameWidth = mask.width;
    grid.frameHeight = mask.height;
    // Rounding up keeps a partial cell at the right and top edges. A width of 100 with 30-pixel
    // cells gives 4 columns, and the last one covers only 10 pixels.
    grid.cols = (mask.width + grid.cellSize - 1) / grid.cellSize;
    grid.rows = (mask.height + grid.cellSize - 1) / grid.cellSize;
    grid.cells.assign(static_cast<std::size_t>(grid.cols) * grid.rows, 0);
    // An invalid mask returns the full geometry with no cell set, and no grow or blur is applied.
    if (!mask.valid()) return grid;

    for (int y = 0; y < mask.height; ++y) {
        const float* row = mask.row(y);
        // Each pixel row maps to cell row y / cellSize. Both run bottom up, so no flip is needed.
        uint8_t* cells = grid.cells.data() + static_cast<std::size_t>(y / grid.cellSize) * grid.cols;
        for (int x = 0; x < mask.width; ++x) {
            // NaN compares false: such a pixel adds nothing.
            if (channelValue(row + 4 * x, preparation.channel) > kPreparedZeroAtOrBelow)
                cells[x / grid.cellSize] = 1;
        }
    }
    // The grow in whole cells, rounded towards a larger hole; the blur reaches ceil(blur) pixels.
    const double grow = std::isfinite(preparation.grow) ? preparation.grow : 0.0;
    const double blur = std::isfinite(preparation.blur) ? std::max(preparation.blur, 0.0) : 0.0;
    // For example, with 8-pixel cells a grow of 10 becomes ceil(1.25) = 2 cells, but a grow of -10
    // becomes -floor(1.25) = -1 cell. A shrink is rounded down so the hole stays larger.
    const int growCellsBy = grow >= 0.0 ? static_cast<int>(std::ceil(grow / grid.cellSize))
                                        : -static_cast<int>(std::floor(-grow / grid.cellSize));
    growCells(grid, growCellsBy);
    // A blur of 2.5 with 8-pixel cells reaches ceil(2.5) = 3 pixels, which is ceil(3 / 8) = 1
    // cell. Blurs below 1 add nothing.
    if (blur >= 1.0) growCells(grid, static_cast<int>(std::ceil(std::ceil(blur) / grid.cellSize)));
    return grid;
}

void growCells(CellGrid& grid, int radius) {
    // A zero radius, or a grid with no cells, leaves the grid untouched.
    if (radius == 0 || grid.cells.empty()) return;
    const bool dilate = radius > 0;
    // A window wider than the grid, read with clamped edges, gives the same result as one exactly
    // that wide, so capping the radius only bounds the work.
    const int r = std::min(std::abs(radius), std::max(grid.cols, grid.rows));
    filterLine(grid, r, true, dilate);
    filterLine(grid, r, false, dilate);
}

// The cells are indexed by the ring's size, so inner must have at least as many cells as outer.
CellGrid ringBetween(const CellGrid& inner, const CellGrid& outer) {
    CellGrid ring = outer;
    for (std::size_t i = 0; i < ring.cells.size(); ++i)
        if (inner.cells[i]) ring.cells[i] = 0;
    return ring;
}

// Runs come out bottom row first and left to right, each one maximal. For example, the row 0 1 1 0
// 1 yields {y,1,2} and {y,4,4}.
std::vector<CellRun> cellRuns(const CellGrid& grid) {
    std::vector<CellRun> runs;
    for (int y = 0; y < grid.rows; ++y) {
        int x = 0;
        while (x < grid.cols) {
            if (!grid.at(x, y)) {
                ++x;
                continue;
            }
            const int first = x;
            while (x < grid.cols && grid.at(x, y)) ++x;
            runs.push_back({y, first, x - 1});
        }
    }
    return runs;
}

}  // namespace texture
