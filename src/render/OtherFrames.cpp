/*
 * Keeps the frames around the rendered one as GPU textures keyed by time, so that a sequence
 * uploads each frame once, and hands the kernels a table aligning those frames to the rendered
 * one. gather runs first on each render: it resets the per-render state, reads the definition's
 * parameters, drops kept frames that are out of reach, and brings the rendered frame and each
 * neighbour up to date through keep, which uploads only pixels whose hash changed. publish then
 * reads the current frame and neighbours that gather left, estimates camera motion for each pair
 * of frame generations, and appends one device buffer holding the table. Neighbour pointers point
 * into kept_, so they stay valid until a frame is erased or release runs.
 */
#include "render/OtherFrames.h"

#include <algorithm>
#include <cmath>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "gpu/ThreadPool.h"
#include "log/PluginLog.h"
#include "render/GpuObjects.h"

namespace {

// Compares pixel bounds only; row bytes may differ.
bool sameGrid(const ImagePlane& a, const ImagePlane& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

// A plane needs pixels, a positive size, and rows at least as long as its pixels.
bool usable(const ImagePlane& plane) {
    return plane.data && plane.width() > 0 && plane.height() > 0 &&
           plane.rowBytes >= plane.width() * static_cast<int>(kBytesPerPixel);
}

// A parameter that is absent from the map gives fallback.
int integerValue(const ParameterValueMap& values, const std::string& name, int fallback) {
    auto found = values.find(name);
    return found == values.end() ? fallback : found->second.asInt();
}

}  // namespace

// Only width * kBytesPerPixel bytes of each row are hashed, so row padding never changes the hash
// and equal pixels under different row bytes hash alike. The pixels are read directly, so they
// must be in host memory.
std::uint64_t hashImagePixels(const ImagePlane& plane) {
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    const std::size_t rowBytes = static_cast<std::size_t>(plane.width()) * kBytesPerPixel;
    for (int y = 0; y < plane.height(); ++y) {
        const auto* row =
            static_cast<const unsigned char*>(plane.data) + static_cast<std::ptrdiff_t>(y) * plane.rowBytes;
        XXH3_64bits_update(&state, row, rowBytes);
    }
    return XXH3_64bits_digest(&state);
}

OtherFrames::OtherFrames(GpuRuntime& gpu) : gpu_(gpu) {}

// The table buffer survives release, which keeps it for the next publish, so it is freed only
// here.
OtherFrames::~OtherFrames() {
    release();
    if (tableBuffer_) gpu_.free(tableBuffer_);
}

// Clears everything gathered, including current_ and neighbours_, since both point into kept_. The
// run counter, the generation counter, the upload count and the table buffer are kept.
void OtherFrames::release() {
    for (auto& entry : kept_) drop(*entry.second);
    kept_.clear();
    neighbours_.clear();
    current_ = nullptr;
    reach_ = 0;
    motions_.clear();
    published_.clear();
}

void OtherFrames::drop(KeptFrame& frame) {
    // Texture objects are destroyed before the arrays they view, and every field is zeroed so that
    // a later store or storeMask allocates afresh.
    for (GpuTextureObject* texture : {&frame.picture, &frame.mask}) {
        if (*texture) gpu_.destroyTextureObject(*texture);
        *texture = 0;
    }
    for (GpuArray* array : {&frame.pictureArray, &frame.maskArray}) {
        if (*array) gpu_.freeArray(*array);
        *array = nullptr;
    }
}

bool OtherFrames::store(GpuArray* array, GpuTextureObject* texture, const ImagePlane& plane) {
    // An existing array is reused as it is; keep drops the frame first when its size changes, so
    // the array always matches the plane.
    if (!*array) {
        if (mallocFloat4Array(gpu_, array, plane.width(), plane.height(), 0) != GpuErr::Success) {
            gpu_.getLastError();
            *array = nullptr;
            return false;
        }
    }
    // The copy kind follows where the host's pixels live, so device pixels are copied on the
    // device.
    const GpuMemcpyKind kind = queryMemoryType(gpu_, plane.data) == GpuMemoryTypeDevice
                                   ? GpuMemcpyDeviceToDevice
                                   : GpuMemcpyHostToDevice;
    if (gpu_.memcpy2DToArray(*array, 0, 0, plane.data, static_cast<std::size_t>(plane.rowBytes),
                             static_cast<std::size_t>(plane.width()) * kBytesPerPixel,
                             static_cast<std::size_t>(plane.height()), kind) != GpuErr::Success) {
        gpu_.getLastError();
        return false;
    }
    // Counted once the pixels are in the array, whether or not a texture follows.
    ++uploads_;
    // The texture is made once per array and then shows each later copy into that array.
    if (!*texture && createArrayTexture(gpu_, *array, texture) != GpuErr::Success) {
        gpu_.getLastError();
        *texture = 0;
        return false;
    }
    return true;
}

// The mask is kept as the one channel the definition's mask channel chooses: a quarter of the
// memory of the image, and all a kernel needs to tell background from object.
bool OtherFrames::storeMask(KeptFrame& frame, const ImagePlane& mask) {
    // The mask is read on the host as four floats per pixel; keep passes it through onHost first.
    const int width = mask.width(), height = mask.height();
    std::vector<float> channel(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const float* row = reinterpret_cast<const float*>(static_cast<const unsigned char*>(mask.data) +
                                                          static_cast<std::ptrdiff_t>(y) * mask.rowBytes);
        for (int x = 0; x < width; ++x) {
            const float* p = row + 4 * x;
            // Mask channel 1 takes alpha, 2 takes red, and any other value takes a
            // luminance-weighted sum of red, green and blue: for a pixel (1, 0, 0, 0.5) these give
            // 0.5, 1 and 0.2126.
            channel[static_cast<std::size_t>(y) * width + x] =
                maskChannel_ == 1   ? p[3]
                : maskChannel_ == 2 ? p[0]
                                    : 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
        }
    }
    // The single-channel float array is allocated once per frame and refilled on later calls; keep
    // drops it first when the size changes.
    if (!frame.maskArray) {
        GpuChannelDesc one;
        one.x = 32;
        one.f = GpuChannelFormatKindFloat;
        if (gpu_.mallocArray(&frame.maskArray, one, static_cast<std::size_t>(width),
                             static_cast<std::size_t>(height), 0) != GpuErr::Success) {
            gpu_.getLastError();
            frame.maskArray = nullptr;
            return false;
        }
    }
    // The packed channel has no padding, so the source pitch and the row width are equal.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(float);
    if (gpu_.memcpy2DToArray(frame.maskArray, 0, 0, channel.data(), rowBytes, rowBytes,
                             static_cast<std::size_t>(height), GpuMemcpyHostToDevice) != GpuErr::Success) {
        gpu_.getLastError();
        return false;
    }
    ++uploads_;
    if (!frame.mask && createArrayTexture(gpu_, frame.maskArray, &frame.mask) != GpuErr::Success) {
        gpu_.getLastError();
        frame.mask = 0;
        return false;
    }
    return true;
}

KeptFrame* OtherFrames::keep(RenderHost& host, const OtherFramesDefinition& definition, double time,
                             const ImagePlane& output, const ImagePlane* picture, const ImagePlane* mask,
                             bool trusted) {
    // operator[] inserts an empty slot for a new time; each failure path below erases it again, so
    // kept_ never holds an empty slot.
    std::unique_ptr<KeptFrame>& slot = kept_[time];
    // Trusted lookups, used only for neighbours, skip fetching when the frame was fetched or
    // checked in during this run and was reduced with the current mask channel. The rendered frame
    // passes false and is always refreshed.
    if (slot && trusted && slot->checkedIn == run_ && slot->reducedChannel == maskChannel_) return slot.get();

    // Images fetched here are handed back once copied.
    std::unique_ptr<RenderImage> fetchedPicture, fetchedMask;
    // Given planes are used as they are; otherwise the host's images are fetched and held by the
    // unique_ptrs above until keep returns.
    ImagePlane pictures, masks;
    if (picture) {
        pictures = *picture;
    } else {
        fetchedPicture = host.fetchImage(definition.picture, time);
        if (fetchedPicture) pictures = fetchedPicture->plane();
    }
    // A mask is wanted only when the definition names a mask clip that the host has and reports as
    // connected.
    const bool wantsMask =
        !definition.mask.empty() && host.hasClip(definition.mask) && host.isClipConnected(definition.mask);
    if (mask) {
        masks = *mask;
    } else if (wantsMask) {
        fetchedMask = host.fetchImage(definition.mask, time);
        if (fetchedMask) masks = fetchedMask->plane();
    }
    // Both images must lie on the output's pixel grid; without a wanted mask, only the picture is
    // checked.
    const bool pictureOk = usable(pictures) && sameGrid(pictures, output);
    const bool maskOk = !wantsMask || (usable(masks) && sameGrid(masks, output));
    if (!pictureOk || !maskOk) {
        // Only missing neighbours are logged; a rendered frame that fails leaves gather with no
        // current frame.
        if (!picture)
            VLOG_DEBUG("Other frames: no usable image at time %g (%s) - left out", time,
                       pictureOk ? "mask" : "picture");
        if (slot) drop(*slot);
        kept_.erase(time);
        return nullptr;
    }

    if (!slot) slot = std::make_unique<KeptFrame>();
    KeptFrame& frame = *slot;
    // A change of size, or of whether a mask exists, discards the textures and the hash state so
    // that everything below uploads afresh.
    if (frame.width != pictures.width() || frame.height != pictures.height() ||
        (frame.mask != 0) != wantsMask) {
        drop(frame);
        frame.hashed = false;
    }
    frame.time = time;
    frame.width = pictures.width();
    frame.height = pictures.height();
    // Device memory is copied again (a copy on the device is cheap, reading it back is not).
    const bool hostPixels = queryMemoryType(gpu_, pictures.data) != GpuMemoryTypeDevice &&
                            (!wantsMask || queryMemoryType(gpu_, masks.data) != GpuMemoryTypeDevice);
    const std::uint64_t pictureHash = hostPixels ? hashImagePixels(pictures) : 0;
    const std::uint64_t maskHash = hostPixels && wantsMask ? hashImagePixels(masks) : 0;
    const bool keptAsHashed = hostPixels && frame.hashed;
    const bool channelChanged = frame.reducedChannel != maskChannel_;
    // Example: the same host frame fetched again, with equal hashes and its texture in place,
    // gives pictureChanged false and no upload; a new mask channel on its own marks only the mask
    // as changed.
    const bool pictureChanged = !(keptAsHashed && frame.picture != 0 && frame.pictureHash == pictureHash);
    const bool maskChanged =
        wantsMask && (channelChanged || !(keptAsHashed && frame.mask != 0 && frame.maskHash == maskHash));
    std::vector<float> pictureCopy, maskCopy;
    ImagePlane pictureStaged, maskStaged;
    // storeMask reduces the mask on the CPU, so a device mask is copied down first; the copies
    // live in the local vectors until keep returns.
    const ImagePlane* hostMask = maskChanged ? onHost(masks, maskCopy, maskStaged) : nullptr;
    if (pictureChanged || maskChanged) {
        // Only changed images are uploaded; any failure drops the frame and erases its slot.
        const bool stored = (!pictureChanged || store(&frame.pictureArray, &frame.picture, pictures)) &&
                            (!maskChanged || (hostMask && storeMask(frame, *hostMask)));
        if (!stored) {
            VLOG_ERROR("Other frames: the images at time %g could not be kept on the %s backend - left out",
                       time, gpu_.name());
            drop(frame);
            kept_.erase(time);
            return nullptr;
        }
        // A new generation tells publish that motion estimated against the old pixels no longer
        // applies.
        frame.generation = ++generations_;
    }
    // The reduced frame used for motion estimation is rebuilt from host pixels; it is left empty
    // when those pixels cannot be read.
    if (pictureChanged || maskChanged) {
        const ImagePlane* hostPicture = onHost(pictures, pictureCopy, pictureStaged);
        if (wantsMask && !hostMask) hostMask = onHost(masks, maskCopy, maskStaged);
        frame.reduced = hostPicture && (hostMask || !wantsMask)
                            ? ReducedFrame::from(*hostPicture, hostMask, maskChannel_)
                            : ReducedFrame();
        frame.reducedChannel = maskChannel_;
        frame.generation = ++generations_;
    }
    // Recorded even when nothing changed, so the next render compares against the latest pixels
    // and the frame counts as checked in during this run.
    frame.pictureHash = pictureHash;
    frame.maskHash = maskHash;
    frame.hashed = hostPixels;
    frame.checkedIn = run_;
    return &frame;
}

void OtherFrames::gather(RenderHost& host, const OtherFramesDefinition& definition,
                         const ParameterValueMap& values, const RenderRequest& request,
                         const ImagePlane& output, const ImagePlane* picture, const ImagePlane* mask) {
    // Per-render state is reset first, so any early return below leaves publish with no neighbours
    // and no current frame.
    neighbours_.clear();
    current_ = nullptr;
    reach_ = 0;
    // A definition without the section returns without touching the kept frames.
    if (!definition.declared()) return;
    // A missing enable parameter means enabled; a negative reach counts as 0.
    const bool enabled = definition.enable.empty() || integerValue(values, definition.enable, 0) != 0;
    const int reach = std::max(0, integerValue(values, definition.reach, 0));
    // When the feature is switched off, has no reach, or has no rendered picture, every kept frame
    // is released.
    if (!enabled || reach == 0 || !picture) {
        release();
        return;
    }
    maskChannel_ = definition.maskChannel.empty() ? 0 : integerValue(values, definition.maskChannel, 0);
    const int model = definition.motion.empty() ? 2 : integerValue(values, definition.motion, 2);
    // 0 or less gives LockedOff, 1 gives Translation, and anything else, including a missing
    // parameter, gives Projective.
    model_ = model <= 0   ? MotionModel::LockedOff
             : model == 1 ? MotionModel::Translation
                          : MotionModel::Projective;
    // A host that does not offer other frames is logged once per instance, but the kept frames are
    // released on every such render.
    if (!host.otherFramesOffered()) {
        if (!refusalLogged_)
            VLOG_INFO("The host does not offer other frames of a clip: filling from this frame alone");
        refusalLogged_ = true;
        release();
        return;
    }
    // Frames kept in a run of sequential renders are trusted only within it.
    if (!request.sequentialRender) ++run_;
    // A new run_ makes every kept frame's checkedIn stale, so keep fetches and hashes those frames
    // again; a sequential render keeps the run and trusts them.
    const double time = request.time;
    // The window is clipped to the clip's frames when the host reports a valid range: time 10,
    // reach 3 and clip 0..11 give 7..11, so offsets +2 and +3 are skipped.
    double first = time - reach, last = time + reach;
    double clipFirst = 0.0, clipLast = 0.0;
    if (host.clipFrameRange(definition.picture, &clipFirst, &clipLast) && clipFirst <= clipLast) {
        first = std::max(first, clipFirst);
        last = std::min(last, clipLast);
    }

    // Out of reach: dropped before anything new is kept.
    for (auto it = kept_.begin(); it != kept_.end();) {
        // Keys more than reach + 0.5 from time are dropped: at time 10 with reach 2, frames below
        // 7.5 or above 12.5 go.
        if (it->first < time - reach - 0.5 || it->first > time + reach + 0.5) {
            drop(*it->second);
            it = kept_.erase(it);
        } else {
            ++it;
        }
    }
    // The rendered frame always uses the given planes and is never trusted. If it cannot be kept,
    // there are no neighbours and reach() stays 0.
    current_ = keep(host, definition, time, output, picture, mask, false);
    if (!current_) return;
    // Offsets are tried in the order -1, +1, -2, +2 and so on, so neighbours_ is ordered nearest
    // first; publish relies on that order when its table fills up.
    for (int k = 1; k <= reach; ++k) {
        for (const int offset : {-k, k}) {
            const double at = time + offset;
            // The small tolerance keeps a frame that lies exactly on the clip's edge despite
            // rounding.
            if (at < first - 1e-6 || at > last + 1e-6) continue;
            if (const KeptFrame* frame = keep(host, definition, at, output, nullptr, nullptr, true))
                neighbours_.push_back(OtherFrame{offset, frame});
        }
    }
    reach_ = reach;
    VLOG_DEBUG("Other frames: %zu of %d each side at time %g (%zu kept, %zu uploads so far)",
               neighbours_.size(), reach, time, kept_.size(), uploads_);
}

// Host planes are returned unchanged. Device planes are copied into copy with packed rows, and
// staged describes that copy, so the returned pointer is valid only while copy and staged live.
// Returns null when the copy fails.
const ImagePlane* OtherFrames::onHost(const ImagePlane& plane, std::vector<float>& copy, ImagePlane& staged) {
    if (queryMemoryType(gpu_, plane.data) != GpuMemoryTypeDevice) return &plane;
    copy.resize(static_cast<std::size_t>(plane.width()) * plane.height() * 4);
    if (gpu_.memcpy2D(copy.data(), static_cast<std::size_t>(plane.width()) * kBytesPerPixel, plane.data,
                      static_cast<std::size_t>(plane.rowBytes),
                      static_cast<std::size_t>(plane.width()) * kBytesPerPixel,
                      static_cast<std::size_t>(plane.height()), GpuMemcpyDeviceToHost) != GpuErr::Success) {
        gpu_.getLastError();
        return nullptr;
    }
    staged = plane;
    staged.data = copy.data();
    staged.rowBytes = plane.width() * static_cast<int>(kBytesPerPixel);
    return &staged;
}

// Reflects only the last publish, since publish clears published_ first.
const CameraMotion* OtherFrames::motionTo(int offset) const {
    auto found = published_.find(offset);
    return found == published_.end() ? nullptr : &found->second;
}

bool OtherFrames::publish(DeviceBuffers& record) {
    published_.clear();
    // Needs gather to have kept a rendered frame with at least one neighbour.
    if (!current_ || neighbours_.empty()) return false;
    // The table takes the next slot of record, so a full or out-of-range count leaves record as it
    // is.
    if (record.bufferCount < 0 || record.bufferCount >= MAX_DEVICE_BUFFERS) {
        VLOG_ERROR(
            "Other frames: no device buffer slot left for their table - filling from this frame alone");
        return false;
    }
    OtherFramesTable table{};
    table.width = current_->width;
    table.height = current_->height;
    // Pairs not seen before are estimated side by side on the CPU's threads; the same pair seen
    // from the other side (estimated when that frame was rendered) is inverted instead.
    const int model = static_cast<int>(model_);
    std::vector<const KeptFrame*> fresh;
    for (const OtherFrame& neighbour : neighbours_) {
        const std::uint64_t other = neighbour.frame->generation;
        // Pairs are keyed by both generations and the model, so a changed frame or a switch of
        // model forces a new estimate.
        if (motions_.count(std::make_tuple(current_->generation, other, model))) continue;
        auto reverse = motions_.find(std::make_tuple(other, current_->generation, model));
        if (reverse != motions_.end()) {
            motions_[std::make_tuple(current_->generation, other, model)] =
                invertedCameraMotion(reverse->second);
        } else {
            fresh.push_back(neighbour.frame);
        }
    }
    std::vector<CameraMotion> estimated(fresh.size());
    // Each task writes only its own element; the results go into motions_ afterwards on this
    // thread, so the tasks never touch the map.
    ThreadPool::shared().run(fresh.size(), [&](std::size_t i) {
        estimated[i] = estimateCameraMotion(current_->reduced, fresh[i]->reduced, model_);
    });
    for (std::size_t i = 0; i < fresh.size(); ++i)
        motions_[std::make_tuple(current_->generation, fresh[i]->generation, model)] = estimated[i];
    for (const OtherFrame& neighbour : neighbours_) {
        // Neighbours come nearest first, so when the table is full the farthest ones are left out.
        if (table.count >= MAX_OTHER_FRAMES) break;
        const KeptFrame& other = *neighbour.frame;
        // The loops above added a pair for every neighbour, so this lookup always finds an entry.
        const CameraMotion& motion = motions_[std::make_tuple(current_->generation, other.generation, model)];
        if (!motion.found) {
            VLOG_DEBUG("Other frames: no camera motion found to the frame %+d - left out", neighbour.offset);
            continue;
        }
        // Only frames with a found motion are published and entered in the table.
        published_[neighbour.offset] = motion;
        OtherFrameEntry& entry = table.frames[table.count++];
        entry.picture = other.picture;
        entry.mask = other.mask;
        for (int i = 0; i < 9; ++i) entry.toFrame[i] = static_cast<float>(motion.toFrame[i]);
        for (int c = 0; c < 3; ++c) entry.gain[c] = static_cast<float>(motion.gain[c]);
        // Nearer frames weigh more: an offset of -2 or +2 gives 0.5.
        entry.weight = 1.0f / static_cast<float>(neighbour.offset < 0 ? -neighbour.offset : neighbour.offset);
        entry.offset = neighbour.offset;
    }
    // Estimates of frames no longer kept are dropped.
    for (auto it = motions_.begin(); it != motions_.end();) {
        bool live = false;
        for (const auto& kept : kept_)
            live = live || kept.second->generation == std::get<0>(it->first) ||
                   kept.second->generation == std::get<1>(it->first);
        it = live ? std::next(it) : motions_.erase(it);
    }
    // motions_ may have changed, but record stays untouched when no frame made it into the table.
    if (table.count == 0) return false;
    // The buffer is allocated once, with its size fixed by the table type, and refilled on each
    // publish.
    if (!tableBuffer_ && gpu_.malloc(&tableBuffer_, sizeof table) != GpuErr::Success) {
        gpu_.getLastError();
        tableBuffer_ = nullptr;
        return false;
    }
    if (gpu_.memcpy(tableBuffer_, &table, sizeof table, GpuMemcpyHostToDevice) != GpuErr::Success) {
        gpu_.getLastError();
        return false;
    }
    // The slot's name points into tableName_, which lives as long as this object.
    DeviceBufferSlot& slot = record.buffers[record.bufferCount++];
    slot.devicePointer = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(tableBuffer_));
    slot.elementCount = 1;
    slot.elementSize = static_cast<int32_t>(sizeof table);
    slot.name = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(tableName_.c_str()));
    VLOG_DEBUG("Other frames: %d aligned to time %g", table.count, current_->time);
    return true;
}
