// render --plate FILE --mask FILE [--matte FILE] --out FILE [options]
#include "RenderCommand.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <future>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "BundleLocation.h"
#include "ColourSpaces.h"
#include "Command.h"
#include "ImageFiles.h"
#include "MaskChannels.h"
#include "MemoryLimit.h"
#include "NameMatcher.h"
#include "ProgressBar.h"
#include "ProxyScale.h"
#include "platform/Temporaries.h"
#include "audio/AudioFiles.h"
#include "params/NumberText.h"
#include "platform/FileIdentity.h"
#include "platform/FileSystem.h"

const char kRenderUsage[] =
    "usage: velmora-render render --plate FILE --mask FILE [--matte FILE] --out FILE [options]\n"
    "  Removes the masked object from the plate. Reads OpenEXR (any channels, half or float, data and\n"
    "  display windows, the first part), DPX, TIFF, JPEG and PNG; writes .exr, .dpx, .tif and .png. The\n"
    "  output keeps the plate's metadata, its other channels and, in OpenEXR, its windows and parts;\n"
    "  only RGBA passes through the effect. A numbered name (plate.%04d.exr, plate.####.exr,\n"
    "  plate.@@@@.exr) with --frames renders a sequence; the frame number is the render time; %% is a\n"
    "  literal %. The output never replaces an input.\n"
    "  A bundle of another effect built on the framework takes the plate as its Source and --mask\n"
    "  only when it has a Mask_Shape input. An effect with audio routes takes its analysis with\n"
    "  --set audio_file=FILE (frame 24 is one second into the audio); the render stops when the\n"
    "  analysis does not load (velmora-render analyze prepares the analyses of audio files).\n"
    "  --frames LIST               frames: 7, 1-100, 1-100x2 (every second), 1,5,10-20\n"
    "  --set NAME=VALUE            a parameter by script name or label (vectors as x,y); repeatable,\n"
    "                              applied in order (velmora-render params lists them)\n"
    "  --preset NAME               a user or factory preset, applied before any --set\n"
    "  --press NAME                presses a push button (script name or label) once the first frame's\n"
    "                              images are connected, as a user would in a host, and prints the\n"
    "                              values it changed; repeatable, pressed in order after --set\n"
    "  --depth D                   output samples: exr half|float (default float), dpx 8|10|12|16\n"
    "                              (10), tif 8|10|16|float (16), png 8|16 (8); by default an integer\n"
    "                              format keeps the plate's depth where it can\n"
    "  --half                      the same as --depth half (OpenEXR)\n"
    "  --compression C             OpenEXR compression: none, rle, zips, zip, piz, pxr24, b44, b44a,\n"
    "                              dwaa, dwab (default: piz, lossless; bench --write compares them)\n"
    "  --colorspace-in NAME        the plate's colour space: converted through OpenColorIO into the\n"
    "                              scene-linear space the effect works in (default: values as stored)\n"
    "  --colorspace-out NAME       the output's colour space (default: the plate's, when named)\n"
    "  --host NAME                 imitate a host (resolve, flame, nuke, fusion, or any name)\n"
    "  --scale S                   proxy render at render scale S (0 < S <= 1); images are scaled\n"
    "  --max-memory SIZE           refuse a frame that needs more memory (e.g. 4G, 512M; default:\n"
    "                              the memory available when the render starts)\n"
    "  --backend cpu|cuda          the plug-in's render backend\n"
    "  --threads N                 CPU threads the host offers the plug-in (default: all)\n"
    "  --quiet                     errors and warnings only\n"
    "  --bundle PATH               the velmora.ofx.bundle to load\n"
    "  exit status: 0 every frame rendered and written, 1 a frame or the whole job failed (each\n"
    "  failed frame is named on standard error), 2 a wrong command line\n";

