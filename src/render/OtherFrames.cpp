#include "render/OtherFrames.h"

#include <algorithm>
#include <cmath>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "log/PluginLog.h"
#include "render/GpuObjects.h"

namespace {

bool sameGrid(const ImagePlane& a, const ImagePlane& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

bool usable(const ImagePlane& plane) {
    return plane.data && plane.width() > 0 && plane.height() > 0 &&
           plane.rowBytes >= plane.width() * static_cast<int>(kBytesPerPixel);
}

int integerValue(const ParameterValueMap& values, const std::string& name, int fallback) {
    auto found = values.find(name);
    return found == values.end() ? fallback : found->second.asInt();
}

}  // namespace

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

OtherFrames::~OtherFrames() {
    release();
}

void OtherFrames::release() {
    for (auto& entry : kept_) drop(*entry.second);
    kept_.clear();
    neighbours_.clear();
    current_ = nullptr;
    reach_ = 0;
}

void OtherFrames::drop(KeptFrame& frame) {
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
    if (!*array) {
        if (mallocFloat4Array(gpu_, array, plane.width(), plane.height(), 0) != GpuErr::Success) {
            gpu_.getLastError();
            *array = nullptr;
            return false;
        }
    }
    const GpuMemcpyKind kind = queryMemoryType(gpu_, plane.data) == GpuMemoryTypeDevice
                                   ? GpuMemcpyDeviceToDevice
                                   : GpuMemcpyHostToDevice;
    if (gpu_.memcpy2DToArray(*array, 0, 0, plane.data, static_cast<std::size_t>(plane.rowBytes),
                             static_cast<std::size_t>(plane.width()) * kBytesPerPixel,
                             static_cast<std::size_t>(plane.height()), kind) != GpuErr::Success) {
        gpu_.getLastError();
        return false;
    }
    ++uploads_;
    if (!*texture && createArrayTexture(gpu_, *array, texture) != GpuErr::Success) {
        gpu_.getLastError();
        *texture = 0;
        return false;
    }
    return true;
}

KeptFrame* OtherFrames::keep(RenderHost& host, const OtherFramesDefinition& definition, double time,
                             const ImagePlane& output, const ImagePlane* picture, const ImagePlane* mask,
                             bool trusted) {
    std::unique_ptr<KeptFrame>& slot = kept_[time];
    if (slot && trusted && slot->checkedIn == run_) return slot.get();

    // Images fetched here are handed back once copied.
    std::unique_ptr<RenderImage> fetchedPicture, fetchedMask;
    ImagePlane pictures, masks;
    if (picture) {
        pictures = *picture;
    } else {
        fetchedPicture = host.fetchImage(definition.picture, time);
        if (fetchedPicture) pictures = fetchedPicture->plane();
    }
    const bool wantsMask =
        !definition.mask.empty() && host.hasClip(definition.mask) && host.isClipConnected(definition.mask);
    if (mask) {
        masks = *mask;
    } else if (wantsMask) {
        fetchedMask = host.fetchImage(definition.mask, time);
        if (fetchedMask) masks = fetchedMask->plane();
    }
    const bool pictureOk = usable(pictures) && sameGrid(pictures, output);
    const bool maskOk = !wantsMask || (usable(masks) && sameGrid(masks, output));
    if (!pictureOk || !maskOk) {
        if (!picture)
            VLOG_DEBUG("Other frames: no usable image at time %g (%s) - left out", time,
                       pictureOk ? "mask" : "picture");
        if (slot) drop(*slot);
        kept_.erase(time);
        return nullptr;
    }

    if (!slot) slot = std::make_unique<KeptFrame>();
    KeptFrame& frame = *slot;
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
    const bool pictureChanged = !(keptAsHashed && frame.picture != 0 && frame.pictureHash == pictureHash);
    const bool maskChanged = wantsMask && !(keptAsHashed && frame.mask != 0 && frame.maskHash == maskHash);
    if (pictureChanged || maskChanged) {
        const bool stored = (!pictureChanged || store(&frame.pictureArray, &frame.picture, pictures)) &&
                            (!maskChanged || store(&frame.maskArray, &frame.mask, masks));
        if (!stored) {
            VLOG_ERROR("Other frames: the images at time %g could not be kept on the %s backend - left out",
                       time, gpu_.name());
            drop(frame);
            kept_.erase(time);
            return nullptr;
        }
        frame.generation = ++generations_;
    }
    frame.pictureHash = pictureHash;
    frame.maskHash = maskHash;
    frame.hashed = hostPixels;
    frame.checkedIn = run_;
    return &frame;
}

void OtherFrames::gather(RenderHost& host, const OtherFramesDefinition& definition,
                         const ParameterValueMap& values, const RenderRequest& request,
                         const ImagePlane& output, const ImagePlane* picture, const ImagePlane* mask) {
    neighbours_.clear();
    current_ = nullptr;
    reach_ = 0;
    if (!definition.declared()) return;
    const bool enabled = definition.enable.empty() || integerValue(values, definition.enable, 0) != 0;
    const int reach = std::max(0, integerValue(values, definition.reach, 0));
    if (!enabled || reach == 0 || !picture) {
        release();
        return;
    }
    if (!host.otherFramesOffered()) {
        if (!refusalLogged_)
            VLOG_INFO("The host does not offer other frames of a clip: filling from this frame alone");
        refusalLogged_ = true;
        release();
        return;
    }
    // Frames kept in a run of sequential renders are trusted only within it.
    if (!request.sequentialRender) ++run_;
    const double time = request.time;
    double first = time - reach, last = time + reach;
    double clipFirst = 0.0, clipLast = 0.0;
    if (host.clipFrameRange(definition.picture, &clipFirst, &clipLast) && clipFirst <= clipLast) {
        first = std::max(first, clipFirst);
        last = std::min(last, clipLast);
    }

    // Out of reach: dropped before anything new is kept.
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (it->first < time - reach - 0.5 || it->first > time + reach + 0.5) {
            drop(*it->second);
            it = kept_.erase(it);
        } else {
            ++it;
        }
    }
    current_ = keep(host, definition, time, output, picture, mask, false);
    if (!current_) return;
    for (int k = 1; k <= reach; ++k) {
        for (const int offset : {-k, k}) {
            const double at = time + offset;
            if (at < first - 1e-6 || at > last + 1e-6) continue;
            if (const KeptFrame* frame = keep(host, definition, at, output, nullptr, nullptr, true))
                neighbours_.push_back(OtherFrame{offset, frame});
        }
    }
    reach_ = reach;
    VLOG_DEBUG("Other frames: %zu of %d each side at time %g (%zu kept, %zu uploads so far)",
               neighbours_.size(), reach, time, kept_.size(), uploads_);
}
