/*
 * Implements the effect instance the host creates. The constructor parses the definition, builds
 * the preset, audio and texture helpers the definition calls for, and fetches clips into a keyed
 * map that findClip reads under parameterMutex_. Host actions then route through that state:
 * render fetches parameters lazily, heals preset dropdowns, checks the output format and hands off
 * to the render engine. isIdentity and getFramesNeeded answer from the definition's identity
 * conditions and other-frames declaration, and changedParam dispatches control names to
 * documentation, audio, presets, texture matching or the cache flush. A process-wide count of live
 * instances lets the last destructor release the shared CPU blocks and page-locked buffers.
 */
#include "plugin/GenericEffect.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "definition/EmbeddedDefinition.h"
#include "gpu/HostRuntime.h"
#include "log/PluginLog.h"
#include "platform/DefaultViewer.h"
#include "platform/FileSystem.h"
#include "platform/UserFolders.h"
#include "plugin/EffectAudio.h"
#include "plugin/IdentityConditions.h"
#include "plugin/PresetActions.h"
#include "plugin/TextureMatching.h"
#include "render/PinnedCache.h"

namespace {
// Fully constructed instances of the process.
std::atomic<int> liveInstances{0};
}  // namespace

// Members are built in declaration order: definition_ is still unparsed when parameters_ takes a
// reference to it, and parameterMutex_ is already constructed. Parameter handles are fetched
// later, on first use.
GenericEffect::GenericEffect(OfxImageEffectHandle handle, const std::string& definitionPath,
                             const char* definitionText)
    : OFX::ImageEffect(handle),
      definitionPath_(definitionPath),
      hostCapabilities_(HostCapabilities::detect()),
      parameters_(*this, definition_, hostCapabilities_, getContext() == OFX::eContextGeneral,
                  parameterMutex_) {
    VLOG_DEBUG("GenericEffect constructor: %s", definitionPath_.c_str());
    // Without text from the factory the compiled-in document is parsed. A parse failure throws out
    // of the constructor, so the destructor never runs and liveInstances is never raised for this
    // instance.
    if (!definition_.parse(definitionText ? definitionText : velmora_definition_xml))
        throw std::runtime_error("Failed to parse embedded XML");
    VLOG_INFO("Loaded XML from embedded binary (release build)");
    // Created before the audio side, because the audio handle-map controls are registered with it
    // below.
    presetActions_ =
        std::make_unique<PresetActions>(*this, parameters_, definition_, definitionPath_, hostCapabilities_);
    // Only definitions with at least one audio slot get an EffectAudio; every later use of audio_
    // checks it for null first.
    if (definition_.getAudioSlotCount() > 0) {
        audio_ =
            std::make_unique<EffectAudio>(*this, parameters_, definition_, hostCapabilities_, &tapRecords_);
        // The handle-map controls go to the preset actions as collected controls and to the
        // parameters, together with the slot count.
        std::vector<ExtraControl> controls = EffectAudio::handleMapControls(definition_.getAudioSlotCount());
        for (const ExtraControl& control : controls) presetActions_->addCollectedControl(control.name);
        parameters_.setExtraControls(std::move(controls), definition_.getAudioSlotCount());
        presetActions_->setAfterRefresh([this] { audio_->refreshStemDropdowns(); });
    }

    // Texture matching exists only when the definition declares one of these two parameters;
    // keepHoleOutline, changedParam and the overlay hooks each test texture_ first.
    if (definition_.hasParameter("find_texture_source") || definition_.hasParameter("match_grain"))
        texture_ = std::make_unique<TextureMatching>(*this);

    const std::string& debugLevel = definition_.getDebugLevel();
    // A level of "none" skips the call, so the plug-in log keeps whatever level it already had.
    if (debugLevel != "none") PluginLog::instance().setLevelFromText(debugLevel);
    VLOG_DEBUG("XML debug level: %s", debugLevel.c_str());

    // Clip errors are logged and not rethrown, so an instance with missing clips still constructs;
    // findClip then gives null for those keys, and render reports a missing output.
    try {
        fetchClips();
    } catch (const std::exception& e) {
        VLOG_ERROR("GenericEffect constructor error: %s", e.what());
    }
    // Counted only once everything above has succeeded, matching the single decrement in the
    // destructor.
    ++liveInstances;
}

