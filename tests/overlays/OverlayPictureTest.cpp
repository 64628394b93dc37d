// Pictures of overlays: our host's painter turning recorded draw calls into pixels, and
// velmora-render overlay writing a frame with the overlays drawn over it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "CliRun.h"
#include "ImageFiles.h"
#include "OverlayPainter.h"
#include "ofxDrawSuite.h"

namespace {

// DrawRecord fields in order: op, code, values, text; a colour carries no code or text, and alpha
// defaults to opaque.
vhost::DrawRecord colour(double r, double g, double b, double a = 1.0) {
    return vhost::DrawRecord{"setColour", 0, {r, g, b, a}, ""};
}
vhost::DrawRecord width(double w) {
    return vhost::DrawRecord{"setLineWidth", 0, {w}, ""};
}
vhost::DrawRecord draw(int primitive, std::vector<double> points) {
    return vhost::DrawRecord{"draw", primitive, std::move(points), ""};
}

// Opaque black, so a lit channel can only come from the painter and alpha stays at 1 where nothing
// is drawn.
vhost::Image blackImage(int w, int h) {
    vhost::Image image(w, h);
    image.fill(0.0f, 0.0f, 0.0f, 1.0f);
    return image;
}

TEST(OverlayPainter, LinesRectanglesEllipsesAndPolygonsLandOnTheirPixels) {
    vhost::Image image = blackImage(60, 40);
    vhost::OverlayPainter painter(image);
    // The trailing stipple record draws nothing, so four of the eleven records count as
    // primitives.
    const vhost::PaintReport report = painter.paint({
        colour(1, 0, 0),
        width(3),
        draw(kOfxDrawPrimitiveLines, {5, 30.5, 55, 30.5}),
        colour(0, 1, 0, 0.5),
        draw(kOfxDrawPrimitiveRectangle, {2, 2, 6, 6}),
        colour(0, 0, 1),
        width(1),
        draw(kOfxDrawPrimitiveEllipse, {20, 5, 40, 25}),
        colour(1, 1, 1),
        draw(kOfxDrawPrimitivePolygon, {45, 2, 58, 2, 58, 12}),
        vhost::DrawRecord{"setLineStipple", kOfxDrawLineStipplePatternDash, {}, ""},
    });
    EXPECT_EQ(report.primitives, 4);
    // The line at y 30.5, 3 wide, covers rows 29 to 31; row 33 stays black.
    EXPECT_FLOAT_EQ(image.pixel(30, 30)[0], 1.0f) << "a line 3 wide covers its row";
    EXPECT_FLOAT_EQ(image.pixel(30, 29)[0], 1.0f);
    EXPECT_FLOAT_EQ(image.pixel(30, 33)[0], 0.0f);
    // Green at alpha 0.5 over black leaves 0.5 in green inside the corners (2, 2) to (6, 6), and
    // nothing at x = 7.
    EXPECT_FLOAT_EQ(image.pixel(3, 3)[1], 0.5f) << "a filled rectangle, half transparent";
    EXPECT_FLOAT_EQ(image.pixel(7, 3)[1], 0.0f);
    // Corners (20, 5) and (40, 25) give a circle of radius 10 about (30, 15), so its top passes
    // row 24 and its left edge column 20, while the centre stays dark.
    EXPECT_GT(image.pixel(30, 24)[2], 0.4f) << "the ellipse outline at its top";
    EXPECT_GT(image.pixel(20, 15)[2], 0.4f) << "and at its left";
    EXPECT_FLOAT_EQ(image.pixel(30, 15)[2], 0.0f) << "an outline, not a disc";
    // The triangle (45, 2), (58, 2), (58, 12) holds (55, 4) but not (47, 10), which lies on the
    // far side of its slanted edge.
    EXPECT_FLOAT_EQ(image.pixel(55, 4)[0], 1.0f) << "inside the filled triangle";
    EXPECT_FLOAT_EQ(image.pixel(47, 10)[0], 0.0f) << "outside it";
    EXPECT_FLOAT_EQ(image.pixel(0, 0)[3], 1.0f);
}

TEST(OverlayPainter, CanonicalCoordinatesAreScaledAndClippedToTheImage) {
    vhost::Image image = blackImage(20, 20);
    // Pixel scale 2: a canonical coordinate is halved to give a pixel index.
    vhost::OverlayPainter painter(image, {2.0, 2.0});
    // The rectangle to canonical 10 ends at pixel 5, filling pixels 0 to 4. The line from 1000 to
    // 2000 maps to pixels 500 to 1000 and misses the 20 x 20 image entirely.
    painter.paint({colour(1, 1, 1), draw(kOfxDrawPrimitiveRectangle, {-100, -100, 10, 10}),
                   draw(kOfxDrawPrimitiveLines, {1000, 1000, 2000, 2000})});
    EXPECT_FLOAT_EQ(image.pixel(4, 4)[0], 1.0f) << "canonical 10 is pixel 5 at scale 2";
    EXPECT_FLOAT_EQ(image.pixel(6, 6)[0], 0.0f);

    // Coordinates far beyond any pixel index are clipped like near ones; NaN draws nothing.
    const double far = 1e10, nan = std::nan("");
    // The same image is painted again: canonical rows 30 to 32 become pixel rows 15 to 16, and the
    // line at 35 becomes row 17.5. The NaN rectangle would cover (10, 8) if drawn, so that pixel
    // staying black shows it was dropped.
    painter.paint({colour(0, 1, 0), draw(kOfxDrawPrimitiveRectangle, {-far, 30, far, 32}),
                   draw(kOfxDrawPrimitiveLines, {-far, 35, far, 35}),
                   draw(kOfxDrawPrimitiveLines, {nan, 3, 30, nan, -far, nan, nan, far}),
                   draw(kOfxDrawPrimitiveRectangle, {nan, 0, 40, 40})});
    for (int x : {0, 10, 19}) {
        EXPECT_FLOAT_EQ(image.pixel(x, 15)[1], 1.0f) << "the rectangle at " << x;
        EXPECT_GT(image.pixel(x, 17)[1], 0.99f) << "the line at " << x;
    }
    EXPECT_FLOAT_EQ(image.pixel(10, 8)[1], 0.0f);
}

TEST(OverlayPainter, TextIsDrawnWithAFontOrCountedAsLeftOut) {
    vhost::Image image = blackImage(80, 30);
    vhost::OverlayPainter painter(image);
    const vhost::PaintReport report = painter.paint(
        {colour(1, 1, 0),
         vhost::DrawRecord{"drawText",
                           kOfxDrawTextAlignmentLeft | kOfxDrawTextAlignmentRight | kOfxDrawTextAlignmentTop,
                           {40, 25},
                           "Spot"}});
    // With no font found the label is counted as skipped and the rest of the test is skipped too.
    if (vhost::OverlayPainter::fontPath().empty()) {
        EXPECT_EQ(report.textsSkipped, 1);
        GTEST_SKIP() << "no font on this machine";
    }
    EXPECT_EQ(report.texts, 1);
    int lit = 0, above = 0, offCentre = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 80; ++x) {
            if (image.pixel(x, y)[0] < 0.5f) continue;
            ++lit;
            above += y > 25;
            // The label is anchored at (40, 25), so with top-centre alignment no lit pixel may lie
            // above row 25 or outside x 20 to 60.
            offCentre += x < 20 || x > 60;
        }
    }
    EXPECT_GT(lit, 20);
    EXPECT_EQ(above, 0) << "the text hangs below its top";
    EXPECT_EQ(offCentre, 0) << "centred on x = 40";
}

