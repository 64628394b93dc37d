/*
 * Estimates the motion between two reduced frames, coarse to fine. The result is a 3x3 projective
 * matrix from current full-resolution pixels to the other frame's pixels, plus per-channel gains
 * such that current ≈ gain × other. An exhaustive integer shift search runs first on the coarsest
 * level. Every level, finest last, then refines the matrix and a luminance gain by robust
 * Gauss-Newton, in normalized coordinates shared by all levels. Colour gains come from inliers on
 * the finest level. Only texels flagged as background take part anywhere.
 */
#include "render/motion/CameraMotion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using Matrix = std::array<double, 9>;

Matrix multiply(const Matrix& a, const Matrix& b) {
    // Row-major storage, m[r * 3 + c]. The zero initialisation is what lets the inner loop
    // accumulate.
    Matrix m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) m[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
    return m;
}

bool invert(const Matrix& m, Matrix& out) {
    // This is the adjugate divided by the determinant. The negated comparison also rejects a NaN
    // determinant, and out is untouched on failure.
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (!(std::fabs(det) > 1e-12)) return false;
    out = {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
           (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
           (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
           (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
           (m[0] * m[4] - m[1] * m[3]) / det};
    return true;
}

// Solves the n x n system a x = b in place (partial pivoting); false when singular.
bool solve(std::vector<double>& a, std::vector<double>& b, int n) {
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(a[r * n + col]) > std::fabs(a[pivot * n + col])) pivot = r;
        // The negated test also treats a NaN pivot as singular.
        if (!(std::fabs(a[pivot * n + col]) > 1e-15)) return false;
        if (pivot != col) {
            for (int c = 0; c < n; ++c) std::swap(a[col * n + c], a[pivot * n + c]);
            std::swap(b[col], b[pivot]);
        }
        for (int r = col + 1; r < n; ++r) {
            const double f = a[r * n + col] / a[col * n + col];
            // Columns left of col are already zero in both rows, so the update starts at col.
            for (int c = col; c < n; ++c) a[r * n + c] -= f * a[col * n + c];
            b[r] -= f * b[col];
        }
    }
    // Back substitution over the upper-triangular result leaves the solution in b.
    for (int r = n - 1; r >= 0; --r) {
        double s = b[r];
        for (int c = r + 1; c < n; ++c) s -= a[r * n + c] * b[c];
        b[r] = s / a[r * n + r];
    }
    return true;
}

// Bilinear read of a level's luminance at level coordinates (pixel centres at .5), with the
// gradient; false outside the level or where any texel it reads is not background.
bool sampleGrey(const ReducedLevel& level, double x, double y, double& value, double& gx, double& gy) {
    // Pixel centres sit at .5. Example: x = 0.5 gives i = 0 and a = 0, which is exactly texel 0.
    const double bx = x - 0.5, by = y - 0.5;
    const int i = static_cast<int>(std::floor(bx)), j = static_cast<int>(std::floor(by));
    // The full 2x2 neighbourhood must exist, so the outer half-pixel border of the level always
    // fails.
    if (i < 0 || j < 0 || i + 1 >= level.width || j + 1 >= level.height) return false;
    const double a = bx - i, b = by - j;
    const std::size_t k = static_cast<std::size_t>(j) * level.width + i;
    const std::size_t w = static_cast<std::size_t>(level.width);
    if (!level.background[k] || !level.background[k + 1] || !level.background[k + w] ||
        !level.background[k + w + 1])
        return false;
    const double v00 = level.grey[k], v10 = level.grey[k + 1], v01 = level.grey[k + w],
                 v11 = level.grey[k + w + 1];
    value = (1 - a) * (1 - b) * v00 + a * (1 - b) * v10 + (1 - a) * b * v01 + a * b * v11;
    // Derivatives of the bilinear surface, in grey units per level pixel.
    gx = (1 - b) * (v10 - v00) + b * (v11 - v01);
    gy = (1 - a) * (v01 - v00) + a * (v11 - v10);
    return true;
}

// Coordinates shared by every level: full-resolution pixels scaled so that the width spans 2.
struct Normalizer {
    double half;    // half the full width
    double height;  // full height
    // Level pixel to normalized and back.
    void toNormal(double lx, double ly, int factor, double& nx, double& ny) const {
        // lx * factor is the full-resolution position. Example at 1920 x 1080: half is 960, so (0,
        // 540) maps to (-1, 0) and (1920, 540) to (1, 0). The vertical span is ±H / W.
        nx = (lx * factor - half) / half;
        ny = (ly * factor - 0.5 * height) / half;
    }
    void toLevel(double nx, double ny, int factor, double& lx, double& ly) const {
        lx = (nx * half + half) / factor;
        ly = (ny * half + 0.5 * height) / factor;
    }
};

// One level of Gauss-Newton refinement of `h` (normalized coordinates) and the luminance gain.
// `parameters`: 2 for a shift, 8 for a projective map. Returns the robust scale of the residuals.
double refine(const ReducedLevel& cur, const ReducedLevel& oth, const Normalizer& norm, Matrix& h,
              double& gain, int parameters, int iterations) {
    // The solve has one unknown per motion parameter, plus the gain as the last unknown.
    const int n = parameters + 1;  // with the gain
    const std::size_t pixels = static_cast<std::size_t>(cur.width) * cur.height;
    // About 16000 samples a level: enough for a sub-pixel fit, few enough to stay cheap at 4K.
    const int step =
        std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(pixels) / 16000.0))));
    double scale = 1.0;
    std::vector<double> residuals;
    for (int iteration = 0; iteration < iterations; ++iteration) {
        // The weighted normal equations JᵀWJ δ = JᵀWr are rebuilt from scratch on each iteration.
        std::vector<double> a(static_cast<std::size_t>(n * n), 0.0), b(static_cast<std::size_t>(n), 0.0);
        residuals.clear();
        struct Row {
            double j[9];
            double r;
        };
        std::vector<Row> rows;
        rows.reserve(pixels / (step * step) + 1);
        for (int y = 0; y < cur.height; y += step) {
            for (int x = 0; x < cur.width; x += step) {
                const std::size_t k = static_cast<std::size_t>(y) * cur.width + x;
                if (!cur.background[k]) continue;
                double nx, ny;
                norm.toNormal(x + 0.5, y + 0.5, cur.factor, nx, ny);
                const double pa = h[0] * nx + h[1] * ny + h[2], pb = h[3] * nx + h[4] * ny + h[5];
                const double pc = h[6] * nx + h[7] * ny + h[8];
                // Points the map sends to or behind infinity are skipped.
                if (!(pc > 1e-6)) continue;
                double lx, ly;
                norm.toLevel(pa / pc, pb / pc, oth.factor, lx, ly);
                double value, gx, gy;
                if (!sampleGrey(oth, lx, ly, value, gx, gy)) continue;
                // Gradient per normalized unit of the other frame's position.
                const double sx = gx * norm.half / oth.factor, sy = gy * norm.half / oth.factor;
                Row row;
                // Residual of the data against the model gain × other(h(n)). Each row of j holds
                // the model's derivatives.
                row.r = cur.grey[k] - gain * value;
                const double qx = pa / pc, qy = pb / pc;
                if (parameters == 2) {
                    row.j[0] = gain * sx / pc;
                    row.j[1] = gain * sy / pc;
                } else {
                    // Derivatives of qx = pa / pc and qy = pb / pc with respect to h[0] through
                    // h[7]. h[8] stays fixed, which removes the projective scale freedom.
                    const double dx[8] = {nx / pc, ny / pc, 1 / pc, 0, 0, 0, -qx * nx / pc, -qx * ny / pc};
                    const double dy[8] = {0, 0, 0, nx / pc, ny / pc, 1 / pc, -qy * nx / pc, -qy * ny / pc};
                    for (int p = 0; p < 8; ++p) row.j[p] = gain * (sx * dx[p] + sy * dy[p]);
                }
                row.j[parameters] = value;
                rows.push_back(row);
                residuals.push_back(std::fabs(row.r));
            }
        }
        // Fewer than 32 usable samples counts as failure (-1), as does a singular solve below.
        if (rows.size() < 32) return -1.0;
        std::vector<double> sorted = residuals;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        // 1.4826 times the median absolute residual estimates a Gaussian sigma. The floor keeps
        // the Huber threshold away from zero.
        scale = std::max(1.4826 * sorted[sorted.size() / 2], 1e-6);
        const double k = 1.345 * scale;
        for (const Row& row : rows) {
            const double ar = std::fabs(row.r);
            // Huber weights: full weight within 1.345 sigma, and weight k / |r| beyond, so
            // outliers count linearly.
            const double w = ar <= k ? 1.0 : k / ar;
            for (int p = 0; p < n; ++p) {
                b[p] += w * row.j[p] * row.r;
                for (int q = 0; q < n; ++q) a[p * n + q] += w * row.j[p] * row.j[q];
            }
        }
        // A tiny ridge on the diagonal steadies a barely conditioned system.
        for (int p = 0; p < n; ++p) a[p * n + p] *= 1.0 + 1e-9;
        if (!solve(a, b, n)) return -1.0;
        double change = 0.0;
        if (parameters == 0) {
            // A gain-only fit leaves h as it is.
            change = 0.0;
        } else if (parameters == 2) {
            h[2] += b[0] * h[8];
            h[5] += b[1] * h[8];
            change = std::fabs(b[0]) + std::fabs(b[1]);
        } else {
            for (int p = 0; p < 8; ++p) {
                h[p] += b[p];
                change += std::fabs(b[p]);
            }
        }
        gain += b[parameters];
        // A gain outside (0.05, 20), or a NaN gain, is reset to 1 rather than kept.
        if (!(gain > 0.05 && gain < 20.0)) gain = 1.0;
        // Below a thousandth of a pixel at this level (or the gain alone settled).
        if (change * norm.half / cur.factor < 1e-3 && (parameters > 0 || std::fabs(b[0]) < 1e-6)) break;
    }
    return scale;
}

