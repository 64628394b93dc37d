// The analysis tool, run the way the plug-in runs it, on generated audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include "../presets/LogCapture.h"
#include "AnalysisToolSupport.h"
#include "audio/AudioDataCache.h"

namespace {

using audio_test::peakNear;
using audio_test::runDirect;
using audio_test::runTool;
using audio_test::TempFolder;
using audio_test::ToolRun;

// This is the sample rate of every WAV file these tests generate.
constexpr int kRate = 44100;

TEST(AnalysisTool, FindsTheBeatsOfAClickTrackWithinOneFrame) {
    LogCapture log;
    TempFolder folder;
    std::vector<double> clicks;
    const std::string audio = folder.file("click track.wav");
    audio_test::writeWav(audio, audio_test::clickTrack(12.0, 120.0, 0.25, kRate, &clicks), kRate);

    // No arguments are passed. The helper launches through AudioToolManager and blocks until the
    // completion callback fires.
    const ToolRun run = runTool(audio, {});
    ASSERT_TRUE(run.success) << log.text();
    ASSERT_FALSE(run.progress.empty());
    // Progress arrives as (current, total) pairs, and this run is expected to step from 0 of 20 up
    // to 20 of 20.
    EXPECT_EQ(run.progress.front(), std::make_pair(0, 20));
    EXPECT_EQ(run.progress.back(), std::make_pair(20, 20));

    AudioDataCache cache;
    ASSERT_TRUE(cache.load(folder.file("click track.orbalt_audio"))) << cache.lastError();
    // With no stem options the analysis holds the mix alone, with 11 channels.
    EXPECT_EQ(cache.channelCount(), 11);
    EXPECT_EQ(cache.stemNames(), std::vector<std::string>{"mix"});
    EXPECT_NEAR(cache.analysisRate(), 86.0, 0.1);
    EXPECT_NEAR(cache.duration(), 12.0, 0.02);
    EXPECT_EQ(cache.sourceFile(), audio);

    // At about 86 frames a second, one frame is roughly 11.6 ms. This is the tolerance for each
    // beat.
    const double frame = 1.0 / cache.analysisRate();
    int matched = 0;
    // A beat counts as matched when the click nearest to it lies within one frame.
    for (double beat : cache.beatTimes()) {
        double nearest = 1e9;
        for (double click : clicks) nearest = std::min(nearest, std::fabs(beat - click));
        EXPECT_LE(nearest, frame) << "beat at " << beat << " s";
        if (nearest <= frame) ++matched;
    }
    // The tracker needs a few beats to lock on; after that it finds every click.
    EXPECT_GE(matched, static_cast<int>(clicks.size()) - 6) << cache.beatTimes().size() << " beats";

    // Energy and onsets peak on the clicks, not between them.
    const int rms = cache.channelIndex("rms_energy");
    const int onset = cache.channelIndex("onset_strength");
    // At 120 beats a minute the clicks are 0.5 s apart, so 0.25 s after a click is midway to the
    // next one.
    for (double click : {4.25, 8.25}) {
        // The RMS energy on a click must exceed four times its midway value.
        EXPECT_GT(peakNear(cache, 0, click, rms), 4.0f * peakNear(cache, 0, click + 0.25, rms)) << click;
        EXPECT_GT(peakNear(cache, 0, click, onset), 0.3f) << click;
        EXPECT_LT(peakNear(cache, 0, click + 0.25, onset), 0.1f) << click;
    }
    // Every seventh frame of stem 0 is checked in every channel, and each value must lie in [0,
    // 1].
    for (int channel = 0; channel < cache.channelCount(); ++channel) {
        for (int f = 0; f < cache.frameCount(0); f += 7) {
            const float value = cache.frameValue(0, f, channel);
            ASSERT_TRUE(value >= 0.0f && value <= 1.0f) << channel << " " << f << " " << value;
        }
    }
}

TEST(AnalysisTool, AnalysesStemFilesBesideTheAudio) {
    TempFolder folder;
    const std::string audio = folder.file("song.wav");
    audio_test::writeWav(audio, audio_test::clickTrack(2.0, 120.0, 0.25, kRate), kRate);
    audio_test::writeWav(folder.file("song_drums.wav"), audio_test::clickTrack(2.0, 240.0, 0.25, kRate),
                         kRate);
    audio_test::writeWav(folder.file("song_vocals.flac.wav"), std::vector<float>(kRate, 0.0f),
                         kRate);  // not a stem name
    audio_test::writeWav(folder.file("song_bass.wav"), std::vector<float>(kRate, 0.1f), kRate);

    // With --analyze-stems the song_*.wav files beside the audio are analysed as stems too.
    ASSERT_TRUE(runTool(audio, {"--analyze-stems", "--incremental"}).success);
    AudioDataCache cache;
    ASSERT_TRUE(cache.load(folder.file("song.orbalt_audio"))) << cache.lastError();
    // Stem indices follow this order, which is why drums is read as stem 1 and bass as stem 2
    // below.
    EXPECT_EQ(cache.stemNames(), (std::vector<std::string>{"mix", "drums", "bass"}));
    EXPECT_EQ(cache.mixIndex(), 0);
    // The bass file holds kRate samples, one second, so about 86 frames.
    EXPECT_NEAR(cache.frameCount(2), 86, 1);
    // The drums' clicks come twice as often as the mix's: at 0.5 s only the drums have one.
    const int rms = cache.channelIndex("rms_energy");
    EXPECT_GT(peakNear(cache, 1, 0.5, rms), 4.0f * peakNear(cache, 0, 0.5, rms));

    // Incremental: an analysis newer than its inputs is kept as it is.
    std::string output;
    // This byte-for-byte snapshot shows that the incremental rerun writes nothing.
    const std::string before = audio_test::readAll(folder.file("song.orbalt_audio"));
    EXPECT_EQ(runDirect({"--input", audio, "--analyze-stems", "--incremental"}, &output), 0);
    EXPECT_NE(output.find("analysis is up to date"), std::string::npos) << output;
    EXPECT_EQ(audio_test::readAll(folder.file("song.orbalt_audio")), before);

    // A stem file added since, older than the analysis (moved in from elsewhere), is analysed.
    const std::string vocals = folder.file("song_vocals.wav");
    audio_test::writeWav(vocals, std::vector<float>(kRate, 0.2f), kRate);
    // Setting the vocals' time to the mix's keeps the analysis newer than it, so only the stem
    // being new can trigger a rerun.
    std::filesystem::last_write_time(vocals, std::filesystem::last_write_time(audio));
    output.clear();
    // The reloaded analysis must now include vocals even though no input is newer than it.
    EXPECT_EQ(runDirect({"--input", audio, "--analyze-stems", "--incremental"}, &output), 0) << output;
    ASSERT_TRUE(cache.load(folder.file("song.orbalt_audio"))) << cache.lastError();
    EXPECT_EQ(cache.stemNames(), (std::vector<std::string>{"mix", "drums", "bass", "vocals"}));
}

TEST(AnalysisTool, OddNamesAndFoldersWithDots) {
    TempFolder folder;
    std::filesystem::create_directories(folder.file("my.dir"));
    // A file name without an extension in a folder with a dot: its stems are named after the file.
    const std::string track = folder.file("my.dir/track");
    audio_test::writeWav(track, audio_test::clickTrack(1.0, 120.0, 0.25, kRate), kRate);
    audio_test::writeWav(folder.file("my.dir/track_drums.wav"), std::vector<float>(kRate, 0.1f), kRate);
    std::string output;
    // This run omits --incremental, so the analysis is written fresh.
    EXPECT_EQ(runDirect({"--input", track, "--analyze-stems"}, &output), 0) << output;
    AudioDataCache cache;
    // Only "track" gets the analysis extension; the dot in "my.dir" is not taken as an extension.
    ASSERT_TRUE(cache.load(folder.file("my.dir/track.orbalt_audio"))) << cache.lastError();
    EXPECT_EQ(cache.stemNames(), (std::vector<std::string>{"mix", "drums"}));

    // A file name that is not UTF-8 (a Latin-1 "o" with a stroke) is written, with that byte replaced.
    const std::string latin1 = folder.file("s\xf8ng.wav");
    audio_test::writeWav(latin1, audio_test::clickTrack(1.0, 120.0, 0.25, kRate), kRate);
    output.clear();
    EXPECT_EQ(runDirect({"--input", latin1}, &output), 0) << output;
    // The analysis file name keeps the raw byte, and only the stored source path differs in it.
    ASSERT_TRUE(cache.load(folder.file("s\xf8ng.orbalt_audio"))) << cache.lastError();
    EXPECT_EQ(cache.sourceFile(), folder.file("s\xef\xbf\xbdng.wav"));
}

TEST(AnalysisTool, FailuresHaveTheirOwnExitCodesAndWriteNothing) {
    TempFolder folder;
    // This creates a file holding text that is not RIFF, so the tool cannot read it as audio.
    const std::string garbage = folder.write("noise.wav", "this is not a RIFF file at all");
    const std::string empty = folder.file("empty.wav");
    audio_test::writeWav(empty, {}, kRate);
    struct Case {
        std::vector<std::string> arguments;
        int code;
        const char* message;
        std::string unwritten;
    };
    // Exit code 2 marks inputs that cannot be read or hold no samples, and 1 marks bad arguments.
    // "unwritten" is a path that must not exist afterwards, and an empty one skips that check.
    // song.wav is never created in this test, so that case reads a missing file.
    const Case cases[] = {
        {{"--input", garbage}, 2, "cannot read", folder.file("noise.orbalt_audio")},
        {{"--input", empty}, 2, "holds no audio samples", folder.file("empty.orbalt_audio")},
        {{"--input", folder.file("song.wav"), "--stems", "--model", "htdemucs_6s"},
         2,
         "cannot read",
         folder.file("song_drums.wav")},
        {{"--input", empty, "--stems"}, 2, "holds no audio samples", folder.file("empty_drums.wav")},
        {{"--input", garbage, "--stems", "--model", "demucs"},
         1,
         "unknown separation model 'demucs'",
         folder.file("noise_drums.wav")},
        {{"--input"}, 1, "usage:", ""},
        {{"--frobnicate"}, 1, "unknown or incomplete option", ""},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(runDirect(c.arguments, &output), c.code) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        if (!c.unwritten.empty()) {
            // A file that cannot be opened is taken as not written.
            EXPECT_FALSE(std::ifstream(c.unwritten).good()) << c.unwritten;
        }
    }
}

// An audio file whose analysis path names it (its own name, a link or a second name of the same file,
// a stem's) is refused before anything is analysed: the analysis used to replace the audio.
TEST(NothingLost, TheToolNeverWritesAnAnalysisOverItsAudio) {
    TempFolder folder;
    const std::vector<float> clicks = audio_test::clickTrack(1.0, 120.0, 0.25, kRate);
    // This sets up four ways an analysis path can name audio: an audio file that itself has the
    // analysis extension, a symlink, a hard link, and a symlink to a stem.
    audio_test::writeWav(folder.file("clip.orbalt_audio"), clicks, kRate);
    audio_test::writeWav(folder.file("linked.wav"), clicks, kRate);
    std::filesystem::create_symlink("linked.wav", folder.file("linked.orbalt_audio"));
    audio_test::writeWav(folder.file("second.wav"), clicks, kRate);
    std::filesystem::create_hard_link(folder.file("second.wav"), folder.file("second.orbalt_audio"));
    audio_test::writeWav(folder.file("song.wav"), clicks, kRate);
    audio_test::writeWav(folder.file("song_drums.wav"), clicks, kRate);
    // The song's analysis path is a link to its drums stem, so analysing it with stems would
    // overwrite that stem.
    std::filesystem::create_symlink("song_drums.wav", folder.file("song.orbalt_audio"));
    const struct {
        std::vector<std::string> arguments;
        std::string kept;
    } cases[] = {
        {{"--input", folder.file("clip.orbalt_audio")}, "clip.orbalt_audio"},
        {{"--input", folder.file("clip.orbalt_audio"), "--incremental"}, "clip.orbalt_audio"},
        {{"--input", folder.file("linked.wav")}, "linked.wav"},
        {{"--input", folder.file("second.wav")}, "second.wav"},
        {{"--input", folder.file("song.wav"), "--analyze-stems"}, "song_drums.wav"},
    };
    for (const auto& c : cases) {
        const std::string before = audio_test::readAll(folder.file(c.kept));
        std::string output;
        // Exit code 3 is expected for every refusal.
        EXPECT_EQ(runDirect(c.arguments, &output), 3) << c.arguments[1] << ": " << output;
        EXPECT_NE(output.find("not analysed: the analysis would be written over "), std::string::npos)
            << output;
        // No PROGRESS line shows the refusal came before any analysis began.
        EXPECT_EQ(output.find("PROGRESS"), std::string::npos) << "refused before the analysis: " << output;
        EXPECT_EQ(audio_test::readAll(folder.file(c.kept)), before) << c.kept;
    }
    // The link itself must survive as a symlink, not be replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("linked.orbalt_audio")));
}

}  // namespace
