// orbalt_audio: the audio analysis tool the plug-in starts. It analyses an audio file (and any
// stem files found beside it) into the eleven default channels at about 86 frames per second plus
// the beat times, and writes the analysis as a ".orbalt_audio" container beside the audio file.
// With --stems it first separates the audio into stems (drums, bass, vocals, other) by signal
// processing and writes them beside it. Progress goes to standard output as
// "PROGRESS:<done>/<total>" lines; exit code 0 means written.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "ChannelAnalyzer.h"
#include "FrameTransform.h"
#include "Progress.h"
#include "StemExtraction.h"
#include "StemSearch.h"
#include "audio/AnalysisContainer.h"
#include "audio/AnalysisData.h"
#include "audio/AudioDataCache.h"
#include "audio/AudioFiles.h"
#include "audio/AudioToolManager.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "platform/Temporaries.h"
#include "platform/UserFolders.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Exit codes that main returns; the numbers match those listed in usage, and StemsInTheWay is
// returned only when extractStems reports InTheWay.
enum ExitCode { Success = 0, UsageError = 1, AudioUnreadable = 2, NotWritten = 3, StemsInTheWay = 4 };

// Of a stem extraction's progress, the separation takes the steps up to this one, the analysis the rest.
constexpr int kSeparationSteps = 10;

// Filled by parseOptions, with every flag off by default; run reads the fields, and an empty model
// later means htdemucs_ft.
struct Options {
    // Stays empty unless --input is given; parseOptions accepts an empty input only together with
    // --install.
    std::string input;
    bool analyzeStems = false;
    bool incremental = false;
    bool separateStems = false;
    // Read only when separateStems is set; without --stems any --model value is accepted and
    // ignored.
    std::string model;
    bool install = false;
};

// Printed to standard output for --help and to standard error after a command line that
// parseOptions rejects.
void usage(std::ostream& out) {
    out << "usage: orbalt_audio --input AUDIO [--analyze-stems] [--incremental]\n"
           "       orbalt_audio --input AUDIO --stems [--model htdemucs_ft|htdemucs_6s]\n"
           "       orbalt_audio --install\n"
           "Writes AUDIO's analysis beside it, with the extension .orbalt_audio.\n"
           "  --analyze-stems  also analyse stem files beside AUDIO: NAME_drums.wav, NAME_bass.wav, ...\n"
           "                   (stems: drums bass vocals guitar piano other synth strings wind percussion\n"
           "                   background_vocals effects; extensions: wav flac ogg mp3 aac m4a wma)\n"
           "  --incremental    keep an analysis that is newer than the audio and its stem files\n"
           "  --stems          separate AUDIO into NAME_drums.wav, NAME_bass.wav, NAME_vocals.wav (stereo\n"
           "                   files only) and NAME_other.wav beside it, by signal processing, then analyse\n"
           "                   the mix and the stems; both models give these four stems\n"
           "  --install        copy this program to where the plug-in looks for it\n"
           "Exit codes: 0 written, 1 usage, 2 audio unreadable, 3 not written, 4 stems not separated: a\n"
           "file in their place was not written by orbalt_audio.\n";
}

// Arguments are read in order, and a later repeat of an option replaces the earlier one. An option
// that needs a value but comes last fails the i + 1 < argc test and falls through to the
// unknown-option branch, so "--input" alone is reported as incomplete.
bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--input" && i + 1 < argc) {
            options.input = argv[++i];
        } else if (arg == "--analyze-stems") {
            options.analyzeStems = true;
        } else if (arg == "--incremental") {
            options.incremental = true;
        } else if (arg == "--stems") {
            options.separateStems = true;
        } else if (arg == "--model" && i + 1 < argc) {
            options.model = argv[++i];
        } else if (arg == "--install") {
            options.install = true;
        } else {
            std::cerr << "orbalt_audio: unknown or incomplete option '" << arg << "'\n";
            return false;
        }
    }
    // Succeeds only with something to do: "--analyze-stems" without --input or --install returns
    // false and leads to the usage text.
    return options.install || !options.input.empty();
}