// The shift (normalized units) of the coarsest level that best matches, by exhaustive search.
void coarseShift(const ReducedLevel& cur, const ReducedLevel& oth, const Normalizer& norm, Matrix& h) {
    // Example: a 60 x 34 coarsest level gives reach 11, so 23 x 23 offsets are tried.
    const int reach = std::max(4, std::min(cur.width, cur.height) / 3);
    double best = -1.0;
    int bestX = 0, bestY = 0;
    // An offset needs background overlap on at least a fifth of the level's pixels to be scored.
    const std::size_t minimum = static_cast<std::size_t>(cur.width) * cur.height / 5;
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            double sum = 0.0, curSum = 0.0, othSum = 0.0;
            std::size_t count = 0;
            for (int y = std::max(0, -dy); y < std::min(cur.height, cur.height - dy); ++y) {
                for (int x = std::max(0, -dx); x < std::min(cur.width, cur.width - dx); ++x) {
                    const std::size_t k = static_cast<std::size_t>(y) * cur.width + x;
                    const std::size_t o = static_cast<std::size_t>(y + dy) * oth.width + x + dx;
                    if (!cur.background[k] || !oth.background[o]) continue;
                    curSum += cur.grey[k];
                    othSum += oth.grey[o];
                    ++count;
                }
            }
            if (count < minimum || !(othSum > 0.0) || !(curSum > 0.0)) continue;
            // The sum ratio compensates for brightness before the mean absolute difference is
            // taken.
            const double g = curSum / othSum;
            for (int y = std::max(0, -dy); y < std::min(cur.height, cur.height - dy); ++y) {
                for (int x = std::max(0, -dx); x < std::min(cur.width, cur.width - dx); ++x) {
                    const std::size_t k = static_cast<std::size_t>(y) * cur.width + x;
                    const std::size_t o = static_cast<std::size_t>(y + dy) * oth.width + x + dx;
                    if (cur.background[k] && oth.background[o])
                        sum += std::fabs(cur.grey[k] - g * oth.grey[o]);
                }
            }
            const double cost = sum / static_cast<double>(count);
            // The strict comparison keeps the first minimum in scan order on ties. With no
            // qualifying offset, the shift stays 0.
            if (best < 0.0 || cost < best) {
                best = cost;
                bestX = dx;
                bestY = dy;
            }
        }
    }
    // dx level pixels equal dx * factor full pixels, which divide by half to give normalized
    // units.
    h[2] = static_cast<double>(bestX) * cur.factor / norm.half;
    h[5] = static_cast<double>(bestY) * cur.factor / norm.half;
}

