// The audio test effect's instance: loading analyses, running the analysis tool, the status texts,
// the stem dropdowns, the monitor panel's clicks, and the effect's pixels.
#include "AudioEffectTestSupport.h"
#include "Overlay.h"
#include "audio/AnalysisContainer.h"
#include "platform/ChildProcess.h"

using audio_test::AudioEffectFixture;
using audio_test::renderUntil;
using audio_test::stemAnalysis;
using audio_test::text;
using velmora_test::occurrences;
using Names = std::vector<std::string>;

namespace {

// A 16x8 region for renders; openWithSource connects a grey source of the same size.
constexpr OfxRectI kFrame{0, 0, 16, 8};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Used where the status has a variable tail, such as a path or an error detail.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Opens the effect with a Source clip connected, which the renders below need.
std::unique_ptr<velmora_test::LiveInstance> openWithSource(AudioEffectFixture& fixture) {
    auto fx = fixture.open();
    (*fx)->connectClip("Source", velmora_test::greyImage(kFrame.x2, kFrame.y2));
    return fx;
}

TEST(AudioFlows, AnAnalysisFileLoadsAndBecomesTheStemDropdowns) {
    AudioEffectFixture fixture;
    fixture.installStandIn("exit 0");
    auto fx = openWithSource(fixture);
    (*fx)->setParam("audio_stem_2", 2);
    const std::string analysis = fixture.file("mix.orbalt_audio");
    std::ofstream(analysis, std::ios::binary)
        << audio::packContainer(stemAnalysis({"mix", "drums", "bass"}), 1);

    // The trailing space and newline are trimmed before the path is used, as the log check at the
    // end shows. Loading happens inside setParam, without a render.
    EXPECT_EQ((*fx)->setParam("audio_file", analysis + " \n"), kOfxStatOK);
    // The status shows stems x channels and the duration: here 3 stems, 11 channels and 2.0 s.
    EXPECT_EQ(text(*fx->instance, "audio_status"), "Loaded: 3 stems x 11 channels, 2.0s");
    EXPECT_EQ((*fx)->choiceOptions("audio_stem_1"), (Names{"mix", "drums", "bass"}));
    EXPECT_EQ(std::get<int>((*fx)->value("audio_stem_2")), 2);  // nothing remembered: the index stays

    // A new analysis keeps each route on its stem by name: bass moves from 2 to 1.
    std::ofstream(fixture.file("other.json")) << stemAnalysis({"mix", "bass", "vocals", "piano"});
    EXPECT_EQ((*fx)->setParam("audio_file", fixture.file("other.json")), kOfxStatOK);
    EXPECT_EQ(text(*fx->instance, "audio_status"), "Loaded: 4 stems x 11 channels, 2.0s");
    EXPECT_EQ((*fx)->choiceOptions("audio_stem_2"), (Names{"mix", "bass", "vocals", "piano"}));
    EXPECT_EQ(std::get<int>((*fx)->value("audio_stem_2")), 1);

    // Clearing the file forgets the analysis; a later render loads nothing.
    EXPECT_EQ((*fx)->setParam("audio_file", std::string()), kOfxStatOK);
    EXPECT_EQ(text(*fx->instance, "audio_status"), "");
    EXPECT_EQ((*fx)->render(0.0, kFrame), kOfxStatOK);
    EXPECT_EQ(text(*fx->instance, "audio_status"), "");
    fx->close();
    const std::string log = fixture.folders.logText();
    EXPECT_TRUE(contains(log, "Audio file changed: '" + analysis + "'")) << "the path is trimmed";
    EXPECT_TRUE(contains(log, "Rebuilt stem dropdowns: 3 stems"));
    EXPECT_TRUE(contains(log, "Audio file cleared"));
}

TEST(AudioFlows, UnreadableAnalysesSayWhy) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string status;
    };
    std::string corrupted = audio::packContainer(stemAnalysis({"mix"}), 1);
    // Flips the lowest bit of one byte, which is enough to make the CRC32 check fail.
    corrupted[40] = static_cast<char>(corrupted[40] ^ 1);
    // Three ways to fail: a bad checksum, JSON with no frames, and JSON nested past the 256-level
    // limit by 200000 opening brackets.
    const Case cases[] = {
        {"bad.orbalt_audio", corrupted,
         "Audio analysis unreadable: sidecar CRC32 mismatch (file corrupted or tampered)"},
        {"bad.json", "{\"format\": \"orbalt_audio_analysis\"}",
         "Audio analysis unreadable: No frame data in JSON"},
        {"deep.json", "{\"format\": \"orbalt_audio_analysis\", \"x\": " + std::string(200000, '['),
         "Audio analysis unreadable: Error: the JSON is nested deeper than 256 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioEffectFixture fixture;
        fixture.installStandIn("exit 0");
        auto fx = openWithSource(fixture);
        std::ofstream(fixture.file(c.name), std::ios::binary) << c.bytes;
        EXPECT_EQ((*fx)->setParam("audio_file", fixture.file(c.name)), kOfxStatOK);
        // Only the start is compared, since the status may add detail after the reason.
        EXPECT_TRUE(startsWith(text(*fx->instance, "audio_status"), c.status))
            << text(*fx->instance, "audio_status");
        // The effect renders on without audio; the next render tries the file once more, then no more.
        for (int i = 0; i < 3; ++i) EXPECT_EQ((*fx)->render(0.0, kFrame), kOfxStatOK);
        fx->close();
        const std::string log = fixture.folders.logText();
        // One failure message for the instance but two cache reports: one from setParam and one
        // from the single retry at a render. The other renders try nothing.
        EXPECT_EQ(occurrences(log, "Failed to load audio data: "), 1);
        // The cache logs the same reason as the status, without the "Audio analysis unreadable: "
        // prefix.
        EXPECT_EQ(occurrences(log, "AudioDataCache: " +
                                       c.status.substr(std::string("Audio analysis unreadable: ").size())),
                  2);
    }
}