namespace {

using framesequence::FilePattern;
using framesequence::FrameList;

bool parseScale(const std::string& text, double* scale) {
    double value = 0.0;
    if (numbertext::parseDouble(text, value) != numbertext::ParseStatus::Ok || !(value > 0.0 && value <= 1.0))
        return false;
    *scale = value;
    return true;
}

// Why an audio file has no analysis to render with: the plug-in starts the analysis tool in the
// background, which a single render does not wait for.
std::string missingAnalysis(const std::string& audioFile) {
    const std::string file = audio::trimmedPath(audioFile);
    if (!audio::isAudioFile(file) || platform::isRegularFile(audio::analysisPathFor(file)))
        return std::string();
    return "no analysis beside " + file + " (" + audio::analysisPathFor(file) +
           "): run velmora-render analyze " + file + " first";
}

bool parseThreadCount(const std::string& text, unsigned* count) {
    int value = 0;
    if (!parseWholeNumber(text, 1, 1024, &value)) return false;
    *count = static_cast<unsigned>(value);
    return true;
}

std::string sizeText(const vhost::Image& image) {
    return std::to_string(image.width()) + "x" + std::to_string(image.height());
}

// One input of the job across its frames. A sequence reads the next frame while the current one
// renders, so a numbered input has two sets of images, used by turns; each frame is read into the
// memory its set held two frames before, which the plug-in refreshes in place. A file that is not
// numbered is read once, into the first set.
class InputSlot {
  public:
    // `colour`, when given, converts the pictures' colour as they are read (the plate's, from its
    // colour space into the one the effect works in).
    explicit InputSlot(const std::string& name, const ColourConversion* colour = nullptr)
        : pattern_(name), present_(!name.empty()), colour_(colour) {}

    bool present() const { return present_; }

    // The size of the frame's picture, from its file's header; throws ImageFileError.
    imagefiles::ImageSize size(int frame) const {
        if (pattern_.numbered()) return imagefiles::readImageSize(pattern_.fileFor(frame));
        if (!onceSize_) onceSize_ = imagefiles::readImageSize(pattern_.fileFor(frame));
        return *onceSize_;
    }

    // The frame's image at full size in set `set` (0 or 1), refused when it would take more than
    // `maxBytes`; throws ImageFileError.
    const vhost::ImagePtr& full(int frame, int set, std::uint64_t maxBytes) {
        Set& images = setFor(set);
        if (!pattern_.numbered() && images.loaded) return images.full;
        images.loaded = false;
        images.full = imagefiles::readImage(pattern_.fileFor(frame), images.full, maxBytes, &images.layout);
        if (colour_) colour_->apply(*images.full);
        images.scaledFor = 0.0;
        images.loaded = true;
        return images.full;
    }

    // A frame other than those the job renders from, read afresh at render scale `scale`: null
    // when the sequence has no file for it. Throws ImageFileError.
    vhost::ImagePtr other(int frame, double scale, std::uint64_t maxBytes) const {
        if (!pattern_.numbered() || frame < 0) return nullptr;
        const std::string file = pattern_.fileFor(frame);
        if (!platform::isRegularFile(file)) return nullptr;
        vhost::ImagePtr image = imagefiles::readImage(file, nullptr, maxBytes);
        if (colour_) colour_->apply(*image);
        return scale == 1.0 ? image : scaleImage(*image, scale);
    }

    // The first and last frames within `reach` of the job's frames that the sequence has files
    // for; false when it has none there.
    bool frameSpan(const FrameList& job, int reach, int* first, int* last) const {
        if (!pattern_.numbered()) return false;
        const int low = std::max(0, job.lowest() - reach);
        const long long high =
            std::min<long long>(2147483646LL, static_cast<long long>(job.highest()) + reach);
        bool any = false;
        pattern_.forEachExistingFile(FrameList::parse(std::to_string(low) + "-" + std::to_string(high)),
                                     [&](int frame, const std::string&) {
                                         *first = any ? std::min(*first, frame) : frame;
                                         *last = any ? std::max(*last, frame) : frame;
                                         any = true;
                                         return true;
                                     });
        return any;
    }

    // What an output rendered from the picture full() read last into `set` keeps of its file.
    const imagefiles::PlateLayout& layout(int set) { return setFor(set).layout; }

    // The image full() read last into `set`, at render scale `scale`.
    vhost::ImagePtr scaled(int set, double scale) {
        Set& images = setFor(set);
        if (scale == 1.0) return images.full;
        if (images.scaledFor != scale) images.proxy = scaleImage(*images.full, scale, images.proxy);
        images.scaledFor = scale;
        return images.proxy;
    }

  private:
    struct Set {
        bool loaded = false;
        vhost::ImagePtr full, proxy;
        imagefiles::PlateLayout layout;
        double scaledFor = 0.0;
    };

    Set& setFor(int set) { return sets_[pattern_.numbered() ? set : 0]; }