// The clip set follows the context the host created the instance in, not the definition. A
// transition gets SourceFrom, SourceTo and the host's Transition parameter; any other context gets
// the definition's declared inputs. Each group is tried on its own, so one failure does not stop
// the rest.
void GenericEffect::fetchClips() {
    const bool transition = getContext() == OFX::eContextTransition;
    VLOG_INFO("Effect instantiation context: %s (XML says transition=%s)",
              transition ? "TRANSITION" : "FILTER/GENERAL", definition_.isTransition() ? "yes" : "no");
    int fetched = 0;
    // Held for the whole fill, so findClip never sees a half-built map.
    std::lock_guard<std::mutex> lock(parameterMutex_);
    if (transition) {
        try {
            // Both clips share one try: if SourceTo throws, SourceFrom stays in the map but
            // fetched is not raised.
            clips_[kOfxImageEffectTransitionSourceFromClipName] =
                fetchClip(kOfxImageEffectTransitionSourceFromClipName);
            clips_[kOfxImageEffectTransitionSourceToClipName] =
                fetchClip(kOfxImageEffectTransitionSourceToClipName);
            fetched += 2;
            VLOG_INFO("Fetched transition clips: SourceFrom, SourceTo");
        } catch (const std::exception& e) {
            VLOG_ERROR("Failed to fetch transition clips: %s", e.what());
        }
        try {
            // transition_ stays null when this fails, and also in any non-transition context.
            transition_ = fetchDoubleParam("Transition");
            VLOG_INFO("Fetched host Transition parameter");
        } catch (const std::exception& e) {
            VLOG_ERROR("Failed to fetch Transition param: %s", e.what());
        }
    } else {
        if (definition_.isTransition())
            VLOG_ERROR(
                "WARNING: Effect is defined as transition but host instantiated as filter! Apply from "
                "Transitions "
                "bin, not Effects.");
        for (const InputDefinition& input : definition_.getInputs()) {
            try {
                // A null clip is not stored, so findClip treats it the same as an absent one.
                if (OFX::Clip* clip = fetchClip(input.name)) {
                    clips_[input.name] = clip;
                    ++fetched;
                }
            } catch (const std::exception& e) {
                VLOG_ERROR("Failed to fetch clip %s: %s", input.name.c_str(), e.what());
            }
        }
    }
    try {
        if (OFX::Clip* output = fetchClip(kOfxImageEffectOutputClipName)) {
            // Stored under "output" rather than the OFX clip name; render and the render host look
            // it up by that key.
            clips_["output"] = output;
            ++fetched;
        }
    } catch (const std::exception& e) {
        VLOG_ERROR("Failed to fetch output clip: %s", e.what());
    }
    VLOG_DEBUG("GenericEffect constructor completed: %d clips fetched", fetched);
}

// The catch-all keeps any exception from leaving the destructor.
GenericEffect::~GenericEffect() {
    try {
        VLOG_DEBUG("🔴 GenericEffect destructor START");
        // A running analysis is ended and its worker joined before anything it reports into goes.
        audio_.reset();
        // Textures, buffers, the buffer pool and an own stream go first, each release logged.
        renderState_.reset();
        // Only the decrement that reaches zero releases the shared resources. With two instances,
        // the first destructor leaves 1 and the second reaches 0; the atomic decrement keeps two
        // destructors running together from both seeing zero.
        if (--liveInstances == 0) {
            // Nothing is left to reuse the frame-sized blocks the CPU backend keeps, nor to copy
            // into the host buffers the page-locked cache holds.
            HostRuntime::instance().releaseSpareBlocks();
            PinnedCache::unregisterProcessBuffers();
            VLOG_DEBUG("Last instance gone: kept blocks and page-locked buffers released");
        }
        VLOG_DEBUG("🔴 GenericEffect destroyed");
    } catch (...) {
    }
}

// Takes the same mutex that fetchClips holds, so a lookup sees the map either before or after
// filling; an unknown key gives null.
OFX::Clip* GenericEffect::findClip(const std::string& key) const {
    std::lock_guard<std::mutex> lock(parameterMutex_);
    auto it = clips_.find(key);
    return it == clips_.end() ? nullptr : it->second;
}

// Render, isIdentity and getFramesNeeded all call this first, because the constructor leaves the
// parameter handles unfetched.
void GenericEffect::ensureParametersFetched() {
    if (!parameters_.hasHandles()) parameters_.fetchParametersLazily();
}

// Stores the result in alphaMatte_, which the render host reads back right after calling this.
void GenericEffect::readAlphaMatteSelectors() {
    alphaMatte_ = parameters_.readAlphaMatteSelectors();
}

