/*
 * Blends a fill into the plate under the mask over a region's spans, first adding retexture detail
 * and grain to the fill. The retexture's column taps are built once per region column and its row
 * tap once per span row. A bilinear plate read at the retexture offset, minus the working image,
 * gives detail scaled by strength. Grain is simplex noise at a depth that moves with the frame,
 * weighted by a luminance response that peaks at mid-grey. Grain is skipped where the mask is zero
 * and the colour is small enough for the mix to cancel it, and alpha is taken from the plate.
 */
#include "kernels/cpu/CompositeRows.h"

#include <cmath>
#include <vector>

#include "gpu/ThreadPool.h"
#include "kernels/GrainFrequency.h"
#include "kernels/KernelDevice.h"
#include "kernels/SimplexNoise.h"

namespace cpu_fast {

namespace {

using host_impl::clampf;
using host_impl::edgeCoord;
using host_impl::finiteOr;

// Beyond this a fill plus grain could overflow, and the product with a zero mask would not vanish.
constexpr float kSafeMagnitude = 1.0e30f;

}  // namespace

void compositeRows(const CompositeImages& im, const RowRegion& region, const SystemParameters& sys,
                   const AnimatedParameters& params) {
    const int W = im.width, H = im.height;
    const float strength = finiteOr(params.floats[11], 0.0f);
    const bool retexture = params.bools[2] != 0 && strength > 0.001f;
    const float amount = finiteOr(params.floats[12], 0.0f);
    const bool grain = params.bools[3] != 0 && amount > 0.001f;
    const bool reflect = params.bools[4] != 0;
    // The x offset is given in picture heights and is turned into texture units by H/W: 0.1 on a
    // 1920×1080 frame gives 0.05625.
    const float ox = finiteOr(params.vec2s[1].x, 0.0f) * (float)H / (float)W;
    const float oy = finiteOr(params.vec2s[1].y, 0.0f);
    // A strength of 50 adds half of the difference between the offset plate and the working image.
    const float detail = strength / 100.0f;
    const float scale = host_impl::grainFrequency(params.floats[13], sys);
    // The noise depth moves half a unit per frame, so consecutive frames draw different grain at
    // the same pixel.
    const float Z = (float)sys.frame * 0.5f;
    const float chromatic = finiteOr(params.floats[14], 0.0f);
    // An amount of 10 gives 0.5, so with the 0.5 factor below a channel moves by at most 0.25
    // times the noise times the response.
    const float grainAmount = amount * 0.05f;
    // Where the mask is zero the fill, grain and all, is multiplied away: the noise is skipped.
    const bool grainVanishes = amount < kSafeMagnitude;

    // Column parts of the retexture reads over the region's columns [c0, c1).
    const int c0 = region.columnsFrom(), columnCount = region.columnsTo() - c0;
    // With no retexture the vector stays empty and the loop does not run; it is indexed by x - c0.
    std::vector<AxisTap> columns(retexture ? static_cast<size_t>(columnCount) : 0u);
    for (int i = 0; i < columnCount && retexture; ++i)
        columns[static_cast<size_t>(i)] = axisTap(edgeCoord(texelCentre(c0 + i, W) + ox, reflect), W);

    region.forSpans([&](int y, int x0, int x1) {
        // y is fixed along a span, so the row tap is resolved once per span.
        const AxisTap rowTap = retexture ? axisTap(edgeCoord(texelCentre(y, H) + oy, reflect), H) : AxisTap{};
        const float *plate = im.plate.row(y), *mask = im.mask.row(y), *fill = im.fill.row(y);
        const float* working = retexture ? im.working.row(y) : nullptr;
        float* dst = im.out.row(y);
        for (int x = x0; x < x1; ++x) {
            const float* S = plate + 4 * x;
            const float M = mask[4 * x];
            const float* F = fill + 4 * x;
            float qr = F[0], qg = F[1], qb = F[2];
            if (retexture) {
                float P[4];
                bilinearRead(im.plate, columns[static_cast<size_t>(x - c0)], rowTap, P);
                const float* LP = working + 4 * x;
                // The detail is added only when all three differences are finite; otherwise the
                // fill is left as it is.
                if (host_impl::finiteColour(P[0] - LP[0], P[1] - LP[1], P[2] - LP[2])) {
                    qr += detail * (P[0] - LP[0]);
                    qg += detail * (P[1] - LP[1]);
                    qb += detail * (P[2] - LP[2]);
                }
            }
            // All four conditions must hold for the grain to be skipped: the amount and each
            // channel below kSafeMagnitude, and a zero mask.
            const bool skip = grainVanishes && M == 0.0f && fabsf(qr) < kSafeMagnitude &&
                              fabsf(qg) < kSafeMagnitude && fabsf(qb) < kSafeMagnitude;
            if (grain && !skip) {
                const float L = clampf(0.2126f * qr + 0.7152f * qg + 0.0722f * qb, 0.0f, 1.0f);
                // 4L(1-L) is 1 at L = 0.5 and falls to 0 at black and white, with a floor of 0.1.
                // For example, L = 0.9 gives 0.36.
                const float response = fmaxf(4.0f * L * (1.0f - L), 0.1f);
                const float X = (float)x * scale, Y = (float)y * scale;
                const float n = host_impl::simplexNoise(X, Y, Z);
                float nG = n, nB = n;
                // Green and blue blend in noise read at shifted coordinates: at 0 all three
                // channels share n, at 1 each channel has its own noise.
                if (chromatic > 0.001f) {
                    nG = (1.0f - chromatic) * n +
                         chromatic * host_impl::simplexNoise(X + 100.0f, Y + 50.0f, Z);
                    nB = (1.0f - chromatic) * n +
                         chromatic * host_impl::simplexNoise(X + 200.0f, Y + 100.0f, Z);
                }
                qr += grainAmount * 0.5f * n * response;
                qg += grainAmount * 0.5f * nG * response;
                qb += grainAmount * 0.5f * nB * response;
            }
            float* o = dst + 4 * x;
            o[0] = host_impl::mixByMask(S[0], qr, M);
            o[1] = host_impl::mixByMask(S[1], qg, M);
            o[2] = host_impl::mixByMask(S[2], qb, M);
            o[3] = S[3];
        }
    });
}

}  // namespace cpu_fast
