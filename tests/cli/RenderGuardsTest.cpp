// velmora-render against hostile files and hurried users, seen from outside the program: no input
// is destroyed, no read blocks or runs without end, no memory is taken that a check could have
// refused, no temporary file outlives its run, and every refusal says why.
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#ifdef __linux__
#include <poll.h>
#include <sys/inotify.h>
#endif

#include <fstream>
#include <vector>

#include "CliTestSupport.h"
#include "ImageFiles.h"

// Declared here so that the renderer spawned in the interrupt test gets this process's environment
// through posix_spawn.
extern char** environ;

using imagefiles::readImage;
using imagefiles::writeImage;

namespace {

// This is the size of the plate and mask that SetUp writes for every test, and the memory test's
// "48x32 frame" message comes from it.
constexpr int kWidth = 48, kHeight = 32;

// Collects bare names, not paths, of the entries directly inside folder whose name contains
// ".tmp-", the same marker the interrupt test watches for. Subfolders are not searched.
std::vector<std::string> temporariesIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp-") != std::string::npos) found.push_back(name);
    }
    return found;
}

// A process id that no process has now: a child's, once it has ended.
pid_t endedProcessId() {
    // The child exits at once and waitpid reaps it, so no zombie still holds the id when it is
    // returned.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// MemAvailable of /proc/meminfo, in bytes.
std::uint64_t availableMemory() {
    // Returns 0 when the file cannot be read or has no MemAvailable line, and then the memory test
    // runs its largest case instead of skipping it.
    std::ifstream info("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    // Each line is read as a key and a number, and ignore drops the rest of the line, such as the
    // unit. So "MemAvailable: 2048 kB" gives 2048 * 1024 = 2097152 bytes.
    while (info >> key >> kilobytes)
        if (key == "MemAvailable:")
            return kilobytes * 1024;
        else
            info.ignore(64, '\n');
    return 0;
}

// A 1x1 OpenEXR picture placed in a display window of width x height.
void writeExrInWindow(const std::string& path, int width, int height) {
    // The first box is the display window and the second the data window. Only the pixel at 0,0 is
    // stored, so the file stays small however large width and height are.
    Imf::Header header(Imath::Box2i({0, 0}, {width - 1, height - 1}), Imath::Box2i({0, 0}, {0, 0}));
    Imf::RgbaOutputFile file(path.c_str(), header, Imf::WRITE_RGBA);
    Imf::Rgba pixel(1, 1, 1, 1);
    file.setFrameBuffer(&pixel, 1, 1);
    file.writePixels(1);
}

// Each test gets a fresh folder holding a 48x32 gradient plate and a rectangle mask. Runs name
// files in that folder through in(), which quotes the full path for the command line.
class RenderGuards : public ::testing::Test {
  protected:
    void SetUp() override {
        writeImage(dir / "plate.png", *gradientPlate(kWidth, kHeight));
        writeImage(dir / "mask.png", *rectangleMask(kWidth, kHeight, 18, 12, 30, 20));
    }

    // Prefixes the render subcommand and the shared options to options. The seconds value goes to
    // runCli, and the hostile-file and large-frame runs pass 120.
    CliResult render(const std::string& options, int seconds = 0) {
        return runCli("render" + commonOptions() + " " + options, "", seconds);
    }
    std::string in(const std::string& name) const { return quoted(dir / name); }

    TemporaryFolder dir;
};

// Six ways of naming an input as the output: the same path, a path through "/./", a symbolic link
// to the plate, a hard link to the mask, the optional matte, and a sequence pattern matching
// existing frames. Each must end with code 1 and the reason, leave the input's bytes unchanged,
// and leave link.png a symbolic link rather than a replaced file.
TEST_F(RenderGuards, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
    // link.png reaches plate.png through the link, while hard.png is the mask's file under another
    // name. Neither can be told apart from a new file by comparing path text alone.
    ASSERT_EQ(symlink((dir / "plate.png").c_str(), (dir / "link.png").c_str()), 0);
    ASSERT_EQ(link((dir / "mask.png").c_str(), (dir / "hard.png").c_str()), 0);
    writeImage(dir / "matte.png", *gradientPlate(kWidth, kHeight, 0.1f));
    // Frames 1 to 3 exist as seq.0001.png to seq.0003.png, so the output pattern in the last case
    // would write over each of them.
    for (int frame = 1; frame <= 3; ++frame)
        writeImage(dir / ("seq.000" + std::to_string(frame) + ".png"), *gradientPlate(kWidth, kHeight));
    const std::string plateAndMask = "--plate " + in("plate.png") + " --mask " + in("mask.png");
    struct Case {
        std::string args;
        std::string kept;  // the input that must survive
    } cases[] = {
        {plateAndMask + " --out " + in("plate.png"), "plate.png"},
        {plateAndMask + " --out " + quoted(dir.path() + "/./plate.png"), "plate.png"},
        {plateAndMask + " --out " + in("link.png"), "plate.png"},
        {plateAndMask + " --out " + in("hard.png"), "mask.png"},
        {plateAndMask + " --matte " + in("matte.png") + " --host resolve --out " + in("matte.png"),
         "matte.png"},
        {"--plate " + in("seq.%04d.png") + " --mask " + in("mask.png") + " --frames 1-3 --out " +
             quoted(dir.path() + "/./seq.%04d.png"),
         "seq.0002.png"},
    };
    for (const auto& c : cases) {
        // The whole file is compared byte for byte, so a rewrite with equal content length still
        // shows up as a change.
        const std::string before = readBytes(dir / c.kept);
        const CliResult r = render(c.args);
        EXPECT_EQ(r.code, 1) << c.args;
        EXPECT_NE(r.err.find("would overwrite its own input"), std::string::npos) << c.args << ": " << r.err;
        EXPECT_TRUE(readBytes(dir / c.kept) == before) << c.args << ": " << c.kept << " changed";
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.png"));
    }
}

// A doubled % in a path stands for one literal %, both in plain paths and next to a frame pattern.
// A lone % that starts no pattern is a usage error, exit code 2, with a hint.
TEST_F(RenderGuards, DoublePercentIsALiteralPercent) {
    std::filesystem::copy_file(dir / "plate.png", dir / "50%.png");
    std::filesystem::copy_file(dir / "plate.png", dir / "s%.0002.png");
    CliResult r =
        render("--plate " + in("50%%.png") + " --mask " + in("mask.png") + " --out " + in("o 100%%.png"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Wrote " + dir / "o 100%.png"), std::string::npos) << r.out;
    EXPECT_EQ(readImage(dir / "o 100%.png")->width(), kWidth);

    // With frame 2, the plate pattern "s%%.%04d.png" resolves to s%.0002.png, the copy made above,
    // and the output pattern resolves to t%.0002.png.
    r = render("--plate " + in("s%%.%04d.png") + " --mask " + in("mask.png") + " --out " +
               in("t%%.%04d.png") + " --frames 2-2");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "t%.0002.png"));
    // The single % in "50%.png" starts no frame pattern, so this name is refused even though a
    // file of that name exists.
    r = render("--plate " + in("50%.png") + " --mask " + in("mask.png") + " --out " + in("o.png"));
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("write %% for a literal %"), std::string::npos) << r.err;
}

// Files that are not images of their claimed size are refused before anything blocks or grows.
TEST_F(RenderGuards, PipesDevicesAndOversizedPicturesAreRefusedWithTheReason) {
    // Opening a FIFO for reading waits for a writer, so a renderer that opened it unchecked would
    // block.
    ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    // The link's name ends in .exr but it leads to /dev/zero, which yields zero bytes without end,
    // so the check must look at what the link reaches.
    ASSERT_EQ(symlink("/dev/zero", (dir / "zero.exr").c_str()), 0);

    // A PNG 40000 pixels wide: its header, with a valid checksum, and a few bytes of data.
    std::string wide = readBytes(dir / "plate.png");
    // In a PNG the IHDR chunk's data starts at byte 16, after the 8-byte signature and the chunk's
    // 4-byte length and 4-byte type. These eight bytes overwrite its width and height fields.
    for (int i = 0; i < 8; ++i) wide[16 + i] = "\0\0\x9c\x40\0\0\0\x01"[i];
    // The chunk checksum covers the type at offset 12 plus the 13 data bytes, 17 in all, and is
    // stored big-endian at offset 29. The file therefore passes its checksum and is refused for
    // its size.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(wide.data() + 12), 17);
    for (int i = 0; i < 4; ++i) wide[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xff);
    writeBytes(dir / "wide.png", wide);

    // A 1x1 EXR that says its data window is 16384 x 16384.
    writeExrInWindow(dir / "claim.exr", 1, 1);
    std::string claim = readBytes(dir / "claim.exr");
    // The search includes the attribute's type and terminators. 17 bytes on is the 4-byte size
    // field, followed by the box's four integers; corners 2 and 3 are its maximum x and y.
    const std::size_t box = claim.find(std::string("dataWindow\0box2i\0", 17));
    ASSERT_NE(box, std::string::npos);
    for (int corner : {2, 3}) {
        // Only the maximum corner grows, while the file still holds the pixel data of a single
        // pixel.
        const int at = static_cast<int>(box) + 17 + 4 + corner * 4;
        claim[at] = '\xff', claim[at + 1] = '\x3f', claim[at + 2] = 0, claim[at + 3] = 0;
    }
    writeBytes(dir / "claim.exr", claim);
    // A 1x1 EXR with an attribute of a type unknown to the library that says it is 2 GB long: the
    // library would allocate that much.
    writeExrInWindow(dir / "attribute.exr", 1, 1);
    std::string attribute = readBytes(dir / "attribute.exr");
    // The first "lineOrder" is the attribute's name and the second, ten bytes on, is its type.
    const std::size_t order = attribute.find(std::string("lineOrder\0lineOrder\0", 20));
    ASSERT_NE(order, std::string::npos);
    // Fourteen bytes from the type onward are replaced: ten for a type name the library does not
    // know, then the four-byte attribute size that follows it.
    attribute.replace(order + 10, 14, std::string("lineOrdeX\0\0\0\0\x7f", 14));
    writeBytes(dir / "attribute.exr", attribute);

    // Every case writes to o.png, which must not exist afterwards, so a refusal leaves no output
    // under that name.
    const std::string out = " --out " + in("o.png");
    struct Case {
        std::string args;
        std::string reason;
    } cases[] = {
        {"--plate " + in("plate.png") + " --mask " + in("pipe.png") + out, "pipe.png: is not a regular file"},
        {"--plate " + in("zero.exr") + " --mask " + in("mask.png") + out, "zero.exr: is not a regular file"},
        {"--plate " + in("wide.png") + " --mask " + in("mask.png") + out,
         "the picture is 40000x1 pixels; velmora-render takes at most 32768 pixels a side"},
        {"--plate " + in("claim.exr") + " --mask " + in("mask.png") + out,
         "the file is too short for its 16384x16384 pixels"},
        {"--plate " + in("attribute.exr") + " --mask " + in("mask.png") + out,
         "the attribute 'lineOrder' is longer than the file"},
    };
    for (const auto& c : cases) {
        const CliResult r = render(c.args, 120);
        EXPECT_EQ(r.code, 1) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.args << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "o.png")) << c.args;
    }
}

