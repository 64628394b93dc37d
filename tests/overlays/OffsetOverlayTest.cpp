// The shipped effect's on-screen offsets through our host, as a viewer drives them: the outline of
// the prepared hole drawn where Source Offset and Retexture Offset read, dragged back into them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "InstanceTestSupport.h"
#include "Overlay.h"
#include "ofxDrawSuite.h"

namespace {

using namespace velmora_test;

constexpr int kWidth = 320, kHeight = 200;
// The hole: a box of the mask, in pixels (y up).
constexpr int kX0 = 120, kY0 = 60, kX1 = 180, kY1 = 100;

vhost::ImagePtr boxMask(int width, int height, double scale) {
    auto mask = std::make_shared<vhost::Image>(width, height);
    mask->fillWith([&](int x, int y, float* p) {
        const bool inside = x >= kX0 * scale && x < kX1 * scale && y >= kY0 * scale && y < kY1 * scale;
        p[0] = p[1] = p[2] = inside ? 1.0f : 0.0f;
        p[3] = 1.0f;
    });
    return mask;
}

// The shipped effect in a host that shows overlays, plate and mask connected.
struct ShippedOverlay {
    TestFolders folders;
    std::unique_ptr<LiveInstance> live;

    explicit ShippedOverlay(const std::string& host = "flame") {
        InstanceOptions options;
        options.bundle = VELMORA_BUNDLE;
        options.host = host;
        options.adjustHost = [](vhost::HostIdentity& identity) {
            identity.supportsOverlays = true;
            identity.drawSuite = true;
        };
        live = openInstance(options);
    }
    vhost::Instance& instance() { return *live->instance; }
    void renderAt(double scale) {
        const int w = static_cast<int>(kWidth * scale), h = static_cast<int>(kHeight * scale);
        instance().connectClip("Source", greyImage(w, h));
        instance().connectClip("Mask_Shape", boxMask(w, h, scale));
        instance().connectClip("Output", std::make_shared<vhost::Image>(w, h));
        ASSERT_EQ(instance().render(1.0, OfxRectI{0, 0, w, h}, OfxPointD{scale, scale}), kOfxStatOK);
    }
    std::vector<double> vec2(const std::string& name) {
        return std::get<std::vector<double>>(instance().value(name));
    }
};

struct Box {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
};

// The bounding box of the first line primitive drawn after the given colour was set.
Box outlineDrawnIn(const std::vector<vhost::DrawRecord>& calls, const std::vector<double>& colour) {
    Box box;
    bool inColour = false;
    for (const auto& call : calls) {
        if (call.op == "setColour") inColour = call.values == colour;
        if (!inColour || call.op != "draw" || call.code != kOfxDrawPrimitiveLines) continue;
        for (std::size_t i = 0; i + 1 < call.values.size(); i += 2) {
            box.x0 = std::min(box.x0, call.values[i]);
            box.x1 = std::max(box.x1, call.values[i]);
            box.y0 = std::min(box.y0, call.values[i + 1]);
            box.y1 = std::max(box.y1, call.values[i + 1]);
        }
        break;
    }
    return box;
}

const std::vector<double> kCyan = {0, 1, 1, 1}, kOrange = {1, 0.5, 0, 1};

}  // namespace