TEST(AudioFlows, AnAudioFileWithoutItsAnalysisIsAnalysedAndLoadedByTheNextRender) {
    AudioEffectFixture fixture;
    fixture.installTool();
    auto fx = openWithSource(fixture);
    const std::string audio = fixture.file("my song.wav");
    audio_test::writeWav(audio, audio_test::clickTrack(3.0, 120.0, 0.25, 44100), 44100);

    // A WAV with no analysis beside it starts the tool in the background, and setParam returns
    // before the analysis is done.
    EXPECT_EQ((*fx)->setParam("audio_file", audio), kOfxStatOK);
    // renderUntil keeps rendering until the status passes the test, because the finished analysis
    // is picked up during a render.
    const std::string status =
        renderUntil(*fx->instance, [](const std::string& s) { return startsWith(s, "Loaded"); });
    // A mix-only analysis shows no stem count, only channels and duration.
    EXPECT_EQ(status, "Loaded: 11 channels, 3.0s");
    EXPECT_TRUE(std::ifstream(fixture.file("my song.orbalt_audio")).good());
    // The stem dropdowns follow at the next parameter change.
    EXPECT_EQ((*fx)->choiceOptions("audio_stem_1").size(), 16u);
    (*fx)->setParam("audio_mute_1", true);
    // After a parameter change the dropdown lists the analysis's single stem.
    EXPECT_EQ((*fx)->choiceOptions("audio_stem_1"), (Names{"mix"}));

    fx->close();
    const std::string log = fixture.folders.logText();
    // The log shows the command line, with the tool path and the input each in double quotes.
    EXPECT_TRUE(contains(
        log, "AudioToolManager: launching: \"" + fixture.toolPath() + "\" --input \"" + audio + "\""));
    EXPECT_TRUE(contains(log, "AudioToolManager: complete"));
    EXPECT_TRUE(
        contains(log, "Async analysis complete — loading '" + fixture.file("my song.orbalt_audio") + "'"));
    EXPECT_TRUE(contains(log, "Audio data loaded successfully from async analysis"));
}