// What a frame needs is known from the headers: a frame over the limit is refused by name and size
// before its pictures are read; one within it renders.
TEST_F(RenderGuards, AFrameOverTheMemoryLimitIsRefusedBeforeItIsRead) {
    writeExrInWindow(dir / "big.exr", 8192, 8192);  // 1 GB as float RGBA, in a file of a few hundred bytes
    writeExrInWindow(dir / "bigmask.exr", 8192, 8192);
    // The refusal must name the frame's size, the estimate and the limit, and o.exr must not be
    // created.
    CliResult r = render("--plate " + in("big.exr") + " --mask " + in("bigmask.exr") + " --out " +
                             in("o.exr") + " --max-memory 2G",
                         120);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("a 8192x8192 frame needs about 8.0 GB of memory, more than the 2.0 GB allowed by "
                         "--max-memory"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "o.exr"));

    // The small plate's frame is estimated at about 219 KB, so 100K refuses it, and 1M, in the
    // next run, lets it render.
    r = render("--plate " + in("plate.png") + " --mask " + in("mask.png") + " --out " + in("o.png") +
               " --max-memory 100K");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("a 48x32 frame needs about 219 KB of memory, more than the 100 KB allowed"),
              std::string::npos)
        << r.err;
    r = render("--plate " + in("plate.png") + " --mask " + in("mask.png") + " --out " + in("o.png") +
               " --max-memory 1M");
    EXPECT_EQ(r.code, 0) << r.err;
    r = render("--plate " + in("plate.png") + " --mask " + in("mask.png") + " --out " + in("o.png") +
               " --max-memory lots");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--max-memory 'lots'"), std::string::npos) << r.err;

    // Without --max-memory the limit is the memory the machine has available.
    if (availableMemory() > (std::uint64_t(130) << 30)) GTEST_SKIP() << "this machine has 130 GB available";
    // Each side is 32768, the most the size check of the previous test accepts, so this frame is
    // refused for memory rather than for size.
    writeExrInWindow(dir / "huge.exr", 32768, 32768);
    writeExrInWindow(dir / "hugemask.exr", 32768, 32768);
    r = render("--plate " + in("huge.exr") + " --mask " + in("hugemask.exr") + " --out " + in("o.exr"), 120);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("a 32768x32768 frame needs about 128.0 GB of memory, more than the "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" available (--max-memory sets another limit)"), std::string::npos) << r.err;
}

