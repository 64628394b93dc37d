// bench_temporal [quality] [cost] [memory]: the fill from other frames measured through our host
// as velmora-render drives it (the CPU backend unless VELMORA_BACKEND says otherwise).
//   quality: PSNR inside the hole against the true background, spatial and temporal, on shots made
//            from a CC0 photograph (a pan with an object crossing, a locked-off camera, an exposure
//            drift), middle and first frame;
//   cost:    ms per frame of a 1920x1080 sequence with a 4 % hole rendered in order, +-4 frames,
//            against the spatial fill at defaults (median over the frames);
//   memory:  peak resident memory of a 3840x2160 sequence at +-8 frames.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "EffectSession.h"
#include "TemporalShots.h"

using namespace temporal_shots;

namespace {

SessionOptions sessionOptions(const std::vector<std::string>& settings) {
    SessionOptions options;
    options.bundle = VELMORA_BUNDLE;
    options.settings = settings;
    return options;
}

// Renders `frames` of a sequence whose frame f is made by make(f) (plate and mask), in order,
// offering the other frames to the plug-in; returns the effect's ms per frame, frame by frame.
std::vector<double> renderSequence(EffectSession& session, int frames,
                                   const std::function<ShotFrame(int)>& make,
                                   std::vector<vhost::ImagePtr>* outputs = nullptr) {
    OtherFrameReaders readers;
    readers.first = 0;
    readers.last = frames - 1;
    readers.plate = [&make, frames](int f) { return f >= 0 && f < frames ? make(f).plate : nullptr; };
    readers.mask = [&make, frames](int f) { return f >= 0 && f < frames ? make(f).mask : nullptr; };
    session.offerOtherFrames(readers);
    std::vector<double> ms;
    for (int f = 0; f < frames; ++f) {
        const ShotFrame frame = make(f);
        const auto start = std::chrono::steady_clock::now();
        vhost::ImagePtr out = session.render(f, FrameImages{frame.plate, frame.mask, nullptr}, 1.0, true);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (outputs) {
            // The session renders into the same image again: keep a copy of the pixels.
            auto copy = std::make_shared<vhost::Image>(out->width(), out->height());
            copy->fillWith([&out](int x, int y, float* p) { std::memcpy(p, out->pixel(x, y), 16); });
            outputs->push_back(copy);
        }
    }
    return ms;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void quality() {
    const Photo photo = loadPhoto(VELMORA_TEST_DATA "/coffee.png");
    struct Shot {
        const char* what;
        int panX, panY;
        double drift;
    };
    std::printf(
        "Quality: PSNR inside the hole against the background, 9 frames of 160x100 from coffee.png\n");
    std::printf("%-28s %10s %14s %13s\n", "shot", "spatial", "temporal mid", "temporal 1st");
    for (const Shot& s : {Shot{"pan 1.5x0.5 px/frame", 3, 1, 0.0}, Shot{"locked-off camera", 0, 0, 0.0},
                          Shot{"pan, exposure drift 2 %", 3, 1, 0.02}}) {
        ShotSettings settings;
        settings.panX = s.panX;
        settings.panY = s.panY;
        settings.exposureDrift = s.drift;
        const std::vector<ShotFrame> shot = makeShot(photo, settings);
        double results[3] = {0.0, 0.0, 0.0};
        for (int temporal = 0; temporal < 2; ++temporal) {
            EffectSession session(
                sessionOptions({temporal ? "temporal_enable=true" : "temporal_enable=false"}));
            std::vector<vhost::ImagePtr> outputs;
            renderSequence(
                session, static_cast<int>(shot.size()), [&shot](int f) { return shot[f]; }, &outputs);
            if (!temporal) results[0] = holePsnr(*outputs[4], shot[4]);
            if (temporal) {
                results[1] = holePsnr(*outputs[4], shot[4]);
                results[2] = holePsnr(*outputs[0], shot[0]);
            }
        }
        std::printf("%-28s %7.1f dB %11.1f dB %10.1f dB\n", s.what, results[0], results[1], results[2]);
    }
}

// A large picture: the photograph enlarged (bilinear) to cover the frames and the camera's path.
Photo enlarged(const Photo& photo, int width, int height) {
    Photo big;
    big.width = width;
    big.height = height;
    big.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double sx = (x + 0.5) * photo.width / width - 0.5,
                         sy = (y + 0.5) * photo.height / height - 0.5;
            const int i = std::max(0, std::min(photo.width - 2, static_cast<int>(std::floor(sx))));
            const int j = std::max(0, std::min(photo.height - 2, static_cast<int>(std::floor(sy))));
            const double a = std::min(1.0, std::max(0.0, sx - i)), b = std::min(1.0, std::max(0.0, sy - j));
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int u, int v) {
                    return photo.rgb[(static_cast<std::size_t>(v) * photo.width + u) * 3 + c];
                };
                big.rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    static_cast<float>((1 - a) * (1 - b) * at(i, j) + a * (1 - b) * at(i + 1, j) +
                                       (1 - a) * b * at(i, j + 1) + a * b * at(i + 1, j + 1));
            }
        }
    return big;
}

