// The render proper, after the render action's checks: the instance's side of the render engine.
// The engine sees the instance through EffectRenderHost (clips, images, parameter values at a
// time, the alpha selectors) and keeps the instance's GPU state between renders.

#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "log/PluginLog.h"
#include "plugin/GenericEffect.h"
#include "render/RenderEngine.h"

namespace {

// An image of the host. Rows stored top to bottom (negative row bytes) are staged bottom-up
// into `staging`, since the engine works with ascending rows; an output staged that way is
// written back by finishWrite.
class HostImage : public RenderImage {
  public:
    // Takes ownership of the fetched image and deletes it when the wrapper is destroyed. plane_
    // starts as the host's own view of the pixels.
    HostImage(OFX::Image* image, std::vector<unsigned char>* staging, bool isOutput)
        : image_(image), staging_(staging), isOutput_(isOutput) {
        const OfxRectI& bounds = image->getBounds();
        plane_.x1 = bounds.x1;
        plane_.y1 = bounds.y1;
        plane_.x2 = bounds.x2;
        plane_.y2 = bounds.y2;
        plane_.pixelAspectRatio = image->getPixelAspectRatio();
        plane_.rowBytes = image->getRowBytes();
        plane_.data = image->getPixelData();
        // Anything but float RGBA is unusable for the engine: no pixels.
        if (image->getPixelDepth() != OFX::eBitDepthFloat ||
            image->getPixelComponents() != OFX::ePixelComponentRGBA) {
            VLOG_ERROR("Unsupported pixel format of a fetched image (float RGBA expected)");
            plane_.data = nullptr;
            return;
        }
        // Rows shorter than the bounds would be read past their end.
        const long long minimumRowBytes = static_cast<long long>(plane_.width()) * 16;
        // For example, a width of 100 needs at least 1600 bytes per row: four floats of four bytes
        // each per pixel.
        if (plane_.rowBytes < 0 && -static_cast<long long>(plane_.rowBytes) < minimumRowBytes) {
            VLOG_ERROR("Fetched image rows of %d bytes cannot hold %d pixels", plane_.rowBytes,
                       plane_.width());
            plane_.data = nullptr;
            return;
        }
        // Staging needs a buffer; without one, the host's negative row bytes reach the engine
        // unchanged.
        if (plane_.rowBytes < 0 && plane_.data && staging_) stage();
    }

    ImagePlane plane() const override { return plane_; }

    // Copies the buffer back row for row, in the same order stage read it, so host row y gets
    // buffer row y. Inputs and unstaged images are left untouched.
    void finishWrite() override {
        if (!staged_ || !isOutput_) return;
        const std::size_t rowBytes = static_cast<std::size_t>(plane_.width()) * 16;
        for (int y = 0; y < plane_.height(); ++y) {
            std::memcpy(hostRow(y), staging_->data() + rowBytes * y, rowBytes);
        }
    }

  private:
    // The address of row y counted from the pixel pointer; with negative row bytes, each step goes
    // to a lower address.
    unsigned char* hostRow(int y) const {
        return static_cast<unsigned char*>(image_->getPixelData()) +
               static_cast<std::ptrdiff_t>(y) * image_->getRowBytes();
    }

    // Packs rows tightly at width times 16 bytes, dropping any padding, and points the plane at
    // the buffer with positive row bytes. A 4 by 2 image gives 64-byte rows and a 128-byte buffer.
    // Non-positive sizes give an empty buffer.
    void stage() {
        const std::size_t rowBytes = static_cast<std::size_t>(plane_.width() > 0 ? plane_.width() : 0) * 16;
        staging_->resize(rowBytes * static_cast<std::size_t>(plane_.height() > 0 ? plane_.height() : 0));
        for (int y = 0; y < plane_.height(); ++y)
            std::memcpy(staging_->data() + rowBytes * y, hostRow(y), rowBytes);
        plane_.data = staging_->data();
        plane_.rowBytes = static_cast<int>(rowBytes);
        staged_ = true;
    }

