// The fill from other frames on shots made from a real photograph whose background is known,
// rendered through our host as a compositing application would: the hole gets the background
// back where other frames reveal it, and the spatial fill where none does.
#include <cstdio>
#include <cstring>

#include "InstanceTestSupport.h"
#include "TemporalShots.h"

using namespace temporal_shots;
using velmora_test::InstanceOptions;
using velmora_test::openInstance;
using velmora_test::TestFolders;

namespace {

const Photo& coffee() {
    static const Photo photo = loadPhoto(VELMORA_TEST_DATA "/coffee.png");
    return photo;
}

std::unique_ptr<velmora_test::LiveInstance> openVelmora() {
    InstanceOptions options;
    options.bundle = VELMORA_BUNDLE;
    return openInstance(options);
}

// Frame `at` of the shot, its other frames served by the clips on demand.
vhost::ImagePtr renderFrame(vhost::Instance& fx, const std::vector<ShotFrame>& shot, int at,
                            double scale = 1.0, bool sequential = false) {
    fx.connectClip("Source", shot[at].plate);
    fx.connectClip("Mask_Shape", shot[at].mask);
    for (const bool isPlate : {true, false}) {
        fx.clip(isPlate ? "Source" : "Mask_Shape")
            .setFrameSource(
                [&shot, at, isPlate](double time) -> vhost::ImagePtr {
                    const int f = static_cast<int>(time);
                    if (f != time || f == at || f < 0 || f >= static_cast<int>(shot.size())) return nullptr;
                    return isPlate ? shot[f].plate : shot[f].mask;
                },
                0.0, static_cast<double>(shot.size() - 1));
    }
    const int w = shot[at].plate->width(), h = shot[at].plate->height();
    auto out = std::make_shared<vhost::Image>(w, h);
    fx.connectClip("Output", out);
    vhost::RenderOptions options;
    options.renderScale = {scale, scale};
    options.sequential = sequential;
    EXPECT_EQ(fx.render(at, OfxRectI{0, 0, w, h}, options), kOfxStatOK);
    return out;
}

}  // namespace

TEST(TemporalFill, PanLockedOffAndDriftingShotsGetTheirBackgroundBack) {
    TestFolders folders;
    struct Case {
        const char* what;
        int panX, panY;
        double drift;
        int motion;  // Camera Motion
        double aim;  // dB inside the hole, middle frame
    };
    const Case cases[] = {
        {"pan, moving camera", 3, 1, 0.0, 2, 35.0},
        {"pan, pan and tilt", 3, 1, 0.0, 1, 35.0},
        {"locked off, moving camera", 0, 0, 0.0, 2, 45.0},
        {"locked off, locked off", 0, 0, 0.0, 0, 45.0},
        {"pan with a drifting exposure", 3, 1, 0.02, 2, 35.0},
    };
    for (const Case& c : cases) {
        ShotSettings settings;
        settings.panX = c.panX;
        settings.panY = c.panY;
        settings.exposureDrift = c.drift;
        const std::vector<ShotFrame> shot = makeShot(coffee(), settings);
        auto live = openVelmora();
        vhost::Instance& fx = *live->instance;
        const double spatial = holePsnr(*renderFrame(fx, shot, 4), shot[4]);
        fx.setParam("temporal_enable", true);
        fx.setParam("temporal_motion", c.motion);
        const double middle = holePsnr(*renderFrame(fx, shot, 4), shot[4]);
        const double first = holePsnr(*renderFrame(fx, shot, 0), shot[0]);
        std::printf("%-32s spatial %5.1f dB, middle frame %5.1f dB, first frame %5.1f dB\n", c.what, spatial,
                    middle, first);
        EXPECT_LT(spatial, 25.0) << c.what;
        EXPECT_GE(middle, c.aim) << c.what;
        EXPECT_GE(first, c.aim - 5.0) << c.what;  // the first frame has neighbours on one side only
    }
}

// An object that never moves leaves nothing for other frames to reveal: the spatial fill stays,
// bit for bit, and "Show Temporal Coverage" tints nothing; where frames do reveal, it tints.
TEST(TemporalFill, WhatNoFrameRevealsKeepsTheSpatialFillAndCoverageShowsWhatDid) {
    TestFolders folders;
    ShotSettings still;
    still.panX = still.panY = 0;
    still.objectStepX = 0;
    const std::vector<ShotFrame> shot = makeShot(coffee(), still);
    auto live = openVelmora();
    vhost::Instance& fx = *live->instance;
    const vhost::ImagePtr spatial = renderFrame(fx, shot, 4);
    fx.setParam("temporal_enable", true);
    fx.setParam("temporal_show", true);
    const vhost::ImagePtr temporal = renderFrame(fx, shot, 4);
    const std::size_t bytes = static_cast<std::size_t>(spatial->width()) * spatial->height() * 16;
    EXPECT_EQ(std::memcmp(spatial->pixel(0, 0), temporal->pixel(0, 0), bytes), 0);

    const std::vector<ShotFrame> moving = makeShot(coffee(), ShotSettings());
    const vhost::ImagePtr shown = renderFrame(fx, moving, 4);
    fx.setParam("temporal_show", false);
    const vhost::ImagePtr plain = renderFrame(fx, moving, 4);
    int tinted = 0, hole = 0;
    for (int y = 0; y < plain->height(); ++y)
        for (int x = 0; x < plain->width(); ++x) {
            if (moving[4].mask->pixel(x, y)[0] <= 0.0f) {
                EXPECT_EQ(std::memcmp(shown->pixel(x, y), plain->pixel(x, y), 16), 0);
                continue;
            }
            ++hole;
            if (shown->pixel(x, y)[1] > plain->pixel(x, y)[1] &&
                shown->pixel(x, y)[0] < plain->pixel(x, y)[0])
                ++tinted;
        }
    EXPECT_GT(tinted, hole * 9 / 10);
}

// Odd frame sizes, and a proxy render at scale 0.5 of images half the size.
TEST(TemporalFill, OddSizesAndHalfScaleProxies) {
    TestFolders folders;
    struct Case {
        int width, height, reduce;
        double scale, radius, step;
    };
    for (const Case& c : {Case{151, 97, 2, 1.0, 14, 9}, Case{80, 50, 4, 0.5, 7, 4.5}}) {
        ShotSettings settings;
        settings.width = c.width;
        settings.height = c.height;
        settings.reduce = c.reduce;
        settings.objectRadius = c.radius;
        settings.objectX = c.width / 4.0;
        settings.objectY = c.height / 2.0;
        settings.objectStepX = c.step;
        const std::vector<ShotFrame> shot = makeShot(coffee(), settings);
        auto live = openVelmora();
        vhost::Instance& fx = *live->instance;
        fx.setParam("temporal_enable", true);
        const double psnr = holePsnr(*renderFrame(fx, shot, 4, c.scale), shot[4]);
        EXPECT_GE(psnr, 35.0) << c.width << "x" << c.height << " at scale " << c.scale;
    }
}
