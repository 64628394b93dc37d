// velmora-render never renders a plainly wrong picture with exit status 0: what it cannot read
// right is refused, naming the file and the reason.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <fstream>

#include "CliTestSupport.h"
#include "ImageFiles.h"

using imagefiles::readImage;
using imagefiles::writeImage;

namespace {

constexpr int kWidth = 48, kHeight = 32;

// Writes `image` with exactly the channels named (of R, G, B, A), whatever their values.
void writeChannels(const std::string& path, const vhost::Image& image,
                   const std::vector<std::string>& names) {
    OIIO::ImageSpec spec(image.width(), image.height(), static_cast<int>(names.size()), OIIO::TypeDesc::HALF);
    spec.channelnames = names;
    std::vector<float> pixels;
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = 0; x < image.width(); ++x)
            for (const std::string& name : names)
                pixels.push_back(image.pixel(x, y)[std::string("RGBA").find(name)]);
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
    ASSERT_TRUE(out->close());
}

int channelsOf(const std::string& path) {
    auto in = OIIO::ImageInput::open(path);
    return in ? in->spec().nchannels : 0;
}

class NothingSilentlyWrong : public ::testing::Test {
  protected:
    void SetUp() override {
        writeImage(dir / "plate.png", *gradientPlate(kWidth, kHeight));
        writeImage(dir / "mask.png", *rectangleMask(kWidth, kHeight, 18, 12, 30, 20));
    }
    CliResult render(const std::string& options, const std::string& environment = "") {
        return runCli("render" + commonOptions() + " " + options, environment, 60);
    }
    std::string in(const std::string& name) const { return quoted(dir / name); }

    TemporaryFolder dir;
};

// A DPX or TIFF file cut short, or a DPX file whose header claims more pixels than the file holds,
// rendered a garbled picture with exit status 0; now each is refused like a short file of any other
// format. Each file loses the last quarter of its bytes (a DPX file's header is most of a small one).
TEST_F(NothingSilentlyWrong, AnImageFileShorterThanItsPictureIsRefused) {
    for (const char* ext : {".dpx", ".exr", ".tif", ".png"}) {
        writeImage(dir / (std::string("whole") + ext), *gradientPlate(kWidth, kHeight));
        const std::string whole = readBytes(dir / (std::string("whole") + ext));
        writeBytes(dir / (std::string("half") + ext), whole.substr(0, whole.size() * 3 / 4));
    }
    // A DPX header that says the picture is twice as tall (lines per element, at 776 in the file's
    // byte order).
    std::string taller = readBytes(dir / "whole.dpx");
    taller[taller.compare(0, 4, "SDPX") == 0 ? 779 : 776] = static_cast<char>(kHeight * 2);
    writeBytes(dir / "taller.dpx", taller);

    for (const std::string plate : {"half.dpx", "taller.dpx", "half.exr", "half.tif", "half.png"}) {
        const CliResult r =
            render("--plate " + in(plate) + " --mask " + in("mask.png") + " --out " + in("o.png"));
        EXPECT_EQ(r.code, 1) << plate << "\n" << r.err;
        EXPECT_NE(r.err.find(dir / plate + ": "), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "o.png")) << plate;
        std::filesystem::remove(dir / "o.png");
    }
    const CliResult r =
        render("--plate " + in("half.dpx") + " --mask " + in("mask.png") + " --out " + in("o.png"));
    EXPECT_NE(r.err.find("unreadable DPX file (the file is cut short: its 48x32 picture needs "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(
        render("--plate " + in("whole.dpx") + " --mask " + in("mask.png") + " --out " + in("o.png")).code, 0);
}

// A broken OpenColorIO configuration (no configuration, a folder) was ignored for the built-in one.
TEST_F(NothingSilentlyWrong, ABrokenColourConfigurationIsAnErrorNamingIt) {
    writeBytes(dir / "passwd", "root:x:0:0:root:/root:/bin/bash\n");
    std::filesystem::create_directory(dir / "folder");
    writeBytes(dir / "config.ocio",
               "ocio_profile_version: 2\nroles:\n  default: linear\n  scene_linear: linear\ncolorspaces:\n"
               "  - !<ColorSpace>\n    name: linear\n  - !<ColorSpace>\n    name: gamma22\n"
               "    from_scene_reference: !<ExponentTransform> {value: 2.2, style: pass_thru, direction: "
               "inverse}\n");
    const std::string args =
        "--plate " + in("plate.png") + " --mask " + in("mask.png") + " --out " + in("o.png");
    for (const std::string config : {"passwd", "folder", "missing"}) {
        const CliResult r = render(args + " --colorspace-in sRGB", "OCIO=" + in(config));
        EXPECT_NE(r.code, 0) << config;
        EXPECT_NE(r.err.find("the OpenColorIO configuration " + dir / config + " named by OCIO "),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "o.png"));
    }
    EXPECT_EQ(render(args + " --colorspace-in gamma22", "OCIO=" + in("config.ocio")).code, 0)
        << "a real one works";
}