    FilePattern pattern_;
    bool present_;
    const ColourConversion* colour_;
    Set sets_[2];
    mutable std::optional<imagefiles::ImageSize> onceSize_;  // of a file that is not numbered
};

std::string sizeText(const imagefiles::ImageSize& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

void requirePlateSize(const char* what, const imagefiles::ImageSize& size,
                      const imagefiles::ImageSize& plate) {
    if (size.width != plate.width || size.height != plate.height)
        throw std::runtime_error(std::string("the ") + what + " is " + sizeText(size) + " but the plate is " +
                                 sizeText(plate) + "; they must be the same size");
}

// A frame's images as read, and what its output keeps of the plate.
struct ReadFrame {
    FrameImages images;
    imagefiles::PlateLayout layout;
};

struct JobInputs {
    InputSlot plate, mask, matte;
    bool inputsInPlace = false;  // the effect samples the images where they lie (CPU backend)

    // What the frame needs in memory, from its files' headers: the render, and beside it the frames
    // of a sequence in flight (read ahead and being written) when `inFlight`. The sizes are checked
    // against each other.
    std::uint64_t neededBytes(int frame, double scale, bool inFlight,
                              imagefiles::ImageSize* plateSize) const {
        *plateSize = plate.size(frame);
        std::uint64_t inputBytes = 0, rowBytes = 0;
        int inputCount = 0;
        for (auto [slot, what] : {std::pair<const InputSlot*, const char*>{&plate, "plate"},
                                  {&mask, "mask"},
                                  {&matte, "matte"}}) {
            if (!slot->present()) continue;
            const imagefiles::ImageSize size = slot == &plate ? *plateSize : slot->size(frame);
            requirePlateSize(what, size, *plateSize);
            inputBytes +=
                static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height) * 16;
            rowBytes += size.rowBytes;
            ++inputCount;
        }
        const std::uint64_t scaledFrame = static_cast<std::uint64_t>(scaledLength(plateSize->width, scale)) *
                                          static_cast<std::uint64_t>(scaledLength(plateSize->height, scale)) *
                                          16;
        const bool scaled = scale != 1.0;
        return memorylimit::renderBytes(inputBytes, inputCount, scaledFrame, scaled, inputsInPlace) +
               (inFlight ? memorylimit::inFlightBytes(inputBytes, inputCount, scaledFrame, scaled) : 0) +
               rowBytes;
    }

    // The frame's images in set `set`, checked against each other and against the memory limit
    // before any is read, then scaled for a proxy render.
    ReadFrame load(int frame, int set, double scale, bool inFlight, std::uint64_t memoryLimit,
                   const std::string& limitName) {
        imagefiles::ImageSize plateSize;
        const std::uint64_t needed = neededBytes(frame, scale, inFlight, &plateSize);
        if (memoryLimit && needed > memoryLimit)
            throw std::runtime_error(
                "a " + sizeText(plateSize) + " frame needs about " + memorylimit::describe(needed) +
                " of memory" + (inFlight ? " with the frames read and written beside it" : "") +
                ", more than the " + memorylimit::describe(memoryLimit) + " " + limitName);

        const std::uint64_t imageLimit = memoryLimit ? memoryLimit : UINT64_MAX;
        const vhost::Image& fullPlate = *plate.full(frame, set, imageLimit);
        auto sameSize = [&](InputSlot& slot, const char* what) {
            if (!slot.present()) return;
            const vhost::Image& other = *slot.full(frame, set, imageLimit);
            requirePlateSize(what, {other.width(), other.height()}, {fullPlate.width(), fullPlate.height()});
        };
        sameSize(mask, "mask");
        sameSize(matte, "matte");
        return ReadFrame{
            FrameImages{plate.scaled(set, scale), mask.present() ? mask.scaled(set, scale) : nullptr,
                        matte.present() ? matte.scaled(set, scale) : nullptr},
            plate.layout(set)};
    }
};

// An output that is the same file as an input, which writing the output would destroy: the
// message naming both, or "".
std::string outputOverwritingInput(const RenderJob& job, const FrameList& range) {
    std::map<platform::FileIdentity, std::string> inputs;
    for (const auto& [option, name] : {std::pair<const char*, const std::string*>{"--plate", &job.plate},
                                       {"--mask", &job.mask},
                                       {"--matte", &job.matte}}) {
        if (name->empty()) continue;
        FilePattern(*name).forEachExistingFile(range, [&, option = option](int, const std::string& file) {
            if (const auto identity = platform::fileIdentity(file))
                inputs.emplace(*identity, std::string(option) + " file '" + file + "'");
            return true;
        });
    }
    std::string message;
    FilePattern(job.out).forEachExistingFile(range, [&](int, const std::string& file) {
        const auto identity = platform::fileIdentity(file);
        const auto input = identity ? inputs.find(*identity) : inputs.end();
        if (input == inputs.end()) return true;
        message = "--out file '" + file + "' is the " + input->second +
                  ": the render would overwrite its own input; choose another output name";
        return false;
    });
    return message;
}

// Removes what interrupted runs left of this job's outputs, once per output folder.
class StaleTemporaries {
  public:
    StaleTemporaries(const FilePattern& out, const FrameList& range) : out_(out), range_(range) {}

