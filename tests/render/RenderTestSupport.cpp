/*
 * Builds the render-test fixtures. TestImage owns a float RGBA buffer whose row pitch may be wider
 * than its pixels, and hands out an ImagePlane over it. FakeRenderHost answers the render engine's
 * host queries from three sources: a map of clips to such images, an optional per-time table of
 * images, and parameter overrides set by the test, falling back to the definition's defaults.
 * shippedDefinition parses the embedded definition once. LogCapture points the plug-in log at a
 * fresh temporary folder for one test and reads it back. Images are held by raw pointer, so each
 * connected TestImage must outlive every fetch of it.
 */
#include "RenderTestSupport.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "definition/EmbeddedDefinition.h"
#include "log/PluginLog.h"

namespace fs = std::filesystem;

TestImage::TestImage(int w, int h, int pitchBytes, int originX, int originY)
    : width(w), height(h), rowBytes(pitchBytes ? pitchBytes : w * 16), x1(originX), y1(originY) {
    // Storage is rowBytes/4 floats per row. For example, 8x4 at pitch 160 gives 40 floats per row,
    // 160 in all. fill writes only the first width*4 floats of a row, so the extra 8 floats keep
    // -7. rowBytes is assumed to be a multiple of 4 and at least w*16.
    storage.assign(static_cast<std::size_t>(rowBytes / 4) * h, -7.0f);  // padding holds a marker
    fill(0, 0, 0, 0);
}

float* TestImage::pixel(int x, int y) {
    // Row y starts y*(rowBytes/4) floats in, and pixel x is 4x floats into that row. The
    // coordinates are buffer-local, not offset by x1/y1, and are not bounds-checked.
    return storage.data() + static_cast<std::size_t>(y) * (rowBytes / 4) + x * 4;
}

const float* TestImage::pixel(int x, int y) const {
    return storage.data() + static_cast<std::size_t>(y) * (rowBytes / 4) + x * 4;
}

void TestImage::fill(float r, float g, float b, float a) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float* p = pixel(x, y);
            p[0] = r, p[1] = g, p[2] = b, p[3] = a;
        }
    }
}

ImagePlane TestImage::plane() {
    ImagePlane plane;
    plane.data = storage.data();
    plane.x1 = x1;
    plane.y1 = y1;
    // The upper bounds are exclusive: origin plus size.
    plane.x2 = x1 + width;
    plane.y2 = y1 + height;
    plane.rowBytes = rowBytes;
    return plane;
}

namespace {

// Carries a copy of the plane descriptor only; the pixels stay owned by the TestImage.
class PlaneImage : public RenderImage {
  public:
    explicit PlaneImage(ImagePlane plane) : plane_(plane) {}
    ImagePlane plane() const override { return plane_; }

  private:
    ImagePlane plane_;
};

}  // namespace

// Output starts connected with no image. Every declared input, plus "Matte", exists but is
// disconnected, so hasClip is true for them before any connect.
FakeRenderHost::FakeRenderHost(const XMLEffectDefinition& definition) : definition_(definition) {
    clips_["output"] = Clip{true, nullptr};
    for (const InputDefinition& input : definition.getInputs()) clips_[input.name] = Clip{false, nullptr};
    clips_["Matte"] = Clip{false, nullptr};
}

void FakeRenderHost::connect(const std::string& clip, TestImage* image) {
    // A null image still marks the clip connected, so isClipConnected is true while fetchImage
    // returns null.
    clips_[clip] = Clip{true, image};
}
void FakeRenderHost::disconnect(const std::string& clip) {
    clips_[clip] = Clip{false, nullptr};
}
// Drops the clip so hasClip turns false; per-time images from connectAt stay in timed_.
void FakeRenderHost::removeClip(const std::string& clip) {
    clips_.erase(clip);
}

void FakeRenderHost::connectAt(const std::string& clip, double time, TestImage* image) {
    // Creates the clip entry if absent, marking it connected with a null plain image.
    clips_[clip].connected = true;
    timed_[clip][time] = image;
}

bool FakeRenderHost::hasClip(const std::string& name) const {
    return clips_.count(name) != 0;
}

bool FakeRenderHost::isClipConnected(const std::string& name) const {
    auto found = clips_.find(name);
    return found != clips_.end() && found->second.connected;
}

