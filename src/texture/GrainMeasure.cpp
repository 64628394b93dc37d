#include "texture/GrainMeasure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <vector>

#include "kernels/KernelDevice.h"
#include "kernels/SimplexNoise.h"

namespace texture {

namespace {

constexpr int kBlock = 16;  // pixels on each side of a measured block
constexpr int kApron = 7;   // the widest box filter's reach
constexpr int kWindow = kBlock + 2 * kApron;
constexpr int kBands = 3;  // pixel - box3, box3 - box7, box7 - box15
constexpr std::size_t kMinimumBlocks = 24;

// Band energies (per pixel) and the correlation sums between channels of one window.
struct BlockStats {
    std::array<std::array<double, kBands>, 3> energy{};  // per channel, per band
    double crossRG = 0.0, crossRB = 0.0;                 // over the two finest bands
    double luma = 0.0;
    double coarse() const { return energy[0][2] + energy[1][2] + energy[2][2]; }
};

// The bands of one channel of a kWindow x kWindow window (row-major, bottom up), for the pixels
// of the block at its centre, pixel by pixel into `bands` (kBlock * kBlock * kBands).
void bandPass(const std::function<float(int, int)>& value, std::vector<double>& bands) {
    std::array<double, (kWindow + 1) * (kWindow + 1)> integral{};
    for (int y = 0; y < kWindow; ++y) {
        double row = 0.0;
        for (int x = 0; x < kWindow; ++x) {
            row += value(x, y);
            integral[(y + 1) * (kWindow + 1) + x + 1] = integral[y * (kWindow + 1) + x + 1] + row;
        }
    }
    auto box = [&](int x, int y, int r) {
        const int x0 = x - r, y0 = y - r, x1 = x + r + 1, y1 = y + r + 1;
        const double s = integral[y1 * (kWindow + 1) + x1] - integral[y0 * (kWindow + 1) + x1] -
                         integral[y1 * (kWindow + 1) + x0] + integral[y0 * (kWindow + 1) + x0];
        return s / ((2.0 * r + 1.0) * (2.0 * r + 1.0));
    };
    bands.resize(static_cast<std::size_t>(kBlock) * kBlock * kBands);
    for (int y = 0; y < kBlock; ++y) {
        for (int x = 0; x < kBlock; ++x) {
            const int wx = x + kApron, wy = y + kApron;
            const double b0 = value(wx, wy), b1 = box(wx, wy, 1), b2 = box(wx, wy, 3), b3 = box(wx, wy, 7);
            double* out = bands.data() + (static_cast<std::size_t>(y) * kBlock + x) * kBands;
            out[0] = b0 - b1;
            out[1] = b1 - b2;
            out[2] = b2 - b3;
        }
    }
}

BlockStats measureWindow(const std::array<std::function<float(int, int)>, 3>& channels) {
    BlockStats stats;
    std::array<std::vector<double>, 3> bands;
    for (int c = 0; c < 3; ++c) bandPass(channels[c], bands[c]);
    const double pixels = kBlock * kBlock;
    for (std::size_t i = 0; i < bands[0].size(); i += kBands) {
        for (int c = 0; c < 3; ++c)
            for (int b = 0; b < kBands; ++b) stats.energy[c][b] += bands[c][i + b] * bands[c][i + b] / pixels;
        for (int b = 0; b < 2; ++b) {
            stats.crossRG += bands[0][i + b] * bands[1][i + b] / pixels;
            stats.crossRB += bands[0][i + b] * bands[2][i + b] / pixels;
        }
    }
    return stats;
}

// The effect's grain of unit amplitude at one size, measured as a plate's grain is.
struct GrainSignature {
    double size;
    std::array<double, kBands> energy;
};

// Up to this size the effect's noise, read once per pixel, is as good as independent from pixel to
// pixel: every finer grain looks the same, and is matched by the size of a fine grain.
constexpr double kFinestDistinctSize = 2.0;
constexpr double kFineGrainSize = 1.0;

GrainSignature measureSignature(double size) {
    GrainSignature signature{size, {}};
    const float f = 1.0f / static_cast<float>(std::max(size, 0.1));
    int windows = 0;
    for (int frame = 0; frame < 6; ++frame) {
        for (int k = 0; k < 8; ++k) {
            const int ox = 37 * k + 11 * frame, oy = 53 * k + 29 * frame;
            const float z = static_cast<float>(frame) * 0.5f;
            const std::function<float(int, int)> noise = [&](int x, int y) {
                return host_impl::simplexNoise(static_cast<float>(ox + x) * f, static_cast<float>(oy + y) * f,
                                               z);
            };
            const BlockStats stats = measureWindow({noise, noise, noise});
            for (int b = 0; b < kBands; ++b) signature.energy[b] += stats.energy[0][b];
            ++windows;
        }
    }
    for (double& e : signature.energy) e /= windows;
    return signature;
}

// The fine grain first, then the sizes from the finest that looks different, each 15 % larger.
const std::vector<GrainSignature>& signatures() {
    static const std::vector<GrainSignature> table = [] {
        std::vector<GrainSignature> out{measureSignature(kFineGrainSize)};
        for (double size = kFinestDistinctSize; size < 10.5; size *= 1.15)
            out.push_back(measureSignature(size));
        return out;
    }();
    return table;
}

// Chessboard distance in cells from every cell to the nearest set cell of the grid.
std::vector<int> distanceToHole(const CellGrid& hole) {
    std::vector<int> distance(hole.cells.size(), -1);
    std::deque<int> queue;
    for (std::size_t i = 0; i < hole.cells.size(); ++i)
        if (hole.cells[i]) {
            distance[i] = 0;
            queue.push_back(static_cast<int>(i));
        }
    while (!queue.empty()) {
        const int i = queue.front();
        queue.pop_front();
        const int x = i % hole.cols, y = i / hole.cols;
        for (int ny = y - 1; ny <= y + 1; ++ny)
            for (int nx = x - 1; nx <= x + 1; ++nx) {
                if (!hole.inside(nx, ny)) continue;
                const int j = ny * hole.cols + nx;
                if (distance[j] >= 0) continue;
                distance[j] = distance[i] + 1;
                queue.push_back(j);
            }
    }
    return distance;
}

float sane(float v) {
    return std::isfinite(v) && std::fabs(v) < 1.0e6f ? v : 0.0f;
}

// The blocks of the band: every window clear of the hole and inside the frame, nearest first,
// the band widened until enough are found.
std::vector<BlockStats> bandBlocks(const RgbaView& plate, const CellGrid& hole) {
    const std::vector<int> distance = distanceToHole(hole);
    struct Place {
        int x, y, distance;
    };
    std::vector<Place> places;
    const int c = hole.cellSize;
    for (int by = kApron; by + kBlock + kApron <= plate.height; by += kBlock) {
        for (int bx = kApron; bx + kBlock + kApron <= plate.width; bx += kBlock) {
            bool clear = true;
            for (int cy = (by - kApron) / c; clear && cy <= (by + kBlock + kApron - 1) / c; ++cy)
                for (int cx = (bx - kApron) / c; clear && cx <= (bx + kBlock + kApron - 1) / c; ++cx)
                    if (hole.inside(cx, cy) && hole.at(cx, cy)) clear = false;
            if (!clear) continue;
            const int cx = std::min((bx + kBlock / 2) / c, hole.cols - 1);
            const int cy = std::min((by + kBlock / 2) / c, hole.rows - 1);
            const int d = distance[static_cast<std::size_t>(cy) * hole.cols + cx];
            places.push_back({bx, by, d < 0 ? 1 << 30 : d * c});
        }
    }
    std::stable_sort(places.begin(), places.end(),
                     [](const Place& a, const Place& b) { return a.distance < b.distance; });
    int radius = 64;
    std::size_t taken = 0;
    while (taken < places.size()) {
        while (taken < places.size() && places[taken].distance <= radius) ++taken;
        if (taken >= kMinimumBlocks) break;
        radius *= 2;
    }
    std::vector<BlockStats> blocks;
    for (std::size_t i = 0; i < taken; ++i) {
        const Place& p = places[i];
        std::array<std::function<float(int, int)>, 3> channels;
        for (int ch = 0; ch < 3; ++ch)
            channels[ch] = [&, ch](int x, int y) {
                return sane(plate.pixel(p.x - kApron + x, p.y - kApron + y)[ch]);
            };
        BlockStats stats = measureWindow(channels);
        double luma = 0.0;
        for (int y = 0; y < kBlock; ++y)
            for (int x = 0; x < kBlock; ++x) {
                const float* q = plate.pixel(p.x + x, p.y + y);
                const float v[3] = {sane(q[0]), sane(q[1]), sane(q[2])};
                luma += luminance(v);
            }
        stats.luma = luma / (kBlock * kBlock);
        blocks.push_back(stats);
    }
    return blocks;
}

}  // namespace

GrainMatch measureGrain(const RgbaView& plate, const CellGrid& hole) {
    GrainMatch match;
    if (!plate.valid() || hole.empty()) {
        match.reason = hole.empty() ? "the mask is empty here: there is no band around a hole to measure"
                                    : "there is no plate to measure";
        return match;
    }
    std::vector<BlockStats> blocks = bandBlocks(plate, hole);
    if (blocks.empty()) {
        match.reason = "the band around the hole is too narrow to measure grain (the hole fills the frame)";
        return match;
    }
    // Grain is everywhere; texture and edges are not: the flattest third of the band tells the grain.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const BlockStats& a, const BlockStats& b) { return a.coarse() < b.coarse(); });
    blocks.resize(std::max<std::size_t>(1, blocks.size() / 3));
    match.blocks = blocks.size();

    std::array<std::array<double, kBands>, 3> energy{};
    double crossRG = 0.0, crossRB = 0.0, luma = 0.0;
    for (const BlockStats& b : blocks) {
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < kBands; ++k) energy[c][k] += b.energy[c][k] / blocks.size();
        crossRG += b.crossRG / blocks.size();
        crossRB += b.crossRB / blocks.size();
        luma += b.luma / blocks.size();
    }