// A temporary of one of the job's outputs whose process has ended is removed by the next run;
// those of other names and of running processes are left alone.
TEST_F(RenderGuards, StaleTemporariesOfTheOutputsAreRemovedByTheNextRun) {
    // The stale name is the output's file name for frame 2 with a leading dot, then ".tmp-", the
    // ended process id and the extension.
    const std::string dead = std::to_string(endedProcessId());
    const std::string alive = std::to_string(getpid());
    const std::string stale = ".out.0002.png.tmp-" + dead + ".png";
    // Each kept name breaks one condition. Frame 9 lies outside frames 1-3, "other" is not one of
    // this job's outputs, and the third carries the id of this running test process.
    const std::vector<std::string> kept = {".out.0009.png.tmp-" + dead + ".png",
                                           ".other.png.tmp-" + dead + ".png",
                                           ".out.0003.png.tmp-" + alive + ".png"};
    writeBytes(dir / stale, "half a frame");
    for (const std::string& name : kept) writeBytes(dir / name, "someone else's");

    const CliResult r = render("--plate " + in("plate.png") + " --mask " + in("mask.png") + " --out " +
                               in("out.%04d.png") + " --frames 1-3");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / stale));
    // The removal must also be reported on standard error, with the full path.
    EXPECT_NE(r.err.find("removed " + dir / stale + ", left by an interrupted run"), std::string::npos)
        << r.err;
    for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
}

