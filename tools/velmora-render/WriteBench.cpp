/*
 * Times writing one frame as OpenEXR under each depth and compression pair in kChoices, then reads
 * every file back to measure what the write lost. Output names are built once from each pair, so a
 * choice overwrites its own file every round. The RemoveFiles guard deletes those files when
 * benchWrites returns or throws. Each round runs every choice in turn and records wall and
 * processor milliseconds per choice in Timings. The report gives the median of each, the file
 * size, and largestDifference against the original frame.
 */
#include "WriteBench.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <vector>

#include "BenchMeasures.h"
#include "ImageFiles.h"

namespace {

// A depth and a compression name, copied as they are into imagefiles::WriteOptions and into the
// file name.
struct WriteChoice {
    const char* depth;
    const char* compression;
};

// The lossless compressions at float, the lossy ones people reach for, and half.
const WriteChoice kChoices[] = {
    {"float", "none"},  {"float", "rle"},  {"float", "zips"}, {"float", "zip"}, {"float", "piz"},
    {"float", "pxr24"}, {"float", "dwaa"}, {"half", "zip"},   {"half", "piz"},  {"half", "dwaa"},
};

// One entry per round for a single choice, in milliseconds; the report reduces each vector to its
// median.
struct Timings {
    std::vector<double> wall, processor;
};

// The largest difference of any channel between the frame and what its file gives back; a NaN on
// one side only is infinite.
double largestDifference(const vhost::Image& a, const vhost::Image& b) {
    double largest = 0.0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            // Pixels are addressed relative to each image's own bounds, so the two images may
            // start at different origins; the loops use a's width and height for both.
            const float* p = a.pixel(a.bounds().x1 + x, a.bounds().y1 + y);
            const float* q = b.pixel(b.bounds().x1 + x, b.bounds().y1 + y);
            for (int c = 0; c < 4; ++c) {
                // Two NaNs count as equal, so a NaN that survives the round trip is no difference;
                // NaN against 0.5 gives infinity, and 1.0 against 0.75 gives 0.25.
                if (std::isnan(p[c]) && std::isnan(q[c])) continue;
                const double d =
                    std::isnan(p[c]) != std::isnan(q[c]) ? INFINITY : std::fabs(double(p[c]) - q[c]);
                largest = std::max(largest, d);
            }
        }
    return largest;
}

}  // namespace

void benchWrites(const vhost::Image& frame, const std::string& folder, int rounds, std::ostream& out) {
    const std::size_t count = std::size(kChoices);
    std::vector<Timings> timings(count);
    std::vector<std::string> files;
    for (const WriteChoice& choice : kChoices)
        files.push_back((std::filesystem::path(folder) /
                         ("velmora-bench-" + std::string(choice.depth) + "-" + choice.compression + ".exr"))
                            .string());
    // Declared after files, so its destructor runs on every exit, including a throw from
    // writeImage or readImage; remove errors are ignored, so a file that was never written is no
    // problem.
    struct RemoveFiles {
        const std::vector<std::string>& files;
        ~RemoveFiles() {
            std::error_code ignored;
            for (const std::string& file : files) std::filesystem::remove(file, ignored);
        }
    } removeFiles{files};

    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < count; ++i) {
            imagefiles::WriteOptions options;
            options.depth = kChoices[i].depth;
            options.compression = kChoices[i].compression;
            // The processor clock is read before the wall clock starts and after it stops, so both
            // bracket only the write.
            const double processorBefore = benchmeasures::processorMilliseconds();
            const auto start = std::chrono::steady_clock::now();
            imagefiles::writeImage(files[i], frame, options);
            timings[i].wall.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            timings[i].processor.push_back(benchmeasures::processorMilliseconds() - processorBefore);
        }

    out << "writing the frame into " << folder << " as OpenEXR, median of " << rounds
        << (rounds == 1 ? " round" : " rounds") << " (each choice once a round):\n";
    for (std::size_t i = 0; i < count; ++i) {
        std::error_code ec;
        const double megabytes = static_cast<double>(std::filesystem::file_size(files[i], ec)) / 1e6;
        // The file is read back in full and compared on all four channels against the frame that
        // was written.
        const double difference = largestDifference(frame, *imagefiles::readImage(files[i]));
        // Only float with the writer's default compression is marked "(default)"; half with that
        // compression is not.
        const std::string name =
            std::string(kChoices[i].depth) + " " + kChoices[i].compression +
            (std::string(kChoices[i].depth) == "float" &&
                     kChoices[i].compression == std::string(imagefiles::kDefaultExrCompression)
                 ? " (default)"
                 : "");
        out << "  " << std::left << std::setw(20) << name << std::right << std::fixed << std::setprecision(1)
            << std::setw(7) << benchmeasures::median(timings[i].wall) << " ms, processor " << std::setw(7)
            << benchmeasures::median(timings[i].processor) << " ms, " << std::setw(6) << megabytes << " MB, ";
        // Only an exact zero is reported as lossless; any other difference, however small, is
        // printed in default notation with six significant digits.
        if (difference == 0.0)
            out << "lossless\n";
        else
            out << "largest difference " << std::setprecision(6) << std::defaultfloat << difference << "\n";
    }
}
