// The frames either side of the rendered one: what is fetched, what is kept and uploaded, and
// what a host that offers no other frames gets.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RenderTestSupport.h"
#include "gpu/HostRuntime.h"
#include "render/RenderEngine.h"

namespace {

constexpr int kWidth = 40, kHeight = 24, kFrames = 8;

class OtherFramesTest : public ::testing::Test {
  protected:
    OtherFramesTest() : host(shippedDefinition()) {
        for (int f = 0; f < kFrames; ++f) {
            plates.push_back(std::make_unique<TestImage>(kWidth, kHeight));
            masks.push_back(std::make_unique<TestImage>(kWidth, kHeight));
            plates.back()->fill(0.1f * f, 0.5f, 0.25f, 1.0f);
            masks.back()->fill(0, 0, 0, 1);
            for (int y = 8; y < 16; ++y)
                for (int x = 4 + 3 * f; x < 12 + 3 * f; ++x) masks.back()->pixel(x, y)[0] = 1.0f;
            host.connectAt("Source", f, plates.back().get());
            host.connectAt("Mask_Shape", f, masks.back().get());
        }
        host.frameRange = std::make_pair(0.0, double(kFrames - 1));
        host.set("temporal_enable", ParameterValue(true));
        host.set("temporal_frames", ParameterValue(2));
    }

    // Renders `time`; returns the fetches at other times than it.
    std::vector<std::pair<std::string, double>> render(double time, bool sequential) {
        host.fetches.clear();
        TestImage output(kWidth, kHeight);
        host.connect("output", &output);
        request.time = time;
        request.sequentialRender = sequential;
        engine.setupAndProcess(request);
        std::vector<std::pair<std::string, double>> others;
        for (const auto& fetch : host.fetches)
            if (fetch.first != "output" && fetch.second != time) others.push_back(fetch);
        return others;
    }

    LogCapture log;
    FakeRenderHost host;
    std::vector<std::unique_ptr<TestImage>> plates, masks;
    RenderRequest request;
    RenderEngine engine{host, shippedDefinition(), RenderProfile(), HostRuntime::instance()};
};

using Fetches = std::vector<std::pair<std::string, double>>;

TEST_F(OtherFramesTest, ASequenceInOrderFetchesAndUploadsEveryFrameOnce) {
    // The first frame uses the neighbours it has.
    EXPECT_EQ(render(0, true), (Fetches{{"Source", 1}, {"Mask_Shape", 1}, {"Source", 2}, {"Mask_Shape", 2}}));
    EXPECT_EQ(engine.otherFrames().neighbours().size(), 2u);
    for (int t = 1; t < kFrames; ++t) {
        const Fetches expected =
            t + 2 < kFrames ? Fetches{{"Source", t + 2.0}, {"Mask_Shape", t + 2.0}} : Fetches{};
        EXPECT_EQ(render(t, true), expected) << t;
    }
    EXPECT_EQ(engine.otherFrames().uploads(), 2u * kFrames);  // each picture and mask once
    EXPECT_EQ(engine.otherFrames().keptFrames(), 3u);         // the last frame and the two before it

    // Back at frame 4: the frames dropped on the way are kept again.
    EXPECT_EQ(render(4, false).size(), 8u);
    const std::size_t uploads = engine.otherFrames().uploads();
    EXPECT_EQ(uploads, 2u * kFrames + 6);
    // Outside a run of sequential renders every neighbour is fetched again and compared.
    EXPECT_EQ(render(4, false).size(), 8u);
    EXPECT_EQ(engine.otherFrames().uploads(), uploads);
    plates[5]->pixel(1, 1)[0] += 0.25f;  // an upstream change
    EXPECT_EQ(render(4, false).size(), 8u);
    EXPECT_EQ(engine.otherFrames().uploads(), uploads + 1);
    EXPECT_EQ(engine.otherFrames().neighbours().size(), 4u);
}

TEST_F(OtherFramesTest, NothingIsFetchedWhenOffOrWhenTheHostRefuses) {
    host.set("temporal_enable", ParameterValue(false));
    EXPECT_TRUE(render(3, true).empty());
    EXPECT_EQ(engine.otherFrames().keptFrames(), 0u);

    host.set("temporal_enable", ParameterValue(true));
    host.offersOtherFrames = false;
    EXPECT_TRUE(render(3, true).empty());
    EXPECT_TRUE(render(4, true).empty());
    EXPECT_EQ(log.count("The host does not offer other frames of a clip: filling from this frame alone"), 1);

    // A frame the host has no image for is left out.
    host.offersOtherFrames = true;
    host.frameRange.reset();
    render(7, true);
    EXPECT_EQ(engine.otherFrames().neighbours().size(), 2u);
}

}  // namespace
