/*
 * Loads a plug-in bundle into an in-process OpenFX host, picks one effect and one context, and
 * renders frames through a single instance of it. The constructor sets the backend in the
 * environment before the bundle loads, applies the preset and then the settings, and resolves the
 * buttons to press. The first render applies the preset and settings again and presses those
 * buttons, once that frame's images are connected. Each render connects the clips, offers the
 * other frames on demand, sets the host's time and writes into output images taken in turn. The
 * free functions decide CPU or CUDA from --backend, VELMORA_BACKEND and whether a CUDA device is
 * usable.
 */
#include "EffectSession.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <variant>

#include "HostError.h"
#include "PresetCommands.h"
#include "gpu/GpuRuntime.h"
#include "ofxImageEffect.h"

const char kVelmoraPluginIdentifier[] = "com.xmlframework.velmora";

namespace {

// Velmora when the bundle holds it, else the bundle's one plug-in.
const vhost::Plugin& choosePlugin(const vhost::PluginBinary& binary) {
    // Velmora is preferred by identifier, even in a bundle with several plug-ins.
    for (const vhost::Plugin& plugin : binary.plugins())
        if (plugin.identifier() == kVelmoraPluginIdentifier) return plugin;
    // A bundle's only plug-in is taken, whatever its identifier.
    if (binary.plugins().size() == 1) return binary.plugins().front();
    return binary.plugin(kVelmoraPluginIdentifier);  // throws, naming what is missing
}

std::string chooseContext(const vhost::Plugin& plugin) {
    // Describes the plug-in once without a context, only to read its supported contexts. General
    // is preferred; otherwise the context that description came with is used.
    const vhost::Effect any = plugin.describe();
    for (const std::string& context : any.supportedContexts())
        if (context == kOfxImageEffectContextGeneral) return context;
    return any.context();
}

}  // namespace

void selectBackend(const std::string& backend) {
    // An empty name leaves VELMORA_BACKEND as it was. A valid name overwrites any value already
    // set, and it must be set before the bundle loads.
    if (backend.empty()) return;
    if (backend != "cpu" && backend != "cuda")
        throw std::runtime_error("--backend '" + backend + "': expected cpu or cuda");
        // Read by the plug-in once, when it picks its backend.
#ifdef _WIN32
    _putenv_s("VELMORA_BACKEND", backend.c_str());
#else
    ::setenv("VELMORA_BACKEND", backend.c_str(), 1);
#endif
}

// The backend asked for: `backend` (--backend), else VELMORA_BACKEND, else "".
static std::string askedBackend(const std::string& backend) {
    const char* forced = std::getenv("VELMORA_BACKEND");
    // --backend wins over the environment variable; with neither, the result is "".
    return !backend.empty() ? backend : forced ? std::string(forced) : std::string();
}

std::string renderingBackend(const std::string& backend) {
    const std::string asked = askedBackend(backend);
    std::string status;
    // Asking for cpu skips the device probe. Otherwise the probe's result and status go to
    // chooseGpuBackend, the same choice the plug-in makes.
    const bool usable = asked != "cpu" && cudaDeviceUsable(&status);
    return chooseGpuBackend(asked.c_str(), usable, status).kind == GpuBackendKind::Cuda ? "cuda" : "cpu";
}

bool rendersOnCpu(const std::string& backend) {
    return renderingBackend(backend) == "cpu";
}

// What to tell a user who asked for the GPU where there is none; "" otherwise.
static std::string cpuFallbackNotice(const std::string& backend) {
    // Only an explicit request for cuda yields a notice; falling back to the CPU when nothing was
    // asked for stays silent.
    if (askedBackend(backend) != "cuda") return std::string();
    std::string status;
    if (cudaDeviceUsable(&status)) return std::string();
    // The notice names where the request came from: the option or the environment.
    const std::string asked = !backend.empty() ? "--backend " + backend : "VELMORA_BACKEND=cuda";
    return asked + " asks for the GPU, but CUDA is not usable here (" + status + "); rendering on the CPU";
}

EffectSession::EffectSession(const SessionOptions& options)
    : outputs_(static_cast<std::size_t>(std::max(options.outputImages, 1))) {
    // This runs before the host loads the bundle, so the plug-in reads the backend chosen here.
    selectBackend(options.backend);
    if (options.warnings) {
        const std::string notice = cpuFallbackNotice(options.backend);
        if (!notice.empty()) *options.warnings << "velmora-render: " << notice << "\n";
    }
    host_ = std::make_unique<vhost::Host>(
        options.hostName.empty() ? vhost::HostIdentity() : vhost::HostIdentity::forName(options.hostName));
    // Read by the plug-in when it is loaded: how many threads its CPU work may take.
    host_->setCpuCount(options.threads);
    binary_ = std::make_unique<vhost::PluginBinary>(host_->load(options.bundle));
    const vhost::Plugin& plugin = choosePlugin(*binary_);
    effect_ = std::make_unique<vhost::Effect>(plugin.describe(chooseContext(plugin)));
    instance_ = std::make_unique<vhost::Instance>(effect_->createInstance());
    // The preset goes first, so each name=value setting overrides what it set.
    if (!options.preset.empty()) presetcmd::applyPreset(*instance_, options.preset);
    for (const std::string& setting : options.settings)
        presetcmd::applySetting(*instance_, setting, options.warnings);
    // Button names are resolved to script names now, at construction, and are only pressed at the
    // first render.
    for (const std::string& press : options.presses)
        buttons_.push_back(presetcmd::findButton(*instance_, press));
    options_ = options;
}