    void removeBeside(const std::string& file, std::ostream& err) {
        const std::filesystem::path path(file);
        const std::string folder = path.has_parent_path() ? path.parent_path().string() : std::string(".");
        if (!cleaned_.insert(folder).second) return;
        const std::string name = path.filename().string();
        auto isOutput = [&](const std::string& share) {
            int frame = 0;
            if (share.size() < temporaries::kKeptNameBytes) return out_.frameOfName(share, range_, &frame);
            // A long name the temporary cut short: its start must be this output's.
            return name.compare(0, share.size(), share) == 0 ||
                   (out_.numbered() && !out_.fieldInFolder() && sharesStart(share));
        };
        for (const std::string& removed : temporaries::removeStale(folder, isOutput))
            err << "velmora-render render: removed " << removed << ", left by an interrupted run\n";
    }

  private:
    // Whether `share` begins with the output name's text before the frame field.
    bool sharesStart(const std::string& share) const {
        const std::string first = std::filesystem::path(out_.fileFor(range_.lowest())).filename().string();
        const std::string last = std::filesystem::path(out_.fileFor(range_.highest())).filename().string();
        std::size_t common = 0;
        while (common < first.size() && common < last.size() && first[common] == last[common]) ++common;
        return share.compare(0, common, first, 0, common) == 0;
    }

    const FilePattern& out_;
    FrameList range_;
    std::set<std::string> cleaned_;
};

void copyPixels(const vhost::Image& from, vhost::Image& to) {
    const std::size_t rowBytes = static_cast<std::size_t>(from.width()) * vhost::Image::kPixelBytes;
    for (int y = 0; y < from.height(); ++y)
        std::memcpy(to.pixel(to.bounds().x1, to.bounds().y1 + y),
                    from.pixel(from.bounds().x1, from.bounds().y1 + y), rowBytes);
}

std::string milliseconds(double seconds) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << seconds * 1000.0 << " ms";
    return text.str();
}

// A numbered plate offers its existing files as the clips' other frames (and the mask its own),
// read when the plug-in asks for them; a frame that does not read is left out, said once.
void offerSequenceFrames(EffectSession& session, const InputSlot& plate, const InputSlot& mask,
                         const FrameList& range, double scale, std::uint64_t memoryLimit, std::ostream& err) {
    // The farthest any effect built on the framework reaches is up to its definition; Velmora's
    // "Frames Each Side" reaches 16.
    constexpr int kReach = 64;
    OtherFrameReaders readers;
    if (!plate.frameSpan(range, kReach, &readers.first, &readers.last)) return;
    const std::uint64_t maxBytes = memoryLimit ? memoryLimit : UINT64_MAX;
    auto told = std::make_shared<bool>(false);
    auto reader = [scale, maxBytes, told, &err](const InputSlot& slot) {
        return [&slot, scale, maxBytes, told, &err](int frame) -> vhost::ImagePtr {
            try {
                return slot.other(frame, scale, maxBytes);
            } catch (const std::exception& e) {
                if (!*told)
                    err << "velmora-render render: another frame of the sequence is left out: " << e.what()
                        << "\n";
                *told = true;
                return nullptr;
            }
        };
    };
    readers.plate = reader(plate);
    if (mask.present()) readers.mask = reader(mask);
    session.offerOtherFrames(std::move(readers));
}

}  // namespace