TEST(AudioFlows, AFailingToolShowsAnalysisFailed) {
    AudioEffectFixture fixture;
    fixture.installStandIn("echo 'PROGRESS:1/20'; echo 'cannot read this' >&2; exit 2");
    auto fx = openWithSource(fixture);
    audio_test::writeWav(fixture.file("song.wav"), std::vector<float>(4410, 0.0f), 44100);
    EXPECT_EQ((*fx)->setParam("audio_file", fixture.file("song.wav")), kOfxStatOK);
    // The first non-empty status is the failure message.
    EXPECT_EQ(renderUntil(*fx->instance, [](const std::string& s) { return !s.empty(); }),
              "Analysis failed — check log");
    // Later renders do not start the tool again.
    for (int i = 0; i < 3; ++i) EXPECT_EQ((*fx)->render(0.0, kFrame), kOfxStatOK);
    // The failed job is over: choosing another file drops nothing.
    std::ofstream(fixture.file("other.json")) << stemAnalysis({"mix"});
    EXPECT_EQ((*fx)->setParam("audio_file", fixture.file("other.json")), kOfxStatOK);
    EXPECT_EQ(text(*fx->instance, "audio_status"), "Loaded: 11 channels, 2.0s");
    fx->close();
    const std::string log = fixture.folders.logText();
    // One launch for the whole run, so the failed file is not retried.
    EXPECT_EQ(occurrences(log, "AudioToolManager: launching"), 1);
    // Unlike the CLI's message, the log keeps the tool's whole output, progress line included.
    EXPECT_TRUE(contains(log, "AudioToolManager: failed (exit 2): PROGRESS:1/20\ncannot read this\n"));
    EXPECT_TRUE(contains(log, "Async analysis failed for '" + fixture.file("song.wav") + "'"));
    // No analysis job is left to drop when the next file is chosen.
    EXPECT_FALSE(contains(log, "Dropping the analysis")) << log;
}

TEST(AudioFlows, DownloadWithoutTheManualSaysWhereTheInstallationIsDescribed) {
    AudioEffectFixture fixture;  // no tool: the minimal controls
    auto fx = openWithSource(fixture);
    // The test bundle carries no manual.
    EXPECT_EQ((*fx)->pressButton("download_audio_tool"), kOfxStatOK);
    const std::string status = text(*fx->instance, "audio_status");
    // In place of the manual, the status names its section and the install command.
    EXPECT_TRUE(startsWith(status, "The manual is missing from the plug-in bundle.")) << status;
    EXPECT_TRUE(contains(status, "\"The audio analysis tool\"")) << status;
    EXPECT_TRUE(contains(status, "orbalt_audio --install")) << status;
}

TEST(AudioFlows, ButtonsWhileTheToolRunsAndClosingTheInstanceEndsIt) {
    AudioEffectFixture fixture;
    const std::string started = fixture.file("started");
    // The stand-in writes its arguments and a last line "end", then waits to be ended.
    fixture.installStandIn("for a in \"$@\"; do echo \"$a\" >> '" + started + "'; done\necho end >> '" +
                           started + "'\nexec sleep 600");
    auto fx = openWithSource(fixture);
    audio_test::writeWav(fixture.file("song.wav"), std::vector<float>(4410, 0.0f), 44100);
    // Analyze without a file does nothing.
    EXPECT_EQ((*fx)->pressButton("analyze_audio"), kOfxStatOK);
    std::ofstream(fixture.file("song.orbalt_audio")) << stemAnalysis({"mix"});
    // The analysis already beside song.wav is loaded at once, without starting the tool.
    EXPECT_EQ((*fx)->setParam("audio_file", fixture.file("song.wav")), kOfxStatOK);
    EXPECT_EQ(text(*fx->instance, "audio_status"), "Loaded: 11 channels, 2.0s")
        << "an existing analysis loads at once";

    // This click starts the tool, which then runs until it is ended.
    EXPECT_EQ((*fx)->pressButton("analyze_audio"), kOfxStatOK);
    (*fx)->setParam("stem_model", 1);
    // This click comes while the tool runs, so it is ignored and the status says so.
    EXPECT_EQ((*fx)->pressButton("extract_stems"), kOfxStatOK);
    EXPECT_EQ(text(*fx->instance, "audio_status"), "Analysis already running — please wait...");
    EXPECT_EQ((*fx)->render(0.0, kFrame), kOfxStatOK);
    // The arguments of the analyze click, one per line and closed by "end"; those of the stem
    // extraction never appear.
    const std::string arguments =
        "--input\n" + fixture.file("song.wav") + "\n--analyze-stems\n--incremental\nend\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (audio_test::readAll(started) != arguments && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const auto before = std::chrono::steady_clock::now();
    fx->close();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30)) << "the tool was ended";
    // The recorded arguments are unchanged, so no second run started.
    EXPECT_EQ(audio_test::readAll(started), arguments);
    const std::string log = fixture.folders.logText();
    EXPECT_TRUE(contains(log, "analyze_audio: No audio file selected"));
    EXPECT_TRUE(contains(log, "launchOrbaltAudio: analysis already running, ignoring click"));
    EXPECT_TRUE(contains(log, "AudioToolManager: cancelled"));
}

