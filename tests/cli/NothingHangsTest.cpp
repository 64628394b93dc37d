// velmora-render never waits for ever and never takes memory or time out of proportion to what it
// is given: every run of these tests is killed after a minute, and a killed run fails.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "CliTestSupport.h"
#include "ImageFiles.h"

using imagefiles::writeImage;

namespace {

constexpr int kWidth = 48, kHeight = 32;

int lineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class NothingHangs : public ::testing::Test {
  protected:
    void SetUp() override { writeImage(dir / "mask.png", *rectangleMask(kWidth, kHeight, 18, 12, 30, 20)); }
    CliResult render(const std::string& options) {
        return runCli("render" + commonOptions() + " " + options, "", 60);
    }
    std::string in(const std::string& name) const { return quoted(dir / name); }

    TemporaryFolder dir;
};

// A huge range over a pattern with a few files wrote an error per missing frame (about 10^9 lines),
// and with the frame number in a folder's name checked every frame silently for hours. The range is
// resolved against the files there are, the missing frames are told once, and nothing renders.
TEST_F(NothingHangs, AHugeFrameRangeIsResolvedAgainstTheFilesUpFront) {
    for (int frame = 1; frame <= 3; ++frame) {
        writeImage(dir / ("plate.000" + std::to_string(frame) + ".png"), *gradientPlate(kWidth, kHeight));
        std::filesystem::create_directory(dir / ("shot_000" + std::to_string(frame)));
        writeImage(dir / ("shot_000" + std::to_string(frame) + "/plate.png"),
                   *gradientPlate(kWidth, kHeight));
    }
    for (const std::string plate : {"plate.%04d.png", "shot_####/plate.png"}) {
        const CliResult r = render("--plate " + in(plate) + " --mask " + in("mask.png") + " --out " +
                                   in("out.%04d.png") + " --frames 1-999999999");
        ASSERT_NE(r.code, -1) << plate << ": still running after a minute";
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(r.err,
                  "velmora-render render: --plate '" + dir / plate +
                      "': no file for 999999996 of the 999999999 frames 1-999999999 (4, 5, 6, 7, 8, ...)\n");
        EXPECT_LE(lineCount(r.err), 1);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.0001.png")) << "nothing renders";
    }
    // A list with steps and repeats counts each frame it names.
    const CliResult r = render("--plate " + in("plate.%04d.png") + " --mask " + in("mask.png") + " --out " +
                               in("out.%04d.png") + " --frames 1-9x2,3,3,12");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("no file for 4 of the 8 frames 1-9x2,3,3,12 (5, 7, 9, 12)\n"), std::string::npos)
        << r.err;
}

// An OpenEXR file of `parts` parts of width x height pixels, each of `channels` half channels (R,
// G, B, A and then others), every value 1.
void writeExr(const std::string& path, int width, int height, int channels, int parts) {
    std::vector<OIIO::ImageSpec> specs;
    for (int part = 0; part < parts; ++part) {
        OIIO::ImageSpec spec(width, height, channels, OIIO::TypeDesc::HALF);
        spec.channelnames.clear();
        for (int c = 0; c < channels; ++c)
            spec.channelnames.push_back(c < 4 ? std::string(1, "RGBA"[c]) : "aov" + std::to_string(c));
        spec.attribute("compression", "zip");
        spec.attribute("oiio:subimagename", "part" + std::to_string(part));
        specs.push_back(spec);
    }
    auto out = OIIO::ImageOutput::create("openexr");
    ASSERT_TRUE(out && out->open(path, parts, specs.data())) << OIIO::geterror();
    const std::vector<float> row(static_cast<std::size_t>(width) * channels, 1.0f);
    for (int part = 0; part < parts; ++part) {
        if (part > 0) {
            ASSERT_TRUE(out->open(path, specs[part], OIIO::ImageOutput::AppendSubimage));
        }
        for (int y = 0; y < height; ++y)
            ASSERT_TRUE(out->write_scanline(y, 0, OIIO::TypeDesc::FLOAT, row.data()));
    }
    ASSERT_TRUE(out->close());
}

// A valid file of a few hundred channels took 1.5 GB under --max-memory 64M (only RGBA was counted)
// and one of 10,000 parts 700 MB and 14 s: every channel and part the libraries hold is counted,
// channels and parts are capped, and the refusal comes from the headers.
TEST_F(NothingHangs, EveryChannelAndPartOfAnOpenExrFileIsCountedAndCapped) {
    writeExr(dir / "aovs.exr", 2048, 32, 503, 1);
    writeImage(dir / "widemask.png", *rectangleMask(2048, 32, 100, 8, 300, 24));
    writeExr(dir / "channels.exr", kWidth, kHeight, 1025, 1);
    writeExr(dir / "parts.exr", kWidth, kHeight, 4, 257);
    const struct {
        std::string args;
        std::string reason;
    } cases[] = {
        {"--plate " + in("aovs.exr") + " --mask " + in("widemask.png") + " --max-memory 64M",
         "a 2048x32 frame needs about "},
        {"--plate " + in("channels.exr") + " --mask " + in("mask.png"),
         "channels.exr: unreadable OpenEXR file (a part has more than 1024 channels, more than "
         "velmora-render reads)"},
        {"--plate " + in("parts.exr") + " --mask " + in("mask.png"),
         "parts.exr: unreadable OpenEXR file (more than 256 parts, more than velmora-render reads)"},
    };
    for (const auto& c : cases) {
        const CliResult r = render(c.args + " --out " + in("out.exr"));
        EXPECT_EQ(r.code, 1) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.exr"));
    }
    // Within the memory it needs, the file of many channels renders and keeps them.
    const CliResult r =
        render("--plate " + in("aovs.exr") + " --mask " + in("widemask.png") + " --out " + in("out.exr"));
    ASSERT_EQ(r.code, 0) << r.err;
    auto written = OIIO::ImageInput::open(dir / "out.exr");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->spec().nchannels, 503);
}

// OCIO naming a pipe hung every render, even one that converts no colour. The configuration is read
// only when a colour space is named, and then only as a regular file, without blocking.
TEST_F(NothingHangs, AColourConfigurationThatIsAPipeHangsNoRender) {
    writeImage(dir / "plate.png", *gradientPlate(kWidth, kHeight));
    ASSERT_EQ(mkfifo((dir / "config.ocio").c_str(), 0600), 0);
    const std::string args =
        "--plate " + in("plate.png") + " --mask " + in("mask.png") + " --out " + in("o.png");
    const std::string environment = "OCIO=" + in("config.ocio");
    CliResult r = runCli("render" + commonOptions() + " " + args, environment, 60);
    EXPECT_EQ(r.code, 0) << (r.code == -1 ? "hung" : r.err);
    r = runCli("render" + commonOptions() + " " + args + " --colorspace-in sRGB", environment, 60);
    EXPECT_NE(r.code, -1) << "hung";
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("the OpenColorIO configuration " + dir / "config.ocio" +
                         " named by OCIO cannot be read: is not a regular file"),
              std::string::npos)
        << r.err;
}

}  // namespace