    std::unique_ptr<OFX::Image> image_;
    std::vector<unsigned char>* staging_;
    bool isOutput_;
    bool staged_ = false;
    ImagePlane plane_;
};

// Adapts the instance to the engine's RenderHost interface. Most calls forward to GenericEffect,
// and every clip lookup goes through clip() below.
class EffectRenderHost : public RenderHost {
  public:
    explicit EffectRenderHost(GenericEffect& effect) : effect_(effect) {}

    bool hasClip(const std::string& name) const override { return clip(name) != nullptr; }

    bool isClipConnected(const std::string& name) const override {
        OFX::Clip* found = clip(name);
        return found && found->isConnected();
    }

    // Null when the clip is unknown or the host returns no image. The staging buffer is keyed by
    // clip name and kept in this adapter across renders.
    std::unique_ptr<RenderImage> fetchImage(const std::string& name, double time) override {
        OFX::Clip* found = clip(name);
        if (!found) return nullptr;
        OFX::Image* image = found->fetchImage(time);
        if (!image) return nullptr;
        // Only the clip named "output" is flagged for write-back by finishWrite.
        return std::make_unique<HostImage>(image, &staging_[name], name == "output");
    }

    ParameterValueMap collectParameterValues(double time) override {
        return effect_.collectParameterValues(time);
    }

    int getDynamicExecutionCount(const std::string& name, double time) override {
        return effect_.getDynamicExecutionCount(name, time);
    }

    ParameterValue readParameter(const std::string& name, double time) override {
        return effect_.getParameterValue(name, time);
    }

    // Refreshes the instance's stored selection, then copies it field by field into the engine's
    // own struct.
    AlphaMatteSettings readAlphaMatteSelectors() override {
        effect_.readAlphaMatteSelectors();
        const AlphaMatteSelection& selection = effect_.alphaMatteSelection();
        AlphaMatteSettings settings;
        settings.alphaSourceMode = selection.alphaSource;
        settings.matteConnected = selection.matteConnected;
        settings.premultiplyOutput = selection.premultiplyOutput;
        return settings;
    }

    int readAuxInput2Feeds(double time) override {
        // Throws rather than guessing a value when the hidden choice is absent.
        OFX::ChoiceParam* choice = effect_.fetchChoiceParam("_aux_input2_feeds");
        if (!choice) throw std::runtime_error("no _aux_input2_feeds parameter");
        return choice->getValueAtTime(time);
    }

    // Returns false with *value untouched when the parameter is missing or cannot be fetched as a
    // double; errors are logged and not rethrown.
    bool readDoubleParameter(const std::string& name, double time, double* value) override {
        try {
            if (!effect_.paramExists(name)) return false;
            OFX::DoubleParam* param = effect_.fetchDoubleParam(name);
            if (!param) return false;
            *value = param->getValueAtTime(time);
            return true;
        } catch (const std::exception& error) {
            VLOG_ERROR("Failed to read %s: %s", name.c_str(), error.what());
            return false;
        }
    }

    void runAudioSteps(double time, ParameterValueMap& values, AudioMonitorRecord& monitor) override {
        effect_.runAudioSteps(time, values, monitor);
    }

    // Same host test as getFramesNeeded, so the engine asks for other frames only where frames
    // were requested.
    bool otherFramesOffered() const override {
        const OFX::ImageEffectHostDescription* host = OFX::getImageEffectHostDescription();
        return host && host->temporalClipAccess;
    }

