#pragma once

#include <array>
#include <vector>

#include "texture/HoleMap.h"
#include "texture/RgbaView.h"

namespace texture {

// What the texture of a cell is like, averaged over its pixels: colour, mean luminance and its
// square (for the variation between cells of a region), local contrast (the variance of
// luminance inside the cell) and the structure tensor of the luminance gradient (orientation).
enum CellFeature : int {
    kRed = 0,
    kGreen,
    kBlue,
    kLuma,
    kLumaSquared,
    kContrast,
    kGradXX,
    kGradYY,
    kGradXY,
    kFeatureCount
};

// Per-row running sums of every feature over a grid of cells, so that the sum over any run of
// cells of a row is two look-ups.
class CellFeatures {
  public:
    // Measures the plate on the cells of `geometry` (its size and cell size).
    CellFeatures(const RgbaView& plate, const CellGrid& geometry);

    int cols() const { return cols_; }
    int rows() const { return rows_; }
    // The sum of every feature over cells first..last of row y.
    void addRun(int y, int first, int last, std::array<double, kFeatureCount>& sums) const;
    double value(int x, int y, CellFeature feature) const;

  private:
    int cols_ = 0, rows_ = 0;
    std::vector<double> prefix_;  // per feature, per row, cols + 1 running sums
    std::size_t at(int feature, int y, int x) const {
        return (static_cast<std::size_t>(feature) * rows_ + y) * (cols_ + 1) + x;
    }
};

}  // namespace texture
