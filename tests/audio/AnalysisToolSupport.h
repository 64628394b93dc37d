#pragma once

// Our analysis tool run as the plug-in runs it (through AudioToolManager) or directly, and what
// the tests read from its analyses.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "AudioTestSupport.h"
#include "audio/AudioDataCache.h"
#include "audio/AudioToolManager.h"
#include "platform/ChildProcess.h"

namespace audio_test {

struct ToolRun {
    bool success = false;
    std::vector<std::pair<int, int>> progress;
};

inline ToolRun runTool(const std::string& input, const std::vector<std::string>& arguments) {
    AudioToolManager manager(ORBALT_AUDIO_TOOL);
    ToolRun run;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    manager.launch(
        input, arguments,
        [&](int current, int total) {
            std::lock_guard<std::mutex> lock(mutex);
            run.progress.emplace_back(current, total);
        },
        [&](bool ok) {
            std::lock_guard<std::mutex> lock(mutex);
            run.success = ok;
            done = true;
            finished.notify_all();
        });
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait(lock, [&] { return done; });
    return run;
}

// The largest value of a channel in the frames within one frame of a time.
inline float peakNear(const AudioDataCache& cache, int stem, double time, int channel) {
    const int centre = static_cast<int>(time * cache.analysisRate());
    float peak = 0.0f;
    for (int f = centre - 1; f <= centre + 1; ++f) peak = std::max(peak, cache.frameValue(stem, f, channel));
    return peak;
}

// Exit code and output of the tool run directly.
inline int runDirect(const std::vector<std::string>& arguments, std::string* output) {
    platform::ChildProcess child;
    std::vector<std::string> argv = {ORBALT_AUDIO_TOOL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (!child.start(argv)) return -1;
    std::string line;
    while (child.readLine(line)) *output += line + "\n";
    return child.wait();
}

}  // namespace audio_test