// Whether an existing analysis can be kept: it is newer than the audio and its stem files and,
// when stems are analysed, holds the stems found now (stem files older than the analysis may
// have been added since it was made).
bool upToDate(const std::string& analysisPath, const std::vector<std::string>& inputs,
              const std::vector<StemFile>* stems) {
    // The error_code overloads of last_write_time report a missing file through code instead of
    // throwing, so a missing analysis or input counts as not up to date.
    std::error_code code;
    const fs::file_time_type written = fs::last_write_time(analysisPath, code);
    if (code) return false;
    for (const std::string& input : inputs) {
        const fs::file_time_type changed = fs::last_write_time(input, code);
        // The test is strictly newer, so an input with the same time as the analysis still lets it
        // be kept.
        if (code || changed > written) return false;
    }
    // Without --analyze-stems only the times are compared, so an analysis that already holds stem
    // tables is kept as it is.
    if (!stems) return true;
    AudioDataCache analysis;
    if (!analysis.load(analysisPath)) return false;
    // Compared in order: the analysis's stem names must be exactly "mix" followed by the stems
    // found now, in findStemFiles order.
    std::vector<std::string> names = {"mix"};
    for (const StemFile& stem : *stems) names.push_back(stem.name);
    return analysis.stemNames() == names;
}

// Rounds to four decimal places, e.g. 0.123456 becomes 1234.56 after scaling, 1235 after rounding
// and 0.1235 after dividing.
double rounded(double value) {
    return std::round(value * 10000.0) / 10000.0;
}

// Builds one JSON row per analysis frame, with one rounded value per channel; each float is
// widened to double before rounding.
json frameTable(const ChannelAnalysis& analysis) {
    json table = json::array();
    for (const auto& frame : analysis.frames) {
        json row = json::array();
        for (float value : frame) row.push_back(rounded(value));
        table.push_back(std::move(row));
    }
    return table;
}

// Copies the bytes of the running program, located through loadedLibraryPath, to audioToolPath,
// creating the parent folders first and writing atomically.
int install() {
    const std::string self = platform::loadedLibraryPath();
    const std::string target = audio::audioToolPath();
    std::string program, error;
    // Either path being empty is reported like a failed read; the error text is appended only when
    // readFile set one.
    if (self.empty() || target.empty() || !platform::readFile(self, program, &error)) {
        std::cerr << "orbalt_audio: cannot read this program" << (error.empty() ? "" : ": " + error) << "\n";
        return NotWritten;
    }
    if (!platform::createDirectories(platform::parentFolder(target), &error) ||
        !platform::writeFileAtomically(target, program, &error)) {
        std::cerr << "orbalt_audio: cannot install to " << target << ": " << error << "\n";
        return NotWritten;
    }
#if !defined(_WIN32)
    // Gives the copy read, write and execute for its owner and read and execute for others; the
    // result of chmod is not checked.
    chmod(target.c_str(), 0755);
#endif
    std::cout << "orbalt_audio: installed to " << target << "\n";
    return Success;
}

// Says so when the analysis would be written over one of its inputs.
bool analysisWouldReplaceAnInput(const std::string& analysisPath, const std::vector<std::string>& inputs) {
    // Checks each input on its own and stops at the first one the analysis path would overwrite,
    // so the message names that input.
    for (const std::string& input : inputs)
        if (audio::analysisWouldReplaceInput(analysisPath, {input})) {
            std::cerr << "orbalt_audio: not analysed: the analysis would be written over " << input
                      << " itself (" << analysisPath
                      << " names it); give the audio file a name that ends in its audio extension\n";
            return true;
        }
    return false;
}