// Every option of render, which a word may name by its start or in another letter case.
const std::vector<std::string> kRenderOptions = {"--help",
                                                 "--quiet",
                                                 "--half",
                                                 "--plate",
                                                 "--mask",
                                                 "--matte",
                                                 "--out",
                                                 "--frames",
                                                 "--preset",
                                                 "--host",
                                                 "--scale",
                                                 "--backend",
                                                 "--bundle",
                                                 "--max-memory",
                                                 "--threads",
                                                 "--depth",
                                                 "--compression",
                                                 "--colorspace-in",
                                                 "--colourspace-in",
                                                 "--colorspace-out",
                                                 "--colourspace-out",
                                                 "--set",
                                                 "--press"};

bool parseRenderJob(const std::vector<std::string>& args, const std::string& defaultBundle, RenderJob* job,
                    bool* help, std::string* error) {
    *help = false;
    job->session.bundle = defaultBundle;
    std::string frames, scale, maxMemory, threads;
    bool half = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string word = fullOptionName(args[i], kRenderOptions), value;
        bool hasValue = false;
        if (word == "--help" || word == "-h") {
            *help = true;
            return true;
        }
        if (word == "--quiet" || word == "-q") {
            job->quiet = true;
            continue;
        }
        if (word == "--half") {
            half = true;
            continue;
        }
        const std::size_t equals = word.find('=');
        if (word.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = word.substr(equals + 1);
            word = word.substr(0, equals);
            hasValue = true;
        }
        std::string* target = nullptr;
        if (word == "--plate")
            target = &job->plate;
        else if (word == "--mask")
            target = &job->mask;
        else if (word == "--matte")
            target = &job->matte;
        else if (word == "--out")
            target = &job->out;
        else if (word == "--frames")
            target = &frames;
        else if (word == "--preset")
            target = &job->session.preset;
        else if (word == "--host")
            target = &job->session.hostName;
        else if (word == "--scale")
            target = &scale;
        else if (word == "--backend")
            target = &job->session.backend;
        else if (word == "--bundle")
            target = &job->session.bundle;
        else if (word == "--max-memory")
            target = &maxMemory;
        else if (word == "--threads")
            target = &threads;
        else if (word == "--depth")
            target = &job->depth;
        else if (word == "--compression")
            target = &job->compression;
        else if (word == "--colorspace-in" || word == "--colourspace-in")
            target = &job->colourIn;
        else if (word == "--colorspace-out" || word == "--colourspace-out")
            target = &job->colourOut;
        else if (word != "--set" && word != "--press") {
            *error = "unexpected argument '" + args[i] + "'" + optionHint(args[i], kRenderOptions);
            return false;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                *error = word + " needs a value";
                return false;
            }
            value = args[++i];
        }
        if (target && value.empty()) {
            *error = word + " needs a value, not an empty word";
            return false;
        }
        if (target)
            *target = value;
        else if (word == "--press")
            job->session.presses.push_back(value);
        else
            job->session.settings.push_back(value);
    }
    // --mask is checked against the effect's inputs once the bundle is loaded.
    for (const auto& [name, value] :
         {std::pair<const char*, const std::string*>{"--plate", &job->plate}, {"--out", &job->out}}) {
        if (value->empty()) {
            *error = std::string("no ") + name + " given";
            return false;
        }
    }
    if (!scale.empty() && !parseScale(scale, &job->scale)) {
        *error = "--scale '" + scale + "': expected a number above 0 and at most 1";
        return false;
    }
    if (!threads.empty() && !parseThreadCount(threads, &job->session.threads)) {
        *error = "--threads '" + threads + "': expected a whole number from 1 to 1024";
        return false;
    }
    if (!maxMemory.empty() && !memorylimit::parseSize(maxMemory, &job->maxMemory)) {
        *error = "--max-memory '" + maxMemory + "': expected a size such as 4G or 512M";
        return false;
    }
    if (!job->session.backend.empty() && job->session.backend != "cpu" && job->session.backend != "cuda") {
        *error = "--backend '" + job->session.backend + "': expected cpu or cuda";
        return false;
    }
    try {
        if (!frames.empty()) job->frames = FrameList::parse(frames);
        for (const auto& [name, value] : {std::pair<const char*, const std::string*>{"--plate", &job->plate},
                                          {"--mask", &job->mask},
                                          {"--matte", &job->matte},
                                          {"--out", &job->out}}) {
            if (value->empty()) continue;
            const FilePattern pattern(*value);
            if (pattern.numbered() && !job->frames) {
                *error = std::string(name) + " '" + *value + "' is numbered: say which frames with --frames";
                return false;
            }
        }
        if (job->frames && job->frames->count() > 1 && !FilePattern(job->out).numbered()) {
            *error = "--out '" + job->out + "' names one file for " + std::to_string(job->frames->count()) +
                     " frames: number it, e.g. out.%04d.exr";
            return false;
        }
        if (half) {
            if (!job->depth.empty() && job->depth != "half") {
                *error = "--half and --depth " + job->depth + " ask for different depths";
                return false;
            }
            job->depth = "half";
        }
        imagefiles::requireWritableDepth(FilePattern(job->out).fileFor(0), job->depth);
        imagefiles::requireWritableCompression(FilePattern(job->out).fileFor(0), job->compression);
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
    if (job->session.bundle.empty()) {
        *error = "no velmora bundle found; give one with --bundle PATH";
        return false;
    }
    return true;
}

