#include "texture/TextureSourceSearch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "texture/CellFeatures.h"

namespace texture {

namespace {

using FeatureSums = std::array<double, kFeatureCount>;

// What a region's texture is like.
struct Descriptor {
    double colour[3];
    double contrast;          // standard deviation of luminance inside cells
    double variation;         // standard deviation of the cells' mean luminance
    double orientX, orientY;  // dominant gradient orientation (double angle), times its coherence
};

Descriptor describe(const FeatureSums& sums, double cells) {
    Descriptor d{};
    const double n = cells > 0.0 ? cells : 1.0;
    for (int c = 0; c < 3; ++c) d.colour[c] = sums[kRed + c] / n;
    d.contrast = std::sqrt(std::max(sums[kContrast] / n, 0.0));
    const double mean = sums[kLuma] / n;
    d.variation = std::sqrt(std::max(sums[kLumaSquared] / n - mean * mean, 0.0));
    const double xx = sums[kGradXX] / n, yy = sums[kGradYY] / n, xy = sums[kGradXY] / n;
    const double energy = xx + yy + 1e-12;
    d.orientX = (xx - yy) / energy;
    d.orientY = 2.0 * xy / energy;
    return d;
}

// How far apart two textures are; `colourScale` is the spread of colour across the frame.
double distance(const Descriptor& a, const Descriptor& b, double colourScale) {
    double colour = 0.0;
    for (int c = 0; c < 3; ++c) colour += (a.colour[c] - b.colour[c]) * (a.colour[c] - b.colour[c]);
    colour = std::sqrt(colour) / colourScale;
    constexpr double kFloor = 0.004;  // below this a contrast is no contrast at all
    const double contrast = std::fabs(std::log((a.contrast + kFloor) / (b.contrast + kFloor)));
    const double variation = std::fabs(std::log((a.variation + kFloor) / (b.variation + kFloor)));
    const double orientation = std::hypot(a.orientX - b.orientX, a.orientY - b.orientY);
    return colour + contrast + 0.5 * variation + 0.5 * orientation;
}

FeatureSums sumOver(const CellFeatures& features, const std::vector<CellRun>& runs, int dx, int dy) {
    FeatureSums sums{};
    for (const CellRun& run : runs) features.addRun(run.y + dy, run.first + dx, run.last + dx, sums);
    return sums;
}

// Offsets (dx, dy) in cells for which the hole moved by them touches a forbidden cell: for every
// pair of a hole run and a forbidden run, a span of dx on one dy.
class OverlapMap {
  public:
    OverlapMap(const std::vector<CellRun>& hole, const std::vector<CellRun>& forbidden, int cols, int rows)
        : cols_(cols),
          rows_(rows),
          spanX_(2 * cols - 1),
          hit_(static_cast<std::size_t>(2 * cols - 1) * (2 * rows - 1), 0) {
        for (const CellRun& h : hole) {
            for (const CellRun& f : forbidden) {
                const int dy = f.y - h.y;
                const int from = f.first - h.last, to = f.last - h.first;
                uint8_t* row = hit_.data() + static_cast<std::size_t>(dy + rows_ - 1) * spanX_;
                std::fill(row + from + cols_ - 1, row + to + cols_, uint8_t{1});
            }
        }
    }
    bool overlaps(int dx, int dy) const {
        return hit_[static_cast<std::size_t>(dy + rows_ - 1) * spanX_ + dx + cols_ - 1] != 0;
    }

