/*
 * Checks the audio modulation layer against a generated analysis and a scripted host. It covers
 * beat and tap pulses, per-route shaping (threshold, range, operators, levelling, envelope,
 * spring) and the modulator that reads route controls, rewrites parameter values and fills the
 * monitor record. analysisJson and loadedAnalysis build and load the analysis in memory.
 * FakeControls answers every host query from plain maps, so each test sets only the controls it
 * needs, including reads that throw. Shaping tests pass one RouteState through calls in time
 * order, because levelling, envelope and spring depend on the call before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "audio/AudioModulation.h"

using audio::AudioControlSource;
using audio::AudioModulator;
using audio::RouteSettings;
using audio::RouteState;

namespace {

// An analysis at 24 frames per second, 48 frames. Mix: channel c of frame f is (f + c) / 100.
// Drums: every channel 0.5. Beats every half second from 0.5 s.
std::string analysisJson(int channels = 11) {
    std::ostringstream json;
    json << R"({"format":"orbalt_audio_analysis","timing":{"analysis_rate":24},)";
    // Only a non-default count writes channel_order. Index 1 is named rms_energy, so a
    // three-channel analysis still has an RMS channel for routes to read, while channels beyond it
    // do not exist.
    if (channels != 11) {
        json << R"("channel_order":[)";
        for (int c = 0; c < channels; ++c)
            json << (c ? "," : "") << (c == 1 ? "\"rms_energy\"" : "\"c" + std::to_string(c) + "\"");
        json << "],";
    }
    json << R"("stems":["mix","ORBALT_drums"],"frames":{"mix":[)";
    for (int f = 0; f < 48; ++f) {
        json << (f ? "," : "") << "[";
        // Mix values are (f + c) / 100, so frame 12 channel 1 is 0.13, the RMS the modulator tests
        // expect at 0.5 s.
        for (int c = 0; c < channels; ++c) json << (c ? "," : "") << (f + c) / 100.0;
        json << "]";
    }
    json << R"(],"ORBALT_drums":[)";
    for (int f = 0; f < 48; ++f) {
        json << (f ? "," : "") << "[";
        for (int c = 0; c < channels; ++c) json << (c ? "," : "") << 0.5;
        json << "]";
    }
    // Beats come every 0.5 s, so beat k of the BeatPulse cases falls at k × 0.5 s.
    json << R"(]},"beat_times":[0.5,1.0,1.5,2.0,2.5,3.0,3.5,4.0,4.5,5.0]})";
    return json.str();
}

// Uses EXPECT, not ASSERT, because gtest's ASSERT macros need a void function. A failed load still
// returns the unloaded cache, with the loader's error printed.
AudioDataCache loadedAnalysis(int channels = 11) {
    AudioDataCache cache;
    EXPECT_TRUE(cache.loadBytes(analysisJson(channels))) << cache.lastError();
    return cache;
}

// A scripted host: plain maps answer control, key-frame and tap-record queries. fps, start and now
// fix the frame rate, timeline start and steady clock for every call.
class FakeControls : public AudioControlSource {
  public:
    std::map<std::string, double> values;
    std::map<std::string, std::vector<double>> keys;  // ascending key frames per tap track
    // Names whose value() throws, letting tests check that a slot whose control cannot be read is
    // skipped.
    std::set<std::string> throwing;
    std::map<int, TapRecord> taps;
    double fps = 24.0;
    double start = 0.0;
    // Ten seconds in nanoseconds; tap records are stamped relative to it.
    int64_t now = 10'000'000'000;

    std::optional<double> value(const std::string& name) override {
        if (throwing.count(name)) throw std::runtime_error("host refused " + name);
        auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    // Ignores the time, so a control reads the same at every frame.
    std::optional<double> valueAt(const std::string& name, double) override { return value(name); }
    // Returns the last key at or before frame, which relies on the list being ascending. It
    // returns none when every key lies ahead or the track has no list.
    std::optional<double> latestKeyTime(const std::string& name, double frame) override {
        auto found = keys.find(name);
        if (found == keys.end()) return std::nullopt;
        std::optional<double> latest;
        for (double key : found->second)
            if (key <= frame) latest = key;
        return latest;
    }
    double frameRate() override { return fps; }
    double timelineStart() override { return start; }
    bool tapRecord(int track, TapRecord* record) override {
        auto found = taps.find(track);
        if (found == taps.end()) return false;
        *record = found->second;
        return true;
    }
    int64_t steadyNowNanos() override { return now; }

    // Sets the four per-slot controls under the names slotControl builds, so they match what the
    // modulator reads. op and stem default to 0.
    void route(int slot, int source, int target, int op = 0, int stem = 0) {
        values[audio::slotControl("audio_source", slot)] = source;
        values[audio::slotControl("audio_target", slot)] = target;
        values[audio::slotControl("audio_operator", slot)] = op;
        values[audio::slotControl("audio_stem", slot)] = stem;
    }
};

// Derived channels after the analysis's own 11. In the cases below, 11 pulses on every beat, 12 on
// a bar's first beat and 13 to 19 on its later beats.
constexpr int kPulse = 11, kDownbeat = 12;

TEST(BeatPulse, BeatsFallOnTheirPlaceInTheBar) {
    const AudioDataCache analysis = loadedAnalysis();
    struct Case {
        int offset;
        int beat;     // 1-based beat number; beat k is at k * 0.5 s
        int channel;  // the one channel of 12..19 that pulses
    };
    // With 4 beats a bar and offset 0, beats 1, 5 and 9 are downbeats. Offset 1 moves them to
    // beats 4 and 8, and offset -1 to beats 2 and 6, with beat 1 the bar's fourth (channel 15).
    const Case cases[] = {
        {0, 1, kDownbeat}, {0, 2, 13},        {0, 4, 15},         {0, 5, kDownbeat},
        {0, 6, 13},        {0, 9, kDownbeat}, {1, 1, 13},         {1, 4, kDownbeat},
        {1, 8, kDownbeat}, {-1, 1, 15},       {-1, 2, kDownbeat}, {-1, 6, kDownbeat},
    };
    for (const Case& c : cases) {
        const double t = 0.5 * c.beat;
        for (int channel = kDownbeat; channel <= 19; ++channel) {
            EXPECT_FLOAT_EQ(audio::beatPulse(analysis, channel, t, 4, c.offset),
                            channel == c.channel ? 1.0f : 0.0f)
                << "offset " << c.offset << " beat " << c.beat << " channel " << channel;
        }
        // Channel 11 pulses on every beat whatever the offset.
        EXPECT_FLOAT_EQ(audio::beatPulse(analysis, kPulse, t, 4, c.offset), 1.0f);
    }
}

TEST(BeatPulse, DecaysOverATenthOfASecond) {
    const AudioDataCache analysis = loadedAnalysis();
    // 1.1 s is 0.1 s after the beat at 1.0 s, so a pulse decaying with a 0.1 s time constant reads
    // e^-1.
    EXPECT_NEAR(audio::beatPulse(analysis, kPulse, 1.1, 4, 0), std::exp(-1.0), 1e-6);
    EXPECT_NEAR(audio::beatPulse(analysis, 13, 1.1, 4, 0), std::exp(-1.0), 1e-6);
    EXPECT_EQ(audio::beatPulse(analysis, kPulse, 0.49, 4, 0), 0.0f);          // before the first beat
    EXPECT_FLOAT_EQ(audio::beatPulse(analysis, kDownbeat, 1.0, 0, 0), 1.0f);  // a bar below 1 beat is 1 beat
    AudioDataCache unloaded;
    // An unloaded cache has no beats, so no pulse.
    EXPECT_EQ(audio::beatPulse(unloaded, kPulse, 1.0, 4, 0), 0.0f);
}

TEST(TapPulse, KeysAreSeenLatencyEarlyAndDecay) {
    // One key at frame 100, visible to any frame from 100 on.
    const audio::TapKeyLookup keys = [](double frame) -> std::optional<double> {
        if (frame >= 100.0) return 100.0;
        return std::nullopt;
    };
    const int64_t now = 5'000'000'000;
    // A tap 0.1 s old near the key. stale is 0.6 s old, and elsewhere lies at another frame.
    const TapRecord live{100.2, now - 100'000'000};
    const TapRecord stale{100.0, now - 600'000'000};
    const TapRecord elsewhere{90.0, now - 100'000'000};
    struct Case {
        double frame;
        const TapRecord* record;
        double expected;
    };
    // Latency 0.25 s at 24 fps is 6 frames. Frame 94 therefore sees the key at 100 exactly (pulse
    // 1), and 96.4 sees it 2.4 frames (0.1 s) back, giving e^-1. A recent record near the key
    // gives e^-1/3 instead, while a stale or distant one changes nothing.
    const Case cases[] = {
        {94.0, nullptr, 1.0},
        {96.4, nullptr, std::exp(-1.0)},
        {93.9, nullptr, 0.0},  // the key is still ahead
        {96.4, &live, std::exp(-1.0 / 3.0)},
        {96.4, &stale, std::exp(-1.0)},
        {96.4, &elsewhere, std::exp(-1.0)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(audio::tapPulse(keys, c.frame, 24.0, 0.25, c.record, now), c.expected, 1e-6) << c.frame;
    // A zero frame rate gives no pulse, and so does an empty lookup.
    EXPECT_EQ(audio::tapPulse(keys, 96.4, 0.0, 0.25, nullptr, now), 0.0f);
    EXPECT_EQ(audio::tapPulse(audio::TapKeyLookup(), 96.4, 24.0, 0.25, nullptr, now), 0.0f);
}

TEST(RouteShaping, ThresholdRangeAndOperators) {
    RouteSettings s;
    s.threshold = 0.5;
    // A value above the threshold is rescaled over the rest of the span: (0.75 − 0.5) / (1 − 0.5)
    // = 0.5. A value at or below it gives 0. A null state is accepted.
    EXPECT_DOUBLE_EQ(audio::shapeRouteValue(0.75, s, nullptr, 0, 1.0 / 24), 0.5);
    EXPECT_DOUBLE_EQ(audio::shapeRouteValue(0.4, s, nullptr, 0, 1.0 / 24), 0.0);
    EXPECT_DOUBLE_EQ(audio::shapeRouteValue(0.5, s, nullptr, 0, 1.0 / 24), 0.0);
    s.threshold = 1.5;  // beyond the control's range: held at 0.99
    // With the threshold held at 0.99, an input of 1 gives (1 − 0.99) / 0.01 = 1, up to rounding.
    EXPECT_NEAR(audio::shapeRouteValue(1.0, s, nullptr, 0, 1.0 / 24), 1.0, 1e-12);

    struct Case {
        int op;
        double current;
        std::optional<double> expected;
    };
    // In every case the value 0.5 maps to 0.5 in the range (0.2 + 0.5 × 0.6). So op 2 replaces 7
    // with 0.5, op 0 adds to give 1.5, op 1 multiplies to give 1.0, and op 3 yields nothing.
    const Case cases[] = {{2, 7.0, 0.5}, {0, 1.0, 1.5}, {1, 2.0, 1.0}, {3, 2.0, std::nullopt}};
    RouteSettings range;
    range.rangeLow = 0.2;
    range.rangeHigh = 0.8;
    for (const Case& c : cases) {
        range.op = c.op;
        const std::optional<double> out = audio::modulatedValue(c.current, 0.5, range);
        ASSERT_EQ(out.has_value(), c.expected.has_value()) << c.op;
        if (out) {
            EXPECT_NEAR(*out, *c.expected, 1e-12) << c.op;
        }
    }
}

TEST(RouteShaping, LevellingEnvelopeAndSpringKeepState) {
    const double dt = 1.0 / 24.0;
    RouteSettings level;
    level.autoLevel = true;
    level.levelWindow = 4.0;
    RouteState state;
    // The first value sets the peak while the floor creeps up from 0: the level reads full scale.
    EXPECT_DOUBLE_EQ(audio::shapeRouteValue(0.4, level, &state, 0.0, dt), 1.0);
    // Peak and floor each move toward a new value by 1 − g per call, with g = e^(−dt / window).
    // The output is (value − floor) / (peak − floor).
    const double g = std::exp(-dt / 4.0);
    // The first call set the peak at 0.4, so the peak now falls toward 0.2.
    const double peak = 0.4 + (0.2 - 0.4) * (1 - g);
    // The floor started at 0 and crept toward 0.4 on the first call, then moves toward 0.2.
    double floor = 0.4 * (1 - g);
    floor += (0.2 - floor) * (1 - g);
    EXPECT_NEAR(audio::shapeRouteValue(0.2, level, &state, dt, dt), (0.2 - floor) / (peak - floor), 1e-12);
    EXPECT_DOUBLE_EQ(audio::shapeRouteValue(0.0, level, &state, 2 * dt, dt), 0.0);  // a new floor
    EXPECT_EQ(state.lastTime, -1.0);  // levelling alone keeps no time

    RouteSettings envelope;
    envelope.envelope = true;
    envelope.attack = 0.01;
    envelope.decay = 0.3;
    RouteState env;
    // Rising, the envelope closes 1 − e^(−dt / attack) of the gap, about 0.98 at 24 fps with a
    // 0.01 s attack.
    const double rise = 1.0 - std::exp(-dt / 0.01);
    EXPECT_NEAR(audio::shapeRouteValue(1.0, envelope, &env, 0.0, dt), rise, 1e-12);
    // Falling uses the decay instead: the held value shrinks by e^(−dt / 0.3).
    const double fall = rise * std::exp(-dt / 0.3);
    EXPECT_NEAR(audio::shapeRouteValue(0.0, envelope, &env, dt, dt), fall, 1e-12);
    // A jump of more than two frames restarts at the value.
    EXPECT_DOUBLE_EQ(audio::shapeRouteValue(0.7, envelope, &env, 10.0, dt), 0.7);
    EXPECT_DOUBLE_EQ(env.envelope, 0.7);
    // After the restart the state holds the new value and time, so the next call steps from there.
    EXPECT_DOUBLE_EQ(env.lastTime, 10.0);

    RouteSettings spring;
    spring.spring = true;
    spring.springStrength = 850.0;
    spring.springDamping = 0.1;
    RouteState sp;
    // Each step adds (target − position) × strength × dt to the velocity, then damps it by (1 −
    // damping)^(60·dt), so damping counts per 1/60 s at any frame rate. The position then moves by
    // velocity × dt. Here v1 ≈ 0.768 × 35.4 ≈ 27.2 and x1 ≈ 1.13, already past the target.
    const double v1 = std::pow(0.9, 60 * dt) * (1.0 * 850.0 * dt);
    EXPECT_NEAR(audio::shapeRouteValue(1.0, spring, &sp, 0.0, dt), v1 * dt, 1e-12);
    const double x1 = v1 * dt;
    const double v2 = std::pow(0.9, 60 * dt) * ((1.0 - x1) * 850.0 * dt + v1);
    EXPECT_NEAR(audio::shapeRouteValue(1.0, spring, &sp, dt, dt), x1 + v2 * dt, 1e-12);
}

// The spring replayed frame by frame from rest towards a step to 1, as a route does it.
std::vector<double> replaySpring(double fps, double strength, double damping, int frames) {
    RouteSettings spring;
    spring.spring = true;
    spring.springStrength = strength;
    spring.springDamping = damping;
    RouteState state;
    std::vector<double> values;
    for (int f = 0; f < frames; ++f)
        values.push_back(audio::shapeRouteValue(f == 0 ? 0.0 : 1.0, spring, &state, f / fps, 1.0 / fps));
    return values;
}

TEST(RouteShaping, TheSpringSettlesAtEveryFrameRateStrengthAndDamping) {
    // The frames that used to diverge: 300 frames of strength 850 at 12 fps (about -1.8e53) and of
    // 2000 at 15 fps (about -1e181).
    for (const auto& [fps, strength] : {std::pair{12.0, 850.0}, {15.0, 2000.0}}) {
        const std::vector<double> values = replaySpring(fps, strength, 0.1, 300);
        // Every frame must be finite and within 4 of zero, so the first blown-up value fails the
        // case at once.
        for (double v : values) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 4.0) << fps << " " << v;
        EXPECT_NEAR(values.back(), 1.0, 1e-6) << fps;
    }
    // Twenty seconds at each frame rate: never beyond the bounce of an undamped spring (about 3.2
    // times the step), and at rest on the target unless the damping is nil (it bounces for ever),
    // or so high, or the spring so weak, that it creeps.
    for (double fps : {1.0, 5.0, 12.0, 15.0, 23.0, 23.976, 24.0, 30.0, 60.0, 120.0}) {
        for (double strength : {1.0, 10.0, 100.0, 850.0, 1500.0, 2000.0}) {
            for (double damping : {0.0, 0.01, 0.05, 0.1, 0.5, 0.9, 1.0}) {
                const std::vector<double> values =
                    replaySpring(fps, strength, damping, static_cast<int>(20 * fps) + 1);
                double largest = 0.0;
                for (double v : values) largest = std::max(largest, std::fabs(v - 1.0));
                ASSERT_LT(largest, 3.3) << fps << " fps, strength " << strength << ", damping " << damping;
                // Settings too weak or too damped to reach 1 within 20 s, together with dampings
                // under 0.05, skip the final check but still face the bound above.
                const bool creeps = strength < 10.0 || damping > 0.5 || (strength < 100.0 && damping > 0.1);
                if (damping >= 0.05 && !creeps) {
                    EXPECT_NEAR(values.back(), 1.0, 1e-3)
                        << fps << " fps, strength " << strength << ", damping " << damping;
                }
            }
        }
    }
}

TEST(RouteShaping, TheSpringAtFilmAndVideoRatesIsTheOneStepFormula) {
    for (double fps : {23.976, 24.0, 29.97, 30.0}) {
        for (double strength : {1.0, 10.0, 100.0, 850.0, 1500.0, 2000.0}) {
            for (double damping : {0.0, 0.1, 0.3, 0.5, 1.0}) {
                const std::vector<double> values = replaySpring(fps, strength, damping, 300);
                const double dt = 1.0 / fps;
                double position = 0.0, velocity = 0.0;
                for (int f = 0; f < 300; ++f) {
                    const double target = f == 0 ? 0.0 : 1.0;
                    // One spring step per frame, written out independently. The route must match
                    // it within 1% of the position (0.01 near zero), so at these rates its result
                    // must equal a single step per frame.
                    velocity =
                        std::pow(1.0 - damping, 60.0 * dt) * ((target - position) * strength * dt + velocity);
                    position += velocity * dt;
                    ASSERT_NEAR(values[f], position, 0.01 * std::max(1.0, std::fabs(position)))
                        << fps << " fps, strength " << strength << ", damping " << damping << ", frame " << f;
                }
            }
        }
    }
}

// Each test gets a fresh analysis, controls and parameters: gain a double 1.0, count an integer 3,
// offset a two-value vector. It also gets a zeroed monitor record.
class ModulatorTest : public ::testing::Test {
  protected:
    AudioDataCache analysis = loadedAnalysis();
    FakeControls controls;
    std::map<std::string, ParameterValue> values = {
        {"gain", ParameterValue(1.0)}, {"count", ParameterValue(3)}, {"offset", ParameterValue(0.25, 0.5)}};
    AudioMonitorRecord monitor{};
};

TEST_F(ModulatorTest, RoutesChangeTheirTargetsAndFillTheMonitor) {
    // Target indices follow this list: 0 is gain, 1 count, 2 offset.
    AudioModulator modulator(3, {"gain", "count", "offset"});
    controls.route(1, 2, 0, 2);     // RMS of the mix replaces gain
    controls.route(2, 2, 1, 0, 1);  // RMS of the drums added to count
    controls.route(3, 0, 2);        // source None
    // Amplitude 2 lifts the drums' RMS of 0.5 to 1, so count goes from 3 to 4.
    controls.values["audio_amplitude_2"] = 2.0;
    controls.values["audio_show_monitor"] = 1;
    modulator.apply(values, 12.0, 1, analysis, controls, monitor);  // route 2 selected: the drums

    // Frame 12 at 24 fps is 0.5 s: analysis frame 12, RMS (12 + 1) / 100.
    EXPECT_EQ(values["gain"].kind(), ParameterValue::Kind::Double);
    EXPECT_NEAR(values["gain"].asDouble(), 0.13, 1e-6);
    EXPECT_EQ(values["count"].kind(), ParameterValue::Kind::Double);  // an integer target becomes a double
    EXPECT_NEAR(values["count"].asDouble(), 4.0, 1e-6);
    EXPECT_EQ(values["offset"].kind(), ParameterValue::Kind::Vec2);  // route 3 is off

    EXPECT_EQ(monitor.monitorEnabled, 1);
    EXPECT_EQ(monitor.stemCount, 2);
    EXPECT_STREQ(monitor.stemLabels[0], "MIX");
    EXPECT_STREQ(monitor.stemLabels[1], "O_DRU");
    EXPECT_EQ(monitor.stemKinds[1], 1);
    EXPECT_NEAR(monitor.stemLevels[0], 0.13f, 1e-6);
    EXPECT_NEAR(monitor.stemLevels[1], 0.5f, 1e-6);
    EXPECT_EQ(monitor.selectedRoute, 1);
    EXPECT_EQ(monitor.selectedStem, 1);
    EXPECT_EQ(monitor.selectedChannel, 1);
    EXPECT_STREQ(monitor.selectedStemName, "DRUMS");
    // The 24 meter values cover the 11 analysis channels and the derived channels after them, such
    // as the pulse at 11 and tap 1 at 20.
    EXPECT_EQ(monitor.channelValueCount, 24);
    EXPECT_NEAR(monitor.channelValues[4], 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(monitor.channelValues[kPulse], 1.0f);  // on the first beat
    EXPECT_EQ(monitor.routeSlots, 3);
    // routeSlots counts all three slots, but routeCount is 2: slot 3, with source None, is not
    // counted.
    EXPECT_EQ(monitor.routeCount, 2);
    EXPECT_EQ(monitor.routeChannels[1], 1);
    EXPECT_EQ(monitor.routeStems[1], 1);
    EXPECT_EQ(monitor.routeChannels[2], -1);
    EXPECT_EQ(monitor.routeStems[2], -1);
    // Slot 2's meter reads 0.5, the drums' raw RMS, not the amplified 1.
    EXPECT_NEAR(monitor.routeLevels[1], 0.5f, 1e-6);
}

TEST_F(ModulatorTest, MuteAllKeepsTargetsButShowsTheLevels) {
    AudioModulator modulator(2, {"gain"});
    controls.route(1, 2, 0, 2);
    controls.route(2, 2, 5, 2);  // a target outside the list
    controls.values["audio_mute_all"] = 1;
    modulator.apply(values, 12.0, 0, analysis, controls, monitor);
    EXPECT_DOUBLE_EQ(values["gain"].asDouble(), 1.0);
    EXPECT_EQ(monitor.routeMuted[0], 1);
    EXPECT_NEAR(monitor.routeLevels[0], 0.13f, 1e-6);
    // Slot 2 targets index 5 in a one-entry list, yet it still shows on the meter.
    EXPECT_EQ(monitor.routeCount, 2);
}

TEST_F(ModulatorTest, SlotsBeyondSixteenApplyWithoutStateOrMeter) {
    AudioModulator modulator(17, {"gain"});
    controls.route(17, 2, 0, 2);
    controls.values["audio_envelope_17"] = 1;  // not applied beyond 16
    modulator.apply(values, 12.0, 0, analysis, controls, monitor);
    EXPECT_NEAR(values["gain"].asDouble(), 0.13, 1e-6);
    // Slot 17 still replaces gain with 0.13, but the meter does not count it.
    EXPECT_EQ(monitor.routeCount, 0);
    EXPECT_EQ(monitor.routeSlots, 17);
}

TEST_F(ModulatorTest, UnreadableSlotsAndMissingChannelsAreSkipped) {
    const AudioDataCache narrow = loadedAnalysis(3);
    AudioModulator modulator(3, {"gain", "count"});
    controls.route(1, 5, 0, 2);  // "Bass" is channel 4: beyond a three-channel analysis
    controls.route(2, 2, 1, 2);
    controls.route(3, 2, 0, 2);
    // Reading slot 3's operator throws. The slot is skipped rather than ending apply, so slot 2
    // still replaces count.
    controls.throwing.insert("audio_operator_3");
    modulator.apply(values, 12.0, 0, narrow, controls, monitor);
    // Slot 1's channel is missing, so gain keeps 1.0. Count takes the narrow mix's RMS, channel 1
    // of frame 12: (12 + 1) / 100.
    EXPECT_DOUBLE_EQ(values["gain"].asDouble(), 1.0);
    EXPECT_NEAR(values["count"].asDouble(), 0.13, 1e-6);
    EXPECT_EQ(monitor.routeChannels[0], -1);
    EXPECT_EQ(monitor.routeCount, 2);
    EXPECT_EQ(monitor.routeChannels[2], -1);
}

TEST_F(ModulatorTest, AudioTimeFollowsTimelineOffsetAndStart) {
    AudioModulator modulator(1, {"gain"});
    controls.route(1, 2, 0, 2);
    controls.values["audio_timeline_offset"] = 24;  // one second into the audio
    controls.start = 10.0;
    controls.fps = 24.0;
    modulator.apply(values, 22.0, 0, analysis, controls, monitor);
    // (24 + 22 - 10) / 24 = 1.5 s: analysis frame 36.
    EXPECT_NEAR(values["gain"].asDouble(), 0.37, 1e-6);

    controls.fps = 0.0;  // unknown: 30 frames per second
    controls.start = 0.0;
    controls.values["audio_timeline_offset"] = 0;
    // Reset, because the previous apply replaced gain.
    values["gain"] = ParameterValue(1.0);
    // 15 frames at the fallback 30 fps is the same analysis frame 12 as before.
    modulator.apply(values, 15.0, 0, analysis, controls, monitor);
    EXPECT_NEAR(values["gain"].asDouble(), 0.13, 1e-6);  // 0.5 s
}

TEST_F(ModulatorTest, TapRoutesReadTheirTrackAndRecord) {
    AudioModulator modulator(1, {"gain"});
    controls.route(1, 21, 0, 2);  // "Tap F1"
    // Tap route 1 reads its key frames from the audio_tap_track_1 control.
    controls.keys["audio_tap_track_1"] = {100.0};
    controls.values["audio_tap_latency"] = 0.25;
    // The same case as TapPulse: with 6 frames of latency, frame 96.4 sees key 100 from 2.4 frames
    // back, giving e^-1.
    modulator.apply(values, 96.4, 0, analysis, controls, monitor);
    EXPECT_NEAR(values["gain"].asDouble(), std::exp(-1.0), 1e-6);
    EXPECT_NEAR(monitor.channelValues[20], std::exp(-1.0), 1e-6);
    // Only channel 20 carries this route's pulse; 21 stays 0.
    EXPECT_EQ(monitor.channelValues[21], 0.0f);

    // A recent record for track 1 plus a 0.1 s delay make frame 94 read e^-1/3, like the
    // live-record case of TapPulse.
    controls.taps[1] = TapRecord{100.0, controls.now - 50'000'000};
    controls.values["audio_delay_1"] = 0.1;  // 2.4 frames later
    modulator.apply(values, 94.0, 0, analysis, controls, monitor);
    EXPECT_NEAR(values["gain"].asDouble(), std::exp(-1.0 / 3.0), 1e-6);
}

}  // namespace
