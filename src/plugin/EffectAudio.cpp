/*
 * Connects an OpenFX effect's audio controls to runs of an external analysis tool and to the
 * analysis currently loaded. Control changes arrive through onControlChanged: they set the audio
 * file, start tool runs through the AudioToolManager, and cancel runs that a new choice made
 * stale. Tool callbacks only set atomic flags and progress. onRender then notices a finished run,
 * loads its result, picks up a new file on its own, modulates values from the cache and fills the
 * monitor record. mutex_ guards the paths and the analysis; wherever launchMutex_ is also held, it
 * is taken first.
 */
#include "plugin/EffectAudio.h"

#include <algorithm>
#include <charconv>
#include <exception>

#include "audio/AudioFiles.h"
#include "audio/AudioModulation.h"
#include "audio/AudioRouting.h"
#include "audio/AudioToolManager.h"
#include "definition/XMLEffectDefinition.h"
#include "kernels/AudioMonitorRecord.h"
#include "log/PluginLog.h"
#include "ofxsImageEffect.h"
#include "platform/DefaultViewer.h"
#include "platform/FileDialog.h"
#include "platform/FileSystem.h"
#include "platform/UserFolders.h"
#include "plugin/HostCapabilities.h"
#include "plugin/OfxAudioControls.h"

namespace {

const char kAlreadyRunning[] = "Analysis already running — please wait...";
const char kUnreadable[] = "Audio analysis unreadable: ";
const char kWouldReplaceAudio[] =
    "Not analysed: the analysis would replace the audio file (rename it to end in .wav, .flac...)";

// One decimal, whatever the process locale.
std::string oneDecimal(double value) {
    char text[64];
    // Precision 1 in fixed notation rounds, so 12.345 becomes "12.3". A result that does not fit
    // gives "?".
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("?");
}

std::string loadedStatus(const AudioDataCache& cache) {
    const std::string seconds = oneDecimal(cache.duration()) + "s";
    // Example: four stems of two channels lasting 183.27 seconds read "Loaded: 4 stems x 2
    // channels, 183.3s". Fewer than two stems leave the stem count out.
    if (cache.stemCount() >= 2)
        return "Loaded: " + std::to_string(cache.stemCount()) + " stems x " +
               std::to_string(cache.channelCount()) + " channels, " + seconds;
    return "Loaded: " + std::to_string(cache.channelCount()) + " channels, " + seconds;
}

// A file URL with a fragment, every byte outside the unreserved set and '/' percent-encoded.
std::string fileUrl(const std::string& path, const std::string& fragment) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    if (path.empty() || path[0] != '/') url += '/';
    for (unsigned char c : path) {
        const char ch = static_cast<char>(c == '\\' ? '/' : c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || ch == '/' ||
            c == '-' || c == '_' || c == '.' || c == '~' || c == ':') {
            url += ch;
        } else {
            url += '%';
            // High nibble first, then low: a space, 0x20, becomes "%20".
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url + "#" + fragment;
}

}  // namespace

// The runner is created with the effect and owned by it, so the runner calls never meet a null
// pointer. The modulator is sized by the definition's slot count.
EffectAudio::EffectAudio(OFX::ImageEffect& effect, InstanceParameters& parameters,
                         const XMLEffectDefinition& definition, const HostCapabilities& caps,
                         TapRecords* taps)
    : effect_(effect),
      parameters_(parameters),
      caps_(caps),
      slots_(definition.getAudioSlotCount()),
      taps_(taps),
      modulator_(definition.getAudioSlotCount(), definition.getAudioTargets()),
      runner_(std::make_unique<AudioToolManager>()) {}

EffectAudio::~EffectAudio() {
    // A running job is cancelled because its callbacks capture this. Any exception is swallowed
    // because a destructor must not throw.
    try {
        runner_->cancel();
    } catch (...) {
    }
}

// Builds the names and kinds of the audio controls: ten shared ones, then eighteen per slot named
// through audio::slotControl with the slot number. Two slots therefore give 46 entries.
std::vector<ExtraControl> EffectAudio::handleMapControls(int slots) {
    using K = ExtraControl::Kind;
    std::vector<ExtraControl> controls = {{"audio_file", K::String},
                                          {"audio_status", K::String},
                                          {"audio_timeline_offset", K::Integer},
                                          {"audio_show_monitor", K::Boolean},
                                          {"audio_mute_all", K::Boolean},
                                          {"stem_model", K::Choice}};
    for (int n = 1; n <= 4; ++n) controls.push_back({"audio_tap_track_" + std::to_string(n), K::Double});
    for (int slot = 1; slot <= slots; ++slot) {
        for (const char* name : {"audio_stem", "audio_source", "audio_target", "audio_operator"})
            controls.push_back({audio::slotControl(name, slot), K::Choice, slot});
        for (const char* name :
             {"audio_amplitude", "audio_offset", "audio_delay", "audio_threshold", "audio_smoothing",
              "audio_autolevel_window", "audio_attack", "audio_decay", "audio_spring", "audio_damping"})
            controls.push_back({audio::slotControl(name, slot), K::Double, slot});
        for (const char* name : {"audio_mute", "audio_autolevel", "audio_envelope", "audio_spring_enable"})
            controls.push_back({audio::slotControl(name, slot), K::Boolean, slot});
    }
    return controls;
}

// ----- parameter changes -----

void EffectAudio::ensureHandles() {
    if (!parameters_.hasHandles()) parameters_.fetchParametersLazily();
}

bool EffectAudio::onControlChanged(const std::string& name) {
    // The download page is handled even for an effect without audio slots.
    if (name == "download_audio_tool") {
        openDownloadPage();
        return true;
    }
    if (slots_ <= 0) return false;
    // A change may come before the first render has filled the handle map.
    if (name == "browse_audio_file" || name == "audio_file" || name == "analyze_audio" ||
        name == "extract_stems")
        ensureHandles();
    // Exceptions from the three handlers below are logged, and the change still counts as handled.
    if (name == "browse_audio_file") {
        onBrowse();
    } else if (name == "audio_file") {
        try {
            onAudioFileChanged();
        } catch (const std::exception& e) {
            VLOG_ERROR("changedParam audio_file exception: %s", e.what());
        }
    } else if (name == "analyze_audio") {
        try {
            onAnalyze();
        } catch (const std::exception& e) {
            VLOG_ERROR("analyze_audio exception: %s", e.what());
        }
    } else if (name == "extract_stems") {
        try {
            onExtractStems();
        } catch (const std::exception& e) {
            VLOG_ERROR("extract_stems exception: %s", e.what());
        }
    } else {
        // Unknown names are left for other handlers.
        return false;
    }
    return true;
}

void EffectAudio::runPendingStemRebuild() {
    // The flag, raised when a run finishes at render time, stays up until an analysis is present
    // to rebuild from.
    if (!stemRebuildPending_.load() || !analysis()) return;
    stemRebuildPending_.store(false);
    rebuildStemDropdowns();
}

void EffectAudio::onBrowse() {
    platform::FileDialogRequest request;
    request.title = "Select Audio File";
    request.filterDescription = "Audio Files (orbalt_audio, json, wav, mp3, flac, aac)";
    request.patterns = {"*.orbalt_audio", "*.json", "*.wav", "*.mp3", "*.flac", "*.aac"};
    const platform::FileDialogResult result = platform::openFileDialog(request);
    // Cancelling is silent. Any other failure of the dialog is logged and shown in the status
    // line.
    if (result.status == platform::FileDialogResult::Status::Cancelled) return;
    if (result.status != platform::FileDialogResult::Status::Chosen) {
        VLOG_ERROR("browse_audio_file: %s", result.message.c_str());
        setStatus(result.message);
        return;
    }
    try {
        auto* file = dynamic_cast<OFX::StringParam*>(parameters_.findHandle("audio_file"));
        if (!file) throw std::runtime_error("the audio_file control is missing");
        // Only the control is set here; loading follows from the change of audio_file.
        file->setValue(result.path);
    } catch (const std::exception& e) {
        VLOG_ERROR("browse_audio_file: Failed to set path: %s", e.what());
    }
}

void EffectAudio::onAudioFileChanged() {
    const std::string path = readAudioFile();
    // A job still running for an earlier file is cancelled first, so its result cannot replace
    // this choice.
    forgetAnalysisOfOtherFile(path);
    if (path.empty()) {
        // An emptied field drops the analysis and the remembered path, so nothing loads
        // automatically afterwards.
        dropAnalysis();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            loadedAudioPath_.clear();
        }
        setStatus("");
        VLOG_INFO("Audio file cleared");
        return;
    }
    VLOG_INFO("Audio file changed: '%s'", path.c_str());
    std::string toLoad = path;
    if (audio::isAudioFile(path)) {
        if (!audio::isReadableFile(path)) {
            dropAnalysis();
            setStatus("Audio file not found: " + path);
            return;
        }
        const std::string analysisPath = audio::analysisPathFor(path);
        // Without an analysis file beside the audio, a tool run is started and this returns.
        // completeAnalysisAtRender loads the result at render time.
        if (!platform::isRegularFile(analysisPath)) {
            launchOrbaltAudio(path, {});
            return;
        }
        VLOG_INFO("Found existing analysis: '%s'", analysisPath.c_str());
        // Any other path, such as an analysis file chosen directly, is loaded as it is.
        toLoad = analysisPath;
    }
    std::string error;
    if (loadAnalysis(toLoad, &error)) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The chosen path is remembered, not the analysis path, because loadAutomatically
            // compares it with audio_file.
            loadedAudioPath_ = path;
        }
        rebuildStemDropdowns();
        showLoaded();
    } else {
        VLOG_ERROR("Failed to load audio data: %s", error.c_str());
        dropAnalysis();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            loadedAudioPath_.clear();
        }
        setStatus(kUnreadable + error);
    }
}

