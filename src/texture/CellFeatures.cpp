/*
 * Averages per-pixel colour, luminance and luminance gradients over each cell of a grid. It then
 * stores per-row running sums of those cell averages, so a run of cells along a row costs two
 * look-ups per feature. Rows are scanned bottom up while holding two luminance rows, the current
 * row and the row above it, for the forward differences.
 */
#include "texture/CellFeatures.h"

#include <algorithm>
#include <cmath>

namespace texture {

namespace {

// A value the plate may hold that is not a number, or absurdly large, counts as black.
float sane(float v) {
    return std::isfinite(v) && std::fabs(v) < 1.0e6f ? v : 0.0f;
}

}  // namespace

CellFeatures::CellFeatures(const RgbaView& plate, const CellGrid& geometry)
    : cols_(geometry.cols), rows_(geometry.rows) {
    const std::size_t cells = static_cast<std::size_t>(cols_) * rows_;
    std::vector<double> sums(cells * kFeatureCount, 0.0);
    std::vector<double> counts(cells, 0.0);
    const int c = geometry.cellSize;
    // Only pixels inside both the plate and the grid's frame are counted. A cell with no such
    // pixels is divided by 1 and keeps zero averages.
    const int width = std::min(plate.width, geometry.frameWidth),
              height = std::min(plate.height, geometry.frameHeight);
    std::vector<float> luma(static_cast<std::size_t>(width)), above(static_cast<std::size_t>(width));
    auto lumaRow = [&](int y, std::vector<float>& out) {
        const float* row = plate.row(y);
        for (int x = 0; x < width; ++x) {
            const float* p = row + 4 * x;
            const float v[3] = {sane(p[0]), sane(p[1]), sane(p[2])};
            out[x] = luminance(v);
        }
    };
    // Primes row 0. Each later step loads row y + 1 into above and swaps it in at the end, so luma
    // always holds row y.
    if (plate.valid() && width > 0 && height > 0) lumaRow(0, luma);
    for (int y = 0; y < height && plate.valid(); ++y) {
        const bool hasAbove = y + 1 < height;
        if (hasAbove) lumaRow(y + 1, above);
        const float* row = plate.row(y);
        for (int x = 0; x < width; ++x) {
            const std::size_t cell = static_cast<std::size_t>(y / c) * cols_ + x / c;
            double* s = sums.data() + cell * kFeatureCount;
            const float* p = row + 4 * x;
            const double l = luma[x];
            // Forward differences are zero in the last column and the last row, and those zeros
            // are still counted in the tensor sums.
            const double gx = x + 1 < width ? luma[x + 1] - l : 0.0;
            const double gy = hasAbove ? above[x] - l : 0.0;
            s[kRed] += sane(p[0]);
            s[kGreen] += sane(p[1]);
            s[kBlue] += sane(p[2]);
            s[kLuma] += l;
            s[kContrast] += l * l;  // turned into the variance below
            s[kGradXX] += gx * gx;
            s[kGradYY] += gy * gy;
            s[kGradXY] += gx * gy;
            counts[cell] += 1.0;
        }
        if (hasAbove) luma.swap(above);
    }

    prefix_.assign(static_cast<std::size_t>(kFeatureCount) * rows_ * (cols_ + 1), 0.0);
    for (int y = 0; y < rows_; ++y) {
        for (int x = 0; x < cols_; ++x) {
            const std::size_t cell = static_cast<std::size_t>(y) * cols_ + x;
            double* s = sums.data() + cell * kFeatureCount;
            const double n = counts[cell] > 0.0 ? counts[cell] : 1.0;
            for (int f = 0; f < kFeatureCount; ++f) s[f] /= n;
            // The variance is E[l²] − E[l]², clamped at zero against rounding that would make it
            // slightly negative.
            s[kContrast] = std::max(s[kContrast] - s[kLuma] * s[kLuma], 0.0);
            // This is the square of the cell's mean, not the mean of squares. Summed over a run,
            // it gives the between-cell variation of luminance.
            s[kLumaSquared] = s[kLuma] * s[kLuma];
            // Entry x + 1 holds the sum of cells 0..x of this row, and entry 0 stays zero.
            for (int f = 0; f < kFeatureCount; ++f) prefix_[at(f, y, x + 1)] = prefix_[at(f, y, x)] + s[f];
        }
    }
}

void CellFeatures::addRun(int y, int first, int last, std::array<double, kFeatureCount>& sums) const {
    // The run is inclusive: cells 2..4 give prefix[5] − prefix[2].
    for (int f = 0; f < kFeatureCount; ++f) sums[f] += prefix_[at(f, y, last + 1)] - prefix_[at(f, y, first)];
}

double CellFeatures::value(int x, int y, CellFeature feature) const {
    // The difference of neighbouring running sums gives back the single cell's average.
    return prefix_[at(feature, y, x + 1)] - prefix_[at(feature, y, x)];
}

}  // namespace texture