// The Analyze button on an audio file named like its analysis started the tool, which replaced it.
TEST(NothingLost, TheAnalyzeButtonNeverWritesAnAnalysisOverItsAudio) {
    AudioEffectFixture fixture;
    fixture.installTool();
    auto fx = openWithSource(fixture);
    const std::string clip = fixture.file("clip.orbalt_audio");
    // A WAV under the analysis extension, so its analysis path would be the file itself.
    audio_test::writeWav(clip, audio_test::clickTrack(1.0, 120.0, 0.25, 44100), 44100);
    const std::string before = audio_test::readAll(clip);
    (*fx)->setParam("audio_file", clip);
    EXPECT_EQ((*fx)->pressButton("analyze_audio"), kOfxStatOK);
    // The button refuses with a status that says why. Neither the click nor the later renders
    // start the tool, and the file stays as it was.
    EXPECT_EQ(text(*fx->instance, "audio_status"),
              "Not analysed: the analysis would replace the audio file (rename it to end in .wav, .flac...)");
    for (int i = 0; i < 3; ++i) EXPECT_EQ((*fx)->render(0.0, kFrame), kOfxStatOK);
    fx->close();
    EXPECT_EQ(audio_test::readAll(clip), before);
    EXPECT_FALSE(contains(fixture.folders.logText(), "AudioToolManager: launching"));
}

// An analysis that ends after the user chose another file never replaces that file's analysis:
// choosing it ends the job, and the result of a change the host did not announce is dropped.
TEST(AudioFlows, TheAnalysisOfAnEarlierChoiceNeverReplacesTheFileChosenSince) {
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced" : "not announced");
        AudioEffectFixture fixture;
        // A slow tool that writes a three-stem analysis beside its input.
        fixture.installStandIn("sleep 0.5\nout=\"${2%.*}.orbalt_audio\"\ncat > \"$out\" <<'J'\n" +
                               stemAnalysis({"mix", "drums", "bass"}) + "\nJ\nexit 0");
        auto fx = openWithSource(fixture);
        audio_test::writeWav(fixture.file("a.wav"), std::vector<float>(4410, 0.0f), 44100);
        std::ofstream(fixture.file("b.json")) << stemAnalysis({"mix"});
        const std::string earlier = fixture.file("a.orbalt_audio");
        EXPECT_EQ((*fx)->setParam("audio_file", fixture.file("a.wav")), kOfxStatOK);  // the tool starts
        std::string status;
        // Announced: setParam with a new file ends the running job.
        if (announced) {
            EXPECT_EQ((*fx)->setParam("audio_file", fixture.file("b.json")), kOfxStatOK);
            // Renders while the tool would have run its course.
            for (int i = 0; i < 30; ++i) {
                EXPECT_EQ((*fx)->render(0.0, kFrame), kOfxStatOK);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            status = text(*fx->instance, "audio_status");
            EXPECT_FALSE(std::filesystem::exists(earlier)) << "the tool was ended";
        } else {
            (*fx)->param("audio_file").assign(vhost::ParamValue(fixture.file("b.json")), 0.0, false);
            // Waits up to 30 s for that file before rendering.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!std::filesystem::exists(earlier) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The render loads b.json, and the job's result for a.wav is dropped.
            status = renderUntil(*fx->instance, [](const std::string& s) { return startsWith(s, "Loaded"); });
        }
        // In both cases the single-stem b.json is what is loaded, not the three-stem result.
        EXPECT_EQ(status, "Loaded: 11 channels, 2.0s");
        EXPECT_EQ((*fx)->choiceOptions("audio_stem_1"), (Names{"mix"}));
        fx->close();
        // No finished analysis was ever taken up.
        EXPECT_FALSE(contains(fixture.folders.logText(), "Async analysis complete"));
    }
}