  private:
    int cols_, rows_, spanX_;
    std::vector<uint8_t> hit_;
};

}  // namespace

TextureSource findTextureSource(const RgbaView& plate, const CellGrid& hole,
                                const TextureSearchSettings& settings) {
    TextureSource result;
    const std::vector<CellRun> holeRuns = cellRuns(hole);
    if (holeRuns.empty()) {
        result.reason = "the mask is empty here: there is no hole to find texture for";
        return result;
    }
    int minX = hole.cols, maxX = -1, minY = hole.rows, maxY = -1;
    for (const CellRun& run : holeRuns) {
        minX = std::min(minX, run.first);
        maxX = std::max(maxX, run.last);
        minY = std::min(minY, run.y);
        maxY = std::max(maxY, run.y);
    }
    const double c = hole.cellSize;
    const int reach = static_cast<int>(std::ceil(std::max(settings.reachPixels, 0.0) / c));
    const int clearance = reach + static_cast<int>(std::ceil(std::max(settings.clearancePixels, 0.0) / c));

    // Cells the moved hole must not touch: the mask grown by the clearance.
    CellGrid forbidden = hole;
    growCells(forbidden, std::max(clearance, 1));
    const OverlapMap overlap(holeRuns, cellRuns(forbidden), hole.cols, hole.rows);

    // The band around the hole whose texture the fill should have.
    const int holeSize = static_cast<int>(std::sqrt(static_cast<double>(hole.count())));
    CellGrid outer = hole;
    growCells(outer, std::clamp(holeSize / 3, 2, 12));
    const CellGrid band = ringBetween(hole, outer);
    const std::vector<CellRun> bandRuns = cellRuns(band);
    if (bandRuns.empty()) {
        result.reason = "the hole covers the whole frame: there is nothing around it to match";
        return result;
    }

    const CellFeatures features(plate, hole);
    const Descriptor target = describe(sumOver(features, bandRuns, 0, 0), static_cast<double>(band.count()));
    // The spread of cell colours over the frame outside the hole sets what a colour difference weighs.
    double sum = 0.0, sumSquares = 0.0, n = 0.0;
    for (int y = 0; y < hole.rows; ++y) {
        for (int x = 0; x < hole.cols; ++x) {
            if (hole.at(x, y)) continue;
            const double l = features.value(x, y, kLuma);
            sum += l;
            sumSquares += l * l;
            n += 1.0;
        }
    }
    const double mean = n > 0.0 ? sum / n : 0.0;
    const double colourScale =
        std::max(std::sqrt(std::max(n > 0.0 ? sumSquares / n - mean * mean : 0.0, 0.0)), 0.02);

    const double holeCells = static_cast<double>(hole.count());
    const double diagonal = std::hypot(hole.cols, hole.rows);
    // The moved hole and the reach around it stay inside the frame, on whole cells (a last cell cut
    // by the frame edge would read beyond it).
    const int fullCols = hole.frameWidth / hole.cellSize, fullRows = hole.frameHeight / hole.cellSize;
    // Where the hole itself comes nearer the edge than the reach (a wire across the frame), the
    // place may as well.
    const int left = std::min(reach, minX), bottom = std::min(reach, minY);
    const int right = std::min(reach, std::max(fullCols - 1 - maxX, 0));
    const int top = std::min(reach, std::max(fullRows - 1 - maxY, 0));
    const int dxFrom = left - minX, dxTo = fullCols - 1 - right - maxX;
    const int dyFrom = bottom - minY, dyTo = fullRows - 1 - top - maxY;
    double best = std::numeric_limits<double>::infinity();
    for (int dy = dyFrom; dy <= dyTo; ++dy) {
        for (int dx = dxFrom; dx <= dxTo; ++dx) {
            if (overlap.overlaps(dx, dy)) continue;
            ++result.candidates;
            const Descriptor place = describe(sumOver(features, holeRuns, dx, dy), holeCells);
            const double score = distance(place, target, colourScale) + 0.75 * std::hypot(dx, dy) / diagonal;
            if (score < best) {
                best = score;
                result.dx = dx;
                result.dy = dy;
            }
        }
    }
    if (result.candidates == 0) {
        result.reason = "no place in the frame is clear of the mask and large enough for the hole";
        return result;
    }
    result.found = true;
    result.score = best;
    result.dx *= hole.cellSize;
    result.dy *= hole.cellSize;
    return result;
}

}  // namespace texture
