/*
 * Audio modulation, one render per apply call. apply reads the shared timing controls once into a
 * Timing, resets the monitor record, fills the per-stem meters and the selected route's channel
 * values, and then visits the slots in order. For each slot, readRoute gathers the settings and
 * applyRoute samples the route's channel: an analysis channel, a beat pulse or a tap pulse.
 * applyRoute then shapes the value with that slot's RouteState, records it on the monitor and
 * combines it into the target value. The states_ array keeps envelope, levelling and spring memory
 * between renders, and lastTime lets a jump in audio time restart it.
 */
#include "audio/AudioModulation.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

#include "audio/AudioRouting.h"
#include "log/PluginLog.h"

namespace audio {

namespace {

constexpr double kBeatDecaySeconds = 0.1;
constexpr double kTapDecaySeconds = 0.1;
constexpr double kLiveTapDecaySeconds = 0.3;
// Just under half a second in nanoseconds; the age of a tap press is compared against this to
// choose the live decay.
constexpr int64_t kLiveTapNanos = 499999999;
// Used whenever the host reports no usable frame rate.
constexpr double kDefaultFrameRate = 30.0;
constexpr double kDefaultTapLatency = 0.25;
// The spring's step stays stable while sqrt(strength) * step is below 2. A frame longer than
// kSpringStepLimit / sqrt(strength), or than kLongestSpringStep, is integrated in equal substeps:
// every strength in range (up to 2000) at 23.976 frames per second and above takes one step, as the
// spring always did, and lower frame rates follow it as 20 frames per second would.
constexpr double kSpringStepLimit = 1.9;
constexpr double kLongestSpringStep = 1.0 / 20.0;  // seconds
// Past this many substeps, stepSpring stops integrating and snaps to the target.
constexpr double kMaxSpringSubsteps = 100000.0;

// A control read that falls back to `fallback` when the control is missing, unreadable or throws.
double readOr(AudioControlSource& controls, const std::string& name, double fallback) {
    try {
        const std::optional<double> v = controls.value(name);
        return v && std::isfinite(*v) ? *v : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

// Same fallbacks as readOr, but for the control's value at render time `time`.
double readAtOr(AudioControlSource& controls, const std::string& name, double time, double fallback) {
    try {
        const std::optional<double> v = controls.valueAt(name, time);
        return v && std::isfinite(*v) ? *v : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

// A slot control read: missing gives the fallback, an exception reaches the caller.
double slotValue(AudioControlSource& controls, const char* stem, int slot, double fallback) {
    const std::optional<double> v = controls.value(slotControl(stem, slot));
    return v && std::isfinite(*v) ? *v : fallback;
}

// NaN and values outside int's range give 0 instead of an undefined cast, because the negated
// comparison is false for NaN. Values in range truncate toward zero, so 2.9 gives 2.
int toInt(double v) {
    if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
    return static_cast<int>(v);
}

// For example, 2 gives "audio_tap_track_2".
std::string tapTrackControl(int track) {
    return "audio_tap_track_" + std::to_string(track);
}

// The name of a stem on the monitor: without the maker's prefix, upper case, at most 7 characters.
std::string monitorStemName(const std::string& name) {
    static const char prefix[] = "ORBALT_";
    const std::size_t prefixLength = sizeof(prefix) - 1;
    std::string bare = name;
    // The name must be longer than the prefix, so a name that is exactly "ORBALT_" keeps it.
    if (name.size() > prefixLength && name.compare(0, prefixLength, prefix) == 0)
        bare = name.substr(prefixLength);
    if (bare.size() > 7) bare.resize(7);
    for (char& c : bare) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return bare;
}

// The pulse of tap track n at a frame, from its parameter's keys and a copy of its tap record.
float trackPulse(AudioControlSource& controls, int track, double frame, double fps, double latency,
                 int64_t now) {
    TapRecord record;
    bool haveRecord = false;
    // A throwing record read counts as no record, which leaves the short decay.
    try {
        haveRecord = controls.tapRecord(track, &record);
    } catch (const std::exception&) {
    }
    const std::string name = tapTrackControl(track);
    // A throwing key lookup answers "no key", which makes the pulse 0.
    const TapKeyLookup keys = [&controls, &name](double frame) -> std::optional<double> {
        try {
            return controls.latestKeyTime(name, frame);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    return tapPulse(keys, frame, fps, latency, haveRecord ? &record : nullptr, now);
}

template <std::size_t N>
void copyText(char (&field)[N], const std::string& text) {
    // Zero-filled first, so text shorter than N leaves the rest of the field zero; longer text is
    // cut at N bytes.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N));
}

}  // namespace

std::string slotControl(const char* stem, int slot) {
    return std::string(stem) + "_" + std::to_string(slot);
}

// Everything is zeroed, then the route entries are set to -1, because 0 is a valid channel and
// stem index and could not mark an unused slot.
void resetMonitorRecord(AudioMonitorRecord& monitor, int routeSlots) {
    std::memset(&monitor, 0, sizeof monitor);
    for (int k = 0; k < kMonitorMaxRoutes; ++k) {
        monitor.routeChannels[k] = -1;
        monitor.routeStems[k] = -1;
    }
    monitor.routeSlots = routeSlots;
}

float beatPulse(const AudioDataCache& analysis, int channel, double t, int pulsesPerMeasure, int beatOffset) {
    const std::vector<double>& beats = analysis.beatTimes();
    if (beats.empty()) return 0.0f;
    // k is used as a count of beats so far, with beats[k - 1] taken as the latest; 0 or less means
    // no beat yet.
    const int k = analysis.beatCountAt(t);
    if (k <= 0) return 0.0f;
    // The max keeps a beat time later than t from pushing the pulse above 1. For example, 0.05 s
    // after a beat gives exp(-0.5) ≈ 0.61.
    const double p = std::exp(-std::max(0.0, t - beats[static_cast<std::size_t>(k - 1)]) / kBeatDecaySeconds);
    if (channel == kFirstBeatChannel) return static_cast<float>(p);
    const long long m = std::max(pulsesPerMeasure, 1);
    // Done in long long so offset + k cannot overflow. For example, 4 pulses per measure, offset
    // -1 and k = 1 give -1 % 4 = -1, wrapped to 3, so only channel kFirstBeatChannel + 4 pulses.
    long long position = (static_cast<long long>(beatOffset) + k - 1) % m;
    if (position < 0) position += m;
    return channel == kFirstBeatChannel + 1 + position ? static_cast<float>(p) : 0.0f;
}

float tapPulse(const TapKeyLookup& keys, double t, double fps, double latency, const TapRecord* record,
               int64_t nowNanos) {
    if (!keys || !(fps > 0.0)) return 0.0f;
    // The latency becomes frames, so keys up to that much after t already count. For example, at
    // 30 fps with 0.25 s latency and t = 100, the limit is 107.5; a key at 104 is 3.5 / 30 ≈ 0.117
    // s old and gives exp(-1.17) ≈ 0.31.
    const double limit = t + latency * fps;
    const std::optional<double> key = keys(limit);
    if (!key) return 0.0f;
    const double e = *key;
    double decay = kTapDecaySeconds;
    // The live decay needs a record with tapTime above -1e17, a key within half a frame of that
    // tap, and a press no older than kLiveTapNanos by the steady clock.
    if (record && record->tapTime > -1e17 && std::fabs(record->tapTime - e) <= 0.5 &&
        nowNanos - record->steadyNanos <= kLiveTapNanos) {
        decay = kLiveTapDecaySeconds;
    }
    return static_cast<float>(std::exp(-((limit - e) / fps) / decay));
}

double stepSpring(RouteState& state, double target, double strength, double damping, double dt) {
    // Damping above 1 would raise a negative base to a fractional power.
    damping = std::clamp(damping, 0.0, 1.0);
    strength = std::max(strength, 0.0);
    // The 1e-9 keeps a frame of exactly 1/20 s at one substep. For example, strength 850 (sqrt ≈
    // 29.2) at 10 fps needs max(2, ceil(29.2 * 0.1 / 1.9) = 2) = 2 substeps, while at 30 fps both
    // terms give 1.
    const double substeps = std::max({1.0, std::ceil(dt / kLongestSpringStep - 1e-9),
                                      std::ceil(std::sqrt(strength) * dt / kSpringStepLimit)});
    if (!(substeps <= kMaxSpringSubsteps)) {
        // Frames minutes apart: the spring came to rest long before the next one.
        state.velocity = 0.0;
        return target;
    }
    const double h = dt / substeps;
    // Damping is given per 1/60 s, so the kept fraction is raised to 60h, and the decay over a
    // frame does not depend on the number of substeps. For example, damping 0.1 with h = 1/30
    // keeps 0.9^2 = 0.81.
    const double keep = std::pow(1.0 - damping, 60.0 * h);
    double position = state.position;
    for (int step = 0; step < static_cast<int>(substeps); ++step) {
        // Velocity is updated first, and position then moves with the new velocity, not the old
        // one.
        state.velocity = keep * ((target - position) * strength * h + state.velocity);
        position += state.velocity * h;
    }
    return position;
}

double shapeRouteValue(double v, const RouteSettings& s, RouteState* state, double audioTime, double dt) {
    if (s.threshold > 0.0) {
        // The control stops at 0.99; a larger value would divide by zero or flip the sign.
        const double threshold = std::min(s.threshold, 0.99);
        // For example, threshold 0.5 maps 0.75 to 0.5 and anything at or below 0.5 to 0, so the
        // output still spans 0 to 1.
        v = v <= threshold ? 0.0 : (v - threshold) / (1.0 - threshold);
    }
    if (!state) return v;
    RouteState& st = *state;
    if (s.autoLevel) {
        // g is the share of the gap kept per frame. With a 4 s window at 30 fps, g = exp(-1/120) ≈
        // 0.992, so peak and floor creep back toward the value by under 1% a frame but jump at
        // once to a new extreme.
        const double g = std::exp(-dt / std::max(0.1, s.levelWindow));
        st.peak = v > st.peak ? v : st.peak + (v - st.peak) * (1.0 - g);
        st.floor = v < st.floor ? v : st.floor + (v - st.floor) * (1.0 - g);
        // With a spread of 0.001 or less the value is left as it is, so a near-zero divisor is
        // never used.
        if (st.peak - st.floor > 0.001) v = std::clamp((v - st.floor) / (st.peak - st.floor), 0.0, 1.0);
    }
    if (s.envelope || s.spring) {
        // A jump in audio time (scrubbing, a cut in the timeline) restarts the dynamics at the value.
        if (st.lastTime >= 0.0 && std::fabs(audioTime - st.lastTime) > 2.0 * dt) {
            st.position = v;
            st.envelope = v;
            st.peak = v;
            st.floor = v;
            st.velocity = 0.0;
        }
        st.lastTime = audioTime;
        if (s.envelope) {
            // Rising values follow attack and falling ones follow decay. The 0.001 s floor keeps a
            // zero time from dividing by zero and makes the change nearly immediate.
            const double rate = v > st.envelope ? s.attack : s.decay;
            const double coef = std::exp(-dt / std::max(0.001, rate));
            v = st.envelope + (v - st.envelope) * (1.0 - coef);
        }
        // Stored even with the envelope off, so switching it on later starts from the latest
        // value.
        st.envelope = v;
        if (s.spring) v = stepSpring(st, v, s.springStrength, s.springDamping, dt);
        // Stored after the spring, so the next stepSpring call starts here; with the spring off it
        // still holds the latest output, which a later spring starts from.
        st.position = v;
    }
    return v;
}

std::optional<double> modulatedValue(double current, double shaped, const RouteSettings& s) {
    // For example, rangeLow 0.2, rangeHigh 1 and shaped 0.5 give 0.6; a high below the low inverts
    // the mapping.
    const double out = s.rangeLow + (s.rangeHigh - s.rangeLow) * shaped;
    switch (s.op) {
        case static_cast<int>(RouteOperator::Add):
            return current + out;
        case static_cast<int>(RouteOperator::Multiply):
            return current * out;
        case static_cast<int>(RouteOperator::Replace):
            return out;
        default:
            return std::nullopt;
    }
}

struct AudioModulator::Timing {
    double time = 0.0;  // render time, frames
    double fps = kDefaultFrameRate;
    // One frame in seconds: the step for levelling, envelope and spring, and the jump test's unit.
    double dt = 1.0 / kDefaultFrameRate;
    double audioTime = 0.0;  // seconds into the analysis
    int pulsesPerMeasure = 4;
    int beatOffset = 0;
    double tapLatency = kDefaultTapLatency;
    // Steady-clock nanoseconds, compared with a tap record's steadyNanos.
    int64_t now = 0;
};

// A negative slot count becomes 0, so apply then runs no route.
AudioModulator::AudioModulator(int slotCount, std::vector<std::string> targets)
    : slots_(std::max(slotCount, 0)), targets_(std::move(targets)) {}

void AudioModulator::apply(std::map<std::string, ParameterValue>& values, double time, int selectedRoute,
                           const AudioDataCache& analysis, AudioControlSource& controls,
                           AudioMonitorRecord& monitor) {
    const double timelineOffset = readOr(controls, "audio_timeline_offset", 0.0);
    const bool muteAll = readOr(controls, "audio_mute_all", 0.0) != 0.0;
    Timing timing;
    timing.time = time;
    // Read at the render time, so a keyed bar length follows the timeline; 0 or less becomes 1.
    timing.pulsesPerMeasure = std::max(toInt(readAtOr(controls, "audio_pulses_per_measure", time, 4.0)), 1);
    timing.beatOffset = toInt(readAtOr(controls, "audio_beat_offset", time, 0.0));
    double fps = 0.0;
    double timelineStart = 0.0;
    // If frameRate throws, timelineStart is never read, and both stay 0, which gives the default
    // rate and a start of 0.
    try {
        fps = controls.frameRate();
        timelineStart = controls.timelineStart();
    } catch (const std::exception&) {
    }
    timing.fps = fps > 0.0 && std::isfinite(fps) ? fps : kDefaultFrameRate;
    if (!std::isfinite(timelineStart)) timelineStart = 0.0;
    timing.dt = 1.0 / timing.fps;
    // The offset is in frames like time, so the sum is divided by the rate. For example, offset 0,
    // start 0, frame 90 at 30 fps gives 3 s.
    timing.audioTime = (timelineOffset + (time - timelineStart)) / timing.fps;
    timing.tapLatency = readOr(controls, "audio_tap_latency", kDefaultTapLatency);
    timing.now = controls.steadyNowNanos();

    // Reset before the fills, which overwrite only their own fields; slots that are off keep -1 in
    // their route entries.
    resetMonitorRecord(monitor, slots_);

    fillStemMeters(analysis, timing.audioTime, monitor);
    fillSelectedStem(timing, selectedRoute, analysis, controls, monitor);
    monitor.monitorEnabled = readOr(controls, "audio_show_monitor", 0.0) != 0.0 ? 1 : 0;
    monitor.dimmedBackdrop = readOr(controls, "audio_show_dimmed_effect", 0.0) != 0.0 ? 1 : 0;

    // Control names count slots from 1, while states_ and the monitor's route arrays index from
    // slot - 1.
    for (int slot = 1; slot <= slots_; ++slot) {
        RouteSettings settings;
        // A slot that is off or unreadable is skipped, and its state stays as it was until the
        // slot runs again.
        if (!readRoute(slot, muteAll, controls, settings)) continue;
        applyRoute(slot, settings, timing, analysis, controls, values, monitor);
    }
}

void AudioModulator::fillStemMeters(const AudioDataCache& analysis, double audioTime,
                                    AudioMonitorRecord& monitor) {
    const int n = std::min(analysis.stemCount(), kMonitorMaxStems);
    monitor.stemCount = n;
    int rms = analysis.channelIndex("rms_energy");
    // Without an "rms_energy" channel, channel 1 is metered.
    if (rms < 0) rms = 1;
    for (int s = 0; s < n; ++s) {
        const std::string& name = analysis.stemNames()[static_cast<std::size_t>(s)];
        monitor.stemLevels[s] = analysis.sample(s, audioTime, rms);
        monitor.stemKinds[s] = stemKind(name);
        // The length passed is one byte short of the field, leaving room for a terminating zero.
        copyText(monitor.stemLabels[s], stemLabel(name, kMonitorStemLabelBytes - 1));
    }
}

void AudioModulator::fillSelectedStem(const Timing& timing, int selectedRoute, const AudioDataCache& analysis,
                                      AudioControlSource& controls, AudioMonitorRecord& monitor) {
    int stem = 0;
    int channel = -1;
    // selectedRoute counts from 0 and the control names from 1. A route outside the slots shows
    // stem 0 and no channel.
    if (selectedRoute >= 0 && selectedRoute < slots_) {
        stem = toInt(readOr(controls, slotControl("audio_stem", selectedRoute + 1), 0.0));
        const int option = toInt(readOr(controls, slotControl("audio_source", selectedRoute + 1), 0.0));
        // Option 0 means off, so option k is channel k - 1, as in applyRoute.
        channel = option > 0 ? option - 1 : -1;
    }
    // A stem that is not loaded falls back to the first.
    if (stem < 0 || stem >= monitor.stemCount) stem = 0;
    monitor.selectedStem = stem;
    monitor.selectedChannel = channel;
    monitor.selectedRoute = selectedRoute;

    // Every channel slot is reported; analysis channels that the file lacks stay 0 from the reset.
    monitor.channelValueCount = kMonitorChannels;
    const int analysisChannels = std::min(analysis.channelCount(), kAnalysisChannelCount);
    for (int ch = 0; ch < analysisChannels; ++ch)
        monitor.channelValues[ch] = analysis.sample(stem, timing.audioTime, ch);
    for (int ch = kFirstBeatChannel; ch < kFirstTapChannel; ++ch) {
        monitor.channelValues[ch] =
            beatPulse(analysis, ch, timing.audioTime, timing.pulsesPerMeasure, timing.beatOffset);
    }
    for (int ch = kFirstTapChannel; ch < kMonitorChannelCount; ++ch) {
        const int track = ch - kFirstTapChannel + 1;
        monitor.channelValues[ch] =
            trackPulse(controls, track, timing.time, timing.fps, timing.tapLatency, timing.now);
    }
    // With no stems loaded, the name stays zero from the reset.
    if (stem < analysis.stemCount())
        copyText(monitor.selectedStemName,
                 monitorStemName(analysis.stemNames()[static_cast<std::size_t>(stem)]));
}

bool AudioModulator::readRoute(int slot, bool muteAll, AudioControlSource& controls, RouteSettings& s) {
    try {
        s.stemOption = toInt(slotValue(controls, "audio_stem", slot, 0.0));
        s.sourceOption = toInt(slotValue(controls, "audio_source", slot, 0.0));
        // An off source ends the read early: the other settings keep their defaults and the slot
        // is skipped.
        if (s.sourceOption == 0) return false;
        s.muted = muteAll || slotValue(controls, "audio_mute", slot, 0.0) != 0.0;
        s.target = toInt(slotValue(controls, "audio_target", slot, 0.0));
        s.op = toInt(slotValue(controls, "audio_operator", slot, 0.0));
        s.rangeHigh = slotValue(controls, "audio_amplitude", slot, 1.0);
        s.rangeLow = slotValue(controls, "audio_offset", slot, 0.0);
        s.delay = slotValue(controls, "audio_delay", slot, 0.0);
        s.threshold = slotValue(controls, "audio_threshold", slot, 0.0);
        s.smoothing = slotValue(controls, "audio_smoothing", slot, 0.0);
        s.autoLevel = slotValue(controls, "audio_autolevel", slot, 0.0) != 0.0;
        s.levelWindow = slotValue(controls, "audio_autolevel_window", slot, 4.0);
        s.envelope = slotValue(controls, "audio_envelope", slot, 0.0) != 0.0;
        s.attack = slotValue(controls, "audio_attack", slot, 0.01);
        s.decay = slotValue(controls, "audio_decay", slot, 0.3);
        s.spring = slotValue(controls, "audio_spring_enable", slot, 0.0) != 0.0;
        s.springStrength = slotValue(controls, "audio_spring", slot, 850.0);
        s.springDamping = slotValue(controls, "audio_damping", slot, 0.1);
    } catch (const std::exception& error) {
        VLOG_ERROR("Audio slot %d: failed to fetch params: %s", slot, error.what());
        return false;
    }
    return true;
}

void AudioModulator::applyRoute(int slot, const RouteSettings& s, const Timing& timing,
                                const AudioDataCache& analysis, AudioControlSource& controls,
                                std::map<std::string, ParameterValue>& values, AudioMonitorRecord& monitor) {
    const int ch = s.sourceOption - 1;
    if (ch < 0 || ch >= kMonitorChannelCount) return;
    // Only analysis channels are checked against the loaded file's channel count.
    if (ch < kAnalysisChannelCount && ch >= analysis.channelCount()) return;

    double v;
    if (ch >= kFirstTapChannel) {
        // The delay is in seconds: tap tracks work in render frames, so it is turned into frames
        // there, and it stays seconds for beats and analysis.
        v = trackPulse(controls, ch - kFirstTapChannel + 1, s.delay * timing.fps + timing.time, timing.fps,
                       timing.tapLatency, timing.now);
    } else if (ch >= kFirstBeatChannel) {
        v = beatPulse(analysis, ch, timing.audioTime + s.delay, timing.pulsesPerMeasure, timing.beatOffset);
    } else {
        // A stem option outside the loaded stems reads the mix.
        const int stem =
            s.stemOption >= 0 && s.stemOption < analysis.stemCount() ? s.stemOption : analysis.mixIndex();
        v = analysis.windowAverage(stem, timing.audioTime + s.delay, ch, s.smoothing);
    }

    const int k = slot - 1;
    // Slots from kMonitorMaxRoutes + 1 on have no state, so only the threshold shapes them, and
    // they get no monitor entry.
    RouteState* state = k < kMonitorMaxRoutes ? &states_[static_cast<std::size_t>(k)] : nullptr;
    v = shapeRouteValue(v, s, state, timing.audioTime, timing.dt);

    if (k < kMonitorMaxRoutes) {
        monitor.routeLevels[k] = static_cast<float>(v);
        monitor.routeChannels[k] = ch;
        monitor.routeMuted[k] = s.muted ? 1 : 0;
        monitor.routeStems[k] = s.stemOption;
        // Slots run in ascending order, so this ends as the highest evaluated slot within the
        // monitor's range, not a count of active routes.
        monitor.routeCount = slot;
    }

    // A muted route still appears on the monitor but leaves its target alone. A target index
    // outside targets_, or a name absent from values, is ignored as well.
    if (s.muted || s.target < 0 || s.target >= static_cast<int>(targets_.size())) return;
    auto entry = values.find(targets_[static_cast<std::size_t>(s.target)]);
    if (entry == values.end()) return;
    const std::optional<double> result = modulatedValue(entry->second.asDouble(), v, s);
    // An unknown operator leaves the target's value unchanged.
    if (result) entry->second = ParameterValue(*result);
}

}  // namespace audio