TEST(AudioFlows, StemExtractionRunsTheToolWithTheChosenModel) {
    AudioEffectFixture fixture;
    const std::string started = fixture.file("started");
    // Records each argument and exits with 4, so the run fails after its arguments are on file.
    fixture.installStandIn("for a in \"$@\"; do echo \"$a\" >> '" + started + "'; done\nexit 4");
    auto fx = openWithSource(fixture);
    audio_test::writeWav(fixture.file("song.wav"), std::vector<float>(4410, 0.0f), 44100);
    std::ofstream(fixture.file("song.orbalt_audio")) << stemAnalysis({"mix"});
    (*fx)->setParam("audio_file", fixture.file("song.wav"));
    (*fx)->setParam("stem_model", 1);
    // With stem_model 1, the tool gets --stems and --model htdemucs_ft, as the check below
    // expects.
    EXPECT_EQ((*fx)->pressButton("extract_stems"), kOfxStatOK);
    // The status before the click is the loaded analysis, so the loop waits for it to change.
    EXPECT_EQ(
        renderUntil(*fx->instance, [](const std::string& s) { return s != "Loaded: 11 channels, 2.0s"; }),
        "Analysis failed — check log");
    EXPECT_EQ(audio_test::readAll(started),
              "--input\n" + fixture.file("song.wav") + "\n--stems\n--model\nhtdemucs_ft\n");
}

TEST(AudioFlows, ExtractStemsWithOurToolLoadsTheMixAndItsStems) {
    AudioEffectFixture fixture;
    fixture.installTool();
    auto fx = openWithSource(fixture);
    // Two seconds of stereo: clicks in the centre, a tone on the left.
    const std::vector<float> clicks = audio_test::clickTrack(2.0, 120.0, 0.25, 44100);
    std::vector<float> stereo;
    // Interleaved samples: the left channel holds clicks plus a 330 Hz sine at 0.2, the right
    // channel clicks alone.
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        const float tone = 0.2f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 330.0 * i / 44100.0));
        stereo.push_back(clicks[i] + tone);
        stereo.push_back(clicks[i]);
    }
    // The last argument asks for two channels.
    audio_test::writeWav(fixture.file("song.wav"), stereo, 44100, 2);
    EXPECT_EQ((*fx)->setParam("audio_file", fixture.file("song.wav")), kOfxStatOK);
    EXPECT_EQ(renderUntil(*fx->instance, [](const std::string& s) { return startsWith(s, "Loaded"); }),
              "Loaded: 11 channels, 2.0s");

    EXPECT_EQ((*fx)->pressButton("extract_stems"), kOfxStatOK);  // the 6-stem model
    // The mix plus four stems gives 5, and the stem WAVs are written beside the source.
    EXPECT_EQ(
        renderUntil(*fx->instance, [](const std::string& s) { return s != "Loaded: 11 channels, 2.0s"; }),
        "Loaded: 5 stems x 11 channels, 2.0s");
    (*fx)->setParam("audio_mute_1", true);  // the stem dropdowns follow at the next change
    EXPECT_EQ((*fx)->choiceOptions("audio_stem_1"), (Names{"mix", "drums", "bass", "vocals", "other"}));
    for (const char* stem : {"drums", "bass", "vocals", "other"})
        EXPECT_TRUE(std::filesystem::exists(fixture.file(std::string("song_") + stem + ".wav"))) << stem;
    fx->close();
    // The log states that guitar and piano are not separated, matching the four stems listed.
    EXPECT_TRUE(contains(fixture.folders.logText(), "guitar and piano are not separated"));
}