// Per-channel gain on the finest level: the ratio of the colour sums where the frames agree.
void channelGains(const ReducedLevel& cur, const ReducedLevel& oth, const Normalizer& norm, const Matrix& h,
                  double lumaGain, double scale, double gain[3]) {
    double sumCur[3] = {0, 0, 0}, sumOth[3] = {0, 0, 0};
    for (int y = 0; y < cur.height; ++y) {
        for (int x = 0; x < cur.width; ++x) {
            const std::size_t k = static_cast<std::size_t>(y) * cur.width + x;
            if (!cur.background[k]) continue;
            double nx, ny;
            norm.toNormal(x + 0.5, y + 0.5, cur.factor, nx, ny);
            const double pc = h[6] * nx + h[7] * ny + h[8];
            if (!(pc > 1e-6)) continue;
            double lx, ly;
            norm.toLevel((h[0] * nx + h[1] * ny + h[2]) / pc, (h[3] * nx + h[4] * ny + h[5]) / pc, oth.factor,
                         lx, ly);
            double value, gx, gy;
            if (!sampleGrey(oth, lx, ly, value, gx, gy)) continue;
            // Only pixels that fit the luminance model within 2.5 robust sigmas feed the sums.
            if (std::fabs(cur.grey[k] - lumaGain * value) > 2.5 * scale) continue;
            // sampleGrey has already checked this same 2x2 neighbourhood for bounds and
            // background.
            const double bx = lx - 0.5, by = ly - 0.5;
            const int i = static_cast<int>(std::floor(bx)), j = static_cast<int>(std::floor(by));
            const double a = bx - i, b = by - j;
            const std::size_t o = static_cast<std::size_t>(j) * oth.width + i;
            const std::size_t w = static_cast<std::size_t>(oth.width);
            for (int c = 0; c < 3; ++c) {
                sumCur[c] += cur.rgb[k * 3 + c];
                sumOth[c] += (1 - a) * (1 - b) * oth.rgb[o * 3 + c] + a * (1 - b) * oth.rgb[(o + 1) * 3 + c] +
                             (1 - a) * b * oth.rgb[(o + w) * 3 + c] + a * b * oth.rgb[(o + w + 1) * 3 + c];
            }
        }
    }
    for (int c = 0; c < 3; ++c)
        gain[c] = sumOth[c] > 1e-9 && sumCur[c] > 0.0 ? sumCur[c] / sumOth[c] : lumaGain;
}

}  // namespace

