// Stem extraction by the analysis tool, on generated music: a kick on every beat, a bass sine, a
// chord pad panned to one side and a tone in the centre.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <vector>

#include "AnalysisToolSupport.h"
#include "AudioSource.h"
#include "StemFiles.h"

namespace {

using audio_test::peakNear;
using audio_test::runDirect;
using audio_test::runTool;
using audio_test::TempFolder;
using audio_test::ToolRun;

constexpr int kRate = 44100;
constexpr double kSeconds = 4.0;
constexpr double kPi = 3.14159265358979323846;

// One mono signal per part of the music; a part's stereo image is its gains.
struct Part {
    std::vector<float> samples;
    float left = 1.0f, right = 1.0f;
};

struct Music {
    Part kick, bass, pad, voice;
    std::vector<double> kickTimes;
    int channels = 2;

    std::vector<float> interleaved() const {
        const std::size_t frames = kick.samples.size();
        std::vector<float> mix(frames * channels);
        for (const Part* part : {&kick, &bass, &pad, &voice})
            for (std::size_t i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                    mix[i * channels + c] += part->samples[i] * (c == 0 ? part->left : part->right);
        return mix;
    }
};

Music generateMusic(int channels) {
    Music music;
    music.channels = channels;
    const std::size_t frames = static_cast<std::size_t>(kSeconds * kRate);
    for (Part* part : {&music.kick, &music.bass, &music.pad, &music.voice})
        part->samples.assign(frames, 0.0f);
    // A kick on every beat at 120 BPM: a sine falling from 150 to 50 Hz as it decays, and a click.
    unsigned noise = 12345;
    for (double beat = 0.25; beat < kSeconds - 0.3; beat += 0.5) {
        music.kickTimes.push_back(beat);
        const std::size_t start = static_cast<std::size_t>(beat * kRate);
        double phase = 0.0;
        for (std::size_t k = 0; k < static_cast<std::size_t>(0.3 * kRate); ++k) {
            const double t = static_cast<double>(k) / kRate;
            phase += 2.0 * kPi * (50.0 + 100.0 * std::exp(-t / 0.03)) / kRate;
            noise = noise * 1103515245u + 12345u;
            const double click =
                (static_cast<double>((noise >> 8) & 0xffff) / 32768.0 - 1.0) * std::exp(-t / 0.002);
            music.kick.samples[start + k] +=
                static_cast<float>(0.7 * std::sin(phase) * std::exp(-t / 0.08) + 0.3 * click);
        }
    }
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double fade = std::min({1.0, t / 0.05, (kSeconds - t) / 0.05});
        music.bass.samples[i] = static_cast<float>(0.3 * fade * std::sin(2.0 * kPi * 55.0 * t));
        double pad = 0.0;
        for (double hz : {220.0, 261.63, 329.63})
            pad += std::sin(2.0 * kPi * hz * t) + 0.3 * std::sin(4.0 * kPi * hz * t);
        music.pad.samples[i] = static_cast<float>(0.06 * fade * pad);
        const double vibrato = 6.0 * std::sin(2.0 * kPi * 5.0 * t) / 5.0;
        music.voice.samples[i] =
            static_cast<float>(0.15 * fade * std::sin(2.0 * kPi * (587.33 * t + vibrato / (2.0 * kPi))));
    }
    // The pad mostly on the left; the voice and the rest in the centre.
    music.pad.left = 1.0f;
    music.pad.right = 0.15f;
    return music;
}

// A file's samples, the channels interleaved.
std::vector<float> readAudio(const std::string& path, int* channels = nullptr, int* rate = nullptr) {
    AudioSource source;
    EXPECT_TRUE(source.open(path)) << path << ": " << source.error();
    if (channels) *channels = source.channels();
    if (rate) *rate = source.sampleRate();
    std::vector<float> all, block;
    while (source.readInterleaved(block, 65536) > 0) all.insert(all.end(), block.begin(), block.end());
    return all;
}

// How much of a part a stem holds: the stem's projection on the part's stereo signal, as a share of
// the part (1: all of it).
double shareOf(const std::vector<float>& stem, const Part& part, int channels) {
    double along = 0.0, energy = 0.0;
    for (std::size_t i = 0; i < part.samples.size(); ++i) {
        for (int c = 0; c < channels; ++c) {
            const double x = part.samples[i] * (c == 0 ? part.left : part.right);
            along += x * stem[i * channels + c];
            energy += x * x;
        }
    }
    return along / energy;
}

// The energy of the channels' sum below a frequency.
double energyBelow(const std::vector<float>& samples, int channels, double hz) {
    const int n = static_cast<int>(samples.size() / channels);
    std::vector<double> mono(n);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) mono[i] += samples[static_cast<std::size_t>(i) * channels + c];
    std::vector<std::complex<double>> spectrum(n / 2 + 1);
    fftw_plan plan =
        fftw_plan_dft_r2c_1d(n, mono.data(), reinterpret_cast<fftw_complex*>(spectrum.data()), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    double energy = 0.0;
    for (int k = 1; k * static_cast<double>(kRate) / n < hz; ++k) energy += std::norm(spectrum[k]);
    return energy;
}

TEST(StemSeparation, DrumsTakeTheKicksBassTheLowsAndTheCentreTheVocals) {
    TempFolder folder;
    const Music music = generateMusic(2);
    const std::string audio = folder.file("song.wav");
    const std::vector<float> mix = music.interleaved();
    audio_test::writeWav(audio, mix, kRate, 2);

    const ToolRun run = runTool(audio, {"--stems", "--model", "htdemucs_ft"});
    ASSERT_TRUE(run.success);
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.front(), std::make_pair(0, 20));
    EXPECT_EQ(run.progress.back(), std::make_pair(20, 20));
    for (std::size_t i = 1; i < run.progress.size(); ++i)
        EXPECT_GE(run.progress[i].first, run.progress[i - 1].first);