void EffectAudio::onAnalyze() {
    const std::string path = readAudioFile();
    if (path.empty()) {
        VLOG_INFO("analyze_audio: No audio file selected");
        return;
    }
    launchOrbaltAudio(path, {"--analyze-stems", "--incremental"});
}

void EffectAudio::onExtractStems() {
    const std::string path = readAudioFile();
    if (path.empty()) {
        VLOG_INFO("extract_stems: No audio file selected");
        return;
    }
    int model = 0;
    // A missing stem_model control leaves choice 0.
    if (OFX::ChoiceParam* choice = choiceControl("stem_model")) model = choice->getValue();
    // Our tool separates by signal processing: both models give drums, bass, vocals and other.
    if (model != 1)
        VLOG_INFO(
            "extract_stems: htdemucs_6s: guitar and piano are not separated; they stay in other (and "
            "vocals)");
    // Choice 1 selects the second model name and every other value the first. The "--stems"
    // argument makes launchOrbaltAudio mark the run as stem extraction.
    launchOrbaltAudio(path, {"--stems", "--model", model == 1 ? "htdemucs_ft" : "htdemucs_6s"});
}

void EffectAudio::openDownloadPage() {
    // The tool is built with the plug-in; the manual says how to install it. When the page cannot
    // be shown, the status line says where the installation is described.
    const std::string resources = platform::bundleResourcesFolderFor(platform::loadedLibraryPath());
    // Empty when the library is not inside a bundle, which is handled like a missing manual.
    const std::string manual =
        resources.empty() ? std::string() : platform::joinPath(resources, "velmora.html");
    if (manual.empty() || !platform::isRegularFile(manual)) {
        VLOG_ERROR("download_audio_tool: the manual was not found in the plug-in bundle");
        // onControlChanged handles this control before it fetches handles, so they are fetched
        // here before the status can be written.
        ensureHandles();
        setStatus(
            "The manual is missing from the plug-in bundle. Installing Orbalt Audio is described in its "
            "section \"The audio analysis tool\" (Contents/Resources/velmora.html of a complete "
            "bundle): run orbalt_audio --install, then restart the host");
        return;
    }
    std::string error;
    // The fragment leads to the tool's section inside the manual.
    const std::string url = fileUrl(manual, "audio-tool");
    if (platform::openInDefaultViewer(url, &error)) {
        VLOG_INFO("Opened the audio tool page: %s", url.c_str());
        return;
    }
    VLOG_ERROR("download_audio_tool: cannot open %s: %s", url.c_str(), error.c_str());
    ensureHandles();
    setStatus("Could not open the manual: installing Orbalt Audio is described in " + manual +
              ", section \"The audio analysis tool\"");
}

