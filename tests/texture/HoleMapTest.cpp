/*
 * Tests measureHole, which reduces a mask picture to a grid of cells marking where the mask
 * counts, and traceOutline, which turns such a grid into boundary segments in pixel coordinates.
 * boundsOf gives the inclusive cell rectangle of the set cells. The cases check that a one-pixel
 * wire survives, how grow and blur widen it, that shrinking and faint values remove it, which
 * pixels each channel setting reads, and that outlines sit on cell edges and stop at the frame
 * edge.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "TextureTestImages.h"
#include "texture/HoleMap.h"
#include "texture/HoleOutline.h"

using texture_test::Picture;

namespace {

struct Bounds {
    int x0, y0, x1, y1;  // cells, inclusive
};

Bounds boundsOf(const texture::CellGrid& grid) {
    // The start is inverted (x0=cols, x1=-1), so an empty grid returns x0 > x1; the first set cell
    // replaces both ends.
    Bounds b{grid.cols, grid.rows, -1, -1};
    for (int y = 0; y < grid.rows; ++y)
        for (int x = 0; x < grid.cols; ++x)
            if (grid.at(x, y))
                b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
    return b;
}

}  // namespace

TEST(HoleMap, KeepsAThinWireAndGrowsByTheMaskPreparationsReach) {
    Picture mask(120, 80);
    // Pixel row 40 falls in cell row 10 at 4 pixels per cell. The grid is 120/4 = 30 columns by
    // 80/4 = 20 rows, with one cell set per column.
    mask.box(0, 40, 120, 41);  // a wire one pixel high
    texture::MaskPreparation plain;
    const texture::CellGrid wire = texture::measureHole(mask.view(), plain, 4);
    EXPECT_EQ(wire.cols, 30);
    EXPECT_EQ(wire.rows, 20);
    EXPECT_EQ(wire.count(), 30u);

    struct Case {
        double grow, blur;
        int rowsAbove;  // cell rows set above the wire's row
    };
    for (const Case c : {Case{4.0, 0.0, 1}, Case{5.0, 0.0, 2}, Case{0.0, 6.0, 2}, Case{4.0, 4.0, 2}}) {
        texture::MaskPreparation prep;
        prep.grow = c.grow;
        prep.blur = c.blur;
        const Bounds b = boundsOf(texture::measureHole(mask.view(), prep, 4));
        // The wire's band must stay symmetric about cell row 10, widening by the listed number of
        // rows each way.
        EXPECT_EQ(b.y1, 10 + c.rowsAbove) << c.grow << " " << c.blur;
        EXPECT_EQ(b.y0, 10 - c.rowsAbove) << c.grow << " " << c.blur;
    }
    // Shrinking by more than the wire is wide takes it away; values at or below 0.05 never count.
    texture::MaskPreparation shrink;
    shrink.grow = -4.0;
    EXPECT_TRUE(texture::measureHole(mask.view(), shrink, 4).empty());
    Picture faint(40, 40);
    // A value of exactly 0.05 must not count, so the threshold is strict.
    faint.box(10, 10, 20, 20, 0.05f);
    EXPECT_TRUE(texture::measureHole(faint.view(), plain, 4).empty());
}

TEST(HoleMap, ChannelRuleFollowsMaskFrom) {
    Picture mask(32, 32);
    // Alpha is cleared everywhere, so only (5,5) carries alpha.
    mask.fill([](int, int, float* p) { p[3] = 0.0f; });
    mask.at(5, 5)[3] = 1.0f;    // alpha only
    mask.at(20, 20)[0] = 1.0f;  // red only (luminance 0.21)
    mask.at(25, 25)[1] = 0.5f;  // green only (luminance 0.36)
    struct Case {
        int channel;
        bool alpha, red, green;
    };
    for (const Case c :
         {Case{0, false, true, true}, Case{1, true, false, false}, Case{2, false, true, false}}) {
        texture::MaskPreparation prep;
        prep.channel = c.channel;
        const texture::CellGrid grid = texture::measureHole(mask.view(), prep, 1);
        EXPECT_EQ(grid.at(5, 5), c.alpha) << c.channel;
        EXPECT_EQ(grid.at(20, 20), c.red) << c.channel;
        EXPECT_EQ(grid.at(25, 25), c.green) << c.channel;
        EXPECT_EQ(grid.count(), static_cast<std::size_t>(c.alpha + c.red + c.green)) << c.channel;
    }
}

TEST(HoleOutline, TracesABoxOnItsCellBoundaries) {
    Picture mask(64, 48);
    // At 8 pixels per cell the box lines up exactly with cell edges: columns 2 to 4, rows 1 to 2.
    mask.box(16, 8, 40, 24);
    const texture::CellGrid grid = texture::measureHole(mask.view(), texture::MaskPreparation{}, 8);
    const std::vector<texture::OutlineSegment> outline = texture::traceOutline(grid);
    ASSERT_EQ(outline.size(), 4u);  // neighbouring edges joined: one segment per side
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const auto& s : outline) {
        minX = std::min({minX, s.x0, s.x1});
        maxX = std::max({maxX, s.x0, s.x1});
        minY = std::min({minY, s.y0, s.y1});
        maxY = std::max({maxY, s.y0, s.y1});
    }
    // Exact float comparison holds because every boundary is a whole multiple of 8.
    EXPECT_EQ(minX, 16.0f);
    EXPECT_EQ(maxX, 40.0f);
    EXPECT_EQ(minY, 8.0f);
    EXPECT_EQ(maxY, 24.0f);

    // A hole touching the frame's last, partial cell ends at the frame edge.
    Picture edge(60, 20);
    // 60 pixels make 8 cells, the last covering only 56 to 60, so the right edge must be 60, not
    // 64.
    edge.box(50, 0, 60, 20);
    float right = 0.0f;
    for (const auto& s :
         texture::traceOutline(texture::measureHole(edge.view(), texture::MaskPreparation{}, 8)))
        right = std::max({right, s.x0, s.x1});
    EXPECT_EQ(right, 60.0f);
}