    std::vector<std::vector<float>> stems;
    for (const char* name : {"drums", "bass", "vocals", "other"}) {
        int channels = 0, rate = 0;
        stems.push_back(readAudio(folder.file(std::string("song_") + name + ".wav"), &channels, &rate));
        EXPECT_EQ(channels, 2) << name;
        EXPECT_EQ(rate, kRate) << name;
        ASSERT_EQ(stems.back().size(), mix.size()) << name;
        EXPECT_TRUE(StemFiles::writtenByThisTool(folder.file(std::string("song_") + name + ".wav")));
    }
    const std::vector<float>& drums = stems[0];
    const std::vector<float>& bass = stems[1];
    const std::vector<float>& vocals = stems[2];
    const std::vector<float>& other = stems[3];
    // Nothing is lost: the stems add up to the mix.
    const std::vector<float> written = readAudio(audio);
    float largest = 0.0f;
    for (std::size_t i = 0; i < written.size(); ++i)
        largest = std::max(largest, std::fabs(drums[i] + bass[i] + vocals[i] + other[i] - written[i]));
    EXPECT_LT(largest, 1e-5f);

    // Measured: kick 0.69, lows 0.76, bass 0.95, voice 0.99, pad 0.93, pad in the vocals 0.01.
    EXPECT_GT(shareOf(drums, music.kick, 2), 0.6);
    EXPECT_GT(energyBelow(bass, 2, 150.0), 0.6 * energyBelow(written, 2, 150.0));
    EXPECT_GT(shareOf(bass, music.bass, 2), 0.85);
    EXPECT_GT(shareOf(vocals, music.voice, 2), 0.8);
    EXPECT_GT(shareOf(other, music.pad, 2), 0.8);
    EXPECT_LT(shareOf(vocals, music.pad, 2), 0.1);

    // One analysis of the mix and the stems; the drums' onsets land on the kicks.
    AudioDataCache cache;
    ASSERT_TRUE(cache.load(folder.file("song.orbalt_audio"))) << cache.lastError();
    ASSERT_EQ(cache.stemNames(), (std::vector<std::string>{"mix", "drums", "bass", "vocals", "other"}));
    const int onset = cache.channelIndex("onset_strength");
    const double rate = cache.analysisRate();
    for (double kick : music.kickTimes) {
        // The strongest onset within a fifth of a second of the kick is on it.
        int strongest = -1;
        for (int f = static_cast<int>((kick - 0.2) * rate); f <= static_cast<int>((kick + 0.2) * rate); ++f)
            if (strongest < 0 || cache.frameValue(1, f, onset) > cache.frameValue(1, strongest, onset))
                strongest = f;
        EXPECT_LE(std::fabs(strongest / rate - kick), 1.0 / rate) << kick;
        EXPECT_GT(cache.frameValue(1, strongest, onset), 0.5f) << kick;
        EXPECT_LT(peakNear(cache, 1, kick + 0.25, onset), 0.1f) << kick;
    }
}

}  // namespace

namespace {

TEST(StemSeparation, MonoFilesOtherModelsAndFilesInTheWay) {
    TempFolder folder;
    const Music music = generateMusic(1);
    const std::string audio = folder.file("song.wav");
    audio_test::writeWav(audio, music.interleaved(), kRate, 1);
    // Left by a run that was killed, and by a separation of a stereo file of that name.
    const std::string stale = folder.write(".song_drums.wav.tmp-2147483646.wav", "partial");
    std::string output;
    ASSERT_EQ(runDirect({"--input", audio, "--stems"}, &output), 0) << output;
    std::filesystem::copy_file(folder.file("song_drums.wav"), folder.file("song_vocals.wav"));

    output.clear();
    ASSERT_EQ(runDirect({"--input", audio, "--stems", "--model", "htdemucs_6s"}, &output), 0) << output;
    EXPECT_NE(output.find("guitar and piano are not separated"), std::string::npos) << output;
    EXPECT_NE(output.find("has no centre to take vocals from"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_FALSE(std::filesystem::exists(folder.file("song_vocals.wav"))) << "an earlier stem of ours";
    AudioDataCache cache;
    ASSERT_TRUE(cache.load(folder.file("song.orbalt_audio"))) << cache.lastError();
    EXPECT_EQ(cache.stemNames(), (std::vector<std::string>{"mix", "drums", "bass", "other"}));
    int channels = 0;
    const std::vector<float> drums = readAudio(folder.file("song_drums.wav"), &channels);
    EXPECT_EQ(channels, 1);
    EXPECT_GT(shareOf(drums, music.kick, 1), 0.6);

    // Stems from elsewhere in a stem's place are never replaced: nothing is written.
    const std::string theirs = folder.write("song_bass.flac", "their bass");
    const std::string before = audio_test::readAll(folder.file("song_drums.wav"));
    output.clear();
    EXPECT_EQ(runDirect({"--input", audio, "--stems"}, &output), 4) << output;
    EXPECT_NE(
        output.find(theirs + " is in the way of the separated stems and was not written by orbalt_audio"),
        std::string::npos)
        << output;
    EXPECT_EQ(audio_test::readAll(theirs), "their bass");
    EXPECT_EQ(audio_test::readAll(folder.file("song_drums.wav")), before);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        ++files;
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
    EXPECT_EQ(files, 6);  // the audio, its analysis, three stems and theirs
}

}  // namespace