TEST(OffsetOverlay, OutlineOfTheHoleDrawnWhereEachOffsetReadsAtEveryRenderScale) {
    for (const double scale : {1.0, 0.5}) {
        SCOPED_TRACE(scale);
        ShippedOverlay fx;
        vhost::Overlay overlay(fx.instance());
        fx.instance().setParam("retexture_enable", true);
        fx.instance().setParam("retexture_offset", std::vector<double>{0.25, -0.1});
        fx.renderAt(scale);
        ASSERT_EQ(overlay.draw(1.0), kOfxStatOK);
        // The overlay's frame is the Source's region of definition, which our host takes from the
        // image connected: the outline is measured on the render's mask and drawn over that frame.
        const double s = scale;
        const Box texture = outlineDrawnIn(overlay.lastDraw(), kCyan);
        EXPECT_NEAR(texture.x0, s * (kX0 + 0.25 * kHeight), 3.0);
        EXPECT_NEAR(texture.x1, s * (kX1 + 0.25 * kHeight), 3.0);
        EXPECT_NEAR(texture.y0, s * (kY0 - 0.1 * kHeight), 3.0);
        EXPECT_NEAR(texture.y1, s * (kY1 - 0.1 * kHeight), 3.0);
        // Source Offset at (0, 0) is not in use: nothing orange.
        EXPECT_GT(outlineDrawnIn(overlay.lastDraw(), kOrange).x0, 1e8);

        fx.instance().setParam("source_offset", std::vector<double>{-0.2, 0.0});
        ASSERT_EQ(overlay.draw(1.0), kOfxStatOK);
        const Box colour = outlineDrawnIn(overlay.lastDraw(), kOrange);
        EXPECT_NEAR(colour.x0, s * (kX0 - 0.2 * kHeight), 3.0);
        EXPECT_NEAR(colour.y1, s * kY1, 3.0);
    }
}

TEST(OffsetOverlay, DraggedOutlineMovesTheOffsetInOneUndoStep) {
    ShippedOverlay fx;
    vhost::Overlay overlay(fx.instance());
    fx.instance().setParam("retexture_enable", true);
    fx.instance().setParam("retexture_offset", std::vector<double>{0.25, 0.0});
    fx.renderAt(1.0);
    overlay.draw(1.0);
    const std::size_t blocksBefore = fx.instance().object().params().undoBlocks().size();

    // Inside the moved outline (the hole's centre 50 pixels to the right).
    const OfxPointD from{150.0 + 50.0, 80.0}, via{220.0, 70.0}, to{240.0, 60.0};
    ASSERT_EQ(overlay.penDown(1.0, from), kOfxStatOK);
    ASSERT_EQ(overlay.penMotion(1.0, via), kOfxStatOK);
    ASSERT_EQ(overlay.penMotion(1.0, to), kOfxStatOK);
    ASSERT_EQ(overlay.penUp(1.0, to), kOfxStatOK);
    const std::vector<double> moved = fx.vec2("retexture_offset");
    EXPECT_NEAR(moved[0], 0.25 + 40.0 / kHeight, 1e-9);
    EXPECT_NEAR(moved[1], -20.0 / kHeight, 1e-9);
    const auto& blocks = fx.instance().object().params().undoBlocks();
    ASSERT_EQ(blocks.size(), blocksBefore + 1);
    EXPECT_EQ(blocks.back().label, "Drag retexture_offset");
    ASSERT_TRUE(fx.instance().undo());
    EXPECT_NEAR(fx.vec2("retexture_offset")[0], 0.25, 1e-12);

    // Outside every outline the pen is left to the host.
    EXPECT_NE(overlay.penDown(1.0, OfxPointD{20.0, 180.0}), kOfxStatOK);
    overlay.penUp(1.0, OfxPointD{20.0, 180.0});
}

TEST(OffsetOverlay, HiddenWithShowOverlaysOffOrWhenRetextureIsOff) {
    ShippedOverlay fx;
    vhost::Overlay overlay(fx.instance());
    fx.instance().setParam("retexture_offset", std::vector<double>{0.25, 0.0});
    fx.renderAt(1.0);
    overlay.draw(1.0);
    EXPECT_GT(outlineDrawnIn(overlay.lastDraw(), kCyan).x0, 1e8) << "Enable Retexture is off";

    fx.instance().setParam("retexture_enable", true);
    fx.renderAt(1.0);
    overlay.draw(1.0);
    EXPECT_LT(outlineDrawnIn(overlay.lastDraw(), kCyan).x0, 1e8);
    fx.instance().setParam("show_overlays", false);
    EXPECT_NE(overlay.draw(1.0), kOfxStatOK);
    EXPECT_NE(overlay.penDown(1.0, OfxPointD{200.0, 80.0}), kOfxStatOK);
}