void EffectAudio::launchOrbaltAudio(const std::string& inputPath, const std::vector<std::string>& arguments) {
    // Refused when the analysis file would have the input's own path, since the tool would then
    // write over the audio.
    if (audio::analysisWouldReplaceInput(audio::analysisPathFor(inputPath), {inputPath})) {
        VLOG_ERROR("launchOrbaltAudio: the analysis of '%s' would be written over the audio itself",
                   inputPath.c_str());
        setStatus(kWouldReplaceAudio);
        return;
    }
    bool launched = false;
    {
        // The host's main thread and a render thread may both start a job: the check, the pending
        // paths and the start are one step.
        std::lock_guard<std::mutex> launching(launchMutex_);
        // The pending paths are replaced only when no job runs; a running job keeps its own.
        if (!runner_->running()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                pendingResultPath_ = audio::analysisPathFor(inputPath);
                pendingInputPath_ = inputPath;
                // Stem extraction is recognised by the "--stems" argument, and onRender reports it
                // as its own phase.
                stemExtraction_ = std::find(arguments.begin(), arguments.end(), "--stems") != arguments.end();
            }
            // Flags and progress are cleared before the launch, so a finish left over from an
            // earlier job is not taken for this one's.
            done_.store(false);
            failed_.store(false);
            progressCurrent_.store(0);
            progressTotal_.store(0);
            launched = runner_->launch(
                inputPath, arguments,
                [this](int current, int total) {
                    // The callbacks only store atomics. What they announce is acted on at the next
                    // render.
                    progressCurrent_.store(current);
                    progressTotal_.store(total);
                },
                [this](bool success) { (success ? done_ : failed_).store(true); });
        }
    }
    if (!launched) {
        VLOG_INFO("launchOrbaltAudio: analysis already running, ignoring click");
        setStatus(kAlreadyRunning);
        return;
    }
    // The forced render lets the monitor show progress at once.
    nudgeMonitor();
}

