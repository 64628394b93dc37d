// The frames either side of the rendered one: what is fetched, what is kept and uploaded, and
// what a host that offers no other frames gets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "definition/EmbeddedDefinition.h"
#include "gpu/HostRuntime.h"
#include "render/RenderEngine.h"

namespace {

// Eight frames of 40 by 24 pixels each, so the clip's frame times run from 0 to 7.
constexpr int kWidth = 40, kHeight = 24, kFrames = 8;

class OtherFramesTest : public ::testing::Test {
  protected:
    OtherFramesTest() : host(shippedDefinition()) {
        // Every frame gets its own plate and mask. Frame f's plate has red 0.1 * f. Its mask
        // covers rows 8 to 15 and columns 4 + 3f to 11 + 3f, so the object moves three pixels per
        // frame; for frame 7 that is columns 25 to 32, which is still inside the width of 40.
        for (int f = 0; f < kFrames; ++f) {
            plates.push_back(std::make_unique<TestImage>(kWidth, kHeight));
            masks.push_back(std::make_unique<TestImage>(kWidth, kHeight));
            plates.back()->fill(0.1f * f, 0.5f, 0.25f, 1.0f);
            masks.back()->fill(0, 0, 0, 1);
            for (int y = 8; y < 16; ++y)
                for (int x = 4 + 3 * f; x < 12 + 3 * f; ++x) masks.back()->pixel(x, y)[0] = 1.0f;
            // Each image is registered at its own frame time, so a fetch at time f gets frame f's
            // plate and mask.
            host.connectAt("Source", f, plates.back().get());
            host.connectAt("Mask_Shape", f, masks.back().get());
        }
        host.frameRange = std::make_pair(0.0, double(kFrames - 1));
        host.set("temporal_enable", ParameterValue(true));
        // Two frames are used on each side of the rendered one. This matches the two fetches after
        // frame 0 and the four neighbours around frame 4.
        host.set("temporal_frames", ParameterValue(2));
    }

    // Renders `time`; returns the fetches at other times than it.
    std::vector<std::pair<std::string, double>> render(double time, bool sequential) {
        // The fetch log is cleared, so the result covers this render alone.
        host.fetches.clear();
        TestImage output(kWidth, kHeight);
        host.connect("output", &output);
        request.time = time;
        request.sequentialRender = sequential;
        engine.setupAndProcess(request);
        std::vector<std::pair<std::string, double>> others;
        // Only neighbour fetches are returned: the output clip and every fetch at the rendered
        // time are dropped.
        for (const auto& fetch : host.fetches)
            if (fetch.first != "output" && fetch.second != time) others.push_back(fetch);
        return others;
    }

