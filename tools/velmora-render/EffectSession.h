#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Effect.h"
#include "Host.h"
#include "Image.h"
#include "Instance.h"
#include "PluginBinary.h"

// How velmora-render sets up the effect: which bundle, which host it imitates, which backend
// renders, and the parameter values (a preset first, then each name=value in order).
struct SessionOptions {
    std::string bundle;
    std::string hostName;  // empty: this program's own identity
    std::string backend;   // "", "cpu" or "cuda"
    std::string preset;
    std::vector<std::string> settings;
    unsigned threads = 0;              // CPUs the host's multi-thread suite offers; 0: all
    int outputImages = 1;              // output images rendered into in turn
    std::ostream* warnings = nullptr;  // where values clamped and a GPU that is not there are told
    // Push buttons (script names or labels) pressed in order once the first frame's images are
    // connected, as a user presses them in a host; what each changed is told on `pressReport`.
    std::vector<std::string> presses;
    std::ostream* pressReport = nullptr;
};

// The images of one frame. The plate is required; the mask goes with an effect that has a
// Mask_Shape input, the matte is optional.
struct FrameImages {
    vhost::ImagePtr plate;
    vhost::ImagePtr mask;
    vhost::ImagePtr matte;
};

// Frames other than the rendered one, read when the plug-in asks for them: a numbered file
// sequence offers its existing files. Each reader returns null for a frame without a file.
struct OtherFrameReaders {
    std::function<vhost::ImagePtr(int frame)> plate, mask;
    int first = 0, last = 0;  // the frames the sequence has files for
};

class RenderFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Makes the plug-ins loaded from now on render with `backend` ("cpu" or "cuda"; empty leaves the
// choice to them). Throws std::runtime_error for any other name.
void selectBackend(const std::string& backend);

// The backend the plug-in renders on, "cpu" or "cuda", decided as the plug-in decides: `backend`
// (--backend, else VELMORA_BACKEND) asks for one, and cuda needs a usable CUDA device.
std::string renderingBackend(const std::string& backend);

// Whether the plug-in will render on the CPU.
bool rendersOnCpu(const std::string& backend);

// One loaded effect instance inside our own OpenFX host: Velmora, or the one effect of a bundle
// of another effect built on the same framework.
class EffectSession {
  public:
    // Loads the bundle and creates the instance in the general context. Throws
    // std::runtime_error (HostError included) with a message for the user.
    explicit EffectSession(const SessionOptions& options);

    const vhost::HostIdentity& hostIdentity() const { return host_->identity(); }
    vhost::Instance& instance() { return *instance_; }
    const vhost::HostRecords& hostRecords() const { return host_->records(); }
    // The effect's name as hosts list it.
    std::string effectLabel() const;
    bool hasMatteInput();
    bool hasMaskInput();
    // For an effect with audio routes and an "audio_file": its "audio_status" (e.g. "Loaded: 11
    // channels, 4.0s", or why the analysis is not loaded). Nothing without an audio file.
    std::optional<std::string> audioStatus();
    // The effect's "audio_file" as set, or nothing for an effect without one.
    std::optional<std::string> audioFile();

    // A choice parameter's option as set and the labels of its options; nothing when the effect
    // has no such choice.
    struct Choice {
        int index = 0;
        std::vector<std::string> options;
    };
    std::optional<Choice> choice(const char* name);

    // Renders the frame at `time` with render scale `scale` (the images are already at that
    // scale) and returns the output image. Throws RenderFailure with the reason.
    vhost::ImagePtr render(double time, const FrameImages& images, double scale, bool sequential);

    // The clips' other frames from now on (none by default: a still serves only its own frame).
    void offerOtherFrames(OtherFrameReaders readers) { otherFrames_ = std::move(readers); }

  private:
    bool hasInput(const char* name) const;
    void offerOtherFramesAround(double time, const FrameImages& images);
    // Before the first frame renders, with its images connected: the preset and settings again
    // (whatever they do with the picture, such as finding a texture source, sees it), then the
    // buttons pressed.
    void firstFrameActions();
    // A string parameter's value; nothing when there is no such parameter.
    std::optional<std::string> stringValue(const char* name);

    std::unique_ptr<vhost::Host> host_;
    std::unique_ptr<vhost::PluginBinary> binary_;
    std::unique_ptr<vhost::Effect> effect_;
    std::unique_ptr<vhost::Instance> instance_;
    std::vector<vhost::ImagePtr> outputs_;
    std::size_t nextOutput_ = 0;
    OtherFrameReaders otherFrames_;
    SessionOptions options_;
    std::vector<std::string> buttons_;  // script names of the buttons to press
    bool firstFrameDone_ = false;
};

// The Velmora plug-in's identifier.
extern const char kVelmoraPluginIdentifier[];