// Analyses the audio (and the stems found beside it, with --analyze-stems) into one analysis.
int analyse(const Options& options, ProgressSpan progress) {
    // The analysis path is derived from the mix's path alone, so the stem files only add tables to
    // it.
    const std::string audioPath = options.input;
    const std::string analysisPath = audio::analysisPathFor(audioPath);
    std::vector<StemFile> stems;
    if (options.analyzeStems) stems = findStemFiles(audioPath);

    // inputs[0] is the mix and inputs[s + 1] is stem s; analyses below uses the same indexing.
    std::vector<std::string> inputs = {audioPath};
    for (const StemFile& stem : stems) inputs.push_back(stem.path);
    // Refused before progress starts, so nothing is read or written in this case.
    if (analysisWouldReplaceAnInput(analysisPath, inputs)) return NotWritten;
    progress.start();
    // With --incremental, an up-to-date analysis is reported as complete and left untouched.
    if (options.incremental && upToDate(analysisPath, inputs, options.analyzeStems ? &stems : nullptr)) {
        printProgress(kProgressSteps);
        std::cout << "orbalt_audio: analysis is up to date: " << analysisPath << "\n";
        return Success;
    }

    std::vector<ChannelAnalysis> analyses(inputs.size());
    for (std::size_t f = 0; f < inputs.size(); ++f) {
        std::cout << "orbalt_audio: analysing " << inputs[f] << "\n" << std::flush;
        std::string error;
        // Maps one file's fraction onto the span of the whole run. For example, with three inputs,
        // the second file at half way gives (1 + 0.5) / 3 = 0.5.
        auto fileProgress = [&](double fraction) { progress.at((f + fraction) / inputs.size()); };
        // The first input that cannot be analysed, even a stem, ends the run, and no analysis is
        // written.
        if (!analyzeAudioFile(inputs[f], analyses[f], &error, fileProgress)) {
            std::cerr << "orbalt_audio: " << error << "\n";
            return AudioUnreadable;
        }
    }

    // Timing, channel order and beat times all come from the mix; stems add only their frame
    // tables.
    const ChannelAnalysis& mix = analyses[0];
    std::size_t tableCount = 1;
    json document;
    document["format"] = "orbalt_audio_analysis";
    document["version"] = "1.0";
    document["metadata"] = {{"source_file", platform::pathAsUtf8(audioPath)}, {"generator", "orbalt_audio"}};
    document["timing"] = {{"analysis_rate", mix.analysisRate},
                          {"duration_seconds", rounded(mix.duration)},
                          {"total_frames", mix.frames.size()}};
    document["channel_order"] = audio::defaultChannelOrder();
    // Without stems, "frames" is a single table. With stems, it is an object keyed by stem name,
    // and "stems" lists the names, starting with "mix". If every stem is left out, the object form
    // is kept with "mix" alone.
    if (stems.empty()) {
        document["frames"] = frameTable(mix);
    } else {
        json names = json::array({"mix"});
        json tables = json::object();
        tables["mix"] = frameTable(mix);
        for (std::size_t s = 0; s < stems.size(); ++s) {
            const ChannelAnalysis& stem = analyses[s + 1];
            // Tables share the mix's frame rate; a stem sampled at another rate would not line up.
            if (std::fabs(stem.analysisRate - mix.analysisRate) > 1e-9) {
                std::cerr << "orbalt_audio: leaving out " << stems[s].path
                          << ": its sample rate differs from the mix's\n";
                continue;
            }
            names.push_back(stems[s].name);
            tables[stems[s].name] = frameTable(stem);
        }
        // Counts the mix plus the stems kept, e.g. three stems found and one left out for its rate
        // gives 3.
        tableCount = names.size();
        document["stems"] = names;
        document["frames"] = tables;
    }
    // Beat times are taken from the mix only.
    json beats = json::array();
    for (double beat : mix.beatTimes) beats.push_back(rounded(beat));
    document["beat_times"] = beats;

    // A file name that is not UTF-8 reaches the document with its odd bytes replaced.
    const std::string text = document.dump(-1, ' ', false, json::error_handler_t::replace);
    // Checked before anything is written, so an analysis that is too large leaves any existing
    // file at analysisPath untouched.
    if (text.size() > audio::kMaxAnalysisBytes) {
        std::cerr << "orbalt_audio: the analysis of " << audioPath << " would be " << text.size()
                  << " bytes, more than the plug-in reads (" << audio::kMaxAnalysisBytes << ")\n";
        return NotWritten;
    }
    std::string error;
    // The JSON text is wrapped by packContainer and written atomically to the analysis path.
    if (!platform::writeFileAtomically(analysisPath, audio::packContainer(text, 1), &error)) {
        std::cerr << "orbalt_audio: cannot write " << analysisPath << ": " << error << "\n";
        return NotWritten;
    }
    // Reports every step as done before the summary line.
    printProgress(kProgressSteps);
    std::cout << "orbalt_audio: wrote " << analysisPath << " (" << mix.frames.size() << " frames, "
              << mix.beatTimes.size() << " beats, " << tableCount
              << (tableCount == 1 ? " table)\n" : " tables)\n");
    return Success;
}