void EffectAudio::forgetAnalysisOfOtherFile(const std::string& chosen) {
    // launchMutex_ is held across the check and the cancel, so no launch for the new file can slip
    // in between and be cancelled.
    std::lock_guard<std::mutex> launching(launchMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // When nothing is pending, or the pending job is for the file just chosen, the job is
        // kept.
        if (pendingInputPath_.empty() || pendingInputPath_ == chosen) return;
        VLOG_INFO("Dropping the analysis of '%s': another audio file was chosen", pendingInputPath_.c_str());
    }
    // A job still running for the earlier file is ended; its result would replace the user's choice.
    runner_->cancel();
    forgetPendingAnalysis();
}

void EffectAudio::forgetPendingAnalysis() {
    // With the flags and paths cleared, a finish that is reported later finds nothing to load.
    done_.store(false);
    failed_.store(false);
    std::lock_guard<std::mutex> lock(mutex_);
    pendingResultPath_.clear();
    pendingInputPath_.clear();
    stemExtraction_ = false;
}

bool EffectAudio::analysisRunning() const {
    // Asks the runner itself, so the answer reflects the job rather than the flags.
    return runner_->running();
}

// ----- render time -----

void EffectAudio::onRender(double time, std::map<std::string, ParameterValue>& values,
                           AudioMonitorRecord& monitor) {
    // A finished job is taken in first, so its analysis drives this very render. Automatic loading
    // follows and is skipped while a result is pending.
    completeAnalysisAtRender();
    loadAutomatically();
    // The shared pointer keeps this analysis alive for the whole render, even if another thread
    // drops or replaces it.
    const auto cache = analysis();
    if (cache) {
        OfxAudioControls controls(effect_, taps_);
        modulator_.apply(values, time, selectedRoute_.load(), *cache, controls, monitor);
    } else {
        // The meters of an analysis dropped since would be stale.
        audio::resetMonitorRecord(monitor, 0);
    }

    // A missing or unreadable switch counts as off.
    auto readBool = [this](const char* name) {
        try {
            if (!effect_.paramExists(name)) return false;
            OFX::BooleanParam* param = effect_.fetchBooleanParam(name);
            return param && param->getValue();
        } catch (const std::exception&) {
            return false;
        }
    };
    monitor.monitorEnabled = readBool("audio_show_monitor") ? 1 : 0;
    monitor.dimmedBackdrop = readBool("audio_show_dimmed_effect") ? 1 : 0;
    const bool running = analysisRunning();
    bool stems = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stems = stemExtraction_;
    }
    monitor.analysisRunning = running ? 1 : 0;
    // Progress is reported only while a job runs; otherwise it shows zero of zero.
    monitor.progressDone = running ? progressCurrent_.load() : 0;
    monitor.progressTotal = running ? progressTotal_.load() : 0;
    // Phase 1 marks stem extraction, phase 0 analysis.
    monitor.analysisPhase = running && stems ? 1 : 0;
    // handleMonitorClick reads these copies, since it runs outside rendering.
    publishMonitorState(monitor);
}

