/*
 * Checks that findTextureSource moves a hole onto a place inside the frame, away from the mask, on
 * the hole's own texture, and that it explains itself when it finds nothing. Each test paints a
 * plate and a mask with Picture, measures the mask into a cell grid with measureHole at kCell
 * pixels, and searches. clearAndInside then checks the offset against the full-resolution mask,
 * pixel by pixel. Repeating a search on the same input must give the same offset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "TextureTestImages.h"
#include "texture/HoleMap.h"
#include "texture/TextureSourceSearch.h"

using texture_test::hash01;
using texture_test::Picture;

namespace {

// The frame is 240 by 160 pixels; kCell is the cell size that measureHole is given, so the frame
// is 60 by 40 cells.
constexpr int kWidth = 240, kHeight = 160, kCell = 4;

// Grass-like texture: fine noise over green.
void grass(int x, int y, float* p) {
    // hash01 lies in [0, 1), so n lies in [-0.5, 0.5). Green then spans 0.325 to 0.575, and red
    // and blue vary less.
    const float n = hash01(x, y) - 0.5f;
    p[0] = 0.20f + 0.15f * n;
    p[1] = 0.45f + 0.25f * n;
    p[2] = 0.15f + 0.10f * n;
}

// Every call here keeps grow at 0.0.
texture::CellGrid holeOf(const Picture& mask, double grow = 0.0) {
    texture::MaskPreparation prep;
    prep.grow = grow;
    return texture::measureHole(mask.view(), prep, kCell);
}

// Whether the hole moved by the found offset stays `reach` pixels inside the frame and clear of
// the mask grown by `clearance` pixels, checked pixel by pixel.
::testing::AssertionResult clearAndInside(const Picture& mask, const texture::TextureSource& found, int reach,
                                          int clearance) {
    // An empty result fails with the search's own reason, so the pixel checks never see an offset
    // that was not found.
    if (!found.found) return ::testing::AssertionFailure() << "nothing found: " << found.reason;
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            // Only mask pixels whose red exceeds 0.05 belong to the hole; box() writes 1.0 into
            // all three colour channels. The const_cast is needed because at() is not const.
            if (const_cast<Picture&>(mask).at(x, y)[0] <= 0.05f) continue;
            const int sx = x + found.dx, sy = y + found.dy;
            // The moved pixel must keep `reach` pixels from every edge. With reach 5 in the
            // 240-pixel width, sx must lie in [5, 235).
            if (sx < reach || sy < reach || sx >= mask.width - reach || sy >= mask.height - reach)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " reads " << sx << ","
                                                     << sy << ", within " << reach << " of the frame edge";
            // Scans a square of side 2 * clearance + 1 around the moved pixel, 15 by 15 for the 7
            // used below, and skips neighbours that fall outside the frame.
            for (int ny = sy - clearance; ny <= sy + clearance; ++ny)
                for (int nx = sx - clearance; nx <= sx + clearance; ++nx)
                    if (nx >= 0 && ny >= 0 && nx < mask.width &&
                        ny<mask.height&& const_cast<Picture&>(mask).at(nx, ny)[0]> 0.05f)
                        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " reads " << sx
                                                             << "," << sy << ", near the mask";
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// Puts boxes against each side, into two corners and through the centre, and runs each search
// twice to check that the result repeats.
TEST(TextureSourceSearch, NeverReadsTheMaskOrBeyondTheFrameNearEveryEdgeAndCorner) {
    Picture plate(kWidth, kHeight);
    plate.fill(grass);
    struct Case {
        const char* where;
        int x0, y0, x1, y1;
        int reach = 5;  // a hole along a whole side may read as near that side as it does itself
    };
    // With y up, "bottom" starts at row 0 and "top" ends at row 160. The wire spans all 240
    // columns, so any sideways shift would push it out of the frame. It can only move up or down
    // and still reads columns 0 and 239, which is why its reach is 0.
    const Case cases[] = {{"centre", 100, 60, 140, 100},     {"left", 0, 50, 30, 110},
                          {"right", 205, 40, 240, 90},       {"bottom", 80, 0, 160, 25},
                          {"top", 60, 140, 120, 160},        {"bottom left", 0, 0, 40, 40},
                          {"top right", 190, 115, 240, 160}, {"wire", 0, 78, 240, 81, 0}};
    texture::TextureSearchSettings settings;
    // The check below asks for 7 pixels of clearance, more than the 2 requested here.
    settings.reachPixels = 5.0;
    settings.clearancePixels = 2.0;
    for (const Case& c : cases) {
        Picture mask(kWidth, kHeight);
        mask.box(c.x0, c.y0, c.x1, c.y1);
        const texture::TextureSource found = texture::findTextureSource(plate.view(), holeOf(mask), settings);
        EXPECT_TRUE(clearAndInside(mask, found, c.reach, 7)) << c.where;
        // A found place must have come from at least one candidate.
        EXPECT_GT(found.candidates, 0u) << c.where;
        // The same picture gives the same place.
        const texture::TextureSource again = texture::findTextureSource(plate.view(), holeOf(mask), settings);
        // The same picture and mask must give the same offset.
        EXPECT_EQ(again.dx, found.dx) << c.where;
        EXPECT_EQ(again.dy, found.dy) << c.where;
    }
}

// The coin is a disc of radius 14 centred at (70, 80) beside the hole [95, 125) x [65, 95). The
// wall starts at x = 150.
TEST(TextureSourceSearch, PrefersTheHolesOwnTextureOverANeighbourAndAFlatRegion) {
    // Grass on the left, a flat grey wall on the right, a bright coin beside the hole.
    Picture plate(kWidth, kHeight);
    plate.fill([](int x, int y, float* p) {
        if (x < 150) {
            grass(x, y, p);
        } else {
            p[0] = p[1] = p[2] = 0.5f;
        }
        const float dx = static_cast<float>(x - 70), dy = static_cast<float>(y - 80);
        if (dx * dx + dy * dy < 14.0f * 14.0f) p[0] = p[1] = p[2] = 0.95f;
    });
    Picture mask(kWidth, kHeight);
    mask.box(95, 65, 125, 95);
    const texture::TextureSource found = texture::findTextureSource(plate.view(), holeOf(mask), {});
    ASSERT_TRUE(found.found) << found.reason;
    // The moved hole lies on grass, away from the coin and the wall.
    const int left = 95 + found.dx, right = 125 + found.dx, bottom = 65 + found.dy, top = 95 + found.dy;
    // The moved box's exclusive right edge must stay left of the wall.
    EXPECT_LT(right, 150) << found.dx;
    // The moved box must lie wholly outside the coin's bounding square [56, 84] x [66, 94] on at
    // least one side.
    const bool clearOfCoin = right < 56 || left > 84 || top < 66 || bottom > 94;
    EXPECT_TRUE(clearOfCoin) << found.dx << "," << found.dy;
}

// Covers two failures: a mask with no hole at all, and a hole that fits nowhere. Each must come
// with its own reason text.
TEST(TextureSourceSearch, SaysWhyWhenThereIsNoPlace) {
    Picture plate(kWidth, kHeight);
    plate.fill(grass);
    Picture empty(kWidth, kHeight);
    const texture::TextureSource none = texture::findTextureSource(plate.view(), holeOf(empty), {});
    EXPECT_FALSE(none.found);
    EXPECT_NE(none.reason.find("mask is empty"), std::string::npos);

    Picture big(kWidth, kHeight);
    // A 160 by 120 box must move at least 160 pixels sideways or 120 up or down to clear itself.
    // Either move leaves the 240 by 160 frame, so no candidate exists.
    big.box(40, 20, 200, 140);
    const texture::TextureSource tooBig = texture::findTextureSource(plate.view(), holeOf(big), {});
    EXPECT_FALSE(tooBig.found);
    EXPECT_EQ(tooBig.candidates, 0u);
    EXPECT_NE(tooBig.reason.find("no place in the frame"), std::string::npos);
}
