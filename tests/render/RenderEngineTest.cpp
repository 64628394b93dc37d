/*
 * Runs the render engine end to end against a fake host. The fixture connects a 48 by 32 gradient
 * plate as Source and a mask with a rectangular hole as Mask_Shape. Each test then changes host
 * parameters, clips, alpha settings or the render profile, calls setupAndProcess, and checks the
 * output pixels and the captured log. The tests cover the fill itself, cropped and padded images,
 * blend and premultiply, alpha sources, routing of the second auxiliary input, failures that throw
 * and leave the output unwritten, and concurrent renders on one instance and on two.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "RenderTestSupport.h"
#include "gpu/HostRuntime.h"
#include "render/RenderEngine.h"

namespace {

constexpr int kWidth = 48;
constexpr int kHeight = 32;

// This is the same rectangle paintMask draws by default: columns 18 to 29 and rows 12 to 19.
bool insideHole(int x, int y) {
    return x >= 18 && x < 30 && y >= 12 && y < 20;
}

// A plate with a smooth gradient and a rectangular hole in its mask.
void paintPlate(TestImage& plate) {
    for (int y = 0; y < plate.height; ++y) {
        for (int x = 0; x < plate.width; ++x) {
            float* p = plate.pixel(x, y);
            // Red rises from 0.2 at x = 0 to 0.8 at x = 47, and green rises from 0.1 to 0.6 down
            // the rows, so a good fill follows a plain gradient.
            p[0] = 0.2f + 0.6f * x / (plate.width - 1);
            p[1] = 0.1f + 0.5f * y / (plate.height - 1);
            p[2] = 0.5f;
            p[3] = 1.0f;
        }
    }
}

void paintMask(TestImage& mask, int x0 = 18, int y0 = 12, int x1 = 30, int y1 = 20) {
    // The whole mask is cleared first, so repainting it with another rectangle leaves nothing of
    // the old one. The bounds are half-open.
    mask.fill(0, 0, 0, 1);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            float* p = mask.pixel(x, y);
            p[0] = p[1] = p[2] = 1.0f;
        }
    }
}

class RenderEngineTest : public ::testing::Test {
  protected:
    RenderEngineTest() : host(shippedDefinition()), plate(kWidth, kHeight), mask(kWidth, kHeight) {
        paintPlate(plate);
        paintMask(mask);
        host.connect("Source", &plate);
        host.connect("Mask_Shape", &mask);
    }

    // A fresh output for each call, so nothing from an earlier render can show through. A pitch of
    // 0 is handed to TestImage as it stands.
    TestImage render(RenderEngine& target, int outputPitch = 0) {
        TestImage output(kWidth, kHeight, outputPitch);
        host.connect("output", &output);
        target.setupAndProcess(request);
        return output;
    }
    TestImage render(int outputPitch = 0) { return render(engine, outputPitch); }

    LogCapture log;
    FakeRenderHost host;
    TestImage plate, mask;
    RenderRequest request;
    // The engine is declared after the host, so the host exists when the engine is built from it.
    RenderEngine engine{host, shippedDefinition(), RenderProfile(), HostRuntime::instance()};
};

TEST_F(RenderEngineTest, DefaultsKeepThePlateOutsideTheMaskAndFillTheHoleFromItsSurroundings) {
    const TestImage out = render();
    float worst = 0.0f;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float* o = out.pixel(x, y);
            const float* p = plate.pixel(x, y);
            if (!insideHole(x, y)) {
                // Outside the hole, all 16 bytes of the four channels must equal the plate
                // exactly.
                ASSERT_EQ(std::memcmp(o, p, 16), 0) << x << "," << y;
            } else {
                for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(o[c] - p[c]));
                EXPECT_FLOAT_EQ(o[3], 1.0f);
            }
        }
    }
    // Across the 12-pixel hole the red gradient changes by about 0.15, so staying within 0.06 of
    // the plate means the fill follows the slope rather than being flat.
    EXPECT_LT(worst, 0.06f);                // the fill follows the gradient
    EXPECT_TRUE(engine.hasPluginStream());  // no GPU API enabled: forced onto the engine's own stream
    EXPECT_EQ(engine.pipelineBufferCount(), 4u);  // the fill from other frames has a process of its own
}

// A mask handed over cropped to its object lines up by its pixel coordinates, render after render,
// and a full-frame mask afterwards is read as itself again.
TEST_F(RenderEngineTest, AMaskCroppedToItsObjectLinesUpWithThePlate) {
    const TestImage full = render();
    // The mask is painted at 2 to 14 by 2 to 10. Taken with the last two arguments (16, 10), that
    // is the default hole, 18 to 30 by 12 to 20.
    TestImage cropped(16, 12, 0, 16, 10);
    paintMask(cropped, 2, 2, 14, 10);
    host.connect("Mask_Shape", &cropped);
    // The second round checks that what the first render kept does not shift the crop.
    for (int round = 0; round < 2; ++round) {
        const TestImage out = render();
        EXPECT_EQ(std::memcmp(out.storage.data(), full.storage.data(), full.storage.size() * 4), 0) << round;
    }
    host.connect("Mask_Shape", &mask);
    const TestImage again = render();
    EXPECT_EQ(std::memcmp(again.storage.data(), full.storage.data(), full.storage.size() * 4), 0);
}

TEST_F(RenderEngineTest, HighlightUnfilledMarksAHoleTooLargeForTheAmount) {
    // The hole covers 40 by 24 of the 48 by 32 frame, too large for a blur of 2. Unfilled pixels
    // are highlighted: red moves halfway to 1 and green is halved. At (24, 16) the plate red is
    // about 0.506, so the expected red is about 0.753.
    paintMask(mask, 4, 4, 44, 28);
    host.set("show_unfilled", ParameterValue(true));
    host.set("blur_amount", ParameterValue(2.0));
    TestImage small = render();
    const float* centre = small.pixel(24, 16);
    const float* plateCentre = plate.pixel(24, 16);
    EXPECT_NEAR(centre[0], plateCentre[0] + 0.5f * (1.0f - plateCentre[0]), 1e-5);
    EXPECT_NEAR(centre[1], 0.5f * plateCentre[1], 1e-5);

    // A blur of 60 reaches across the hole. Green comes near the plate and stays clearly above the
    // halved, highlighted value.
    host.set("blur_amount", ParameterValue(60.0));
    TestImage large = render();
    const float* filled = large.pixel(24, 16);
    EXPECT_LT(std::fabs(filled[1] - plateCentre[1]), 0.2f);
    EXPECT_GT(filled[1], 0.5f * plateCentre[1] + 0.05f);
}

TEST_F(RenderEngineTest, BlendAndPremultiplyApplyToTheFinishedResult) {
    const TestImage full = render();
    host.blend = 0.5;
    const TestImage half = render();
    for (int y = 10; y < 22; ++y) {
        for (int x = 16; x < 32; ++x) {
            for (int c = 0; c < 4; ++c) {
                // Blend 0.5 gives the mean of the full result and the plate, checked around the
                // whole hole.
                EXPECT_NEAR(half.pixel(x, y)[c], 0.5f * (full.pixel(x, y)[c] + plate.pixel(x, y)[c]), 1e-6);
            }
        }
    }
    // Blend is cleared, so the premultiply check sees only premultiplication.
    host.blend.reset();
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) plate.pixel(x, y)[3] = 0.5f;
    }
    host.alpha.premultiplyOutput = true;
    const TestImage premultiplied = render();
    // (2, 2) lies outside the mask, so red there is the plate's red times the alpha of 0.5, and
    // the alpha stays 0.5.
    EXPECT_FLOAT_EQ(premultiplied.pixel(2, 2)[0], plate.pixel(2, 2)[0] * 0.5f);
    EXPECT_FLOAT_EQ(premultiplied.pixel(2, 2)[3], 0.5f);
}

TEST_F(RenderEngineTest, AlphaSourceModes) {
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) plate.pixel(x, y)[3] = 0.25f;
    }
    TestImage matte(kWidth, kHeight);
    matte.fill(0.5f, 0.5f, 0.5f, 1.0f);
    struct Case {
        int mode;
        bool matteConnected;
        float alpha;
    };
    // Mode 0 takes the matte's 0.5 when it is connected and otherwise the plate's 0.25. Mode 1
    // keeps the plate's alpha even with a matte. Mode 2 uses the matte when connected and
    // otherwise the plate. Mode 3 is opaque.
    const Case cases[] = {
        {0, false, 0.25f}, {0, true, 0.5f},   {1, true, 0.25f},
        {2, true, 0.5f},   {2, false, 0.25f}, {3, false, 1.0f},
    };
    for (const Case& c : cases) {
        host.alpha.alphaSourceMode = c.mode;
        host.alpha.matteConnected = c.matteConnected;
        if (c.matteConnected) {
            host.connect("Matte", &matte);
        } else {
            host.disconnect("Matte");
        }
        const TestImage out = render();
        EXPECT_FLOAT_EQ(out.pixel(1, 1)[3], c.alpha) << c.mode << " " << c.matteConnected;
        // In every mode the colour channels are the plate's own; only alpha changes.
        EXPECT_FLOAT_EQ(out.pixel(1, 1)[0], plate.pixel(1, 1)[0]) << c.mode;
    }
    // One texture made for the Matte (later renders refresh it), and logged once.
    EXPECT_EQ(log.count("Created texture for: Matte"), 1);
}

TEST_F(RenderEngineTest, ResolveRoutesInputTwoToTheMatte) {
    RenderProfile resolve;
    resolve.mayCapAuxInputs = true;
    resolve.synthesizeMatte = true;
    RenderEngine routed(host, shippedDefinition(), resolve, HostRuntime::instance());
    host.auxInput2Feeds = 2;  // "Matte Input": the mask's luminance becomes the alpha
    const TestImage out = render(routed);
    EXPECT_TRUE(routed.auxRoutingActive());
    // The mask's luminance is the alpha: 0 outside the hole and 1 inside it.
    EXPECT_FLOAT_EQ(out.pixel(1, 1)[3], 0.0f);
    EXPECT_FLOAT_EQ(out.pixel(20, 14)[3], 1.0f);
    // Mask_Shape no longer feeds the effect: the red-tinted plate.
    EXPECT_NEAR(out.pixel(1, 1)[0], 0.7f * plate.pixel(1, 1)[0] + 0.3f, 1e-6);

    // The same routed engine with the input back on its normal use gives the plate's alpha and
    // colour.
    host.auxInput2Feeds = 1;
    const TestImage normal = render(routed);
    EXPECT_FLOAT_EQ(normal.pixel(1, 1)[3], 1.0f);
    EXPECT_FLOAT_EQ(normal.pixel(1, 1)[0], plate.pixel(1, 1)[0]);
}

TEST_F(RenderEngineTest, UnconnectedMaskGivesTheRedTintedPlate) {
    host.disconnect("Mask_Shape");
    const TestImage out = render();
    for (const auto& [x, y] : {std::pair<int, int>{0, 0}, {24, 16}, {47, 31}}) {
        const float* o = out.pixel(x, y);
        const float* p = plate.pixel(x, y);
        // For example, at x = 0 the plate red is 0.2, so the output red is 0.44.
        EXPECT_NEAR(o[0], 0.7f * p[0] + 0.3f, 1e-6);
        EXPECT_NEAR(o[1], 0.5f * p[1], 1e-6);
        EXPECT_NEAR(o[2], 0.5f * p[2], 1e-6);
        EXPECT_FLOAT_EQ(o[3], p[3]);
    }
}

TEST_F(RenderEngineTest, MissingRequiredSourceFailsTheRender) {
    host.connect("Source", nullptr);  // connected, but the host has no image
    TestImage output(kWidth, kHeight);
    host.connect("output", &output);
    EXPECT_THROW(engine.setupAndProcess(request), std::runtime_error);
    EXPECT_TRUE(log.contains("ERROR in setupAndProcess: Failed to fetch input image: Source"));
    // A render count of 0 shows the failed render left no active render behind.
    EXPECT_EQ(engine.renderCount(), 0);

    host.connect("Source", &plate);
    // A missing output clip fails the same way.
    host.removeClip("output");
    EXPECT_THROW(engine.setupAndProcess(request), std::runtime_error);
    EXPECT_TRUE(log.contains("ERROR in setupAndProcess: Failed to fetch output image"));
}

// Without its texture every pass would read a stand-in for the plate.
TEST_F(RenderEngineTest, ARequiredInputWhoseTextureCannotBeMadeFailsTheRender) {
    // The first render makes the textures for the fixture's plate.
    render();
    TestImage another(kWidth, kHeight);  // a new pointer: its texture is made anew
    paintPlate(another);
    host.connect("Source", &another);
    TestImage output(kWidth, kHeight);
    output.fill(-1, -1, -1, -1);
    host.connect("output", &output);
    HostRuntime::instance().failAllocationAfter(1);  // the Source texture's array
    EXPECT_THROW(engine.setupAndProcess(request), std::runtime_error);
    // Reset at once, because every engine here is given this same runtime instance.
    HostRuntime::instance().resetAllocationFailures();
    EXPECT_TRUE(
        log.contains("ERROR in setupAndProcess: Failed to create texture for required input: Source"));
    // The -1 sentinel shows the output was never written.
    EXPECT_EQ(output.pixel(3, 3)[0], -1.0f);
    render();  // and the next render makes it
}

TEST_F(RenderEngineTest, PaddedRowsInAndOutGiveTheSameImage) {
    const TestImage tight = render();
    // The row strides are padded by four pixels for the plate, one for the mask and two for the
    // output, at 16 bytes per pixel, so all three strides differ.
    TestImage paddedPlate(kWidth, kHeight, kWidth * 16 + 64), paddedMask(kWidth, kHeight, kWidth * 16 + 16);
    paintPlate(paddedPlate);
    paintMask(paddedMask);
    host.connect("Source", &paddedPlate);
    host.connect("Mask_Shape", &paddedMask);
    const TestImage padded = render(kWidth * 16 + 32);
    for (int y = 0; y < kHeight; ++y) {
        ASSERT_EQ(std::memcmp(padded.pixel(0, y), tight.pixel(0, y), kWidth * 16), 0) << y;
        // The float just past each row's last pixel must hold -7 after the render, so the engine
        // wrote only 48 * 16 bytes per row.
        EXPECT_FLOAT_EQ(padded.pixel(0, y)[kWidth * 4], -7.0f);  // padding untouched
    }
    // The host's strides differ from one another, so a mismatch is reported.
    EXPECT_TRUE(log.contains("ROW STRIDE MISMATCH DETECTED"));
}

TEST_F(RenderEngineTest, HostsWithoutAUsablePathFailInsteadOfReturningAnUnwrittenImage) {
    request.isEnabledOpenCLRender = true;
    RenderProfile plain;
    RenderEngine openCL(host, shippedDefinition(), plain, HostRuntime::instance());
    TestImage output(kWidth, kHeight);
    host.connect("output", &output);
    EXPECT_THROW(openCL.setupAndProcess(request), std::runtime_error);
    // The message is only checked with `contains`, so other log lines may appear as well.
    EXPECT_TRUE(log.contains("OpenCL no longer supported - use CUDA or Metal"));

    // CUDA images live in device memory, out of the CPU backend's reach: refused, output untouched.
    request.isEnabledOpenCLRender = false;
    request.isEnabledCudaRender = true;
    output.fill(-1, -1, -1, -1);
    RenderEngine onCpu(host, shippedDefinition(), plain, HostRuntime::instance());
    // With CUDA enabled but a plain profile, the render is refused before the output is written.
    EXPECT_THROW(onCpu.setupAndProcess(request), std::runtime_error);
    EXPECT_TRUE(log.contains("no CUDA device is usable by the plug-in"));
    EXPECT_EQ(output.pixel(3, 3)[0], -1.0f);
    request.isEnabledCudaRender = false;
    // OpenCL is enabled again, to show that the fallback profile ignores what the host enables.
    request.isEnabledOpenCLRender = true;

    // The CUDA-fallback profile forces the CUDA path whatever the host enables.
    RenderProfile fallback;
    fallback.cudaFallback = true;
    RenderEngine forced(host, shippedDefinition(), fallback, HostRuntime::instance());
    const TestImage out = render(forced);
    // (0, 0) lies outside the hole, so a written output equals the plate there.
    EXPECT_EQ(std::memcmp(out.pixel(0, 0), plate.pixel(0, 0), 16), 0);
}

TEST_F(RenderEngineTest, SecondRenderOfOneInstanceWaitsAndIsReported) {
    TestImage output(kWidth, kHeight);
    host.connect("output", &output);
    // The first render holds the instance until the second one has arrived.
    std::atomic<bool> holding{true};
    // On the first output fetch only (`exchange` returns true once), the hook spins until two
    // renders are active or 10 seconds pass.
    host.onFetch = [&](const std::string& clip) {
        if (clip != "output" || !holding.exchange(false)) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (engine.renderCount() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    };
    std::thread a([&] { engine.setupAndProcess(request); });
    while (holding.load()) std::this_thread::yield();
    std::thread b([&] { engine.setupAndProcess(request); });
    a.join();
    b.join();
    // Both renders have finished, so none is still counted as active.
    EXPECT_EQ(engine.renderCount(), 0);
    EXPECT_TRUE(log.contains("CONCURRENT RENDER DETECTED on instance"));
    EXPECT_TRUE(log.contains("active=2"));
    // The output was still written in full.
    EXPECT_EQ(std::memcmp(output.pixel(0, 0), plate.pixel(0, 0), 16), 0);
}

TEST_F(RenderEngineTest, TwoInstancesRenderInParallelWithoutInterference) {
    FakeRenderHost otherHost(shippedDefinition());
    TestImage otherPlate(kWidth, kHeight), otherMask(kWidth, kHeight);
    otherPlate.fill(0.9f, 0.1f, 0.3f, 1.0f);
    paintMask(otherMask, 2, 2, 10, 10);
    otherHost.connect("Source", &otherPlate);
    otherHost.connect("Mask_Shape", &otherMask);
    RenderEngine otherEngine(otherHost, shippedDefinition(), RenderProfile(), HostRuntime::instance());

    // The references are rendered one at a time, before any overlap.
    TestImage expectedA = render();
    TestImage expectedB(kWidth, kHeight);
    otherHost.connect("output", &expectedB);
    otherEngine.setupAndProcess(request);

    TestImage outA(kWidth, kHeight), outB(kWidth, kHeight);
    host.connect("output", &outA);
    otherHost.connect("output", &outB);
    // Three parallel rounds must each reproduce both references exactly.
    for (int round = 0; round < 3; ++round) {
        std::thread a([&] { engine.setupAndProcess(request); });
        std::thread b([&] { otherEngine.setupAndProcess(request); });
        a.join();
        b.join();
        EXPECT_EQ(outA.storage, expectedA.storage);
        EXPECT_EQ(outB.storage, expectedB.storage);
    }
}

}  // namespace