void EffectAudio::publishMonitorState(const AudioMonitorRecord& monitor) {
    monitorStemCount_.store(monitor.stemCount);
    monitorRouteSlots_.store(monitor.routeSlots);
    monitorRouteCount_.store(monitor.routeCount);
    monitorShown_.store(monitor.monitorEnabled != 0);
}

void EffectAudio::completeAnalysisAtRender() {
    std::string resultPath, inputPath;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The paths are copied under the lock and the rest runs without it, because loadAnalysis
        // and readAudioFile lock on their own.
        resultPath = pendingResultPath_;
        inputPath = pendingInputPath_;
    }
    if ((done_.load() || failed_.load()) && !inputPath.empty()) {
        // The result of a file the user has since replaced (in a change the host did not announce)
        // is not theirs to see.
        const std::string chosen = readAudioFile();
        // audio_file is read again because it may have changed without a notification.
        if (chosen != inputPath) {
            VLOG_INFO("Async analysis of '%s' finished after audio_file became '%s' — discarded",
                      inputPath.c_str(), chosen.c_str());
            forgetPendingAnalysis();
            return;
        }
    }
    if (done_.load() && !resultPath.empty()) {
        VLOG_INFO("Async analysis complete — loading '%s'", resultPath.c_str());
        std::string error;
        if (loadAnalysis(resultPath, &error)) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                loadedAudioPath_ = inputPath;
            }
            VLOG_INFO("Audio data loaded successfully from async analysis");
            // The dropdowns are rebuilt later through runPendingStemRebuild, not from the render.
            stemRebuildPending_.store(true);
            nudgeMonitor();
            showLoaded();
        } else {
            VLOG_ERROR("Failed to load audio data: %s", error.c_str());
            dropAnalysis();
            setStatus(kUnreadable + error);
        }
        // The paths are cleared only after loading, so loadAutomatically stays off until the
        // result is in place.
        done_.store(false);
        std::lock_guard<std::mutex> lock(mutex_);
        pendingResultPath_.clear();
        pendingInputPath_.clear();
    }
    if (failed_.load()) {
        VLOG_ERROR("Async analysis failed for '%s'", inputPath.c_str());
        setStatus("Analysis failed — check log");
        // The status is set first; then the pending paths are forgotten under the launch lock.
        forgetFailedAnalysis(inputPath);
    }
}

void EffectAudio::forgetFailedAnalysis(const std::string& inputPath) {
    std::lock_guard<std::mutex> launching(launchMutex_);
    // A job started since (it clears the flag) keeps its own pending paths.
    if (!failed_.load()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pendingInputPath_ != inputPath) return;
        // The file was tried: automatic loading does not start the tool on it again at every render.
        if (!analysis_) loadedAudioPath_ = inputPath;
    }
    forgetPendingAnalysis();
}

void EffectAudio::loadAutomatically() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An analysis in place, or a result still pending, stops automatic loading.
        if (analysis_ || !pendingResultPath_.empty()) return;
    }
    const std::string path = readAudioFile();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A path equal to the last one handled was already loaded, tried or launched.
        if (path.empty() || path == loadedAudioPath_) return;
    }
    std::string toLoad = path;
    if (audio::isAudioFile(path)) {
        if (!audio::isReadableFile(path)) {
            setStatus("Audio file not found: " + path);
            dropAnalysis();
            return;
        }
        const std::string analysisPath = audio::analysisPathFor(path);
        if (!platform::isRegularFile(analysisPath)) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // The path is remembered before launching, so the renders that follow do not start
                // a second run for the same file.
                loadedAudioPath_ = path;
            }
            launchOrbaltAudio(path, {});
            return;
        }
        toLoad = analysisPath;
    }
    std::string error;
    const bool loaded = loadAnalysis(toLoad, &error);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Remembered even on failure, so an unreadable file is tried once per value of audio_file.
        loadedAudioPath_ = path;
    }
    if (loaded) {
        rebuildStemDropdowns();
        showLoaded();
    } else {
        dropAnalysis();
        setStatus(kUnreadable + error);
    }
}

