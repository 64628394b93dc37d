/*
 * Wraps the OpenFX image-effect C suites in C++ objects for plug-in code. During the describe
 * actions, ImageEffectDescriptor gets the host's property and parameter sets for its handle. Its
 * setters write plug-in properties into that set, and it keeps one ClipDescriptor per defined clip
 * name. The three setter classes write per-clip answers into an action's out-arguments, under
 * property names built from the clip name, and record whether anything was written. An ImageEffect
 * instance stores its own pointer in the handle's instance-data property so that
 * retrieveImageEffectPointer can map a handle back to the object; the destructor clears it.
 * Messages, progress and time line use whichever host suite exists, preferring the V2 suites.
 */
#include "ofxsImageEffect.h"

#include <algorithm>

#include "PluginLog.h"
#include "ofxMessage.h"
#include "ofxProgress.h"
#include "ofxTimeLine.h"
#include "ofxsSuites.h"

namespace OFX {

// ---------------------------------------------------------------------------------------------------------
// ImageEffectDescriptor

ImageEffectDescriptor::ImageEffectDescriptor(OfxImageEffectHandle handle) : handle_(handle) {
    // Both sets are fetched before any setter can run, so props_ and the base parameter set are
    // valid for the descriptor's whole life; a failing host status throws with the given label.
    OfxPropertySetHandle props = nullptr;
    throwSuiteStatusException(Private::imageEffectSuite().getPropertySet(handle, &props),
                              "effect descriptor");
    props_.setHandle(props);
    OfxParamSetHandle params = nullptr;
    throwSuiteStatusException(Private::imageEffectSuite().getParamSet(handle, &params), "effect parameters");
    // Parameter definitions made through the ParamSetDescriptor base go into this host parameter
    // set.
    setParamSetHandle(params);
}

ImageEffectDescriptor::~ImageEffectDescriptor() = default;

void ImageEffectDescriptor::setLabel(const std::string& label) {
    // The same text is used for the label, the short label and the long label.
    setLabels(label, label, label);
}

void ImageEffectDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                                      const std::string& longLabel) {
    props_.propSetString(kOfxPropLabel, label);
    props_.propSetString(kOfxPropShortLabel, shortLabel, 0, false);
    props_.propSetString(kOfxPropLongLabel, longLabel, 0, false);
}

void ImageEffectDescriptor::setPluginGrouping(const std::string& grouping) {
    props_.propSetString(kOfxImageEffectPluginPropGrouping, grouping);
}

void ImageEffectDescriptor::setPluginDescription(const std::string& description) {
    props_.propSetString(kOfxPropPluginDescription, description, 0, false);
}

namespace {

// Appends `value` to a string list unless the list holds it already: a host may describe the same
// descriptor more than once.
void appendOnce(PropertySet& props, const char* name, const std::string& value) {
    // The whole list is read and scanned before appending, so calling
    // addSupportedContext(eContextFilter) twice leaves one entry.
    const std::vector<std::string> values = props.propGetStrings(name, false);
    if (std::find(values.begin(), values.end(), value) == values.end()) props.propAppendString(name, value);
}

}  // namespace

void ImageEffectDescriptor::addSupportedContext(ContextEnum context) {
    appendOnce(props_, kOfxImageEffectPropSupportedContexts, mapContextEnumToStr(context));
}

void ImageEffectDescriptor::addSupportedBitDepth(BitDepthEnum depth) {
    appendOnce(props_, kOfxImageEffectPropSupportedPixelDepths, mapBitDepthEnumToStr(depth));
}

void ImageEffectDescriptor::setSingleInstance(bool v) {
    props_.propSetInt(kOfxImageEffectPluginPropSingleInstance, v);
}
void ImageEffectDescriptor::setHostFrameThreading(bool v) {
    props_.propSetInt(kOfxImageEffectPluginPropHostFrameThreading, v);
}
void ImageEffectDescriptor::setSupportsMultiResolution(bool v) {
    props_.propSetInt(kOfxImageEffectPropSupportsMultiResolution, v);
}
void ImageEffectDescriptor::setSupportsTiles(bool v) {
    props_.propSetInt(kOfxImageEffectPropSupportsTiles, v);
}
void ImageEffectDescriptor::setTemporalClipAccess(bool v) {
    props_.propSetInt(kOfxImageEffectPropTemporalClipAccess, v);
}
void ImageEffectDescriptor::setRenderTwiceAlways(bool v) {
    props_.propSetInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, v);
}
void ImageEffectDescriptor::setSupportsMultipleClipDepths(bool v) {
    props_.propSetInt(kOfxImageEffectPropSupportsMultipleClipDepths, v);
}
void ImageEffectDescriptor::setSupportsMultipleClipPARs(bool v) {
    props_.propSetInt(kOfxImageEffectPropSupportsMultipleClipPARs, v);
}