// The order matters: parameters must be fetched before preset choices are healed and before the
// engine reads values. A missing output or a format other than float RGBA throws a status to the
// host before any render state is made.
void GenericEffect::render(const OFX::RenderArguments& args) {
    ensureParametersFetched();
    healPresetChoices();

    OFX::Clip* output = findClip("output");
    if (!output) {
        VLOG_ERROR("No output clip found");
        OFX::throwSuiteStatusException(kOfxStatErrValue);
    }
    if (output->getPixelDepth() != OFX::eBitDepthFloat ||
        output->getPixelComponents() != OFX::ePixelComponentRGBA) {
        VLOG_ERROR("Unsupported pixel format");
        OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
    }
    setupAndProcess(args);
    // Reached only after a successful render, since setupAndProcess throws when the engine fails.
    keepHoleOutline(args);
}

void GenericEffect::keepHoleOutline(const OFX::RenderArguments& args) {
    if (!texture_) return;
    try {
        texture_->keepHoleOutline(args);
    } catch (const std::exception& e) {
        // The frame is rendered; only the viewer's outline is left as it was.
        VLOG_ERROR("Keeping the hole's outline failed: %s", e.what());
    }
}

bool GenericEffect::isIdentity(const OFX::IsIdentityArguments& args, OFX::Clip*& identityClip,
                               double& identityTime) {
    ensureParametersFetched();
    // A copy of its own: identity tests may run beside a render, which keeps the instance's fields.
    const AlphaMatteSelection alpha = parameters_.readAlphaMatteSelectors();

    // The output's alpha differs from the source's: never pass the source through.
    if ((alpha.alphaSource == 0 || alpha.alphaSource == 2) && alpha.matteConnected) return false;
    if (alpha.alphaSource == 3 || alpha.premultiplyOutput) return false;

    // Conditions are tried in definition order and the first that holds decides. An unknown
    // operator is logged, and whatever identityConditionHolds returned is still used. For example,
    // a condition that holds at the current parameter value passes the first input through at
    // args.time.
    for (const IdentityCondition& condition : definition_.getIdentityConditions()) {
        const double value = parameters_.getParameterValue(condition.parameterName, args.time).asDouble();
        bool known = true;
        const bool holds = identityConditionHolds(condition.op, value, condition.value, &known);
        if (!known) VLOG_DEBUG("WARNING: Unknown identity operator: %s", condition.op.c_str());
        if (!holds) continue;
        // A definition without inputs has nothing to pass through, so holding conditions are
        // skipped and the loop ends in false.
        if (definition_.getInputs().empty()) continue;
        // The host needs a clip with every identity answer: without the first input's clip, render instead.
        OFX::Clip* clip = findClip(definition_.getInputs().front().name);
        if (!clip) {
            VLOG_DEBUG("Identity condition met but clip '%s' is not available - rendering instead",
                       definition_.getInputs().front().name.c_str());
            return false;
        }
        identityClip = clip;
        identityTime = args.time;
        VLOG_DEBUG("Identity condition met");
        return true;
    }
    return false;
}

void GenericEffect::getClipPreferences(OFX::ClipPreferencesSetter& preferences) {
    // Frame-varying output tells the host it cannot reuse one rendered frame at other times.
    preferences.setOutputFrameVarying(definition_.isFrameVarying());
}

// Inputs whose other frames the definition reads need those frames, as far as the reach
// parameter says while the request is switched on; every other input only the rendered one.
void GenericEffect::getFramesNeeded(const OFX::FramesNeededArguments& args, OFX::FramesNeededSetter& frames) {
    const OtherFramesDefinition& other = definition_.getOtherFrames();
    const OFX::ImageEffectHostDescription* host = OFX::getImageEffectHostDescription();
    // Returning without setting anything leaves the host's default of the current frame only.
    if (!other.declared() || !host || !host->temporalClipAccess) return;
    ensureParametersFetched();
    // An empty enable name means the request is always on. Reach is clamped at zero: at time 10 a
    // reach of 3 asks for 7 to 13, and a reach of -2 or a disabled request asks for 10 to 10.
    const bool enabled = other.enable.empty() || getParameterValue(other.enable, args.time).asBool();
    const int reach = enabled ? std::max(0, getParameterValue(other.reach, args.time).asInt()) : 0;
    // The picture and mask inputs get the same range; an unnamed or unfetched one is skipped.
    for (const std::string& name : {other.picture, other.mask}) {
        OFX::Clip* clip = name.empty() ? nullptr : findClip(name);
        if (clip) frames.setFramesNeeded(*clip, OfxRangeD{args.time - reach, args.time + reach});
    }
}