std::unique_ptr<RenderImage> FakeRenderHost::fetchImage(const std::string& name, double time) {
    if (onFetch) onFetch(name);
    fetches.emplace_back(name, time);
    auto sequence = timed_.find(name);
    if (sequence != timed_.end()) {
        auto frame = sequence->second.find(time);
        if (frame == sequence->second.end() || !frame->second) return nullptr;
        return std::make_unique<PlaneImage>(frame->second->plane());
    }
    auto found = clips_.find(name);
    if (found == clips_.end() || !found->second.connected || !found->second.image) return nullptr;
    return std::make_unique<PlaneImage>(found->second.image->plane());
}

// Time is ignored. Overrides win, whatever their kind. int and choice truncate the double default,
// vec2 takes its first two component defaults (missing ones become 0), and any other type uses the
// double default. Overrides of names absent from the definition never appear.
ParameterValueMap FakeRenderHost::collectParameterValues(double) {
    ParameterValueMap values;
    for (const ParameterDefinition& p : definition_.getParameters()) {
        auto overridden = overrides_.find(p.name);
        if (overridden != overrides_.end()) {
            values[p.name] = overridden->second;
        } else if (p.type == "bool") {
            values[p.name] = ParameterValue(p.defaultBool);
        } else if (p.type == "int" || p.type == "choice") {
            values[p.name] = ParameterValue(static_cast<int>(p.defaultValue));
        } else if (p.type == "vec2") {
            const double x = p.components.size() > 0 ? p.components[0].defaultValue : 0.0;
            const double y = p.components.size() > 1 ? p.components[1].defaultValue : 0.0;
            values[p.name] = ParameterValue(x, y);
        } else {
            values[p.name] = ParameterValue(p.defaultValue);
        }
    }
    return values;
}

int FakeRenderHost::getDynamicExecutionCount(const std::string& name, double) {
    auto found = overrides_.find(name);
    // A missing override counts as 1, and values below 1 are raised to 1, so 0 or -3 both give 1.
    const int value = found != overrides_.end() ? found->second.asInt() : 1;
    return value < 1 ? 1 : value;
}

ParameterValue FakeRenderHost::readParameter(const std::string& name, double time) {
    // Rebuilds the whole map per call; an unknown name gives a default-constructed ParameterValue.
    const ParameterValueMap values = collectParameterValues(time);
    auto found = values.find(name);
    return found != values.end() ? found->second : ParameterValue();
}

bool FakeRenderHost::readDoubleParameter(const std::string& name, double, double* value) {
    // Only "Blend" is answered, and only while the test has set blend; otherwise value is left
    // untouched.
    if (name == "Blend" && blend) {
        *value = *blend;
        return true;
    }
    return false;
}

ParameterValue FakeRenderHost::readVector(const std::string& name, const std::string&, double) const {
    auto found = overrides_.find(name);
    // Type and time are ignored, and with no override the answer is (0, 0), not the definition's
    // default.
    if (found != overrides_.end()) return found->second;
    return ParameterValue(0.0, 0.0);
}

const XMLEffectDefinition& shippedDefinition() {
    // The parsed definition is never deleted and lives until exit. If parse throws, the static is
    // not initialised and the next call tries again.
    static XMLEffectDefinition* definition = [] {
        auto* parsed = new XMLEffectDefinition();
        if (!parsed->parse(velmora_definition_xml))
            throw std::runtime_error("shipped definition does not parse");
        return parsed;
    }();
    return *definition;
}

LogCapture::LogCapture() {
    static std::atomic<int> serial{0};
    // The process id separates concurrent test processes, and the atomic serial separates captures
    // within one process.
    folder_ = (fs::temp_directory_path() /
               ("velmora-render-log-" + std::to_string(::getpid()) + "-" + std::to_string(serial++)))
                  .string();
    fs::create_directories(folder_);
    // The folder exists and the variable is set (overwriting any earlier value) before the log is
    // switched and raised to debug.
    setenv("VELMORA_LOG_DIR", folder_.c_str(), 1);
    PluginLog::instance().switchEffect("render-test");
    PluginLog::instance().setLevel(LogLevel::Debug);
}

LogCapture::~LogCapture() {
    PluginLog::instance().setLevel(LogLevel::Error);
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(folder_, ignored);
}

std::string LogCapture::text() const {
    // Flushing first makes lines still buffered in the log appear in the file read below.
    PluginLog::instance().flush();
    std::ifstream in(PluginLog::instance().path());
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

int LogCapture::count(const std::string& fragment) const {
    const std::string all = text();
    int n = 0;
    // The search resumes one past each hit, so overlaps count: "aa" in "aaa" counts 2. An empty
    // fragment counts length plus one.
    for (std::size_t at = all.find(fragment); at != std::string::npos; at = all.find(fragment, at + 1)) ++n;
    return n;
}