int runRenderJob(const RenderJob& job, std::ostream& out, std::ostream& err) {
    std::unique_ptr<EffectSession> session;
    try {
        session = std::make_unique<EffectSession>(job.session);
        if (job.mask.empty() && session->hasMaskInput()) {
            err << "velmora-render render: no --mask given\n" << kRenderUsage;
            return 2;
        }
        if (!job.mask.empty() && !session->hasMaskInput()) {
            err << "velmora-render render: --mask: the effect has no Mask_Shape input\n";
            return 1;
        }
        if (!job.matte.empty() && !session->hasMatteInput()) {
            err << "velmora-render render: --matte: the effect has no Matte input for the host '"
                << session->hostIdentity().name << "' (the Resolve profile has one: --host resolve)\n";
            return 1;
        }
    } catch (const std::exception& e) {
        err << "velmora-render render: " << e.what() << "\n";
        return 1;
    }

    const FrameList range = job.frames.value_or(FrameList::single(0));
    const std::string overwrite = outputOverwritingInput(job, range);
    if (!overwrite.empty()) {
        err << "velmora-render render: " << overwrite << "\n";
        return 1;
    }
    // Measured before the first frame, while nothing of the job holds memory yet.
    const std::uint64_t memoryLimit = job.maxMemory ? job.maxMemory : memorylimit::availableBytes();
    const std::string limitName =
        job.maxMemory ? "allowed by --max-memory" : "available (--max-memory sets another limit)";
    // The frames are resolved against the files there are before anything renders: frames without
    // an input are told once, with their count and the first few, and the job stops.
    for (const auto& [name, file] : {std::pair<const char*, const std::string*>{"--plate", &job.plate},
                                     {"--mask", &job.mask},
                                     {"--matte", &job.matte}}) {
        const FilePattern pattern(*file);
        if (!pattern.numbered()) continue;
        const FrameList::Missing missing = pattern.missingFrames(range);
        if (missing.count == 0) continue;
        err << "velmora-render render: " << name << " '" << *file << "': no file for ";
        if (missing.count == range.count())
            err << (range.count() == 1 ? "frame " : "frames ") << range.text() << "\n";
        else
            err << missing.count << " of the " << range.count() << " frames " << range.text() << " ("
                << missing.text() << ")\n";
        return 1;
    }
    if (!job.mask.empty()) {
        try {
            const std::string mismatch =
                maskChannelMismatch(*session, FilePattern(job.mask).fileFor(range.first()));
            if (!mismatch.empty()) {
                err << "velmora-render render: " << mismatch << "\n";
                return 1;
            }
        } catch (const std::exception&) {
            // An unreadable mask is told when its frame is read.
        }
    }
    const bool sequence = range.count() > 1;
    const bool showProgress = sequence && !job.quiet;
    ProgressBar progress(err, range.count(), "frames", job.terminal);
    if (showProgress) progress.update(0);
    // Colour: values pass as stored unless a colour space is named; the effect then works in the
    // scene-linear space, and the output is written in --colorspace-out, else in --colorspace-in.
    std::unique_ptr<ColourConversion> colourIn, colourOut, keptColour;
    // The configuration is read only when a colour space is named.
    try {
        const std::string outSpace = !job.colourOut.empty() ? job.colourOut : job.colourIn;
        const std::string working = outSpace.empty() ? std::string() : ColourConversion::workingSpace();
        if (!job.colourIn.empty()) colourIn = std::make_unique<ColourConversion>(job.colourIn, working);
        if (!outSpace.empty()) colourOut = std::make_unique<ColourConversion>(working, outSpace);
        if (!job.colourIn.empty() && !job.colourOut.empty() && job.colourIn != job.colourOut)
            keptColour = std::make_unique<ColourConversion>(job.colourIn, job.colourOut);
    } catch (const std::exception& e) {
        err << "velmora-render render: " << e.what() << "\n";
        return 2;
    }
    imagefiles::WriteOptions writing;
    writing.depth = job.depth;
    writing.compression = job.compression;
    writing.notes = &err;
    if (keptColour)
        writing.convertKeptColour = [&](float* rgba, int pixels) { keptColour->apply(rgba, pixels); };
    JobInputs inputs{InputSlot(job.plate, colourIn.get()), InputSlot(job.mask), InputSlot(job.matte),
                     rendersOnCpu(job.session.backend)};
    offerSequenceFrames(*session, inputs.plate, inputs.mask, range, job.scale, memoryLimit, err);
    const FilePattern output(job.out);
    StaleTemporaries stale(output, range);
    long long rendered = 0, failed = 0, done = 0;
    std::string size;
    std::optional<std::string> audio;  // the audio status after the first frame rendered
    bool audioChecked = false, audioFailed = false;
    double renderSeconds = 0.0;

    // A sequence runs as a pipeline: while the plug-in renders frame N on this thread, frame N+1 is
    // read and frame N-1 written on threads of their own, and each frame's outcome is told in frame
    // order. One frame, or a sequence whose frames in flight the memory does not hold, runs frame by
    // frame.
    bool pipelined = sequence;
    if (pipelined && memoryLimit) {
        try {
            imagefiles::ImageSize firstSize;
            pipelined = inputs.neededBytes(range.first(), job.scale, true, &firstSize) <= memoryLimit;
        } catch (const std::exception&) {
            // Told when that frame is read.
        }
    }
    struct Pending {
        int frame;
        std::future<ReadFrame> read;
    };
    struct Writing {
        int frame;
        std::future<void> done;
        std::shared_ptr<std::ostringstream> notes;
    };
    std::optional<Pending> pending;
    std::optional<Writing> writingFrame;
    vhost::ImagePtr copy;  // the output being written while the next frame renders

    auto frameFinished = [&](int frame, const std::string* error) {
        if (error) {
            if (showProgress) progress.interrupt();
            err << "velmora-render render: ";
            if (job.frames) err << "frame " << frame << ": ";
            err << *error << "\n";
            ++failed;
        } else {
            ++rendered;
        }
        if (showProgress) progress.frameDone(++done, frame);
    };
    auto writeFrame = [&](int frame, vhost::Image& image, const imagefiles::PlateLayout& layout,
                          std::ostream& notes) {
        if (colourOut) colourOut->apply(image);
        imagefiles::WriteOptions options = writing;
        options.notes = &notes;
        // A proxy's output keeps only its picture, with alpha when the plate has it.
        const bool proxy = job.scale != 1.0;
        options.alpha = proxy && imagefiles::hasAlphaChannel(layout);
        imagefiles::writeImage(output.fileFor(frame), image, options,
                               proxy ? imagefiles::PlateLayout() : layout);
    };
    auto finishWrite = [&] {
        if (!writingFrame) return;
        std::string error;
        try {
            writingFrame->done.get();
        } catch (const std::exception& e) {
            error = e.what();
        }
        const std::string notes = writingFrame->notes->str();
        if (!notes.empty() && showProgress) progress.interrupt();
        err << notes;
        frameFinished(writingFrame->frame, error.empty() ? nullptr : &error);
        writingFrame.reset();
    };
    // A frame whose read has ended: its images, or why they could not be read.
    struct Arrived {
        int frame;
        ReadFrame read;
        std::string error;
    };
    auto arrive = [](Pending& pendingFrame) {
        Arrived frame{pendingFrame.frame, {}, {}};
        try {
            frame.read = pendingFrame.read.get();
        } catch (const std::exception& e) {
            frame.error = e.what();
        }
        return frame;
    };
    // Renders a frame read and sets its write going; false when the sequence stops.
    auto renderFrame = [&](Arrived& frame) {
        std::string error = frame.error;
        ReadFrame& read = frame.read;
        vhost::ImagePtr result;
        if (error.empty()) {
            try {
                const auto begin = std::chrono::steady_clock::now();
                result = session->render(frame.frame, read.images, job.scale, sequence);
                renderSeconds +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        if (error.empty() && !audioChecked) {
            audioChecked = true;
            audio = session->audioStatus();
            // Frames without the modulation the user asked for would look like a success.
            if (audio && audio->rfind("Loaded", 0) != 0) {
                audioFailed = true;
                return false;
            }
        }
        finishWrite();
        if (!error.empty()) {
            frameFinished(frame.frame, &error);
            return true;
        }
        if (size.empty()) size = sizeText(*result);
        stale.removeBeside(output.fileFor(frame.frame), err);
        if (!pipelined) {
            try {
                writeFrame(frame.frame, *result, read.layout, err);
            } catch (const std::exception& e) {
                error = e.what();
            }
            frameFinished(frame.frame, error.empty() ? nullptr : &error);
            return true;
        }
        // The plug-in renders the next frame into the same output: the write takes a copy. The
        // writing thread holds its own copy of writeFrame, which refers to nothing it outlives.
        try {
            if (!copy || copy->width() != result->width() || copy->height() != result->height())
                copy = std::make_shared<vhost::Image>(result->width(), result->height());
            copyPixels(*result, *copy);
            auto notes = std::make_shared<std::ostringstream>();
            writingFrame =
                Writing{frame.frame,
                        std::async(std::launch::async,
                                   [writeFrame, number = frame.frame, image = copy, layout = read.layout,
                                    notes] { writeFrame(number, *image, layout, *notes); }),
                        notes};
        } catch (const std::exception& e) {
            error = e.what();
            frameFinished(frame.frame, &error);
        }
        return true;
    };

    const auto start = std::chrono::steady_clock::now();
    long long index = 0;
    range.forEach([&](int frame) {
        // One read at a time: the next starts once the one before it has ended, into the set of
        // images the frame before that rendered from.
        std::optional<Arrived> arrived;
        if (pending) arrived = arrive(*pending);
        const int set = pipelined ? static_cast<int>(index++ % 2) : 0;
        pending = Pending{frame,
                          std::async(pipelined ? std::launch::async : std::launch::deferred, [&, frame, set] {
                              return inputs.load(frame, set, job.scale, pipelined, memoryLimit, limitName);
                          })};
        return !arrived || renderFrame(*arrived);
    });
    if (pending && !audioFailed) {
        Arrived last = arrive(*pending);
        renderFrame(last);
    }
    pending.reset();
    finishWrite();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (showProgress) progress.finish();
    if (audioFailed) {
        const std::string reason =
            audio->empty() ? missingAnalysis(session->audioFile().value_or("")) : *audio;
        err << "velmora-render render: the audio analysis is not loaded"
            << (reason.empty() ? std::string() : ": " + reason) << "\n";
        return 1;
    }

    if (rendered == 0) {
        if (!job.quiet) out << "No frame rendered (" << failed << " failed)\n";
        return 1;
    }
    if (!job.quiet) {
        out << "Rendered " << rendered;
        if (failed) out << " of " << range.count();
        out << (range.count() == 1 ? " frame" : " frames") << " (" << size;
        if (job.scale != 1.0) out << " at scale " << job.scale;
        out << ") in " << std::fixed << std::setprecision(2) << seconds
            << " s: " << milliseconds(seconds / static_cast<double>(rendered)) << " per frame";
        if (sequence)
            out << " (the effect alone " << milliseconds(renderSeconds / static_cast<double>(rendered))
                << ")";
        if (failed) out << "; " << failed << " failed";
        out << "\n";
        if (audio) out << "Audio: " << *audio << "\n";
        if (!sequence) out << "Wrote " << FilePattern(job.out).fileFor(range.first()) << "\n";
    }
    return failed == 0 ? 0 : 1;
}

int runRender(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    RenderJob job;
    bool help = false;
    std::string error;
    if (!parseRenderJob(args, defaultBundlePath(), &job, &help, &error)) {
        err << "velmora-render render: " << error << "\n" << kRenderUsage;
        return 2;
    }
    if (help) {
        out << kRenderUsage;
        return 0;
    }
    job.session.warnings = &err;
    job.session.pressReport = &out;
    job.terminal = progressOnTerminal(err);
    return runRenderJob(job, out, err);
}