    // Returns false and leaves first and last untouched when the clip is absent or the host call
    // throws.
    bool clipFrameRange(const std::string& name, double* first, double* last) const override {
        OFX::Clip* found = clip(name);
        if (!found) return false;
        try {
            const OfxRangeD range = found->getFrameRange();
            *first = range.min;
            *last = range.max;
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    bool isGeneralContext() const override { return effect_.getContext() == OFX::eContextGeneral; }
    double frameRate() const override { return effect_.getFrameRate(); }
    bool abortRequested() const override { return effect_.abort(); }

    ParameterValue readVector(const std::string& name, const std::string&, double time) const override {
        return effect_.getParameterValue(name, time);
    }

  private:
    // Declared inputs and "output" come from the instance's clip map; the synthesized Matte clip
    // is fetched by name when the host has it.
    OFX::Clip* clip(const std::string& name) const {
        if (OFX::Clip* found = effect_.findClip(name)) return found;
        if (name != "Matte") return nullptr;
        try {
            // clipExists is checked before fetchClip, and any exception still yields null, so a
            // host without a Matte clip simply reports no clip.
            if (!effect_.clipExists(name)) return nullptr;
            return effect_.fetchClip(name);
        } catch (const std::exception&) {
            return nullptr;
        }
    }

    GenericEffect& effect_;
    std::map<std::string, std::vector<unsigned char>> staging_;
};

// Copies the host-capability fields the engine reads into its own profile type.
RenderProfile profileOf(const HostCapabilities& caps) {
    RenderProfile profile;
    profile.cudaFallback = caps.cudaFallback;
    profile.mayCapAuxInputs = caps.mayCapAuxInputs;
    profile.synthesizeMatte = caps.synthesizeMatte;
    profile.accumTimeTolerance = caps.accumTimeTolerance;
    return profile;
}

// Converts the OFX arguments into the engine's plain request; the window is stored as x1, y1, x2,
// y2.
RenderRequest requestOf(const OFX::RenderArguments& args) {
    RenderRequest request;
    request.time = args.time;
    request.renderScaleX = args.renderScale.x;
    request.renderScaleY = args.renderScale.y;
    request.renderWindow[0] = args.renderWindow.x1;
    request.renderWindow[1] = args.renderWindow.y1;
    request.renderWindow[2] = args.renderWindow.x2;
    request.renderWindow[3] = args.renderWindow.y2;
    // Any field setting other than none is passed on as "field".
    request.field = args.fieldToRender == OFX::eFieldNone ? "none" : "field";
    request.sequentialRender = args.sequentialRenderStatus;
    request.interactiveRender = args.interactiveRenderStatus;
    request.isEnabledOpenCLRender = args.isEnabledOpenCLRender;
    request.isEnabledCudaRender = args.isEnabledCudaRender;
    request.isEnabledMetalRender = args.isEnabledMetalRender;
    request.pCudaStream = args.pCudaStream;
    request.pOpenCLCmdQ = args.pOpenCLCmdQ;
    request.pMetalCmdQ = args.pMetalCmdQ;
    return request;
}

}  // namespace

// host is declared before engine because engine is constructed with a reference to it, and members
// are built in declaration order.
struct GenericEffectRenderState {
    EffectRenderHost host;
    RenderEngine engine;

    GenericEffectRenderState(GenericEffect& effect)
        : host(effect), engine(host, effect.definition(), profileOf(effect.hostCapabilities())) {}
};

// Defined here, where the struct is complete, so GenericEffect.h can hold the unique_ptr with only
// a forward declaration.
void GenericEffectRenderStateDeleter::operator()(GenericEffectRenderState* state) const {
    delete state;
}

void GenericEffect::setupAndProcess(const OFX::RenderArguments& args) {
    {
        // Renders of one instance may arrive together; the first one makes the state.
        std::lock_guard<std::mutex> lock(renderStateMutex_);
        if (!renderState_) renderState_.reset(new GenericEffectRenderState(*this));
    }
    try {
        // Runs outside renderStateMutex_, which guards only the state's creation.
        renderState_->engine.setupAndProcess(requestOf(args));
    } catch (const std::exception&) {
        // Logged by the engine as "ERROR in setupAndProcess"; the host sees a failed render.
        OFX::throwSuiteStatusException(kOfxStatFailed);
    }
}

void GenericEffect::invalidateAccumulation() {
    // Before the first render there is no state to drop; a render in progress finishes without
    // marking the state valid again.
    std::lock_guard<std::mutex> lock(renderStateMutex_);
    if (renderState_) renderState_->engine.flushAccumulation();
}