bool EffectAudio::loadAnalysis(const std::string& path, std::string* error) {
    // The file is parsed into a fresh cache outside the lock. Only a successful load replaces
    // analysis_, so a failure leaves the previous analysis in place until the caller drops it.
    auto cache = std::make_shared<AudioDataCache>();
    if (!cache->load(path)) {
        if (error) *error = cache->lastError();
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    analysis_ = std::move(cache);
    return true;
}

void EffectAudio::dropAnalysis() {
    std::lock_guard<std::mutex> lock(mutex_);
    analysis_.reset();
}

std::shared_ptr<const AudioDataCache> EffectAudio::analysis() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy of the shared pointer, so a caller keeps the cache alive after a later drop.
    return analysis_;
}

void EffectAudio::showLoaded() {
    if (auto cache = analysis()) setStatus(loadedStatus(*cache));
}

void EffectAudio::nudgeMonitor() {
    // Setting the switch to its opposite and back makes the host render again.
    try {
        auto* monitor = dynamic_cast<OFX::BooleanParam*>(parameters_.findHandle("audio_show_monitor"));
        // Before the handles are fetched, the lookup finds nothing and no render is forced.
        if (!monitor) return;
        const bool shown = monitor->getValue();
        monitor->setValue(!shown);
        monitor->setValue(shown);
    } catch (const std::exception& e) {
        VLOG_ERROR("Audio: could not refresh the monitor: %s", e.what());
    }
}

std::string EffectAudio::readAudioFile() {
    ensureHandles();
    auto* file = dynamic_cast<OFX::StringParam*>(parameters_.findHandle("audio_file"));
    if (!file) return std::string();
    try {
        // The stored text passes through audio::trimmedPath. A missing control or a failed read
        // gives "", which callers treat as no file.
        return audio::trimmedPath(file->getValue());
    } catch (const std::exception& e) {
        VLOG_ERROR("Audio: could not read audio_file: %s", e.what());
        return std::string();
    }
}

void EffectAudio::setStatus(const std::string& text) {
    try {
        auto* status = dynamic_cast<OFX::StringParam*>(parameters_.findHandle("audio_status"));
        if (!status) return;
        // An unchanged text is not written again, so that a render does not make the host render again.
        if (status->getValue() != text) status->setValue(text);
    } catch (const std::exception& e) {
        VLOG_ERROR("Audio: could not set audio_status: %s", e.what());
    }
}

// ----- stem dropdowns -----

OFX::ChoiceParam* EffectAudio::choiceControl(const std::string& name) const {
    return dynamic_cast<OFX::ChoiceParam*>(parameters_.findHandle(name));
}

OFX::ChoiceParam* EffectAudio::stemDropdown(int slot) const {
    return choiceControl(audio::slotControl("audio_stem", slot));
}

void EffectAudio::fillStemDropdowns(const std::vector<std::string>& options,
                                    const std::function<int(int)>& selectionFor) {
    for (int slot = 1; slot <= slots_; ++slot) {
        OFX::ChoiceParam* dropdown = stemDropdown(slot);
        if (!dropdown) continue;
        try {
            // The selection is read before resetOptions clears the list, then mapped onto the new
            // options by selectionFor. A failure on one slot is logged, and the other slots are
            // still filled.
            const int value = dropdown->getValue();
            dropdown->resetOptions();
            for (const std::string& option : options) dropdown->appendOption(option, "");
            dropdown->setValue(selectionFor(value));
        } catch (const std::exception& e) {
            VLOG_ERROR("Audio: stem dropdown of route %d: %s", slot, e.what());
        }
    }
}

void EffectAudio::applyDefaultStemPlaceholders() {
    if (slots_ <= 0) return;
    std::lock_guard<std::recursive_mutex> lock(stemMutex_);
    fillStemDropdowns(audio::placeholderStemOptions(),
                      [](int value) { return value >= 0 && value <= 15 ? value : 0; });
    VLOG_INFO("Applied default stem placeholders (16 slots)");
}

