// velmora-render's audio commands end to end: analyze runs our installed tool, analysis shows
// what a file holds, describe shows the audio test effect's controls, render takes audio_file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "AudioTestSupport.h"
#include "CliRun.h"
#include "audio/AnalysisContainer.h"

using audio_test::TempFolder;
using nlohmann::json;

namespace {

// Plain substring check. Every test below uses it on captured stdout, stderr or log text, so an
// expected message only has to appear somewhere in the output.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A temporary APPDATA, with our tool installed in it when asked.
struct AppData {
    // The folder stands in for APPDATA and also holds the log directory. Each AppData therefore
    // gives a command its own tool location and its own log.
    TempFolder folder;
    // With withTool false nothing is created, which lets a test reach the "not installed" path.
    // With true, the built tool is copied to orbalt/tools/orbalt_audio under the folder, where the
    // commands look for it.
    explicit AppData(bool withTool) {
        if (!withTool) return;
        const std::string tools = folder.path() + "/orbalt/tools";
        std::filesystem::create_directories(tools);
        std::filesystem::copy_file(ORBALT_AUDIO_TOOL, tools + "/orbalt_audio");
    }
    // Returned as shell assignments that runCli puts before the command. The single quotes keep
    // temporary paths with spaces as one word.
    std::string environment() const {
        return "APPDATA='" + folder.path() + "' VELMORA_LOG_DIR='" + folder.path() + "/log'";
    }
};

// Single-quotes a path for the shell command line, which names like "song one.wav" below need.
std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// Exit codes seen here are 0 for success, 1 when any file fails and 2 for a usage error.
TEST(AudioCli, AnalyzePreparesAnalysesWithTheInstalledTool) {
    TempFolder work;
    const std::string song = work.file("song one.wav");
    audio_test::writeWav(song, audio_test::clickTrack(2.0, 120.0, 0.25, 44100), 44100);

    // Without the tool, analyze stops with code 1 and names the APPDATA folder it looked in.
    AppData without(false);
    CliResult r = runCli("analyze " + quoted(song), without.environment());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "the audio analysis tool is not installed at " + without.folder.path()))
        << r.err;

    AppData with(true);
    // Two inputs, one of them missing. The good one is still written beside its audio with the
    // analysis extension, and the run ends with code 1 and a count of 1 of 2.
    r = runCli("analyze " + quoted(song) + " " + quoted(work.file("missing.wav")), with.environment());
    EXPECT_EQ(r.code, 1) << r.err;
    // Without stems the analysis holds just the mix, hence "1 stem".
    EXPECT_TRUE(contains(r.out, "Wrote " + work.file("song one.orbalt_audio") + ": 1 stem, 11 channels, "))
        << r.out;
    EXPECT_TRUE(contains(r.out, "1 of 2 analysed")) << r.out;
    // Progress goes to stderr and finishes at 20 of 20 steps.
    EXPECT_TRUE(contains(r.err, "20/20 steps")) << r.err;
    EXPECT_TRUE(contains(r.err, "cannot read " + work.file("missing.wav"))) << r.err;

    // The analysis from the run above already exists, and with --incremental the run ends with
    // code 0.
    r = runCli("analyze " + quoted(song) + " --incremental", with.environment());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(runCli("analyze --frobnicate " + quoted(song), with.environment()).code, 2);

    // Stems: a mono file gets drums, bass and other, analysed with the mix.
    r = runCli("analyze " + quoted(song) + " --stems --model htdemucs_6s", with.environment());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Wrote " + work.file("song one.orbalt_audio") + ": 4 stems, 11 channels, "))
        << r.out;
    // Each separated stem is saved beside the source as its own WAV, named with an underscore and
    // the stem name.
    EXPECT_TRUE(std::filesystem::exists(work.file("song one_drums.wav")));
    // --model as the last word has no value to take, so this is a usage error.
    r = runCli("analyze " + quoted(song) + " --stems --model", with.environment());
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(contains(r.err, "--model needs a model name")) << r.err;
}

