/*
 * Checks the grain estimator against plates grained by a host-side copy of the effect's grain
 * formula. Each plate is grey with simplex noise added per colour channel, and a 40 by 30 pixel
 * box in the centre marks the hole. measureGrain must recover amount, size and chromatic within
 * set tolerances. Further cases check that a strong texture over half the plate does not inflate
 * the amount, and that a noise-free plate or an empty mask gives measured false with a reason.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "TextureTestImages.h"
#include "kernels/KernelDevice.h"
#include "kernels/SimplexNoise.h"
#include "texture/GrainMeasure.h"
#include "texture/HoleMap.h"

using texture_test::Picture;

namespace {

// A grey plate grained exactly as the composite kernel grains a fill.
Picture grainedPlate(int width, int height, float grey, double amount, double size, double chromatic,
                     int frame) {
    Picture plate(width, height);
    // Frequency is the inverse of size, with size clamped at 0.1, so f is at most 10; size 2.5
    // gives 0.4.
    const float f = 1.0f / std::fmax(static_cast<float>(size), 0.1f);
    // Each frame samples a different noise slice, half a unit apart.
    const float z = static_cast<float>(frame) * 0.5f;
    const float q = static_cast<float>(chromatic);
    // Grain strength peaks at mid grey: grey 0.5 gives 1 and 0.3 gives 0.84, with a floor of 0.1
    // near black or white.
    const float k = std::fmax(4.0f * grey * (1.0f - grey), 0.1f);
    const float a = static_cast<float>(amount) * 0.05f;
    plate.fill([&](int x, int y, float* p) {
        const float X = static_cast<float>(x) * f, Y = static_cast<float>(y) * f;
        const float n = host_impl::simplexNoise(X, Y, z);
        float ng = n, nb = n;
        if (q > 0.001f) {
            // Green and blue mix in noise fields shifted by (100,50) and (200,100). With q at 0
            // all three channels match, so the grain is grey.
            ng = (1.0f - q) * n + q * host_impl::simplexNoise(X + 100.0f, Y + 50.0f, z);
            nb = (1.0f - q) * n + q * host_impl::simplexNoise(X + 200.0f, Y + 100.0f, z);
        }
        // Amplitude is amount*0.025*k per unit of noise, e.g. amount 1 at grey 0.5 gives ±0.025.
        p[0] = grey + a * 0.5f * n * k;
        p[1] = grey + a * 0.5f * ng * k;
        p[2] = grey + a * 0.5f * nb * k;
    });
    return plate;
}

texture::CellGrid centreHole(int width, int height) {
    Picture mask(width, height);
    mask.box(width / 2 - 20, height / 2 - 15, width / 2 + 20, height / 2 + 15);
    // At 4 pixels per cell, the 40x30 box covers 10x8 cells.
    return texture::measureHole(mask.view(), texture::MaskPreparation{}, 4);
}

}  // namespace

TEST(GrainMeasure, MatchesTheEffectsGrainWithinTwentyPercent) {
    struct Case {
        float grey;
        double amount, size, chromatic;
        int frame;
    };
    // The cases span grey levels, sizes below and above 2, chromatic 0 to 1, and several frames.
    const Case cases[] = {{0.5f, 0.5, 1.0, 0.0, 0},  {0.5f, 1.0, 2.5, 0.0, 3}, {0.3f, 0.8, 0.6, 0.5, 7},
                          {0.6f, 1.5, 1.6, 0.3, 12}, {0.5f, 0.3, 4.0, 1.0, 1}, {0.45f, 0.7, 7.0, 0.0, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "amount " << c.amount << " size " << c.size << " chromatic " << c.chromatic);
        const Picture plate = grainedPlate(256, 192, c.grey, c.amount, c.size, c.chromatic, c.frame);
        const texture::GrainMatch match = texture::measureGrain(plate.view(), centreHole(256, 192));
        ASSERT_TRUE(match.measured) << match.reason;
        // The tolerance is 20% of the true amount, e.g. ±0.1 at amount 0.5.
        EXPECT_NEAR(match.amount, c.amount, 0.2 * c.amount);
        // Grain finer than two pixels looks the same at every size: it is matched by a fine grain.
        if (c.size >= 2.0)
            EXPECT_NEAR(match.size, c.size, 0.2 * c.size);
        else
            EXPECT_LT(match.size, 2.0);
        // Chromatic is held to an absolute ±0.12, since 20% of 0 would allow nothing.
        EXPECT_NEAR(match.chromatic, c.chromatic, 0.12);
    }
}

TEST(GrainMeasure, TexturedPatchesOfTheBandDoNotCountAsGrain) {
    // Half the band is a strong checker texture; the flat half carries the grain.
    Picture plate = grainedPlate(256, 192, 0.5f, 0.6, 1.2, 0.0, 2);
    plate.fill([](int x, int y, float* p) {
        // Alternate 6-pixel squares of the left half are raised by 0.3 in each colour channel.
        if (x < 128 && ((x / 6 + y / 6) % 2 == 0))
            for (int c = 0; c < 3; ++c) p[c] += 0.3f;
    });
    const texture::GrainMatch match = texture::measureGrain(plate.view(), centreHole(256, 192));
    ASSERT_TRUE(match.measured) << match.reason;
    // ±0.12 is 20% of 0.6.
    EXPECT_NEAR(match.amount, 0.6, 0.12);
}

TEST(GrainMeasure, ACleanPlateOrNoHoleIsSaidPlainly) {
    const Picture clean(128, 96, 0.4f);
    const texture::GrainMatch none = texture::measureGrain(clean.view(), centreHole(128, 96));
    EXPECT_FALSE(none.measured);
    EXPECT_NE(none.reason.find("no grain"), std::string::npos) << none.reason;

    // Nothing is boxed, so the hole grid comes back empty.
    const Picture emptyMask(128, 96);
    const texture::GrainMatch noHole = texture::measureGrain(
        clean.view(), texture::measureHole(emptyMask.view(), texture::MaskPreparation{}, 4));
    EXPECT_FALSE(noHole.measured);
    EXPECT_NE(noHole.reason.find("mask is empty"), std::string::npos) << noHole.reason;
}