// A mask with only an alpha channel, read for its luminance (the default "Mask From"), removed
// nothing and said nothing; one without alpha, read for its alpha, would remove everything.
TEST_F(NothingSilentlyWrong, AMaskWithoutTheChannelMaskFromReadsIsRefused) {
    const vhost::ImagePtr mask = rectangleMask(kWidth, kHeight, 18, 12, 30, 20);
    mask->fillWith([](int x, int y, float* p) {
        const float v = x >= 18 && x < 30 && y >= 12 && y < 20 ? 1.0f : 0.0f;
        p[0] = p[1] = p[2] = p[3] = v;
    });
    writeChannels(dir / "alpha.exr", *mask, {"A"});
    writeChannels(dir / "colour.exr", *mask, {"R", "G", "B"});
    const std::string args = " --plate " + in("plate.png") + " --out " + in("o.exr");
    CliResult r = render("--mask " + in("alpha.exr") + args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(
        r.err.find("the mask '" + dir / "alpha.exr" +
                   "' has only an alpha channel, which \"Mask From\" (\"Mask Shape's Luminance\") reads: it "
                   "would remove nothing; --set \"Mask From=Mask Shape's Alpha\" reads its alpha"),
        std::string::npos)
        << r.err;
    r = render("--mask " + in("colour.exr") + args + " --set mask_from=1");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(
        r.err.find("has no alpha channel, which \"Mask From\" (\"Mask Shape's Alpha\") reads: it would "
                   "remove the whole frame; --set \"Mask From=Mask Shape's Luminance\" reads its colour"),
        std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "o.exr"));

    // With the choice that reads it, the alpha mask removes its rectangle as a colour mask does.
    ASSERT_EQ(render("--mask " + in("alpha.exr") + args + " --set mask_from=1").code, 0);
    const vhost::ImagePtr fromAlpha = readImage(dir / "o.exr");
    ASSERT_EQ(render("--mask " + in("colour.exr") + args).code, 0);
    EXPECT_EQ(maxDifference(*fromAlpha, *readImage(dir / "o.exr")), 0.0f);
}

// A proxy of one opaque RGBA plate was written as RGB at one scale and as RGBA (alpha 0.9999996)
// at another. The channels follow the plate, at every scale; an area of one value stays exactly it.
TEST_F(NothingSilentlyWrong, AProxysChannelsFollowThePlateNotRounding) {
    writeChannels(dir / "rgba.exr", *gradientPlate(kWidth, kHeight), {"R", "G", "B", "A"});
    writeChannels(dir / "rgb.exr", *gradientPlate(kWidth, kHeight), {"R", "G", "B"});
    for (const std::string plate : {"rgba.exr", "rgb.exr"}) {
        for (const std::string scale : {"1", "0.5", "0.37", "0.03"}) {
            const std::string out = dir / ("o-" + scale + "-" + plate);
            const CliResult r = render("--plate " + in(plate) + " --mask " + in("mask.png") + " --out " +
                                       quoted(out) + " --scale " + scale);
            ASSERT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(channelsOf(out), plate == "rgba.exr" ? 4 : 3) << plate << " at scale " << scale;
            const vhost::ImagePtr written = readImage(out);
            EXPECT_EQ(written->pixel(0, 0)[3], 1.0f) << plate << " at scale " << scale;
        }
    }
}

}  // namespace