TEST(AudioFlows, AnAudioFileSetBeforeTheFirstRenderLoadsAutomatically) {
    struct Case {
        const char* what;
        std::function<std::string(AudioEffectFixture&)> prepare;  // the audio_file value
        std::string status;
    };
    // Each case writes its files and returns the audio_file value. The status is matched by prefix
    // because some statuses end in a path.
    const Case cases[] = {
        {"an analysis beside the audio",
         [](AudioEffectFixture& f) {
             audio_test::writeWav(f.file("a.flac"), std::vector<float>(441, 0.0f), 44100);
             std::ofstream(f.file("a.orbalt_audio"), std::ios::binary)
                 << audio::packContainer(stemAnalysis({"mix", "drums"}), 0);
             // The trailing carriage return and newline are trimmed, and the analysis beside
             // a.flac is loaded in place of the audio.
             return f.file("a.flac") + "\r\n";
         },
         "Loaded: 2 stems x 11 channels, 2.0s"},
        {"a JSON analysis",
         [](AudioEffectFixture& f) {
             std::ofstream(f.file("x.json")) << stemAnalysis({"mix"});
             return f.file("x.json");
         },
         "Loaded: 11 channels, 2.0s"},
        {"a missing audio file", [](AudioEffectFixture& f) { return f.file("gone.mp3"); },
         "Audio file not found: "},
        {"an unreadable analysis", [](AudioEffectFixture& f) { return f.file("gone.json"); },
         "Audio analysis unreadable: Failed to load sidecar: could not open sidecar: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioEffectFixture fixture;
        fixture.installStandIn("exit 0");
        auto fx = openWithSource(fixture);
        // A value the host restores with the project: no change is announced.
        (*fx)->param("audio_file").assign(vhost::ParamValue(c.prepare(fixture)), 0.0, false);
        // The first render loads the value that was set without an announced change.
        EXPECT_EQ((*fx)->render(0.0, kFrame), kOfxStatOK);
        EXPECT_TRUE(startsWith(text(*fx->instance, "audio_status"), c.status))
            << text(*fx->instance, "audio_status");
    }
}

TEST(AudioFlows, EmptiedStemDropdownsAreRefilledAndRefreshRebuildsThem) {
    AudioEffectFixture fixture;
    fixture.installStandIn("exit 0");
    auto fx = openWithSource(fixture);
    // Without an analysis the placeholders come back.
    (*fx)->param("audio_stem_1").props().putString(kOfxParamPropChoiceOption, {});
    // A render refills an emptied dropdown, here with 16 placeholders because no analysis is
    // loaded.
    EXPECT_EQ((*fx)->render(0.0, kFrame), kOfxStatOK);
    EXPECT_EQ((*fx)->choiceOptions("audio_stem_1").size(), 16u);

    std::ofstream(fixture.file("s.json")) << stemAnalysis({"mix", "drums"});
    (*fx)->setParam("audio_file", fixture.file("s.json"));
    (*fx)->param("audio_stem_2").props().putString(kOfxParamPropChoiceOption, {});
    EXPECT_EQ((*fx)->render(0.0, kFrame), kOfxStatOK);
    // With an analysis loaded, the refill uses its stem names.
    EXPECT_EQ((*fx)->choiceOptions("audio_stem_2"), (Names{"mix", "drums"}));

    (*fx)->param("audio_stem_1").props().putString(kOfxParamPropChoiceOption, {"stale"});
    // refresh_presets rebuilds a dropdown even when it is not empty.
    EXPECT_EQ((*fx)->pressButton("refresh_presets"), kOfxStatOK);
    EXPECT_EQ((*fx)->choiceOptions("audio_stem_1"), (Names{"mix", "drums"}));
}

TEST(AudioFlows, MonitorPanelClicksChooseStemsChannelsAndRoutes) {
    AudioEffectFixture fixture;
    fixture.installStandIn("exit 0");
    auto fx = fixture.open();
    (*fx)->connectClip("Source", velmora_test::greyImage(100, 50));
    // Overlay passes draw and pen events to the instance as a host viewer would.
    vhost::Overlay overlay(*fx->instance);
    overlay.draw(0.0);  // the viewer's first draw makes the overlay manager
    // The monitor is hidden: clicks are the host's.
    EXPECT_EQ(overlay.penDown(0.0, {30.0, 30.0}), kOfxStatReplyDefault);

    std::ofstream(fixture.file("s.json")) << stemAnalysis({"mix", "drums", "bass"});
    (*fx)->setParam("audio_file", fixture.file("s.json"));
    (*fx)->setParam("audio_show_monitor", true);
    // Rendering at the overlay's full 100x50 size draws the monitor.
    ASSERT_EQ((*fx)->render(0.0, OfxRectI{0, 0, 100, 50}), kOfxStatOK);
    // The monitor takes the viewer's place: the overlays draw nothing.
    EXPECT_EQ(overlay.draw(0.0), kOfxStatReplyDefault);

    // Channel panel at nx 0.3, ny 0.4 (y measured upward from the bottom): "Bass" on route 1.
    EXPECT_EQ(overlay.penDown(0.0, {30.0, 30.0}), kOfxStatOK);
    EXPECT_EQ(std::get<int>((*fx)->value("audio_source_1")), 5);
    // Route row: the second of two routes becomes the selected one.
    EXPECT_EQ(overlay.penDown(0.0, {70.0, 10.0}), kOfxStatOK);
    // Stem row: the second stem, on route 2, whose source was "None" and becomes "RMS Energy".
    EXPECT_EQ(overlay.penDown(0.0, {30.0, 45.0}), kOfxStatOK);
    // Route 2 now uses stem 1, drums, while route 1 keeps stem 0.
    EXPECT_EQ(std::get<int>((*fx)->value("audio_stem_2")), 1);
    EXPECT_EQ(std::get<int>((*fx)->value("audio_source_2")), 2);
    EXPECT_EQ(std::get<int>((*fx)->value("audio_stem_1")), 0);
    // With three stems the fourth of six slots is empty, and the side margins hold nothing: both consumed.
    EXPECT_EQ(overlay.penDown(0.0, {55.0, 45.0}), kOfxStatOK);
    EXPECT_EQ(overlay.penDown(0.0, {5.0, 30.0}), kOfxStatOK);
    // Neither click changed anything, so route 2 stays on stem 1.
    EXPECT_EQ(std::get<int>((*fx)->value("audio_stem_2")), 1);
}

TEST(AudioFlows, BrowseWithoutAFileDialogSaysWhatIsMissing) {
    // Skipped when either program is found, since the button would then open a dialog.
    if (!platform::findProgram("zenity").empty() || !platform::findProgram("kdialog").empty())
        GTEST_SKIP() << "a file dialog program is installed here";
    AudioEffectFixture fixture;
    fixture.installStandIn("exit 0");
    auto fx = openWithSource(fixture);
    EXPECT_EQ((*fx)->pressButton("browse_audio_file"), kOfxStatOK);
    EXPECT_EQ(text(*fx->instance, "audio_status"), "No file dialog available: install zenity or kdialog");
    // audio_file is left empty.
    EXPECT_EQ(text(*fx->instance, "audio_file"), "");
}

TEST(AudioEffect, BrightnessAndBarPositionShowInThePixels) {
    AudioEffectFixture fixture;
    auto fx = fixture.open();
    // The source is filled with RGBA 0.25, 0.125, 0.5, 1.
    auto source = std::make_shared<vhost::Image>(50, 4);
    source->fill(0.25f, 0.125f, 0.5f, 1.0f);
    (*fx)->connectClip("Source", source);
    auto out = std::make_shared<vhost::Image>(50, 4);
    (*fx)->connectClip("Output", out);
    (*fx)->setParam("brightness", 2.0);
    (*fx)->setParam("bar_position", 0.25);
    (*fx)->setParam("bar_width", 0.1);
    // Brightness 2 doubles the source: red 0.25 to 0.5, green 0.125 to 0.25, blue 0.5 to 1.0.
    ASSERT_EQ((*fx)->render(0.0, OfxRectI{0, 0, 50, 4}), kOfxStatOK);
    for (int x = 0; x < 50; ++x) {
        const float* p = out->pixel(x, 2);
        // A pixel centre is (x + 0.5) / 50. Being within 0.05 of 0.25 means 0.2 to 0.3, so x runs
        // from 9.5 to 14.5, that is 10 to 14.
        const bool bar = x >= 10 && x <= 14;  // pixel centres within 0.05 of 0.25
        // Bar pixels are 1 in each checked channel; elsewhere the pixel keeps the doubled colour.
        EXPECT_FLOAT_EQ(p[0], bar ? 1.0f : 0.5f) << x;
        EXPECT_FLOAT_EQ(p[2], bar ? 1.0f : 1.0f) << x;
        EXPECT_FLOAT_EQ(p[1], bar ? 1.0f : 0.25f) << x;
    }
}

}  // namespace
