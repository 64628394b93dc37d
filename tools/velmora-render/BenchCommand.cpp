// bench [--size WxH] [--frames N] [--hole PERCENT] [--set ...] [--plate FILE --mask FILE]: renders in
// memory through the plug-in and prints the median time per frame.
#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <iomanip>
#include <ostream>
#include <string>
#include <vector>

#include "BenchMeasures.h"
#include "BundleLocation.h"
#include "Command.h"
#include "DemoSample.h"
#include "EffectSession.h"
#include "ImageFiles.h"
#include "NameMatcher.h"
#include "WriteBench.h"
#include "params/NumberText.h"

using benchmeasures::median;
using benchmeasures::peakMemoryMiB;
using benchmeasures::processorMilliseconds;

namespace {

// Printed to `out` for --help and to `err` after every command-line error. The defaults it states
// ("10" frames, 1 output, 1920x1080) must match the starting values set in runBench.
const char kBenchUsage[] =
    "usage: velmora-render bench [--size WxH] [--frames N] [--hole PERCENT] [--set NAME=VALUE ...]\n"
    "                            [--preset NAME] [--plate FILE --mask FILE] [--backend cpu|cuda]\n"
    "                            [--outputs N] [--write DIR] [--host NAME] [--bundle PATH]\n"
    "  Renders frames in memory through the plug-in (no files are written) and prints the median\n"
    "  milliseconds per frame, after one frame that is not counted. By default it renders the built-in\n"
    "  demo sample at 1920x1080 with the demo's settings.\n"
    "  --size WxH          the sample's size (16 to 8192 a side)\n"
    "  --frames N          frames to time (default 10); each is rendered at its own time\n"
    "  --hole PERCENT      the sample's object replaced by a soft-edged hole covering PERCENT of the\n"
    "                      frame (0 to 100)\n"
    "  --plate, --mask     images to render instead of the sample (.exr or .png)\n"
    "  --set, --preset     parameter values, after the demo's settings (or alone with --plate)\n"
    "  --backend cpu|cuda  the render backend; the line printed names the one that rendered, and\n"
    "                      cuda without a usable GPU says on standard error that the CPU renders\n"
    "  --outputs N         render into N output images in turn, as a host that keeps rendered frames\n"
    "                      does (default 1)\n"
    "  --write DIR         then writes the rendered frame into DIR as OpenEXR with each depth and\n"
    "                      compression worth comparing, --frames rounds of each in turn, and prints\n"
    "                      their median time, processor time, size and whether they are lossless\n"
    "                      (the files are removed afterwards)\n"
    "  exit status: 0 timed, 1 the bundle, a file or a render failed, 2 a wrong command line\n";

}  // namespace