void ImageEffectDescriptor::setRenderThreadSafety(RenderSafetyEnum safety) {
    // Any value other than the two safe enums, including an out-of-range one, is written as
    // kOfxImageEffectRenderUnsafe.
    const char* value = safety == eRenderFullySafe      ? kOfxImageEffectRenderFullySafe
                        : safety == eRenderInstanceSafe ? kOfxImageEffectRenderInstanceSafe
                                                        : kOfxImageEffectRenderUnsafe;
    props_.propSetString(kOfxImageEffectPluginRenderThreadSafety, value);
}

void ImageEffectDescriptor::setNoSpatialAwareness(bool v) {
    // These flags are string properties holding "true" or "false", not integers, as are the GPU
    // flags below.
    props_.propSetString(kOfxImageEffectPropNoSpatialAwareness, v ? "true" : "false");
}

void ImageEffectDescriptor::setSequentialRender(int sequential) {
    // The value is passed on unchecked.
    props_.propSetInt(kOfxImageEffectInstancePropSequentialRender, sequential);
}

void ImageEffectDescriptor::setSupportsOpenCLRender(bool v) {
    props_.propSetString(kOfxImageEffectPropOpenCLRenderSupported, v ? "true" : "false");
}
void ImageEffectDescriptor::setSupportsCudaRender(bool v) {
    props_.propSetString(kOfxImageEffectPropCudaRenderSupported, v ? "true" : "false");
}
void ImageEffectDescriptor::setSupportsCudaStream(bool v) {
    props_.propSetString(kOfxImageEffectPropCudaStreamSupported, v ? "true" : "false");
}
void ImageEffectDescriptor::setSupportsMetalRender(bool v) {
    props_.propSetString(kOfxImageEffectPropMetalRenderSupported, v ? "true" : "false");
}

void ImageEffectDescriptor::setOverlayInteractDescriptor(EffectOverlayDescriptor* descriptor) {
    // reset deletes any descriptor set before. Passing null drops ownership but leaves the overlay
    // property as it was.
    overlay_.reset(descriptor);
    if (descriptor) {
        // The host receives the descriptor's main entry function cast to a pointer, not the
        // descriptor object.
        props_.propSetPointer(kOfxImageEffectPluginPropOverlayInteractV1,
                              reinterpret_cast<void*>(descriptor->getMainEntry()));
    }
}

ClipDescriptor* ImageEffectDescriptor::defineClip(const std::string& name) {
    // A cached name returns early, so clipDefine reaches the host at most once per name.
    auto it = clips_.find(name);
    if (it != clips_.end()) return it->second.get();
    OfxPropertySetHandle props = nullptr;
    throwSuiteStatusException(Private::imageEffectSuite().clipDefine(handle_, name.c_str(), &props),
                              "definition of clip '" + name + "'");
    // A success status with no property set still throws, because the ClipDescriptor needs the
    // properties.
    if (!props)
        throw Exception::Suite(kOfxStatFailed, "the host returned no properties for clip '" + name + "'");
    auto clip = std::make_unique<ClipDescriptor>(name, props);
    // The raw pointer is taken before the move and stays valid while the descriptor lives, because
    // the map owns the object through unique_ptr.
    ClipDescriptor* raw = clip.get();
    clips_[name] = std::move(clip);
    return raw;
}

// ---------------------------------------------------------------------------------------------------------
// Setters

void ClipPreferencesSetter::setClipComponents(const Clip& clip, PixelComponentEnum components) {
    // The property name is built from the clip name. For a clip named "Source" it is
    // "OfxImageClipPropComponents_Source".
    outArgs_.propSetString(("OfxImageClipPropComponents_" + clip.getName()).c_str(),
                           mapPixelComponentEnumToStr(components));
    // Every setter sets this flag, so didSomething() is true once any preference has been written.
    didSomething_ = true;
}

void ClipPreferencesSetter::setClipBitDepth(const Clip& clip, BitDepthEnum depth) {
    outArgs_.propSetString(("OfxImageClipPropDepth_" + clip.getName()).c_str(), mapBitDepthEnumToStr(depth));
    didSomething_ = true;
}

void ClipPreferencesSetter::setPixelAspectRatio(const Clip& clip, double par) {
    outArgs_.propSetDouble(("OfxImageClipPropPAR_" + clip.getName()).c_str(), par);
    didSomething_ = true;
}