void EffectAudio::rebuildStemDropdowns() {
    const auto cache = analysis();
    if (!cache || slots_ < 1) return;
    std::lock_guard<std::recursive_mutex> lock(stemMutex_);
    const std::vector<std::string>& stems = cache->stemNames();
    fillStemDropdowns(stems,
                      [&](int value) { return audio::remapStemSelection(rememberedStems_, stems, value); });
    // Updated only after every dropdown has been remapped against the previous names.
    rememberedStems_ = stems;
    VLOG_INFO("Rebuilt stem dropdowns: %d stems", static_cast<int>(stems.size()));
}

void EffectAudio::refreshStemDropdowns() {
    if (analysis())
        rebuildStemDropdowns();
    else
        applyDefaultStemPlaceholders();
}

void EffectAudio::probeStemDropdowns() {
    // Hosts with presetPrePop set are not probed.
    if (caps_.presetPrePop || slots_ < 1) return;
    int firstCount = -1;
    bool anyEmpty = false;
    for (int slot = 1; slot <= slots_; ++slot) {
        int count = -1;
        if (OFX::ChoiceParam* dropdown = stemDropdown(slot)) {
            try {
                count = dropdown->getNOptions();
            } catch (const std::exception&) {
                // A missing dropdown or a failed query counts as -1, which does not trigger a
                // refresh. Only a dropdown with zero options does.
                count = -1;
            }
            if (count == 0) anyEmpty = true;
        }
        if (slot == 1) firstCount = count;
    }
    // firstCount only feeds this log line.
    VLOG_DEBUG("stem probe: slot1.nOpts=%d anyEmpty=%d audioLoaded=%d", firstCount, anyEmpty ? 1 : 0,
               analysis() ? 1 : 0);
    if (anyEmpty) refreshStemDropdowns();
}

// ----- monitor panel -----

bool EffectAudio::handleMonitorClick(double time, double x, double y) {
    // Clicks are taken only while the monitor was shown at the last render.
    if (!monitorShown_.load()) return false;
    OfxRectD bounds{};
    try {
        if (!effect_.clipExists("Source")) return false;
        OFX::Clip* source = effect_.fetchClip("Source");
        if (!source) return false;
        bounds = source->getRegionOfDefinition(time);
    } catch (const std::exception&) {
        return false;
    }
    const double width = bounds.x2 - bounds.x1;
    const double height = bounds.y2 - bounds.y1;
    if (!(width > 0.0) || !(height > 0.0)) return false;
    const float nx = static_cast<float>((x - bounds.x1) / width);
    // Coordinates are normalised to the source's region of definition, with y flipped so that the
    // top is 0. With bounds 0..1920 by 0..1080, a click at (480, 810) gives nx 0.25 and ny 0.25.
    const float ny = static_cast<float>(1.0 - (y - bounds.y1) / height);
    // selectedRoute_ counts from 0; the slot controls count from 1.
    const int route = selectedRoute_.load() + 1;
    const audio::MonitorClick click = audio::monitorClickAt(
        nx, ny, monitorStemCount_.load(), monitorRouteSlots_.load(), monitorRouteCount_.load());
    try {
        ensureHandles();
        switch (click.kind) {
            case audio::MonitorClick::Kind::Stem:
                if (OFX::ChoiceParam* stem = stemDropdown(route)) stem->setValue(click.index);
                if (OFX::ChoiceParam* source = choiceControl(audio::slotControl("audio_source", route)))
                    if (source->getValue() == 0) source->setValue(2);
                break;
            case audio::MonitorClick::Kind::Channel:
                if (OFX::ChoiceParam* source = choiceControl(audio::slotControl("audio_source", route)))
                    source->setValue(click.index + 1);
                break;
            case audio::MonitorClick::Kind::Route:
                selectedRoute_.store(click.index);
                // Setting the route's stem to its own value makes the host render the new selection.
                if (OFX::ChoiceParam* stem = stemDropdown(click.index + 1)) stem->setValue(stem->getValue());
                break;
            case audio::MonitorClick::Kind::None:
                break;
        }
    } catch (...) {
        // A dropdown the host refuses to set: the click still counts as consumed.
    }
    // Any click on a shown monitor with a valid source region counts as consumed, even one over
    // nothing.
    return true;
}