class OverlayCommand : public testing::Test {
  protected:
    void SetUp() override {
        // The output name carries the process id so parallel test runs do not share one file. The
        // log and application-data folders are redirected into the test's temporary folder before
        // any command runs.
        out_ = testing::TempDir() + "overlay-" + std::to_string(::getpid()) + ".png";
        setenv("VELMORA_LOG_DIR", (testing::TempDir() + "overlay-log").c_str(), 1);
        setenv("APPDATA", (testing::TempDir() + "overlay-appdata").c_str(), 1);
    }
    // Removing the output even after a failed test keeps a stale picture from being read by the
    // next one.
    void TearDown() override { std::remove(out_.c_str()); }
    std::string out_;
};

// Allows 0.06 per colour channel and ignores alpha.
bool near(const float* pixel, float r, float g, float b) {
    return std::abs(pixel[0] - r) < 0.06f && std::abs(pixel[1] - g) < 0.06f && std::abs(pixel[2] - b) < 0.06f;
}

TEST_F(OverlayCommand, WritesTheRenderedFrameWithTheOverlaysOverIt) {
    const CliResult r = runCli(std::string("overlay --bundle '") + VELMORA_OVERLAY_SHOWCASE_BUNDLE +
                               "' --out '" + out_ + "' --size 320x180 --set level=0.6 --backend cpu");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("overlay shapes"), std::string::npos) << r.out;
    const vhost::ImagePtr picture = imagefiles::readImage(out_);
    ASSERT_EQ(picture->width(), 320);
    // The level slider's handle (filled, green) at x = 0.04 x 320, 0.6 up the track from 18 to 162.
    EXPECT_TRUE(near(picture->pixel(12, 104), 0.0f, 1.0f, 0.0f));
    // The spot's crosshair (yellow) at (96, 99).
    EXPECT_TRUE(near(picture->pixel(86, 99), 1.0f, 1.0f, 0.0f));
}