    // Colour variation: the effect mixes independent noise into green and blue by Grain
    // Chromatic q, so their correlation with red is (1 - q) / sqrt((1 - q)^2 + q^2).
    auto fine = [&](int c) { return energy[c][0] + energy[c][1]; };
    const double rg = crossRG / std::sqrt(std::max(fine(0) * fine(1), 1e-30));
    const double rb = crossRB / std::sqrt(std::max(fine(0) * fine(2), 1e-30));
    const double rho = std::clamp(0.5 * (rg + rb), 1e-3, 1.0);
    const double t = std::sqrt(std::max(1.0 / (rho * rho) - 1.0, 0.0));
    match.chromatic = std::clamp(t / (1.0 + t), 0.0, 1.0);
    if (match.chromatic < 0.02) match.chromatic = 0.0;
    const double q = match.chromatic;
    const double mixed = (1.0 - q) * (1.0 - q) + q * q;

    std::array<double, kBands> measured{};
    for (int k = 0; k < kBands; ++k)
        measured[k] = (energy[0][k] + energy[1][k] + energy[2][k]) / (1.0 + 2.0 * mixed);
    const double total = measured[0] + measured[1] + measured[2];
    match.level = std::sqrt(std::max(total, 0.0));

    // Size: where the balance of the two finest bands falls between the effect's grains of
    // neighbouring sizes (it grows with the size); finer than the finest distinct size is fine grain.
    const std::vector<GrainSignature>& table = signatures();
    auto balance = [](const std::array<double, kBands>& e) { return e[1] / std::max(e[0], 1e-30); };
    const double measuredBalance = balance(measured);
    std::size_t lo = 0, hi = 0;
    double w = 0.0;
    if (measuredBalance > balance(table[1].energy)) {
        lo = hi = table.size() - 1;
        for (std::size_t i = 1; i + 1 < table.size(); ++i) {
            const double a = balance(table[i].energy), b = balance(table[i + 1].energy);
            if (measuredBalance <= b) {
                lo = i;
                hi = i + 1;
                w = b > a ? std::clamp((measuredBalance - a) / (b - a), 0.0, 1.0) : 0.0;
                break;
            }
        }
    }
    match.size = std::exp((1.0 - w) * std::log(table[lo].size) + w * std::log(table[hi].size));
    double unit = 0.0;
    for (int k = 0; k < kBands; ++k) unit += (1.0 - w) * table[lo].energy[k] + w * table[hi].energy[k];

    // Amount: the effect adds Grain Amount * 0.025 * response * noise, the response largest at
    // mid-grey: 4 L (1 - L), never below 0.1.
    const double l = std::clamp(luma, 0.0, 1.0);
    const double response = std::max(4.0 * l * (1.0 - l), 0.1);
    const double amplitude = std::sqrt(total / std::max(unit, 1e-30));
    match.amount = amplitude / (0.025 * response);
    if (match.amount < 0.02) {
        match.reason = "the band around the hole shows no grain to match (the plate is clean there)";
        return match;
    }
    match.amount = std::min(match.amount, 2.0);
    match.size = std::clamp(match.size, 0.1, 10.0);
    match.measured = true;
    return match;
}

}  // namespace texture
