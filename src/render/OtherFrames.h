#pragma once

// The frames either side of the rendered one that a definition asks for (its <other_frames>
// section): fetched through the host's clips, kept as textures across renders so that a sequence
// rendered in order uploads each frame once, and dropped once they fall out of reach.
//
// A frame kept from an earlier render is used as it is within a run of sequential renders (a host
// rendering a sequence in order, nobody editing meanwhile); otherwise each render fetches it again
// and compares its pixels with the kept copy, so that an upstream change is never missed.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "definition/EffectDefinitionRecords.h"
#include "gpu/GpuRuntime.h"
#include "kernels/KernelRecords.h"
#include "kernels/OtherFramesTable.h"
#include "render/RenderHost.h"
#include "render/RenderTypes.h"
#include "render/motion/CameraMotion.h"
#include "render/motion/ReducedFrame.h"

// One kept frame: its picture and mask as textures, and what their pixels hashed to.
struct KeptFrame {
    double time = 0.0;
    int width = 0, height = 0;
    GpuArray pictureArray = nullptr;
    GpuTextureObject picture = 0;
    GpuArray maskArray = nullptr;
    GpuTextureObject mask = 0;  // its mask channel alone; 0 when there is no mask
    std::uint64_t pictureHash = 0, maskHash = 0;
    bool hashed = false;           // false for device memory, which is copied again each render
    std::uint64_t checkedIn = 0;   // the run of sequential renders it was last fetched or checked in
    std::uint64_t generation = 0;  // changes whenever its pixels do
    ReducedFrame reduced;          // for the camera motion
    int reducedChannel = -1;       // the mask channel it was reduced with
};

// A neighbour of the rendered frame, for this render.
struct OtherFrame {
    int offset = 0;  // frames from the rendered one; negative before it
    const KeptFrame* frame = nullptr;
};

class OtherFrames {
  public:
    explicit OtherFrames(GpuRuntime& gpu);
    ~OtherFrames();
    OtherFrames(const OtherFrames&) = delete;
    OtherFrames& operator=(const OtherFrames&) = delete;

    // The other frames of this render: the rendered frame's own picture and mask (already
    // fetched) are kept too, so that the next frames need not fetch them. `values` are the
    // render's parameter values. Nothing when the definition asks for no other frames, the
    // request is switched off, or the host does not offer them (said once in the log).
    void gather(RenderHost& host, const OtherFramesDefinition& definition, const ParameterValueMap& values,
                const RenderRequest& request, const ImagePlane& output, const ImagePlane* picture,
                const ImagePlane* mask);

    const std::vector<OtherFrame>& neighbours() const { return neighbours_; }

    // Aligns this render's neighbours to the rendered frame (camera motion and exposure, each
    // pair estimated once while both frames are unchanged) and hands their table to the kernels
    // as the last slot of `record`. False (and `record` unchanged) when there is nothing to hand.
    bool publish(DeviceBuffers& record);
    // The motion of the neighbour at `offset` as this render found it (for tests); null if none.
    const CameraMotion* motionTo(int offset) const;
    // The rendered frame as kept (null when other frames are not in use this render).
    const KeptFrame* current() const { return current_; }
    // How many frames reach from this one each side this render (0: none asked for).
    int reach() const { return reach_; }

    std::size_t keptFrames() const { return kept_.size(); }
    // Pictures and masks copied into textures since the instance was made.
    std::size_t uploads() const { return uploads_; }
    void release();

  private:
    // The frame at `time` kept and up to date, fetching its images from the host unless they
    // are given (the rendered frame) or the kept copy may be trusted; null when there is none.
    KeptFrame* keep(RenderHost& host, const OtherFramesDefinition& definition, double time,
                    const ImagePlane& output, const ImagePlane* picture, const ImagePlane* mask,
                    bool trusted);
    bool store(GpuArray* array, GpuTextureObject* texture, const ImagePlane& plane);
    bool storeMask(KeptFrame& frame, const ImagePlane& mask);
    void drop(KeptFrame& frame);
    // The host-memory pixels of `plane` (copied down from device memory into `copy` if need be).
    const ImagePlane* onHost(const ImagePlane& plane, std::vector<float>& copy, ImagePlane& staged);

    GpuRuntime& gpu_;
    std::map<double, std::unique_ptr<KeptFrame>> kept_;
    std::vector<OtherFrame> neighbours_;
    const KeptFrame* current_ = nullptr;
    int reach_ = 0;
    std::uint64_t run_ = 1;  // the run of sequential renders in progress
    std::uint64_t generations_ = 0;
    std::size_t uploads_ = 0;
    bool refusalLogged_ = false;
    int maskChannel_ = 0;
    MotionModel model_ = MotionModel::Projective;
    // Pairs estimated: (this frame's generation, the other's, model) to the motion.
    std::map<std::tuple<std::uint64_t, std::uint64_t, int>, CameraMotion> motions_;
    std::map<int, CameraMotion> published_;
    void* tableBuffer_ = nullptr;
    std::string tableName_ = "other_frames";
};

// The hash of an image's pixels (host memory), row by row.
std::uint64_t hashImagePixels(const ImagePlane& plane);