// Without --stems, the analysis gets the whole progress span. With --stems, separation takes steps
// 0 to kSeparationSteps and the analysis the rest.
int run(const Options& options) {
    if (!options.separateStems) return analyse(options, ProgressSpan(0, kProgressSteps));
    // Both models the plug-in offers get the stems signal processing can give.
    const std::string model = options.model.empty() ? "htdemucs_ft" : options.model;
    if (model != "htdemucs_ft" && model != "htdemucs_6s") {
        std::cerr << "orbalt_audio: unknown separation model '" << model
                  << "' (htdemucs_ft or htdemucs_6s)\n";
        return UsageError;
    }
    std::cout << "orbalt_audio: separating the stems by signal processing, not by a neural model (" << model
              << " asked for)\n";
    if (model == "htdemucs_6s")
        std::cout << "orbalt_audio: guitar and piano are not separated: they stay in other (and vocals)\n";
    // Flushed so these notes reach standard output before the separation's progress lines.
    std::cout << std::flush;
    // Refused before the separation, not after it.
    if (analysisWouldReplaceAnInput(audio::analysisPathFor(options.input), {options.input}))
        return NotWritten;
    temporaries::removeOnInterrupt();  // the stems' temporaries go with an interrupted run
    std::string error;
    // Each result other than Done prints the error text that extractStems filled in and maps to
    // its own exit code.
    switch (extractStems(options.input, ProgressSpan(0, kSeparationSteps), &error)) {
        case StemExtraction::Done:
            break;
        case StemExtraction::Unreadable:
            std::cerr << "orbalt_audio: " << error << "\n";
            return AudioUnreadable;
        case StemExtraction::InTheWay:
            std::cerr << "orbalt_audio: " << error << "\n";
            return StemsInTheWay;
        case StemExtraction::NotWritten:
            std::cerr << "orbalt_audio: " << error << "\n";
            return NotWritten;
    }
    // The analysis after a separation always looks for the stems just written and never keeps an
    // older analysis, whatever the command line asked.
    Options analysis = options;
    analysis.analyzeStems = true;
    analysis.incremental = false;
    return analyse(analysis, ProgressSpan(kSeparationSteps, kProgressSteps));
}

}  // namespace

// Help is recognised only as the sole argument; anywhere else parseOptions rejects "--help" as an
// unknown option.
int main(int argc, char** argv) {
    Options options;
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        usage(std::cout);
        return Success;
    }
    if (!parseOptions(argc, argv, options)) {
        usage(std::cerr);
        return UsageError;
    }
    // --install takes precedence over --input, so no analysis runs when both are given.
    const int code = options.install ? install() : run(options);
    // The resources are released after either path, whatever its exit code.
    releaseAnalysisResources();
    FrameTransform::releaseLibraryResources();
    return code;
}