CameraMotion estimateCameraMotion(const ReducedFrame& current, const ReducedFrame& other, MotionModel model) {
    CameraMotion motion;
    // Frames that do not match in level count or full size return the motion as
    // default-constructed.
    if (current.empty() || other.empty() || current.levels().size() != other.levels().size() ||
        current.fullWidth() != other.fullWidth() || current.fullHeight() != other.fullHeight())
        return motion;
    const std::vector<ReducedLevel>& cur = current.levels();
    const std::vector<ReducedLevel>& oth = other.levels();
    const Normalizer norm{0.5 * current.fullWidth(), static_cast<double>(current.fullHeight())};
    Matrix h = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double gain = 1.0, scale = -1.0;
    const std::size_t coarsest = cur.size() - 1;
    // LockedOff skips the search, so h stays identity and only the gain is fitted.
    if (model != MotionModel::LockedOff) coarseShift(cur[coarsest], oth[coarsest], norm, h);
    // Counts down from the coarsest level to 0 inclusive. The shift carries over because all
    // levels share one set of normalized coordinates.
    for (std::size_t level = coarsest + 1; level-- > 0;) {
        // Only the two finest levels fit the full projective map; coarser levels fit a shift.
        const bool projective = model == MotionModel::Projective && level <= 1;
        const int parameters = model == MotionModel::LockedOff ? 0 : (projective ? 8 : 2);
        scale = refine(cur[level], oth[level], norm, h, gain, parameters, level == 0 ? 12 : 8);
        // A failed level abandons the whole estimate.
        if (scale < 0.0) return motion;
    }
    channelGains(cur[0], oth[0], norm, h, gain, scale, motion.gain);
    // Normalized coordinates to full-resolution pixels: n = (2x / W - 1, 2y / W - H / W).
    const double W = current.fullWidth(), H = current.fullHeight();
    // Example at 1920 x 1080: pixel (1920, 540) maps to (1, 0).
    const Matrix toNormal = {2 / W, 0, -1, 0, 2 / W, -H / W, 0, 0, 1};
    Matrix fromNormal;
    if (!invert(toNormal, fromNormal)) return motion;
    // Reads right to left: current pixel to normalized, then through h, then back to pixels in the
    // other frame.
    const Matrix full = multiply(fromNormal, multiply(h, toNormal));
    // Dividing by the last entry scales the matrix so that toFrame[8] is 1.
    for (int i = 0; i < 9; ++i) motion.toFrame[i] = full[i] / full[8];
    motion.found = true;
    return motion;
}

CameraMotion invertedCameraMotion(const CameraMotion& motion) {
    CameraMotion inverted = motion;
    Matrix m, inv;
    std::copy(motion.toFrame, motion.toFrame + 9, m.begin());
    // Motion that is not found, or a singular matrix, yields found false; every other field stays
    // as copied.
    if (!motion.found || !invert(m, inv)) {
        inverted.found = false;
        return inverted;
    }
    for (int i = 0; i < 9; ++i) inverted.toFrame[i] = inv[i] / inv[8];
    // Reciprocal gains undo current ≈ gain × other. A near-zero gain becomes 1.
    for (int c = 0; c < 3; ++c) inverted.gain[c] = motion.gain[c] > 1e-9 ? 1.0 / motion.gain[c] : 1.0;
    return inverted;
}