void EffectSession::firstFrameActions() {
    // The flag is set before the work, so the actions run at most once, even if one of them
    // throws.
    if (firstFrameDone_) return;
    firstFrameDone_ = true;
    if (!options_.preset.empty()) {
        presetcmd::applyPreset(*instance_, options_.preset);
        // Applied again without the warnings stream, so warnings already given by the constructor
        // are not repeated.
        for (const std::string& setting : options_.settings) presetcmd::applySetting(*instance_, setting);
    }
    for (const std::string& button : buttons_) {
        const std::vector<std::string> changes = presetcmd::pressButton(*instance_, button);
        // Buttons are pressed whether or not there is a report stream.
        if (!options_.pressReport) continue;
        *options_.pressReport << "Pressed " << button << (changes.empty() ? ": nothing changed\n" : ":\n");
        for (const std::string& change : changes) *options_.pressReport << "  " << change << "\n";
    }
}

std::string EffectSession::effectLabel() const {
    return effect_->properties().string(kOfxPropLabel);
}

bool EffectSession::hasInput(const char* name) const {
    for (const auto& clip : effect_->clips())
        if (clip->name() == name) return true;
    return false;
}

bool EffectSession::hasMatteInput() {
    return hasInput("Matte");
}

bool EffectSession::hasMaskInput() {
    return hasInput("Mask_Shape");
}

// Gives nothing both for a parameter the host does not know (the HostError is swallowed) and for a
// value that is not a string.
std::optional<std::string> EffectSession::stringValue(const char* name) {
    try {
        const vhost::ParamValue value = instance_->value(name);
        if (const std::string* s = std::get_if<std::string>(&value)) return *s;
    } catch (const vhost::HostError&) {
    }
    return std::nullopt;
}

std::optional<EffectSession::Choice> EffectSession::choice(const char* name) {
    try {
        const vhost::ParamValue value = instance_->value(name);
        if (const int* index = std::get_if<int>(&value))
            return Choice{*index, instance_->choiceOptions(name)};
    } catch (const vhost::HostError&) {
    }
    return std::nullopt;
}

std::optional<std::string> EffectSession::audioFile() {
    return stringValue("audio_file");
}

std::optional<std::string> EffectSession::audioStatus() {
    const std::optional<std::string> file = audioFile();
    // No audio file, or an empty one, gives nothing. With a file, a missing "audio_status"
    // parameter reads as "".
    if (!file || file->empty()) return std::nullopt;
    return stringValue("audio_status").value_or("");
}

// The Source and Mask_Shape clips serve the frame rendered from `images` and, when a sequence
// offers them, its other frames read on demand; without, only the rendered frame.
void EffectSession::offerOtherFramesAround(double time, const FrameImages& images) {
    // Clips the effect lacks are skipped. With no reader, the clip gets no frame source and a
    // range of just `time`.
    const auto offer = [&](const char* clipName, const std::function<vhost::ImagePtr(int)>& read) {
        if (!hasInput(clipName)) return;
        vhost::Clip& clip = instance_->clip(clipName);
        if (!read) {
            clip.setFrameSource(nullptr, time, time);
            return;
        }
        clip.setFrameSource(
            [read, time](double at) -> vhost::ImagePtr {
                // The rendered frame is the connected image; frames are whole numbers.
                if (at == time || at != std::floor(at) || at < 0 || at > 2147483647.0) return nullptr;
                return read(static_cast<int>(at));
            },
            otherFrames_.first, otherFrames_.last);
    };
    offer("Source", otherFrames_.plate);
    // The mask reader is offered only when this frame has a mask image.
    offer("Mask_Shape", images.mask ? otherFrames_.mask : nullptr);
}

vhost::ImagePtr EffectSession::render(double time, const FrameImages& images, double scale, bool sequential) {
    const int width = images.plate->width(), height = images.plate->height();
    // Output slots rotate. With outputImages 2, renders alternate between slots 0 and 1, so a
    // returned image is written again two renders later. A slot is reallocated only when the
    // plate's size changes.
    vhost::ImagePtr& output = outputs_[nextOutput_];
    nextOutput_ = (nextOutput_ + 1) % outputs_.size();
    if (!output || output->width() != width || output->height() != height)
        output = std::make_shared<vhost::Image>(width, height);

    // Counting the messages first lets a failure report only the messages this render posted.
    const std::size_t messagesBefore = host_->records().messages().size();
    OfxStatus status = kOfxStatFailed;
    try {
        instance_->connectClip("Source", images.plate);
        if (images.mask) instance_->connectClip("Mask_Shape", images.mask);
        if (images.matte)
            instance_->connectClip("Matte", images.matte);
        else if (hasMatteInput())
            instance_->disconnectClip("Matte");
        instance_->connectClip(kOfxImageEffectOutputClipName, output);
        offerOtherFramesAround(time, images);
        // The clips are connected and the time is set before firstFrameActions, so the preset and
        // the button presses run against this frame.
        host_->gotoTime(time);
        firstFrameActions();
        vhost::RenderOptions options;
        options.renderScale = {scale, scale};
        options.sequential = sequential;
        // Renders the whole plate-sized rectangle, with the same scale on both axes.
        status = instance_->render(time, OfxRectI{0, 0, width, height}, options);
    } catch (const vhost::HostError& e) {
        // HostError becomes RenderFailure; other exceptions pass through unchanged.
        throw RenderFailure(e.what());
    }
    if (vhost::succeeded(status)) return output;

    // Appends the text of each error or fatal message posted during this render.
    std::string reason = "the effect failed to render (" + vhost::statusName(status) + ")";
    const auto messages = host_->records().messages();
    for (std::size_t i = messagesBefore; i < messages.size(); ++i)
        if (messages[i].type == kOfxMessageError || messages[i].type == kOfxMessageFatal)
            reason += ": " + messages[i].text;
    throw RenderFailure(reason + "; the plug-in log has the details");
}