ShotSettings largeShot(int width, int height, int frames) {
    ShotSettings s;
    s.frames = frames;
    s.width = width;
    s.height = height;
    s.reduce = 1;
    s.originX = s.originY = 4;
    s.panX = 3;
    s.panY = 1;
    // A hole of about 4 % of the frame crossing it.
    s.objectRadius = std::sqrt(0.04 * width * height / 3.14159265);
    s.objectX = width * 0.3;
    s.objectY = height * 0.5;
    s.objectStepX = s.objectRadius / 3.0;
    return s;
}

// Frame f of a shot, made alone.
ShotFrame frameOf(const Photo& picture, const ShotSettings& settings, int f) {
    ShotSettings one = settings;
    one.frames = 1;
    one.originX += f * settings.panX;
    one.originY += f * settings.panY;
    one.objectX += f * settings.objectStepX;
    return makeShot(picture, one)[0];
}

void cost() {
    const int frames = 24, width = 1920, height = 1080;
    const ShotSettings settings = largeShot(width, height, frames);
    const Photo big = enlarged(loadPhoto(VELMORA_TEST_DATA "/coffee.png"), width + 4 + 3 * frames + 8,
                               height + 4 + frames + 8);
    // Every frame made beforehand, as a host's cache would hold them.
    std::vector<ShotFrame> shot;
    for (int f = 0; f < frames; ++f) {
        shot.push_back(frameOf(big, settings, f));
        shot.back().truth.reset();
    }
    auto make = [&shot](int f) { return shot[f]; };
    std::printf("Cost: %dx%d, %d frames in order, hole radius %.0f px, ms per frame (median, frames 8 on)\n",
                width, height, frames, settings.objectRadius);
    for (const char* setting : {"temporal_enable=false", "temporal_enable=true"}) {
        EffectSession session(sessionOptions({setting, "temporal_frames=4"}));
        const std::vector<double> ms = renderSequence(session, frames, make);
        std::printf("  %-24s %8.1f ms\n", setting, median(std::vector<double>(ms.begin() + 8, ms.end())));
    }
}

void memory() {
    const int frames = 20, width = 3840, height = 2160;
    const ShotSettings settings = largeShot(width, height, frames);
    const Photo big = enlarged(loadPhoto(VELMORA_TEST_DATA "/coffee.png"), width + 4 + 3 * frames + 8,
                               height + 4 + frames + 8);
    // Frames made when asked for, as a host reads them from disk.
    auto make = [&](int f) { return frameOf(big, settings, f); };
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    EffectSession session(sessionOptions({"temporal_enable=true", "temporal_frames=8"}));
    const std::vector<double> ms = renderSequence(session, frames, make);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    std::printf(
        "Memory: %dx%d at +-8 frames, %d frames in order: peak resident %.2f GB (%.2f GB before the "
        "render), %.0f ms per frame\n",
        width, height, frames, after.ru_maxrss / 1048576.0, before.ru_maxrss / 1048576.0,
        median(std::vector<double>(ms.begin() + 10, ms.end())));
}

}  // namespace

int main(int argc, char** argv) {
    setenv("VELMORA_LOG_DIR", "/tmp/velmora-bench-temporal", 1);
    if (!std::getenv("VELMORA_BACKEND")) selectBackend("cpu");
    std::vector<std::string> parts(argv + 1, argv + argc);
    if (parts.empty()) parts = {"quality", "cost", "memory"};
    try {
        for (const std::string& part : parts) {
            if (part == "quality")
                quality();
            else if (part == "cost")
                cost();
            else if (part == "memory")
                memory();
            else {
                std::fprintf(stderr, "bench_temporal: unknown part '%s' (quality, cost, memory)\n",
                             part.c_str());
                return 2;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_temporal: %s\n", e.what());
        return 1;
    }
    return 0;
}