void ClipPreferencesSetter::setOutputFrameVarying(bool varying) {
    outArgs_.propSetInt(kOfxImageEffectFrameVarying, varying ? 1 : 0);
    didSomething_ = true;
}

void ClipPreferencesSetter::setOutputHasContinuousSamples(bool continuous) {
    outArgs_.propSetInt(kOfxImageClipPropContinuousSamples, continuous ? 1 : 0);
    didSomething_ = true;
}

void ClipPreferencesSetter::setOutputPremultiplication(PreMultiplicationEnum premult) {
    outArgs_.propSetString(kOfxImageEffectPropPreMultiplication, mapPreMultiplicationEnumToStr(premult));
    didSomething_ = true;
}

void ClipPreferencesSetter::setOutputFielding(FieldEnum fielding) {
    outArgs_.propSetString(kOfxImageClipPropFieldOrder, mapFieldEnumToStr(fielding));
    didSomething_ = true;
}

void RegionOfInterestSetter::setRegionOfInterest(const Clip& clip, const OfxRectD& region) {
    // The rectangle goes into one 4-value property in the order x1, y1, x2, y2.
    double values[4] = {region.x1, region.y1, region.x2, region.y2};
    outArgs_.propSetDoubleN(("OfxImageClipPropRoI_" + clip.getName()).c_str(), values, 4);
    didSomething_ = true;
}

void FramesNeededSetter::setFramesNeeded(const Clip& clip, const OfxRangeD& range) {
    // The range becomes a 2-value property. For example, {10, 12} is written as min 10, max 12.
    double values[2] = {range.min, range.max};
    outArgs_.propSetDoubleN(("OfxImageClipPropFrameRange_" + clip.getName()).c_str(), values, 2);
    didSomething_ = true;
}

// ---------------------------------------------------------------------------------------------------------
// ImageEffect

ImageEffect::ImageEffect(OfxImageEffectHandle handle) : handle_(handle) {
    OfxPropertySetHandle props = nullptr;
    throwSuiteStatusException(Private::imageEffectSuite().getPropertySet(handle, &props), "effect instance");
    props_.setHandle(props);
    OfxParamSetHandle params = nullptr;
    throwSuiteStatusException(Private::imageEffectSuite().getParamSet(handle, &params),
                              "instance parameters");
    setParamSetHandle(params);
    // The context is read once here; getContext returns this cached value afterwards.
    context_ = mapStrToContextEnum(props_.propGetString(kOfxImageEffectPropContext, 0, false));
    // Storing this in the instance data is what lets retrieveImageEffectPointer find the object
    // from a bare handle.
    props_.propSetPointer(kOfxPropInstanceData, this);
}

ImageEffect::~ImageEffect() {
    // The host may still hold the handle for a moment; make sure it no longer leads here.
    if (props_.getHandle() && hostSuites().property) {
        // The property suite is called directly on the stored handle with a null pointer, and only
        // when both the handle and the suite exist.
        hostSuites().property->propSetPointer(props_.getHandle(), kOfxPropInstanceData, 0, nullptr);
    }
}

void ImageEffect::render(const RenderArguments&) {}
void ImageEffect::beginSequenceRender(const BeginSequenceRenderArguments&) {}
void ImageEffect::endSequenceRender(const EndSequenceRenderArguments&) {}
// Returning false from isIdentity and getRegionOfDefinition leaves the out-arguments untouched.
bool ImageEffect::isIdentity(const IsIdentityArguments&, Clip*&, double&) {
    return false;
}
bool ImageEffect::getRegionOfDefinition(const RegionOfDefinitionArguments&, OfxRectD&) {
    return false;
}
void ImageEffect::getRegionsOfInterest(const RegionsOfInterestArguments&, RegionOfInterestSetter&) {}
// Writes nothing, so the setter's didSomething() stays false.
void ImageEffect::getFramesNeeded(const FramesNeededArguments&, FramesNeededSetter&) {}
void ImageEffect::getClipPreferences(ClipPreferencesSetter&) {}
void ImageEffect::purgeCaches() {}
void ImageEffect::syncPrivateData() {}
void ImageEffect::changedParam(const InstanceChangedArgs&, const std::string&) {}
void ImageEffect::changedClip(const InstanceChangedArgs&, const std::string&) {}
void ImageEffect::beginChanged(ChangeReasonEnum) {}
void ImageEffect::endChanged(ChangeReasonEnum) {}
void ImageEffect::beginEdit() {}
void ImageEffect::endEdit() {}

