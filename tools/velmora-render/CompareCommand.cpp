// compare A B [--tolerance T]: the largest channel difference between two images of one size. Exits
// as cmp and diff do: 0 the same, 1 different, 2 trouble.
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "Command.h"
#include "ImageFiles.h"
#include "params/NumberText.h"

namespace {

// Printed to `out` for --help and to `err` after a command-line error.
const char kCompareUsage[] =
    "usage: velmora-render compare A B [--tolerance T]\n"
    "  Prints the largest and the mean difference of any channel between two images of one size.\n"
    "  The images are the same when no channel differs by more than T (default 0: not at all).\n"
    "  exit status: 0 the same, 1 different, 2 an error (a file that cannot be read, images of\n"
    "  different sizes, a wrong command line), as cmp and diff exit\n";

// The exit statuses, as scripts test them.
constexpr int kSame = 0, kDifferent = 1, kTrouble = 2;

// `largest` and its location (x from the left, y from the top, channel 0 to 3 for RGBA), and
// `mean` over every channel.
struct Difference {
    double largest = 0, mean = 0;
    int x = 0, y = 0, channel = 0;
};

// Expects images of one size, which the caller checks. It walks each image from its own bounds
// origin, so images with different origins still line up pixel by pixel.
Difference compareImages(const vhost::Image& a, const vhost::Image& b) {
    Difference d;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const float* p = a.pixel(a.bounds().x1 + x, a.bounds().y1 + y);
            const float* q = b.pixel(b.bounds().x1 + x, b.bounds().y1 + y);
            for (int c = 0; c < 4; ++c) {
                // A NaN on one side only counts as an infinite difference.
                // Equal values, infinities of one sign included, do not differ.
                const double diff = std::isnan(p[c]) != std::isnan(q[c]) ? INFINITY
                                    : std::isnan(p[c]) || p[c] == q[c]   ? 0.0
                                                                         : std::fabs(double(p[c]) - q[c]);
                // One NaN mismatch adds infinity, which makes the mean infinite too.
                sum += diff;
                // The strict > keeps the first place the largest difference is found; when nothing
                // differs, R at 0,0 is reported. Row 0 is stored at the bottom, so y is flipped:
                // with height 4, y = 0 reports as 3. The whole struct is replaced here, and `mean`
                // is set after the loop.
                if (diff > d.largest) d = {diff, 0, x, a.height() - 1 - y, c};
            }
        }
    }
    // The alpha channel counts toward the mean.
    d.mean = sum / (4.0 * a.width() * a.height());
    return d;
}

}  // namespace

int runCompare(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> files;
    double tolerance = 0;
    // A repeated --tolerance keeps its last value. Every other word, unknown options included, is
    // taken as a file name.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            out << kCompareUsage;
            return 0;
        }
        if (args[i] == "--tolerance") {
            if (i + 1 >= args.size() ||
                numbertext::parseDouble(args[i + 1], tolerance) != numbertext::ParseStatus::Ok ||
                !(tolerance >= 0)) {
                err << "velmora-render compare: --tolerance needs a number of 0 or more\n" << kCompareUsage;
                return kTrouble;
            }
            ++i;
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2) {
        err << "velmora-render compare: expected two image files\n" << kCompareUsage;
        return kTrouble;
    }
    try {
        const vhost::ImagePtr a = imagefiles::readImage(files[0]);
        const vhost::ImagePtr b = imagefiles::readImage(files[1]);
        if (a->width() != b->width() || a->height() != b->height()) {
            err << "velmora-render compare: " << files[0] << " is " << a->width() << "x" << a->height()
                << " but " << files[1] << " is " << b->width() << "x" << b->height() << "\n";
            return kTrouble;
        }
        const Difference d = compareImages(*a, *b);
        static const char kChannels[] = "RGBA";
        out << "max difference " << d.largest << " (" << kChannels[d.channel] << " at " << d.x << "," << d.y
            << " from the top left), mean " << d.mean << "\n";
        // A difference equal to the tolerance counts as the same, and an infinite difference is
        // always different.
        return d.largest > tolerance ? kDifferent : kSame;
    } catch (const std::exception& e) {
        err << "velmora-render compare: " << e.what() << "\n";
        return kTrouble;
    }
}