// Runs in three stages. It collects option values as text, validates them with `fail` (exit 2),
// and then reads or builds the images and times the renders inside one try block, where any
// exception exits 1.
int runBench(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Values stay as text until the loop ends, so a repeated option keeps its last value. The
    // defaults "10" and "1" pass through the same checks as typed values.
    std::string size, frames = "10", hole, plateFile, maskFile, outputs = "1", writeFolder;
    SessionOptions options;
    // If no default bundle is found this is empty, and unless --bundle gives one the run stops
    // with exit 2 before anything renders.
    options.bundle = defaultBundlePath();
    std::vector<std::string> settings;
    // The full names given to fullOptionName and optionHint. Any option added to the selector
    // below must be added here too, or it is reported as unexpected.
    const std::vector<std::string> known = {"--help",    "--size",   "--frames",  "--hole", "--plate",
                                            "--mask",    "--preset", "--backend", "--host", "--bundle",
                                            "--outputs", "--write",  "--set"};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string word = fullOptionName(args[i], known);
        // Help is printed and the command exits 0 as soon as the option is met, even if later
        // arguments are wrong.
        if (word == "--help" || word == "-h") {
            out << kBenchUsage;
            return 0;
        }
        // Points at the string that takes the option's value. It is null for --set, which
        // accumulates, and for unknown words.
        std::string* target = word == "--size"      ? &size
                              : word == "--frames"  ? &frames
                              : word == "--hole"    ? &hole
                              : word == "--plate"   ? &plateFile
                              : word == "--mask"    ? &maskFile
                              : word == "--preset"  ? &options.preset
                              : word == "--backend" ? &options.backend
                              : word == "--host"    ? &options.hostName
                              : word == "--bundle"  ? &options.bundle
                              : word == "--outputs" ? &outputs
                              : word == "--write"   ? &writeFolder
                                                    : nullptr;
        const bool isSet = word == "--set";
        // Every option except --help takes one value. An option in last place exits 2: for args
        // {"--frames"}, i + 1 == 1 >= 1 gives "--frames needs a value". A following word is taken
        // as the value even if it starts with "--".
        if ((!target && !isSet) || i + 1 >= args.size()) {
            err << "velmora-render bench: "
                << (target || isSet ? word + " needs a value"
                                    : "unexpected argument '" + word + "'" + optionHint(word, known))
                << "\n"
                << kBenchUsage;
            return 2;
        }
        if (isSet) {
            // --set values are kept in the order given; with the sample they are added after the
            // demo's settings.
            settings.push_back(args[++i]);
        } else {
            *target = args[++i];
        }
    }
    // Every check before the try block is a command-line problem, so `fail` always returns 2.
    const auto fail = [&](const std::string& message) {
        err << "velmora-render bench: " << message << "\n";
        return 2;
    };
    int count = 0;
    // The lower bound of 1 keeps `times` non-empty for min_element and max_element, and keeps the
    // division by `count` away from zero.
    if (!parseWholeNumber(frames, 1, 100000, &count))
        return fail("--frames '" + frames + "': expected a whole number from 1 to 100000");
    if (!parseWholeNumber(outputs, 1, 16, &options.outputImages))
        return fail("--outputs '" + outputs + "': expected a whole number from 1 to 16");
    // -1 marks "no --hole". The later tests use >= 0.0, so --hole 0 is still a real hole. The
    // negated range test also refuses a NaN, because comparisons with NaN are false.
    double holePercent = -1.0;
    if (!hole.empty() && (numbertext::parseDouble(hole, holePercent) != numbertext::ParseStatus::Ok ||
                          !(holePercent >= 0.0 && holePercent <= 100.0)))
        return fail("--hole '" + hole + "': expected a percentage from 0 to 100");
    // Either file switches to file mode, and then both must be given.
    const bool files = !plateFile.empty() || !maskFile.empty();
    if (files && (plateFile.empty() || maskFile.empty())) return fail("--plate and --mask go together");
    if (files && (!size.empty() || !hole.empty()))
        return fail("--size and --hole apply to the sample, not to files");
    int width = 1920, height = 1080;
    if (!size.empty() && !parseSampleSize(size, &width, &height))
        return fail("--size '" + size + "': expected WxH, each from 16 to 8192");
    if (options.bundle.empty()) return fail("no velmora bundle found; give one with --bundle PATH");
    if (!options.backend.empty() && options.backend != "cpu" && options.backend != "cuda")
        return fail("--backend '" + options.backend + "': expected cpu or cuda");
    // Warnings from the session, such as cuda falling back to the CPU, go to standard error.
    options.warnings = &err;
    std::error_code ec;
    // The error_code overload reports a folder that cannot be checked as false rather than
    // throwing, so a bad --write exits 2 before any rendering.
    if (!writeFolder.empty() && !std::filesystem::is_directory(writeFolder, ec))
        return fail("--write '" + writeFolder + "': expected a folder to write into");

    // Reading, loading the bundle, rendering and writing all throw on failure, and the catch below
    // turns any of these into exit 1.
    try {
        FrameImages images;
        std::string what;
        if (files) {
            images.plate = imagefiles::readImage(plateFile);
            images.mask = imagefiles::readImage(maskFile);
            // Although this is inside the try, a size mismatch goes through `fail` and exits 2.
            if (images.mask->width() != images.plate->width() ||
                images.mask->height() != images.plate->height())
                return fail("the mask must have the plate's size");
            what = plateFile;
            // File mode uses only the --set values, with --preset carried in `options`.
            options.settings = settings;
        } else {
            const DemoSample sample = makeDemoSample(width, height);
            images.plate = sample.plate;
            // --hole 25 gives share 0.25, which holeMask makes a centred rectangle of sqrt(0.25) =
            // half the width by half the height, so a quarter of the frame, with a 4-pixel fade.
            // The plate still shows the sign.
            images.mask = holePercent >= 0.0 ? holeMask(width, height, holePercent / 100.0) : sample.mask;
            what = holePercent >= 0.0 ? "the demo sample with a " + hole + "% hole" : "the demo sample";
            // The demo settings are computed for this size, because the blur and offset values
            // scale with height / 360.
            options.settings = demoSettings(width, height);
            options.settings.insert(options.settings.end(), settings.begin(), settings.end());
        }
        EffectSession session(options);
        // One frame first: buffers and textures are made for the size, as in any sequence.
        vhost::ImagePtr rendered = session.render(0.0, images, 1.0, true);
        // One wall-clock duration per timed frame, in milliseconds.
        std::vector<double> times;
        const double processorBefore = processorMilliseconds();
        for (int frame = 1; frame <= count; ++frame) {
            const auto start = std::chrono::steady_clock::now();
            // Timed frames use times 1 to count, after the warm-up at 0. `rendered` keeps the last
            // frame for --write.
            rendered = session.render(static_cast<double>(frame), images, 1.0, true);
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        // This is the process's user and system time over all threads, averaged per frame. Four
        // threads busy for 10 ms add 40 ms, so it can exceed the clock time. When
        // processorMilliseconds returns -1 the value is meaningless and is not printed.
        const double processor = (processorMilliseconds() - processorBefore) / count;
        // Negative on systems other than Linux and macOS, and then not printed.
        const double peak = peakMemoryMiB();
        // Fixed notation with one decimal. median sorts a copy and averages the two middle values
        // for an even count: 10, 12, 11, 30 sorts to 10, 11, 12, 30 and gives 11.5.
        out << std::fixed << std::setprecision(1) << "velmora-render bench: " << images.plate->width() << "x"
            << images.plate->height() << ", " << what << ", " << count << (count == 1 ? " frame" : " frames")
            << ", backend " << renderingBackend(options.backend)
            << (options.outputImages > 1
                    ? ", " + std::to_string(options.outputImages) + " output images in turn"
                    : "")
            << "\n"
            << "median " << median(times) << " ms per frame (fastest "
            << *std::min_element(times.begin(), times.end()) << ", slowest "
            << *std::max_element(times.begin(), times.end()) << ")";
        // Processor time per frame, all threads together: steadier than the clock on a busy machine.
        if (processorBefore >= 0.0) out << ", processor " << processor << " ms per frame";
        // The precision drops to 0 here, so the peak prints in whole MiB.
        if (peak >= 0.0) out << ", peak memory " << std::setprecision(0) << peak << " MiB";
        out << "\n";
        // The writes come after timing, so their cost never enters the per-frame figures.
        if (!writeFolder.empty()) benchWrites(*rendered, writeFolder, count, out);
        return 0;
    } catch (const std::exception& e) {
        err << "velmora-render bench: " << e.what() << "\n";
        return 1;
    }
}