TEST_F(OverlayCommand, DragsMoveTheOverlayAndTheRenderFollows) {
    const CliResult r =
        runCli(std::string("overlay --bundle '") + VELMORA_OVERLAY_SHOWCASE_BUNDLE + "' --out '" + out_ +
               "' --size 320x180 --drag 96,99:240,60 --drag 300,10:301,11 --key F2");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("drag (96, 99) to (240, 60): taken by the overlay"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("drag (300, 10) to (301, 11): no overlay there"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("key F2: taken by the overlay"), std::string::npos) << r.out;
    const vhost::ImagePtr picture = imagefiles::readImage(out_);
    // The crosshair now centres on the drag's end (240, 60), so (230, 60) lies on its left arm.
    EXPECT_TRUE(near(picture->pixel(230, 60), 1.0f, 1.0f, 0.0f)) << "the crosshair moved";
    EXPECT_FALSE(near(picture->pixel(86, 99), 1.0f, 1.0f, 0.0f)) << "and left its old place";
}

TEST_F(OverlayCommand, RefusesBadArgumentsAndEffectsWithoutOverlays) {
    // Exit code 2 marks bad arguments: a missing bundle, a drag without an end point, or a key the
    // command does not accept.
    EXPECT_EQ(runCli("overlay --out x.png").code, 2);
    EXPECT_EQ(runCli(std::string("overlay --bundle '") + VELMORA_OVERLAY_SHOWCASE_BUNDLE + "' --out '" +
                     out_ + "' --drag 1,2")
                  .code,
              2);
    EXPECT_EQ(runCli(std::string("overlay --bundle '") + VELMORA_OVERLAY_SHOWCASE_BUNDLE + "' --out '" +
                     out_ + "' --key F9")
                  .code,
              2);
    const CliResult none =
        runCli(std::string("overlay --bundle '") + VELMORA_TRAIL_BUNDLE + "' --out '" + out_ + "'");
    // Exit code 1 marks an effect the command cannot overlay, and the output file is never
    // created.
    EXPECT_EQ(none.code, 1);
    EXPECT_NE(none.err.find("has no on-screen overlay"), std::string::npos) << none.err;
    EXPECT_FALSE(std::ifstream(out_).good()) << "nothing written";
}

// The overlay's output written over its own plate (by any name) replaced the plate.
TEST_F(OverlayCommand, NeverWritesOverItsPlate) {
    const std::string plate = testing::TempDir() + "overlay-plate-" + std::to_string(::getpid()) + ".png";
    const std::string link = plate + ".link.png";
    imagefiles::writeImage(plate, vhost::Image(64, 32));
    std::filesystem::create_symlink(plate, link);
    // Both the plate's own path and a symbolic link to it are refused, with code 1, and the plate
    // keeps its 64 x 32 size.
    for (const std::string& out : {plate, link}) {
        const CliResult r = runCli(std::string("overlay --bundle '") + VELMORA_OVERLAY_SHOWCASE_BUNDLE +
                                   "' --plate '" + plate + "' --out '" + out + "' --backend cpu");
        EXPECT_EQ(r.code, 1) << out;
        EXPECT_NE(r.err.find("is the --plate file: the overlay would overwrite its own input"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(imagefiles::readImage(plate)->width(), 64);
    }
    std::remove(link.c_str());
    std::remove(plate.c_str());
}

// VELMORA_OVERLAY_FONT naming a pipe hung the overlay command; the font is read as a regular file
// only, without blocking, and the labels it cannot draw are accounted for.
class NothingHangs : public OverlayCommand {};
TEST_F(NothingHangs, AFontThatIsAPipeHangsNoOverlay) {
    const std::string pipe = testing::TempDir() + "overlay-font-" + std::to_string(::getpid());
    // A named pipe that no one writes to, so anything that opened and read it as a font would
    // block.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const CliResult r = runCli(std::string("overlay --bundle '") + VELMORA_OVERLAY_SHOWCASE_BUNDLE +
                                   "' --out '" + out_ + "' --size 160x90 --backend cpu",
                               "VELMORA_OVERLAY_FONT='" + pipe + "'", 60);
    // The pipe is removed before any assertion, so a failing run does not leave it behind.
    std::remove(pipe.c_str());
    ASSERT_EQ(r.code, 0) << (r.code == -1 ? "hung" : r.err);
    EXPECT_NE(r.out.find(" labels left out: VELMORA_OVERLAY_FONT names " + pipe +
                         ", which is not a font file that can be read"),
              std::string::npos)
        << r.out;
}

}  // namespace