#ifdef __linux__
// The program is stopped the moment a temporary appears, interrupted while it exists, and must
// leave no temporary behind.
TEST_F(RenderGuards, AnInterruptedWriteLeavesNoTemporary) {
    // At 320x240 over 40 frames the run writes forty temporaries, each one a chance to be caught.
    writeImage(dir / "large.exr", *gradientPlate(320, 240));
    writeImage(dir / "largemask.exr", *rectangleMask(320, 240, 100, 80, 200, 160));
    // Each signal gets its own output folder, named by the signal's number, and its own watch.
    for (int signal : {SIGINT, SIGTERM}) {
        const std::string out = dir / ("out" + std::to_string(signal));
        std::filesystem::create_directory(out);
        // The watch reports every file created in the output folder, temporary or final.
        // IN_CLOEXEC keeps its descriptor out of the spawned renderer.
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, out.c_str(), IN_CREATE), 0);

        const std::string outPattern = out + "/f.%04d.exr";
        std::vector<std::string> words = {VELMORA_RENDER_EXE,
                                          "render",
                                          "--plate",
                                          dir / "large.exr",
                                          "--mask",
                                          dir / "largemask.exr",
                                          "--out",
                                          outPattern,
                                          "--frames",
                                          "1-40",
                                          "--bundle",
                                          VELMORA_BUNDLE,
                                          "--backend",
                                          "cpu"};
        std::vector<char*> argv;
        // argv points into the strings of words, which stay alive until posix_spawn has returned.
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);

        bool interrupted = false;
        char events[4096];
        pollfd waitFor{watch, POLLIN, 0};
        // Waits up to 60 seconds for each batch of events. It stops at the first timeout or error,
        // or once a signal has been sent.
        while (!interrupted && poll(&waitFor, 1, 60000) > 0) {
            const ssize_t length = read(watch, events, sizeof events);
            for (ssize_t at = 0; at < length && !interrupted;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                // Each event is a fixed header followed by len bytes of name, so the next event
                // starts sizeof(inotify_event) + len bytes on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                // len is 0 for an event without a name, and an empty name matches no temporary.
                const std::string name = event->len ? event->name : "";
                if (name.find(".tmp-") == std::string::npos) continue;
                // The renderer is stopped before the check, so the temporary cannot be renamed or
                // removed between seeing it and sending the signal.
                kill(child, SIGSTOP);
                if (std::filesystem::exists(out + "/" + name)) {
                    // A signal sent to a stopped process stays pending until SIGCONT resumes it,
                    // so it arrives while the temporary is still on disk.
                    kill(child, signal);
                    interrupted = true;
                }
                // SIGCONT is sent in both cases, including when the temporary was already gone, so
                // the renderer goes on to its next frame.
                kill(child, SIGCONT);
            }
        }
        close(watch);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(interrupted) << "no temporary was caught while it existed";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
            << "ended by the signal, as without a handler";
        EXPECT_TRUE(temporariesIn(out).empty()) << temporariesIn(out).front();
    }
}
#endif

}  // namespace
