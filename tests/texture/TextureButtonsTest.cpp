// "Find Texture Source", "Match Grain" and a textured preset on the shipped effect through our
// host, pressed as a user presses them: the plate and mask at the current frame analysed, the
// controls set in one undo step, the outcome told in the status texts.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "InstanceTestSupport.h"
#include "TextureTestImages.h"

namespace {

using namespace velmora_test;
using texture_test::hash01;

// The object box is 30x30 pixels, with exclusive upper bounds.
constexpr int kWidth = 240, kHeight = 160;
constexpr int kX0 = 100, kY0 = 60, kX1 = 130, kY1 = 90;

vhost::ImagePtr picture(const std::function<void(int, int, float*)>& f) {
    auto image = std::make_shared<vhost::Image>(kWidth, kHeight);
    image->fillWith([&](int x, int y, float* p) {
        // Alpha is set before the callback, so a callback may still override it.
        p[3] = 1.0f;
        f(x, y, p);
    });
    return image;
}

// Grass on the left two thirds, a flat wall on the right, the object (the hole) in the grass.
vhost::ImagePtr grassAndWall() {
    return picture([](int x, int y, float* p) {
        const float n = hash01(x, y) - 0.5f;
        // Grass covers x below 160, two thirds of the width, with noise centred on zero.
        if (x < 160) {
            p[0] = 0.2f + 0.15f * n;
            p[1] = 0.45f + 0.25f * n;
            p[2] = 0.15f + 0.1f * n;
        } else {
            p[0] = p[1] = p[2] = 0.6f;
        }
        // Painted after the background, so the dark object replaces the grass under the box.
        if (x >= kX0 && x < kX1 && y >= kY0 && y < kY1) p[0] = p[1] = p[2] = 0.05f;  // the object
    });
}

vhost::ImagePtr boxMask() {
    return picture([](int x, int y, float* p) {
        // The mask is 1 over exactly the object's box.
        const float v = x >= kX0 && x < kX1 && y >= kY0 && y < kY1 ? 1.0f : 0.0f;
        p[0] = p[1] = p[2] = v;
    });
}

struct Velmora {
    // Declared before live, so the folders exist before the instance opens and outlive it.
    TestFolders folders;
    std::unique_ptr<LiveInstance> live;
    Velmora() {
        InstanceOptions options;
        options.bundle = VELMORA_BUNDLE;
        options.context = "general";
        live = openInstance(options);
    }
    vhost::Instance& fx() { return *live->instance; }
    std::vector<double> vec2(const std::string& name) {
        // std::get throws if the parameter holds another kind of value.
        return std::get<std::vector<double>>(fx().value(name));
    }
    std::string text(const std::string& name) { return std::get<std::string>(fx().value(name)); }
    bool flag(const std::string& name) { return std::get<bool>(fx().value(name)); }
    double real(const std::string& name) { return std::get<double>(fx().value(name)); }
    vhost::ImagePtr render() {
        auto out = std::make_shared<vhost::Image>(kWidth, kHeight);
        fx().connectClip("Output", out);
        // Renders the full frame at time 1.0 into a fresh output image.
        EXPECT_EQ(fx().render(1.0, OfxRectI{0, 0, kWidth, kHeight}), kOfxStatOK);
        return out;
    }
};

// The hole moved by the offset lies inside the frame, on the grass and clear of the object.
void expectOnClearGrass(const std::vector<double>& offset) {
    // Both offset components are scaled by the frame height, e.g. 0.25 moves 40 pixels.
    const double dx = offset[0] * kHeight, dy = offset[1] * kHeight;
    EXPECT_GE(kX0 + dx, 0.0);
    EXPECT_LE(kX1 + dx, 160.0) << "on the grass";
    EXPECT_GE(kY0 + dy, 0.0);
    EXPECT_LE(kY1 + dy, kHeight);
    // Clear means no overlap along at least one axis; touching edges count as clear.
    const bool clear = kX1 + dx <= kX0 || kX0 + dx >= kX1 || kY1 + dy <= kY0 || kY0 + dy >= kY1;
    EXPECT_TRUE(clear) << dx << "," << dy;
}

}  // namespace