Clip* ImageEffect::fetchClip(const std::string& name) {
    // The mutex serialises the cache lookup and insert for callers on different threads. The
    // returned Clip is owned by clips_ and lives as long as the effect.
    std::lock_guard<std::mutex> lock(clipMutex_);
    auto it = clips_.find(name);
    if (it != clips_.end()) return it->second.get();
    OfxImageClipHandle handle = nullptr;
    OfxPropertySetHandle props = nullptr;
    OfxStatus st = Private::imageEffectSuite().clipGetHandle(handle_, name.c_str(), &handle, &props);
    // An unknown clip, reported either as kOfxStatErrUnknown or as success with a null handle,
    // becomes TypeRequest. Every other failing status goes through throwSuiteStatusException.
    if (st == kOfxStatErrUnknown || (st == kOfxStatOK && !handle)) {
        throw Exception::TypeRequest("no clip named '" + name + "'");
    }
    throwSuiteStatusException(st, "clip '" + name + "'");
    // The property set is fetched separately when the host gives a handle but leaves props null.
    if (!props) {
        throwSuiteStatusException(Private::imageEffectSuite().clipGetPropertySet(handle, &props),
                                  "properties of clip '" + name + "'");
    }
    auto clip = std::make_unique<Clip>(name, handle, props);
    Clip* raw = clip.get();
    clips_[name] = std::move(clip);
    return raw;
}

bool ImageEffect::clipExists(const std::string& name) const {
    // Unlike fetchClip, this neither caches nor locks, asks for no property set, and answers false
    // instead of throwing when the suite is absent.
    const OfxImageEffectSuiteV1* suite = hostSuites().imageEffect;
    if (!suite) return false;
    OfxImageClipHandle handle = nullptr;
    return suite->clipGetHandle(handle_, name.c_str(), &handle, nullptr) == kOfxStatOK && handle;
}

double ImageEffect::getFrameRate() const {
    return props_.propGetDouble(kOfxImageEffectPropFrameRate, 0, false);
}

namespace {
OfxPointD point(const PropertySet& props, const char* name) {
    // Reads indices 0 and 1 of a 2-value double property. For example, a project size of 1920 by
    // 1080 gives {1920, 1080}.
    return OfxPointD{props.propGetDouble(name, 0, false), props.propGetDouble(name, 1, false)};
}
}  // namespace

OfxPointD ImageEffect::getProjectSize() const {
    return point(props_, kOfxImageEffectPropProjectSize);
}
OfxPointD ImageEffect::getProjectOffset() const {
    return point(props_, kOfxImageEffectPropProjectOffset);
}
OfxPointD ImageEffect::getProjectExtent() const {
    return point(props_, kOfxImageEffectPropProjectExtent);
}
double ImageEffect::getProjectPixelAspectRatio() const {
    return props_.propGetDouble(kOfxImageEffectPropProjectPixelAspectRatio, 0, false);
}
bool ImageEffect::isInteractive() const {
    return props_.propGetInt(kOfxPropIsInteractive, 0, false) != 0;
}

namespace {
const OfxTimeLineSuiteV1& timeLine() {
    // All three time-line methods go through here, so each throws before any host call when the
    // suite is missing.
    if (!hostSuites().timeLine) throwHostMissingSuiteException("time line suite");
    return *hostSuites().timeLine;
}
}  // namespace

double ImageEffect::timeLineGetTime() const {
    double time = 0;
    throwSuiteStatusException(timeLine().getTime(handle_, &time), "time line");
    return time;
}

void ImageEffect::timeLineGotoTime(double time) {
    throwSuiteStatusException(timeLine().gotoTime(handle_, time), "time line");
}

void ImageEffect::timeLineGetBounds(double& t1, double& t2) const {
    // The host writes both bounds; a failing status throws and leaves t1 and t2 as the host left
    // them.
    throwSuiteStatusException(timeLine().getTimeBounds(handle_, &t1, &t2), "time line");
}

namespace {

// An enum value with no case of its own is sent as a plain kOfxMessageMessage.
const char* messageTypeName(MessageTypeEnum type) {
    switch (type) {
        case eMessageFatal:
            return kOfxMessageFatal;
        case eMessageError:
            return kOfxMessageError;
        case eMessageWarning:
            return kOfxMessageWarning;
        case eMessageLog:
            return kOfxMessageLog;
        case eMessageQuestion:
            return kOfxMessageQuestion;
        case eMessageMessage:
        default:
            return kOfxMessageMessage;
    }
}

// Only these three statuses map to replies; every other status, including errors, becomes
// eMessageReplyFailed.
MessageReplyEnum reply(OfxStatus status) {
    switch (status) {
        case kOfxStatOK:
            return eMessageReplyOK;
        case kOfxStatReplyYes:
            return eMessageReplyYes;
        case kOfxStatReplyNo:
            return eMessageReplyNo;
        default:
            return eMessageReplyFailed;
    }
}

}  // namespace

