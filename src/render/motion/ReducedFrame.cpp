/*
 * Builds a pyramid of reduced copies of a float RGBA picture. Level 0 box-averages factor × factor
 * blocks of the picture. A level-0 pixel is background only if every mask pixel under it reads at
 * most 0.05 in the chosen channel. Each further level averages 2 × 2 blocks of the one before, and
 * the halving stops once a side falls below 64.
 */
#include "render/motion/ReducedFrame.h"

#include <cmath>

namespace {

// Rows are addressed through rowBytes, in bytes, and then four floats per pixel.
const float* pixelOf(const ImagePlane& plane, int x, int y) {
    return reinterpret_cast<const float*>(static_cast<const unsigned char*>(plane.data) +
                                          static_cast<std::ptrdiff_t>(y) * plane.rowBytes) +
           4 * static_cast<std::ptrdiff_t>(x);
}

// Channel 1 reads alpha and 2 reads red; any other value gives the Rec. 709 luminance of RGB.
float channelOf(const float* p, int channel) {
    if (channel == 1) return p[3];
    if (channel == 2) return p[0];
    return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
}

// The next level: 2 x 2 blocks averaged; background only where all four are.
ReducedLevel halved(const ReducedLevel& fine) {
    // Integer halving drops an odd last row or column, so a width of 65 becomes 32.
    ReducedLevel coarse;
    coarse.width = fine.width / 2;
    coarse.height = fine.height / 2;
    coarse.factor = fine.factor * 2;
    const std::size_t n = static_cast<std::size_t>(coarse.width) * coarse.height;
    coarse.rgb.assign(n * 3, 0.0f);
    coarse.grey.assign(n, 0.0f);
    coarse.background.assign(n, 0);
    for (int y = 0; y < coarse.height; ++y) {
        for (int x = 0; x < coarse.width; ++x) {
            const std::size_t to = static_cast<std::size_t>(y) * coarse.width + x;
            bool background = true;
            for (int j = 0; j < 2; ++j) {
                for (int i = 0; i < 2; ++i) {
                    const std::size_t from = static_cast<std::size_t>(2 * y + j) * fine.width + 2 * x + i;
                    for (int c = 0; c < 3; ++c) coarse.rgb[to * 3 + c] += 0.25f * fine.rgb[from * 3 + c];
                    coarse.grey[to] += 0.25f * fine.grey[from];
                    background = background && fine.background[from];
                }
            }
            coarse.background[to] = background ? 1 : 0;
        }
    }
    return coarse;
}

}  // namespace

ReducedFrame ReducedFrame::from(const ImagePlane& picture, const ImagePlane* mask, int maskChannel,
                                int finestSide) {
    ReducedFrame frame;
    frame.fullWidth_ = picture.width();
    frame.fullHeight_ = picture.height();
    // Doubles the factor while level 0 would exceed finestSide and the next halving keeps both
    // sides at least 16. For 1920 × 1080 and 640 the factor goes 1 → 2 → 4 and stops, since 480 is
    // not above 640.
    int factor = 1;
    while (frame.fullWidth_ / factor > finestSide && frame.fullWidth_ / (2 * factor) >= 16 &&
           frame.fullHeight_ / (2 * factor) >= 16)
        factor *= 2;
    ReducedLevel level;
    level.factor = factor;
    level.width = frame.fullWidth_ / factor;
    level.height = frame.fullHeight_ / factor;
    // A picture this small yields no levels, so empty() is true, but the full size is still
    // recorded.
    if (level.width < 8 || level.height < 8) return frame;
    const std::size_t n = static_cast<std::size_t>(level.width) * level.height;
    level.rgb.assign(n * 3, 0.0f);
    level.grey.assign(n, 0.0f);
    level.background.assign(n, 1);
    const float share = 1.0f / static_cast<float>(factor * factor);
    for (int y = 0; y < level.height; ++y) {
        for (int x = 0; x < level.width; ++x) {
            const std::size_t to = static_cast<std::size_t>(y) * level.width + x;
            float sum[3] = {0.0f, 0.0f, 0.0f};
            bool background = true;
            for (int j = 0; j < factor; ++j) {
                for (int i = 0; i < factor; ++i) {
                    const float* p = pixelOf(picture, x * factor + i, y * factor + j);
                    for (int c = 0; c < 3; ++c) sum[c] += p[c];
                    // The test is written as !(value <= 0.05), so a NaN mask value also marks the
                    // block as foreground.
                    if (mask &&
                        !(channelOf(pixelOf(*mask, x * factor + i, y * factor + j), maskChannel) <= 0.05f))
                        background = false;
                }
            }
            for (int c = 0; c < 3; ++c) level.rgb[to * 3 + c] = sum[c] * share;
            const float grey = 0.2126f * level.rgb[to * 3] + 0.7152f * level.rgb[to * 3 + 1] +
                               0.0722f * level.rgb[to * 3 + 2];
            level.grey[to] = grey;
            // Non-finite colour is kept out of the background and zeroed in grey, but rgb keeps
            // the raw values.
            if (!std::isfinite(grey)) {
                level.grey[to] = 0.0f;
                background = false;
            }
            level.background[to] = background ? 1 : 0;
        }
    }
    frame.levels_.push_back(std::move(level));
    // From 480 × 270 this adds 240 × 135, 120 × 67 and 60 × 33, then stops.
    while (frame.levels_.back().width >= 64 && frame.levels_.back().height >= 64)
        frame.levels_.push_back(halved(frame.levels_.back()));
    return frame;
}