TEST(TextureButtons, FindTextureSourceSetsTheOffsetInOneUndoStepAndSaysWhatItChose) {
    Velmora v;
    v.fx().connectClip("Source", grassAndWall());
    v.fx().connectClip("Mask_Shape", boxMask());
    // The undo count before the press, so exactly one new block can be required.
    const std::size_t blocks = v.fx().object().params().undoBlocks().size();
    ASSERT_EQ(v.fx().pressButton("find_texture_source"), kOfxStatOK);
    EXPECT_TRUE(v.flag("retexture_enable"));
    expectOnClearGrass(v.vec2("retexture_offset"));
    EXPECT_EQ(v.text("texture_source_status").rfind("Texture from ", 0), 0u)
        << v.text("texture_source_status");
    ASSERT_EQ(v.fx().object().params().undoBlocks().size(), blocks + 1);
    EXPECT_EQ(v.fx().object().params().undoBlocks().back().label, "Find Texture Source");
    // One undo restores both the enable flag and the offset.
    ASSERT_TRUE(v.fx().undo());
    EXPECT_FALSE(v.flag("retexture_enable"));
    EXPECT_EQ(v.vec2("retexture_offset"), (std::vector<double>{0.0, 0.0}));
}

TEST(TextureButtons, WithoutAMaskNothingChangesAndTheStatusSaysWhy) {
    Velmora v;
    v.fx().connectClip("Source", grassAndWall());
    // No mask clip is connected.
    ASSERT_EQ(v.fx().pressButton("find_texture_source"), kOfxStatOK);
    EXPECT_FALSE(v.flag("retexture_enable"));
    EXPECT_NE(v.text("texture_source_status").find("connect a mask"), std::string::npos);
    ASSERT_EQ(v.fx().pressButton("match_grain"), kOfxStatOK);
    EXPECT_FALSE(v.flag("grain_enable"));
    EXPECT_NE(v.text("grain_match_status").find("connect a mask"), std::string::npos);
}

TEST(TextureButtons, MatchGrainReadsBackTheGrainTheEffectAdded) {
    // A grey plate grained by the effect itself: a white mask makes the whole frame the fill.
    vhost::ImagePtr grained;
    {
        // Scoped so the first instance closes before the second opens; only its rendered image is
        // kept.
        Velmora maker;
        maker.fx().connectClip("Source", picture([](int, int, float* p) { p[0] = p[1] = p[2] = 0.45f; }));
        maker.fx().connectClip("Mask_Shape", picture([](int, int, float* p) { p[0] = p[1] = p[2] = 1.0f; }));
        maker.fx().setParam("grain_enable", true);
        maker.fx().setParam("grain_amount", 0.8);
        maker.fx().setParam("grain_size", 3.0);
        maker.fx().setParam("grain_chromatic", 0.4);
        grained = maker.render();
    }
    Velmora v;
    v.fx().connectClip("Source", grained);
    v.fx().connectClip("Mask_Shape", boxMask());
    ASSERT_EQ(v.fx().pressButton("match_grain"), kOfxStatOK);
    EXPECT_TRUE(v.flag("grain_enable"));
    // The same tolerances as the estimator's own test: 20% on amount and size, ±0.12 on chromatic.
    EXPECT_NEAR(v.real("grain_amount"), 0.8, 0.16);
    EXPECT_NEAR(v.real("grain_size"), 3.0, 0.6);
    EXPECT_NEAR(v.real("grain_chromatic"), 0.4, 0.12);
    EXPECT_EQ(v.text("grain_match_status").rfind("Grain ", 0), 0u) << v.text("grain_match_status");
    EXPECT_EQ(v.fx().object().params().undoBlocks().back().label, "Match Grain");
}

TEST(TextureButtons, TexturedPresetFindsItsOwnSourceInsteadOfAFixedOffset) {
    Velmora v;
    v.fx().connectClip("Source", grassAndWall());
    v.fx().connectClip("Mask_Shape", boxMask());
    const std::vector<std::string> options = v.fx().choiceOptions("factory_preset_list");
    int index = -1;
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i] == "Textured Patch") index = static_cast<int>(i);
    // The comparison also fails if the preset sits at index 0 or is missing.
    ASSERT_GT(index, 0);
    // Choosing the preset sets its controls at once, with no render needed.
    v.fx().setParam("factory_preset_list", index);
    EXPECT_TRUE(v.flag("retexture_enable"));
    EXPECT_TRUE(v.flag("edge_mode"));
    expectOnClearGrass(v.vec2("retexture_offset"));
}