MessageReplyEnum ImageEffect::sendMessage(MessageTypeEnum type, const std::string& id,
                                          const std::string& message) {
    const HostSuites& s = hostSuites();
    OfxStatus st;
    // V2 is preferred when both suites exist.
    if (s.messageV2) {
        // The text is passed as the argument of "%s", so any % characters in it are not read as
        // format directives.
        st = s.messageV2->message(handle_, messageTypeName(type), id.c_str(), "%s", message.c_str());
    } else if (s.messageV1) {
        st = s.messageV1->message(handle_, messageTypeName(type), id.c_str(), "%s", message.c_str());
    } else {
        VLOG_ERROR("Message suite not available; message was: %s", message.c_str());
        return eMessageReplyFailed;
    }
    return reply(st);
}

MessageReplyEnum ImageEffect::setPersistentMessage(MessageTypeEnum type, const std::string& id,
                                                   const std::string& message) {
    // Persistent messages exist only in the V2 suite; V1 is not tried.
    if (!hostSuites().messageV2) {
        VLOG_ERROR("Persistent messages not available; message was: %s", message.c_str());
        return eMessageReplyFailed;
    }
    return reply(hostSuites().messageV2->setPersistentMessage(handle_, messageTypeName(type), id.c_str(),
                                                              "%s", message.c_str()));
}

void ImageEffect::clearPersistentMessage() {
    // Without V2 this does nothing and reports nothing.
    if (hostSuites().messageV2) hostSuites().messageV2->clearPersistentMessage(handle_);
}

void ImageEffect::progressStart(const std::string& message, const std::string& messageId) {
    const HostSuites& s = hostSuites();
    OfxStatus st = kOfxStatFailed;
    if (s.progressV2) {
        st = s.progressV2->progressStart(handle_, message.c_str(), messageId.c_str());
    } else if (s.progressV1) {
        st = s.progressV1->progressStart(handle_, message.c_str());
    } else {
        VLOG_DEBUG("Progress suite not available");
    }
    // The flag is true only when a host suite accepted the start; with no suite, st keeps
    // kOfxStatFailed.
    progressStarted_ = st == kOfxStatOK;
}

bool ImageEffect::progressUpdate(double fraction) {
    // Before a successful start this answers true (keep going) without calling the host.
    if (!progressStarted_) return true;
    const HostSuites& s = hostSuites();
    OfxStatus st = s.progressV2   ? s.progressV2->progressUpdate(handle_, fraction)
                   : s.progressV1 ? s.progressV1->progressUpdate(handle_, fraction)
                                  : kOfxStatOK;
    // Only kOfxStatReplyNo means stop; any other failing status lets the operation continue.
    return st != kOfxStatReplyNo;
}

void ImageEffect::progressEnd() {
    if (!progressStarted_) return;
    // The flag is cleared before the host call, so a second progressEnd returns early and no end
    // is sent twice.
    progressStarted_ = false;
    const HostSuites& s = hostSuites();
    if (s.progressV2) {
        s.progressV2->progressEnd(handle_);
    } else if (s.progressV1) {
        s.progressV1->progressEnd(handle_);
    }
}

bool ImageEffect::abort() const {
    const OfxImageEffectSuiteV1* suite = hostSuites().imageEffect;
    // With no image-effect suite this answers false; otherwise any nonzero result from the host
    // means abort.
    return suite && suite->abort(handle_) != 0;
}

ImageEffect* retrieveImageEffectPointer(OfxImageEffectHandle handle) {
    const HostSuites& s = hostSuites();
    // Each missing piece gives null rather than an exception, so a dispatcher can test the result.
    if (!handle || !s.imageEffect || !s.property) return nullptr;
    OfxPropertySetHandle props = nullptr;
    if (s.imageEffect->getPropertySet(handle, &props) != kOfxStatOK || !props) return nullptr;
    void* data = nullptr;
    if (s.property->propGetPointer(props, kOfxPropInstanceData, 0, &data) != kOfxStatOK) return nullptr;
    // This is the pointer stored by the constructor, or null after the destructor has cleared it.
    return static_cast<ImageEffect*>(data);
}

}  // namespace OFX