TEST(AudioCli, AnalyzeSaysWhyTheToolFailed) {
    TempFolder work;
    const std::string song = work.file("song.wav");
    audio_test::writeWav(song, std::vector<float>(4410, 0.0f), 44100);
    AppData appdata(false);
    const std::string tool = appdata.folder.path() + "/orbalt/tools/orbalt_audio";
    std::filesystem::create_directories(appdata.folder.path() + "/orbalt/tools");
    // Writes a shell script as the tool and sets its permission bits, so each case decides whether
    // it can be run and what it prints.
    auto install = [&](const std::string& script, std::filesystem::perms mode) {
        std::ofstream(tool) << "#!/bin/sh\n" << script << "\n";
        std::filesystem::permissions(tool, mode);
    };
    using std::filesystem::perms;

    // A tool that cannot be started fails before the command first waits for it: that must end
    // the wait all the same (each run is killed after 30 s).
    install("exit 0", perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    // Ten runs are used because whether the start failure comes before the first wait depends on
    // timing. The third runCli argument is the 30 s limit, and a code of -1 marks a run that was
    // killed.
    for (int run = 0; run < 10; ++run) {
        const CliResult r = runCli("analyze " + quoted(song), appdata.environment(), 30);
        ASSERT_EQ(r.code, 1) << "run " << run << (r.code == -1 ? ": it hung" : "") << "\n" << r.err;
        // The message quotes what the tool said, indented by two spaces; here that is the reason
        // the program could not start.
        EXPECT_TRUE(contains(r.err, "the analysis of " + song +
                                        " failed; the tool said:\n  not an executable program: " + tool +
                                        "\n"))
            << r.err;
    }

    // A tool that fails: what it said reaches the user, without its progress lines. Progress
    // written to a file is a line per update, without carriage returns or terminal codes.
    install(
        "echo 'PROGRESS:1/20'\necho 'orbalt_audio: cannot read song.wav: not audio' >&2\nexit 2",
        perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec);
    // The script writes a progress line to stdout and an error to stderr, and only the error may
    // reach the failure message.
    const CliResult r = runCli("analyze " + quoted(song), appdata.environment(), 30);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(
        contains(r.err, "the analysis of " + song +
                            " failed; the tool said:\n  orbalt_audio: cannot read song.wav: not audio\n"))
        << r.err;
    EXPECT_FALSE(contains(r.err, "PROGRESS")) << r.err;
    // The progress update appears as its own line "1/20 steps", which is how PROGRESS:1/20 from
    // the tool is shown when stderr is a file.
    EXPECT_TRUE(contains(r.err, "\n1/20 steps  ")) << r.err;
    // No carriage return or escape byte appears anywhere in stderr, so nothing in the captured
    // text redraws a line.
    EXPECT_EQ(r.err.find_first_of("\r\x1b"), std::string::npos) << r.err;
}

// An audio file named like an analysis was replaced by its own analysis.
TEST(NothingLost, AnalyzeNeverWritesAnAnalysisOverItsAudio) {
    // The audio itself carries the analysis extension, so the analysis path derived from it equals
    // the input path.
    TempFolder work;
    const std::string clip = work.file("clip.orbalt_audio");
    audio_test::writeWav(clip, audio_test::clickTrack(1.0, 120.0, 0.25, 44100), 44100);
    const std::string before = audio_test::readAll(clip);
    AppData appdata(true);
    const CliResult r = runCli("analyze " + quoted(clip), appdata.environment());
    EXPECT_EQ(r.code, 1) << r.err;
    // The command refuses without running the tool, names both paths, counts 0 of 1, and leaves
    // the file byte for byte as it was.
    EXPECT_TRUE(contains(r.err, "velmora-render analyze: " + clip + ": its analysis (" + clip +
                                    ") would be written over the audio itself"))
        << r.err;
    EXPECT_TRUE(contains(r.out, "0 of 1 analysed")) << r.out;
    EXPECT_EQ(audio_test::readAll(clip), before);
}

TEST(AudioCli, AnalysisPrintsWhatAFileHolds) {
    TempFolder work;
    // A JSON analysis with a mix of three frames at 2 frames per second, a drums stem of one
    // frame, two channels and two beats.
    const std::string text =
        "{\"format\": \"orbalt_audio_analysis\", \"metadata\": {\"source_file\": \"s.wav\"},"
        " \"timing\": {\"analysis_rate\": 2}, \"channel_order\": [\"rms_energy\", \"bass\"],"
        " \"stems\": [\"mix\", \"drums\"], \"frames\": {\"mix\": [[0, 1], [1, 0], [0.5, 0.5]], \"drums\": "
        "[[1, 1]]},"
        " \"beat_times\": [0.25, 0.75]}";
    // The JSON is packed into the binary container before the command reads it back.
    const std::string file = work.write("s.orbalt_audio", audio::packContainer(text, 1));
    AppData appdata(false);
    // With --at 0.25 and rate 2 the read position is frame 0.5. Each channel is therefore halfway
    // between frame 0 [0, 1] and frame 1 [1, 0], giving 0.5 for both.
    CliResult r = runCli("analysis " + quoted(file) + " --at 0.25", appdata.environment());
    ASSERT_EQ(r.code, 0) << r.err;
    const json report = json::parse(r.out);
    EXPECT_EQ(report["source_file"], "s.wav");
    EXPECT_EQ(report["analysis_rate"], 2.0);
    // Duration is the mix's frame count over the rate: 3 / 2 = 1.5 s.
    EXPECT_EQ(report["duration_seconds"], 1.5);
    EXPECT_EQ(report["total_frames"], 3);
    EXPECT_EQ(report["channels"], json({"rms_energy", "bass"}));
    EXPECT_EQ(report["stems"], json({"mix", "drums"}));
    EXPECT_EQ(report["mix"], "mix");
    // Frame counts are reported per stem; drums holds 1 frame.
    EXPECT_EQ(report["frames"]["drums"], 1);
    EXPECT_EQ(report["beat_times"], json({0.25, 0.75}));
    // At 0.25 s one beat is counted as before, so a beat at exactly the asked time is included.
    EXPECT_EQ(report["beats_before"], 1);
    EXPECT_FLOAT_EQ(report["values"]["rms_energy"].get<float>(), 0.5f);  // halfway between frames 0 and 1
    EXPECT_FLOAT_EQ(report["values"]["bass"].get<float>(), 0.5f);

    std::string damaged = audio::packContainer(text, 1);
    // Flips one bit in the packed bytes so the container's CRC32 check fails and the command exits
    // with code 1.
    damaged[40] = static_cast<char>(damaged[40] ^ 0x10);
    r = runCli("analysis " + quoted(work.write("bad.orbalt_audio", damaged)), appdata.environment());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(
        contains(r.err, "Audio analysis unreadable: sidecar CRC32 mismatch (file corrupted or tampered)"))
        << r.err;
    // A file name that is not UTF-8 (Latin-1) is shown with the odd byte replaced.
    const std::string latin1 = work.write("caf\xe9.orbalt_audio", audio::packContainer(text, 1));
    r = runCli("analysis " + quoted(latin1), appdata.environment());
    ASSERT_EQ(r.code, 0) << r.err;
    // The byte 0xE9 alone is not valid UTF-8 and comes back as the UTF-8 form of U+FFFD. The file
    // is still read and the command succeeds.
    EXPECT_EQ(json::parse(r.out)["file"], work.file("caf\xef\xbf\xbd.orbalt_audio"));

    // Usage errors with code 2: no file, a negative time, a time with trailing text, and an extra
    // argument.
    for (const std::string& bad :
         {std::string("analysis"), "analysis " + quoted(file) + " --at -1",
          "analysis " + quoted(file) + " --at 2x", "analysis " + quoted(file) + " extra"})
        EXPECT_EQ(runCli(bad, appdata.environment()).code, 2) << bad;
}

TEST(AudioCli, DescribeShowsTheAudioControlsOfTheTestEffect) {
    // Runs both with and without the tool, because the controls the bundle describes depend on
    // whether it is installed.
    for (bool installed : {true, false}) {
        AppData appdata(installed);
        CliResult r = runCli(std::string("describe '") + AUDIO_PULSE_BUNDLE + "'", appdata.environment());
        ASSERT_EQ(r.code, 0) << r.err;
        std::map<std::string, json> params;
        const json described = json::parse(r.out);
        // Indexed by name so each check below is a lookup; a repeated name would keep the last
        // entry.
        for (const json& param : described["parameters"]) params[param["name"].get<std::string>()] = param;
        // With the tool the audio controls appear; without it the download button replaces them.
        // audio_status is present either way, and its default is empty only when the tool is
        // installed.
        EXPECT_EQ(params.count("audio_file"), installed ? 1u : 0u);
        EXPECT_EQ(params.count("audio_source_2"), installed ? 1u : 0u);
        EXPECT_EQ(params.count("download_audio_tool"), installed ? 0u : 1u);
        ASSERT_EQ(params.count("audio_status"), 1u);
        EXPECT_EQ(params["audio_status"]["default"],
                  installed ? "" : "Orbalt Audio required (free) — restart Resolve after installing");
    }
}

TEST(AudioCli, RenderTakesAnAudioFile) {
    TempFolder work;
    AppData appdata(true);
    // A minimal JSON analysis with two one-channel frames, no stems or metadata, and no beats.
    const std::string analysis = work.write(
        "a.json", "{\"format\": \"orbalt_audio_analysis\", \"frames\": [[0.5], [0.25]], \"beat_times\": []}");
    // demo writes a 64x32 plate to render over.
    CliResult r =
        runCli("demo --out " + quoted(work.file("demo")) + " --size 64x32 --bundle '" + VELMORA_BUNDLE + "'",
               appdata.environment());
    ASSERT_EQ(r.code, 0) << r.err;
    // bar_width 0 and brightness 1 make the effect draw no bar and keep the plate's brightness, so
    // the output should match the plate.
    r = runCli("render --bundle '" + std::string(AUDIO_PULSE_BUNDLE) + "' --backend cpu --plate " +
                   quoted(work.file("demo/plate.png")) + " --out " + quoted(work.file("out.png")) +
                   " --set audio_file=" + quoted(analysis) + " --set bar_width=0 --set brightness=1",
               appdata.environment());
    ASSERT_EQ(r.code, 0) << r.err;
    // compare exits with code 0 when the two images match.
    r = runCli("compare " + quoted(work.file("out.png")) + " " + quoted(work.file("demo/plate.png")));
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // The plugin log lands in VELMORA_LOG_DIR as set by AppData. It shows that the analysis given
    // through --set was loaded.
    const std::string log = audio_test::readAll(appdata.folder.path() + "/log/velmora_plugin_log.txt");
    EXPECT_TRUE(contains(log, "AudioDataCache: Loaded ''")) << "the analysis was loaded";
}

}  // namespace
