/*
 * Connects an effect instance's clips to host images and hands them to the plug-in as image
 * property sets. A clip holds one untimed image, images keyed by exact time, and an optional frame
 * source; imageAt tries the timed image first, then the source, then the untimed image. getImage
 * wraps the found image in a new property set and keeps both in the clip's fetched map until
 * releaseImage drops them. A process-wide map from property set to clip lets the static
 * releaseImage find the owning clip. Each clip's mutex guards its own images and fetched sets, and
 * a global mutex guards the owner map.
 */
#include "Clip.h"

#include <atomic>

#include "DeviceImages.h"
#include "EffectObject.h"

namespace vhost {

namespace {

// Fetched image property sets, to find the clip that owns one when the plug-in releases it.
std::mutex gFetchedMutex;
// Filled by getImage and emptied by releaseImage or by the owning clip's destructor, so a release
// after the clip is gone finds no entry and returns a bad-handle status.
std::map<PropertySet*, Clip*> gFetchedOwners;
// Shared by all clips and pre-incremented, so identifiers start at 1 and differ between fetches,
// e.g. "Source#1" then "Source#2".
std::atomic<int> gImageSerial{0};

}  // namespace

// The descriptor's clip, with the properties a plug-in may set while describing it; supported
// components start empty.
Clip::Clip(EffectObject* owner, std::string name)
    : HandleTag(kHandleKind), owner_(owner), name_(std::move(name)), props_(kOfxTypeClip) {
    PropertySet& p = props_;
    p.declareString(kOfxPropType, kOfxTypeClip);
    p.declareString(kOfxPropName, name_);
    p.declareString(kOfxPropLabel, name_);
    p.declareString(kOfxPropShortLabel, name_);
    p.declareString(kOfxPropLongLabel, name_);
    p.declareString(kOfxImageEffectPropSupportedComponents, std::vector<std::string>{});
    p.declareInt(kOfxImageEffectPropTemporalClipAccess, 0);
    p.declareInt(kOfxImageClipPropOptional, 0);
    p.declareString(kOfxImageClipPropFieldExtraction, kOfxImageFieldDoubled);
    p.declareInt(kOfxImageClipPropIsMask, 0);
    p.declareInt(kOfxImageEffectPropSupportsTiles, 1);
}

// Copies the descriptor's properties, including whatever the plug-in set on them, then adds
// per-instance ones. Depth and components read "none" until updateConnectedProps sees an image,
// and the frame range stays [0, 0] until setFrameSource.
Clip::Clip(EffectObject* owner, const Clip& descriptor)
    : HandleTag(kHandleKind), owner_(owner), name_(descriptor.name_), props_(descriptor.props_) {
    PropertySet& p = props_;
    p.declareString(kOfxImageEffectPropPixelDepth, kOfxBitDepthNone);
    p.declareString(kOfxImageEffectPropComponents, kOfxImageComponentNone);
    p.declareString(kOfxImageClipPropUnmappedPixelDepth, kOfxBitDepthNone);
    p.declareString(kOfxImageClipPropUnmappedComponents, kOfxImageComponentNone);
    p.declareString(kOfxImageEffectPropPreMultiplication, kOfxImagePreMultiplied);
    p.declareDouble(kOfxImagePropPixelAspectRatio, 1.0);
    p.declareDouble(kOfxImageEffectPropFrameRate, 24.0);
    p.declareDouble(kOfxImageEffectPropFrameRange, {0.0, 0.0}, 2);
    p.declareString(kOfxImageClipPropFieldOrder, kOfxImageFieldNone);
    p.declareInt(kOfxImageClipPropConnected, 0);
    p.declareDouble(kOfxImageEffectPropUnmappedFrameRange, {0.0, 0.0}, 2);
    p.declareDouble(kOfxImageEffectPropUnmappedFrameRate, 24.0);
    p.declareInt(kOfxImageClipPropContinuousSamples, 0);
    p.declareInt(kOfxImageEffectFrameVarying, 0);
}

// Drops this clip's unreleased property sets from the owner map, so a late releaseImage on one of
// them is rejected.
Clip::~Clip() {
    std::lock_guard<std::mutex> lock(gFetchedMutex);
    for (auto& entry : fetched_) gFetchedOwners.erase(entry.first);
}

// Runs with mutex_ held by its callers. A frame source alone does not connect the clip; only an
// untimed or timed image does, and then it reports float RGBA.
void Clip::updateConnectedProps() {
    const bool on = image_ != nullptr || !timed_.empty();
    props_.putInt(kOfxImageClipPropConnected, {on ? 1 : 0});
    const char* depth = on ? kOfxBitDepthFloat : kOfxBitDepthNone;
    const char* components = on ? kOfxImageComponentRGBA : kOfxImageComponentNone;
    props_.putString(kOfxImageEffectPropPixelDepth, {depth});
    props_.putString(kOfxImageClipPropUnmappedPixelDepth, {depth});
    props_.putString(kOfxImageEffectPropComponents, {components});
    props_.putString(kOfxImageClipPropUnmappedComponents, {components});
}

void Clip::setFrameSource(FrameSource source, double first, double last) {
    std::lock_guard<std::mutex> lock(mutex_);
    frameSource_ = std::move(source);
    props_.putDouble(kOfxImageEffectPropFrameRange, {first, last});
    props_.putDouble(kOfxImageEffectPropUnmappedFrameRange, {first, last});
}

void Clip::connect(ImagePtr image) {
    std::lock_guard<std::mutex> lock(mutex_);
    image_ = std::move(image);
    updateConnectedProps();
}

// Keyed by the exact time, so an image at 1.0 is not found for a request at 1.0000001; a second
// call at the same time replaces the first image.
void Clip::connectAt(double time, ImagePtr image) {
    std::lock_guard<std::mutex> lock(mutex_);
    timed_[time] = std::move(image);
    updateConnectedProps();
}

// Keeps the frame source and the frame range.
void Clip::disconnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    image_.reset();
    timed_.clear();
    updateConnectedProps();
}

