// velmora-render loses no file: a write that cannot complete fails its frame, names the cause and
// leaves the earlier file of that name as it was.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>

#include "CliTestSupport.h"
#include "ImageFiles.h"

using imagefiles::writeImage;

namespace {

// Noise compresses badly, so its files are larger than the space left for them.
vhost::ImagePtr noisePlate(int width, int height) {
    auto image = std::make_shared<vhost::Image>(width, height);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> level(0, 255);
    image->fillWith([&](int, int, float* p) {
        for (int c = 0; c < 3; ++c) p[c] = static_cast<float>(level(random)) / 255.0f;
        p[3] = 1.0f;
    });
    return image;
}

// The plate's pixels as a two-part OpenEXR file (the second part a copy of the first).
void writeTwoParts(const std::string& path, const vhost::Image& plate) {
    const int width = plate.width(), height = plate.height();
    std::vector<float> pixels;
    for (int y = height - 1; y >= 0; --y)
        pixels.insert(pixels.end(), plate.pixel(0, y), plate.pixel(0, y) + 4 * width);
    std::vector<OIIO::ImageSpec> specs(2, OIIO::ImageSpec(width, height, 4, OIIO::TypeDesc::HALF));
    specs[1].attribute("oiio:subimagename", "copy");
    auto out = OIIO::ImageOutput::create("openexr");
    ASSERT_TRUE(out && out->open(path, 2, specs.data()));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
    ASSERT_TRUE(out->open(path, specs[1], OIIO::ImageOutput::AppendSubimage));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
    ASSERT_TRUE(out->close());
}

// Runs a shell script, collecting its standard output and error.
CliResult runScript(const std::string& script) {
    const std::string file = testing::TempDir() + "velmora-full-disk-" + std::to_string(::getpid()) + ".sh";
    std::ofstream(file) << script;
    CliResult r;
    FILE* pipe = popen(("sh '" + file + "' 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    r.code = WEXITSTATUS(pclose(pipe));
    std::remove(file.c_str());
    return r;
}

bool commandWorks(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A folder on a file system that is full: a small tmpfs of its own, mounted in a user and mount
// namespace where the system allows one (no privileges needed), else a file-size limit on the
// program (the same failure seen through another error).
struct FullDisk {
    std::string wrapBefore, wrapAfter;  // around the script's commands
    std::string fill;                   // fills what space is left
    std::string cause;                  // what the render reports

    static std::optional<FullDisk> available(const std::string& folder) {
        if (commandWorks("unshare --user --map-root-user --mount true"))
            return FullDisk{
                "unshare --user --map-root-user --mount sh -e <<'SCRIPT'\nmount -t tmpfs -o size=96k "
                "tmpfs " +
                    quoted(folder) + "\n",
                "SCRIPT\n",
                "dd if=/dev/zero of=" + quoted(folder + "/filler") + " bs=4k 2>/dev/null || true\n",
                "No space left on device"};
        if (commandWorks("prlimit --fsize=4096 true")) return FullDisk{"", "", "", "File too large"};
        return std::nullopt;
    }
    std::string limited() const { return wrapBefore.empty() ? "prlimit --fsize=4096 " : ""; }
};

// A PNG written on a full disk was left empty or cut short in place of the earlier file, with
// "Wrote" and exit status 0; every format now fails the frame and keeps the earlier file.
TEST(NothingLost, AWriteOnAFullDiskFailsTheFrameAndKeepsTheEarlierFile) {
    TemporaryFolder dir;
    const std::string full = dir / "full";
    std::filesystem::create_directory(full);
    const std::optional<FullDisk> disk = FullDisk::available(full);
    if (!disk) GTEST_SKIP() << "neither a user namespace nor prlimit is available here";

    constexpr int kWidth = 96, kHeight = 64;
    writeImage(dir / "plate.png", *noisePlate(kWidth, kHeight));
    // OpenImageIO writes a multi-part OpenEXR output itself, under its name.
    writeTwoParts(dir / "parts.exr", *noisePlate(kWidth, kHeight));
    writeImage(dir / "mask.png", *rectangleMask(kWidth, kHeight, 30, 20, 60, 40));
    writeImage(dir / "earlier.png", *gradientPlate(kWidth, kHeight));
    const std::string render = disk->limited() + quoted(VELMORA_RENDER_EXE) + " render" + commonOptions() +
                               " --plate " + quoted(dir / "plate.png") + " --mask " +
                               quoted(dir / "mask.png");
    const std::vector<std::string> extensions = {"png", "exr", "tif", "dpx"};

    std::string script = disk->wrapBefore;
    for (const std::string& ext : extensions)
        for (const char* name : {"/one.", "/seq.0001.", "/seq.0002.", "/seq.0003.", "/seq.0004."})
            script += "cp " + quoted(dir / "earlier.png") + " " + quoted(full + name + ext) + "\n";
    script += disk->fill + "set +e\n";
    for (const std::string& ext : extensions) {
        script += render + " --out " + quoted(full + "/one." + ext) + "; echo \"one." + ext + " exit $?\"\n";
        script += render + " --out " + quoted(full + "/seq.%04d." + ext) + " --frames 1-4; echo \"seq." +
                  ext + " exit $?\"\n";
    }
    script += disk->limited() + quoted(VELMORA_RENDER_EXE) + " render" + commonOptions() + " --plate " +
              quoted(dir / "parts.exr") + " --mask " + quoted(dir / "mask.png") + " --out " +
              quoted(full + "/parts.exr") + "; echo \"parts exit $?\"\n";
    // What the full file system holds, copied out before it goes with its namespace.
    script += "mkdir " + quoted(dir / "kept") + "; cp -a " + quoted(full) + "/. " + quoted(dir / "kept") +
              "\n" + disk->wrapAfter;
    const CliResult r = runScript(script);

    const std::string earlier = readBytes(dir / "earlier.png");
    for (const std::string& ext : extensions) {
        EXPECT_NE(r.out.find("one." + ext + " exit 1"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("seq." + ext + " exit 1"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("/one." + ext + ": "), std::string::npos) << r.out;
        for (const char* name : {"one.", "seq.0001.", "seq.0002.", "seq.0003.", "seq.0004."})
            EXPECT_TRUE(readBytes(dir / "kept/" + name + ext) == earlier) << name << ext << " was replaced";
    }
    EXPECT_NE(r.out.find("parts exit 1"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "kept/parts.exr"));
    EXPECT_NE(r.out.find("not written (" + disk->cause + ")"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Wrote "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Rendered "), std::string::npos) << r.out;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "kept"))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

}  // namespace