    LogCapture log;
    FakeRenderHost host;
    std::vector<std::unique_ptr<TestImage>> plates, masks;
    RenderRequest request;
    // The engine is declared after the host, so the host is already built when the engine takes
    // it.
    RenderEngine engine{host, shippedDefinition(), RenderProfile(), HostRuntime::instance()};
};

using Fetches = std::vector<std::pair<std::string, double>>;

// After frame 0 has fetched frames 1 and 2, each later sequential render only has to fetch frame t
// + 2, while it exists. For example, t = 5 fetches frame 7, and t = 6 and t = 7 fetch nothing.
TEST_F(OtherFramesTest, ASequenceInOrderFetchesAndUploadsEveryFrameOnce) {
    // The first frame uses the neighbours it has.
    EXPECT_EQ(render(0, true), (Fetches{{"Source", 1}, {"Mask_Shape", 1}, {"Source", 2}, {"Mask_Shape", 2}}));
    EXPECT_EQ(engine.otherFrames().neighbours().size(), 2u);
    for (int t = 1; t < kFrames; ++t) {
        const Fetches expected =
            t + 2 < kFrames ? Fetches{{"Source", t + 2.0}, {"Mask_Shape", t + 2.0}} : Fetches{};
        EXPECT_EQ(render(t, true), expected) << t;
    }
    // Sixteen uploads: the eight frames, with one picture and one mask each.
    EXPECT_EQ(engine.otherFrames().uploads(), 2u * kFrames);  // each picture and mask once
    EXPECT_EQ(engine.otherFrames().keptFrames(), 3u);         // the last frame and the two before it

    // Back at frame 4: the frames dropped on the way are kept again.
    EXPECT_EQ(render(4, false).size(), 8u);
    const std::size_t uploads = engine.otherFrames().uploads();
    // The kept frames after the run are 5, 6 and 7. Frame 4 needs 2 to 6, so the three frames 2, 3
    // and 4 are missing, and their picture and mask make six uploads.
    EXPECT_EQ(uploads, 2u * kFrames + 6);
    // Outside a run of sequential renders every neighbour is fetched again and compared.
    EXPECT_EQ(render(4, false).size(), 8u);
    // Every neighbour was fetched again, but nothing differed from what was kept, so nothing was
    // uploaded.
    EXPECT_EQ(engine.otherFrames().uploads(), uploads);
    plates[5]->pixel(1, 1)[0] += 0.25f;  // an upstream change
    EXPECT_EQ(render(4, false).size(), 8u);
    // Only frame 5's picture changed, so exactly one upload follows.
    EXPECT_EQ(engine.otherFrames().uploads(), uploads + 1);
    // Frame 4's neighbours are 2, 3, 5 and 6.
    EXPECT_EQ(engine.otherFrames().neighbours().size(), 4u);
}

TEST_F(OtherFramesTest, NothingIsFetchedWhenOffOrWhenTheHostRefuses) {
    host.set("temporal_enable", ParameterValue(false));
    // With the fill from other frames off, nothing is fetched and no frame is kept.
    EXPECT_TRUE(render(3, true).empty());
    EXPECT_EQ(engine.otherFrames().keptFrames(), 0u);

    host.set("temporal_enable", ParameterValue(true));
    host.offersOtherFrames = false;
    EXPECT_TRUE(render(3, true).empty());
    EXPECT_TRUE(render(4, true).empty());
    // The message appears once over two refused renders.
    EXPECT_EQ(log.count("The host does not offer other frames of a clip: filling from this frame alone"), 1);

    // A frame the host has no image for is left out.
    host.offersOtherFrames = true;
    // With no frame range given, rendering frame 7 asks for frames 5, 6, 8 and 9. Only frames 0 to
    // 7 have images, so two neighbours are left.
    host.frameRange.reset();
    render(7, true);
    EXPECT_EQ(engine.otherFrames().neighbours().size(), 2u);
}

// The shipped definition without what the fill from other frames added: the effect as it was.
const XMLEffectDefinition& spatialDefinition() {
    // The definition is built once, on the first call; the language makes that initialisation
    // happen only once.
    static const XMLEffectDefinition definition = [] {
        std::string text = velmora_definition_xml;
        // The text is removed from the first `from` through the first `to` after it, both
        // included. If `from` is absent, `find` from npos gives npos too, so the call throws.
        auto cut = [&text](const std::string& from, const std::string& to) {
            const std::size_t start = text.find(from);
            const std::size_t end = text.find(to, start);
            if (start == std::string::npos || end == std::string::npos)
                throw std::runtime_error("no " + from);
            text.erase(start, end + to.size() - start);
        };
        // This removes the other_frames element up to its closing "/>" and then the whole
        // temporal_chain process.
        cut("<other_frames", "/>");
        cut("<process name=\"temporal_chain\">", "</process>");
        XMLEffectDefinition parsed;
        if (!parsed.parse(text.c_str())) throw std::runtime_error("the spatial definition does not parse");
        return parsed;
    }();
    return definition;
}

// With "Fill From Other Frames" off, every render is the one the effect made before it existed.
TEST(OtherFramesOff, RendersAreBitIdenticalToTheSpatialEffect) {
    LogCapture log;
    TestImage plate(53, 37), mask(53, 37);
    for (int y = 0; y < 37; ++y)
        for (int x = 0; x < 53; ++x) {
            float* p = plate.pixel(x, y);
            p[0] = 0.5f + 0.4f * std::sin(0.7f * x + 0.3f * y);
            p[1] = 0.05f * static_cast<float>((x * 7 + y * 3) % 13);
            p[2] = 0.3f;
            p[3] = 1.0f;
            // The mask is a disc with a soft edge: fully 1 within 9 pixels of (26, 18), 0.5 out to
            // 11 pixels, and 0 beyond.
            const float d = std::hypot(x - 26.0f, y - 18.0f);
            float* m = mask.pixel(x, y);
            m[0] = m[1] = m[2] = d < 9.0f ? 1.0f : (d < 11.0f ? 0.5f : 0.0f);
            m[3] = 1.0f;
        }
    // The settings are the defaults, then a set that turns on most optional stages together with
    // the temporal parameters.
    const std::vector<std::vector<std::pair<const char*, ParameterValue>>> settings = {
        {},
        {{"post_blur_enable", ParameterValue(true)},
         {"retexture_enable", ParameterValue(true)},
         {"retexture_offset", ParameterValue(0.1, 0.05)},
         {"grain_enable", ParameterValue(true)},
         {"mask_grow", ParameterValue(2.5)},
         {"temporal_frames", ParameterValue(7)},
         {"temporal_show", ParameterValue(true)}},
    };
    for (const auto& set : settings) {
        TestImage outputs[2] = {TestImage(53, 37), TestImage(53, 37)};
        const XMLEffectDefinition* definitions[2] = {&shippedDefinition(), &spatialDefinition()};
        for (int i = 0; i < 2; ++i) {
            FakeRenderHost host(*definitions[i]);
            host.connect("Source", &plate);
            host.connect("Mask_Shape", &mask);
            host.connect("output", &outputs[i]);
            for (const auto& value : set)
                if (definitions[i]->hasParameter(value.first)) host.set(value.first, value.second);
            RenderEngine engine(host, *definitions[i], RenderProfile(), HostRuntime::instance());
            RenderRequest request;
            request.time = 3.0;
            engine.setupAndProcess(request);
        }
        // A byte-for-byte comparison, so even a different sign of zero or a different NaN payload
        // fails.
        EXPECT_EQ(
            std::memcmp(outputs[0].storage.data(), outputs[1].storage.data(), outputs[0].storage.size() * 4),
            0)
            << set.size() << " settings";
    }
}

}  // namespace