bool Clip::connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return image_ != nullptr || !timed_.empty();
}

// The source and untimed image are copied under the lock, so a concurrent connect or
// setFrameSource cannot change them during this call. With an untimed image and a source that
// returns null for time 7, time 7 gets the untimed image.
ImagePtr Clip::imageAt(double time) const {
    FrameSource source;
    ImagePtr untimed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = timed_.find(time);
        if (it != timed_.end()) return it->second;
        source = frameSource_;
        untimed = image_;
    }
    // Made outside the lock: reading a frame may take a while.
    if (source) {
        if (ImagePtr made = source(time)) return made;
    }
    return untimed;
}

OfxStatus Clip::getImage(double time, const OfxRectD* region, OfxPropertySetHandle* imageProps) {
    (void)region;  // the whole image is handed out; it covers any region asked for
    if (imageProps == nullptr) return kOfxStatErrBadHandle;
    *imageProps = nullptr;
    // Only an instance's clips hand out images; a descriptor's clip answers with a bad handle.
    if (owner_->role() != EffectRole::Instance) return kOfxStatErrBadHandle;
    ImagePtr image = imageAt(time);
    if (!image) return kOfxStatFailed;
    void* data = image->data();
    int rowBytes = image->rowBytes();
#if VELMORA_HAVE_CUDA
    // With device images attached, the plug-in gets the device copy's pointer and row bytes; a
    // null placement fails before anything is recorded.
    if (owner_->deviceImages != nullptr) {
        const DeviceImages::Placement placement = owner_->deviceImages->deviceData(image);
        if (placement.data == nullptr) return kOfxStatErrMemory;
        data = placement.data;
        rowBytes = placement.rowBytes;
    }
#endif

    auto props = std::make_unique<PropertySet>(kOfxTypeImage, false);
    PropertySet& p = *props;
    const OfxRectI& b = image->bounds();
    p.declareString(kOfxPropType, kOfxTypeImage);
    p.declareString(kOfxImageEffectPropPixelDepth, kOfxBitDepthFloat);
    p.declareString(kOfxImageEffectPropComponents, kOfxImageComponentRGBA);
    p.declareString(kOfxImageEffectPropPreMultiplication,
                    props_.string(kOfxImageEffectPropPreMultiplication));
    p.declareDouble(kOfxImageEffectPropRenderScale, {owner_->renderScale[0], owner_->renderScale[1]}, 2);
    p.declareDouble(kOfxImagePropPixelAspectRatio, 1.0);
    p.declarePointer(kOfxImagePropData, data);
    // Bounds and region of definition are both the whole image.
    p.declareInt(kOfxImagePropBounds, {b.x1, b.y1, b.x2, b.y2}, 4);
    p.declareInt(kOfxImagePropRegionOfDefinition, {b.x1, b.y1, b.x2, b.y2}, 4);
    p.declareInt(kOfxImagePropRowBytes, rowBytes);
    p.declareString(kOfxImagePropField, kOfxImageFieldNone);
    p.declareString(kOfxImagePropUniqueIdentifier, name_ + "#" + std::to_string(++gImageSerial));

    // Taken before props is moved, as the key in both maps and as the handle returned.
    PropertySet* key = props.get();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The image is held with its property set so its pixels stay alive while the plug-in uses
        // them, even if the clip is reconnected. This lock is released before the global one is
        // taken, and releaseImage takes them in the other order without nesting, so the two cannot
        // deadlock.
        fetched_[key] = Fetched{std::move(props), std::move(image)};
    }
    {
        std::lock_guard<std::mutex> lock(gFetchedMutex);
        gFetchedOwners[key] = this;
    }
    *imageProps = key->handle();
    return kOfxStatOK;
}

// The handle alone does not name a clip, so the owner comes from the global map. Erasing that
// entry first makes a second release of the same handle fail with a bad handle.
OfxStatus Clip::releaseImage(OfxPropertySetHandle imageProps) {
    PropertySet* key = PropertySet::from(imageProps);
    if (key == nullptr) return kOfxStatErrBadHandle;
    Clip* clip = nullptr;
    {
        std::lock_guard<std::mutex> lock(gFetchedMutex);
        auto it = gFetchedOwners.find(key);
        if (it == gFetchedOwners.end()) return kOfxStatErrBadHandle;
        clip = it->second;
        gFetchedOwners.erase(it);
    }
    std::lock_guard<std::mutex> lock(clip->mutex_);
    clip->fetched_.erase(key);
    return kOfxStatOK;
}

// No image at that time gives an empty rectangle with an OK status, not an error.
OfxStatus Clip::regionOfDefinition(double time, OfxRectD* rod) const {
    if (rod == nullptr) return kOfxStatErrBadHandle;
    ImagePtr image = imageAt(time);
    if (!image) {
        *rod = OfxRectD{0, 0, 0, 0};
        return kOfxStatOK;
    }
    const OfxRectI& b = image->bounds();
    *rod = OfxRectD{double(b.x1), double(b.y1), double(b.x2), double(b.y2)};
    return kOfxStatOK;
}

// Nonzero after a render means the plug-in kept images it fetched.
int Clip::outstandingImages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(fetched_.size());
}

}  // namespace vhost