// A pending stem rebuild runs on every change, before dispatch. The first branch that claims the
// name wins, so a name handled by audio never reaches presets, texture matching or the cache
// flush.
void GenericEffect::changedParam(const OFX::InstanceChangedArgs& args, const std::string& paramName) {
    VLOG_INFO("changedParam called: paramName='%s'", paramName.c_str());
    if (audio_) audio_->runPendingStemRebuild();
    if (paramName == "tutorialsButton" || paramName == "getHelp") {
        openDocumentation();
    } else if (audio_ && audio_->onControlChanged(paramName)) {
        // handled
    } else if (dispatchPresetControl(paramName, args.reason == OFX::eChangePluginEdit)) {
        // Texture matching is told about a preset load only for changes the plug-in did not make
        // itself.
        const bool loaded =
            paramName == "factory_preset_list" || paramName == "preset_list" || paramName == "load_preset";
        if (texture_ && loaded && args.reason != OFX::eChangePluginEdit)
            texture_->afterPresetApplied(args.time, args.renderScale);
    } else if (texture_ && texture_->onButton(paramName, args.time, args.renderScale)) {
        // handled
    } else if (paramName == "flush_cache") {
        flushCache();
    }
    // Any other name: the new value is read at the next render.
}

// Returns true for any preset control, even when its handler throws, so changedParam does not fall
// through to the texture or cache branches for these names. Exceptions are logged and swallowed.
bool GenericEffect::dispatchPresetControl(const std::string& paramName, bool pluginEdit) {
    static const char* const kPresetControls[] = {"factory_preset_list", "preset_list",   "save_preset",
                                                  "load_preset",         "delete_preset", "refresh_presets"};
    bool isPresetControl = false;
    for (const char* name : kPresetControls)
        if (paramName == name) isPresetControl = true;
    if (!isPresetControl) return false;
    try {
        onPresetControlChanged(paramName, pluginEdit);
    } catch (const std::exception& e) {
        VLOG_ERROR("changedParam preset handler exception for '%s': %s", paramName.c_str(), e.what());
    } catch (...) {
        VLOG_ERROR("changedParam preset handler unknown exception for '%s'", paramName.c_str());
    }
    return true;
}

void GenericEffect::runAudioSteps(double time, std::map<std::string, ParameterValue>& values,
                                  AudioMonitorRecord& monitor) {
    if (audio_) audio_->onRender(time, values, monitor);
}

bool GenericEffect::audioMonitorShown() const {
    return audio_ && audio_->monitorShown();
}

bool GenericEffect::handleMonitorClick(double time, double x, double y) {
    return audio_ && audio_->handleMonitorClick(time, x, y);
}

bool GenericEffect::holeOutline(double, OFX::OverlayOutline& outline) {
    return texture_ && texture_->holeOutline(outline);
}

void GenericEffect::viewerOverlay(bool opened) {
    if (texture_) texture_->viewerOverlay(opened);
}

void GenericEffect::flushCache() {
    // The engine's accumulated state is dropped first, then the hidden counter is bumped.
    invalidateAccumulation();
    try {
        // The counter change makes the host discard the frames it cached from the dropped state.
        OFX::IntParam* counter = fetchIntParam("_flush_cache_counter");
        const int before = counter->getValue();
        // The counter wraps from 999999 back to 0, so it stays bounded while still changing on
        // every flush.
        const int after = before < 999999 ? before + 1 : 0;
        counter->setValue(after);
        VLOG_INFO(
            "flush_cache: accum state invalidated; bumped _flush_cache_counter %d → %d (invalidates host "
            "cache)",
            before, after);
    } catch (const std::exception& e) {
        VLOG_ERROR("flush_cache exception: %s", e.what());
    }
}

// Each failure (no Resources folder, no manual file, a viewer refusal) is logged and returns
// without throwing into changedParam.
void GenericEffect::openDocumentation() {
    // The manual ships in the bundle: Contents/Resources/velmora.html.
    const std::string resources = platform::bundleResourcesFolderFor(platform::loadedLibraryPath());
    if (resources.empty()) {
        VLOG_ERROR("Documentation: the plug-in bundle's Resources folder was not found");
        return;
    }
    const std::string manual = platform::joinPath(resources, "velmora.html");
    if (!platform::isRegularFile(manual)) {
        VLOG_ERROR("Documentation: manual not found at %s", manual.c_str());
        return;
    }
    std::string error;
    if (platform::openInDefaultViewer(manual, &error))
        VLOG_INFO("Opened documentation: %s", manual.c_str());
    else
        VLOG_ERROR("Failed to open documentation %s: %s", manual.c_str(), error.c_str());
}
