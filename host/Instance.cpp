/*
 * Drives one plug-in instance through the OpenFX actions. The constructor starts from the
 * context's descriptor, sets values taken from the host and sends create-instance; the destructor
 * sends destroy-instance only if that succeeded. Parameter and clip edits go through
 * announceChange, which wraps each change in begin, instance-changed and end actions and then
 * announces, once each, the parameters the plug-in edited itself in the meantime. Any such change
 * marks clip preferences dirty, and render reruns them before bracketing the render action with
 * begin and end sequence render, optionally with CUDA device images. Bookkeeping lives in a heap
 * State, so a moved Instance keeps the plug-in change callback working.
 */
#include "Instance.h"

#include <algorithm>

#include "DeviceImages.h"
#include "Host.h"
#include "HostError.h"
#include "PluginRecord.h"
#include "ofxGPURender.h"

namespace vhost {

namespace {

// Both the sequence and the render arguments start with every GPU path off and null queues; render
// switches CUDA on only for device renders.
void declareRenderGpuArgs(PropertySet& args) {
    args.declareInt(kOfxImageEffectPropCudaEnabled, 0);
    args.declarePointer(kOfxImageEffectPropCudaStream, nullptr);
    args.declareInt(kOfxImageEffectPropOpenCLEnabled, 0);
    args.declarePointer(kOfxImageEffectPropOpenCLCommandQueue, nullptr);
    args.declareInt(kOfxImageEffectPropMetalEnabled, 0);
    args.declarePointer(kOfxImageEffectPropMetalCommandQueue, nullptr);
    args.declareInt(kOfxImageEffectPropOpenGLEnabled, 0);
}

// Also rejects an inverted inner rectangle; an empty window such as (5,5)-(5,5) inside the output
// still passes.
bool inside(const OfxRectI& inner, const OfxRectI& outer) {
    return inner.x1 >= outer.x1 && inner.y1 >= outer.y1 && inner.x2 <= outer.x2 && inner.y2 <= outer.y2 &&
           inner.x1 <= inner.x2 && inner.y1 <= inner.y2;
}

std::string rectText(const OfxRectI& r) {
    return "(" + std::to_string(r.x1) + "," + std::to_string(r.y1) + ")-(" + std::to_string(r.x2) + "," +
           std::to_string(r.y2) + ")";
}

}  // namespace

Instance::Instance(std::shared_ptr<PluginRecord> record, const std::string& context)
    : record_(std::move(record)), state_(std::make_unique<State>()) {
    // The callback set below reaches the instance through self, so self must point here before any
    // action runs.
    state_->self = this;
    EffectObject& descriptor = record_->contextDescriptor(context);
    object_ = std::make_unique<EffectObject>(&record_->host(), EffectRole::Instance, context);
    // Cloning comes first so that the host values put below replace whatever the descriptor holds.
    object_->cloneFrom(descriptor);
    object_->props().putInt(kOfxPropIsInteractive, {record_->host().identity().isInteractive ? 1 : 0});
    double first = 0, last = 0;
    record_->host().timeBounds(&first, &last);
    // The duration counts both ends: time bounds of 1 to 100 give 100.
    object_->props().putDouble(kOfxImageEffectInstancePropEffectDuration, {last - first + 1});
    for (const auto& c : object_->clips()) c->props().putDouble(kOfxImageEffectPropFrameRange, {first, last});
    State* state = state_.get();
    // The lambda captures the State, not this, so after a move it finds the new owner through
    // state->self.
    object_->params().onPluginChange = [state](Param& p) { state->self->pluginChanged(p); };
    // created is set only after create-instance succeeds, and the destructor tests it before
    // sending destroy-instance.
    const OfxStatus status = call(kOfxActionCreateInstance, nullptr, nullptr);
    if (!succeeded(status))
        throw HostError("plug-in " + record_->identifier() + " failed to create an instance in context " +
                            context + ": " + statusName(status),
                        status);
    state_->created = true;
}

// The moved-from instance is left without state, so its destructor returns at once and only this
// one destroys the plug-in instance.
Instance::Instance(Instance&& other) noexcept
    : record_(std::move(other.record_)), object_(std::move(other.object_)), state_(std::move(other.state_)) {
    if (state_) state_->self = this;
}

Instance::~Instance() {
    if (!state_ || !state_->created) return;
    // The callback stays live during destroy-instance and is cleared only afterwards, so later
    // writes no longer reach this instance.
    call(kOfxActionDestroyInstance, nullptr, nullptr);
    object_->params().onPluginChange = nullptr;
}

const std::string& Instance::context() const {
    return object_->context();
}

OfxStatus Instance::call(const char* action, OfxPropertySetHandle in, OfxPropertySetHandle out,
                         const std::string& note) {
    return record_->call(action, object_->handle(), in, out, note);
}

// The value, setter and button methods all look names up here, so an unknown name throws HostError
// with kOfxStatErrUnknown.
Param& Instance::param(const std::string& name) {
    Param* p = object_->params().find(name);
    if (p == nullptr) throw HostError("the effect has no parameter '" + name + "'", kOfxStatErrUnknown);
    return *p;
}

ParamValue Instance::value(const std::string& name) const {
    return valueAt(name, record_->host().time());
}

ParamValue Instance::valueAt(const std::string& name, double time) const {
    return const_cast<Instance*>(this)->param(name).valueAt(time);
}

OfxStatus Instance::setParam(const std::string& name, const ParamValue& value) {
    Param& p = param(name);
    const double time = record_->host().time();
    // Values the parameter rejects with invalid_argument become a HostError with kOfxStatErrValue,
    // and nothing is announced.
    try {
        p.assign(value, time, false);
    } catch (const std::invalid_argument& e) {
        throw HostError(e.what(), kOfxStatErrValue);
    }
    // The edit is announced as a user edit at the host's current time, and the result is the
    // plug-in's answer.
    return announceChange(kOfxTypeParameter, name, kOfxChangeUserEdited, time);
}

OfxStatus Instance::setParamAtTime(const std::string& name, double time, const ParamValue& value) {
    Param& p = param(name);
    try {
        p.assign(value, time, true);
    } catch (const std::invalid_argument& e) {
        throw HostError(e.what(), kOfxStatErrValue);
    }
    // Here the announcement carries the time the value was set at, not the host's current time.
    return announceChange(kOfxTypeParameter, name, kOfxChangeUserEdited, time);
}

OfxStatus Instance::pressButton(const std::string& name) {
    Param& p = param(name);
    // A push button holds no value, so pressing it only sends the instance-changed announcement.
    if (p.kind() != ParamKind::PushButton)
        throw HostError("parameter '" + name + "' is not a push button", kOfxStatErrValue);
    return announceChange(kOfxTypeParameter, name, kOfxChangeUserEdited, record_->host().time());
}

std::vector<std::string> Instance::choiceOptions(const std::string& name) const {
    return const_cast<Instance*>(this)->param(name).props().strings(kOfxParamPropChoiceOption);
}

bool Instance::undo() {
    // Undo restores values the user sees change, so it announces each of them.
    const auto& blocks = object_->params().undoBlocks();
    // If there is nothing to undo, or the last block is still open, no change is made.
    if (blocks.empty() || blocks.back().open) return false;
    // The names are copied because blocks is a reference into the list that undoLast changes.
    const std::vector<std::string> names = blocks.back().params;
    if (!object_->params().undoLast()) return false;
    // The statuses of these announcements are not reported; undo returns true once the values are
    // restored.
    for (const auto& name : names)
        announceChange(kOfxTypeParameter, name, kOfxChangeUserEdited, record_->host().time());
    return true;
}

void Instance::pluginChanged(Param& p) {
    std::lock_guard<std::mutex> lock(state_->changeMutex);
    // Any plug-in write, even one that is not announced, may change clip preferences, so render
    // will ask for them again.
    state_->preferencesDirty = true;
    // Outside an instance-changed action (or from another thread, such as a render's) the plug-in's
    // writes are stored silently.
    if (state_->changeDepth == 0 || state_->announcingThread != std::this_thread::get_id()) return;
    // Each parameter is queued at most once per outermost change, and never again once its own
    // announcement has started; this stops a plug-in that edits in reply to its own edit from
    // looping.
    if (state_->announcedEdits.count(p.name())) return;
    if (std::find(state_->pendingEdits.begin(), state_->pendingEdits.end(), p.name()) !=
        state_->pendingEdits.end())
        return;
    state_->pendingEdits.push_back(p.name());
}

OfxStatus Instance::sendChanged(const std::string& type, const std::string& name, const std::string& reason,
                                double time) {
    // The end action reuses the begin arguments, which carry only the change reason.
    PropertySet begin("beginInstanceChangedArgs", false);
    begin.declareString(kOfxPropChangeReason, reason);
    PropertySet args("instanceChangedArgs", false);
    args.declareString(kOfxPropType, type);
    args.declareString(kOfxPropName, name);
    args.declareString(kOfxPropChangeReason, reason);
    args.declareDouble(kOfxPropTime, time);
    args.declareDouble(kOfxImageEffectPropRenderScale, {1.0, 1.0}, 2);
    const std::string note = type + " " + name + " (" + reason + ")";

    // All three actions are sent whatever the first two return, so begin and end always pair up.
    OfxStatus beginStatus = call(kOfxActionBeginInstanceChanged, begin.handle(), nullptr, note);
    OfxStatus status = call(kOfxActionInstanceChanged, args.handle(), nullptr, note);
    OfxStatus endStatus = call(kOfxActionEndInstanceChanged, begin.handle(), nullptr, note);
    // Reporting order: the instance-changed failure first, then the begin failure, then the end
    // failure.
    if (!succeeded(status)) return status;
    if (!succeeded(beginStatus)) return beginStatus;
    if (!succeeded(endStatus)) return endStatus;
    return status;
}

OfxStatus Instance::announceChange(const std::string& type, const std::string& name,
                                   const std::string& reason, double time) {
    // The recursive lock makes announcements from different threads wait for each other, while
    // letting the same thread start a nested one; changeMutex is never held while the plug-in
    // runs, so pluginChanged can take it from inside an action.
    std::lock_guard<std::recursive_mutex> announcing(state_->announceMutex);
    bool outermost = false;
    {
        std::lock_guard<std::mutex> lock(state_->changeMutex);
        state_->preferencesDirty = true;
        outermost = state_->changeDepth == 0;
        // Only the outermost announcement resets the queue and records its thread; nested ones
        // share that state.
        if (outermost) {
            state_->announcedEdits.clear();
            state_->pendingEdits.clear();
            state_->announcingThread = std::this_thread::get_id();
        }
        ++state_->changeDepth;
    }
    OfxStatus status = sendChanged(type, name, reason, time);
    if (outermost) {
        // The plug-in's own edits, each parameter once; further edits they cause join the queue.
        for (;;) {
            std::string edited;
            {
                std::lock_guard<std::mutex> lock(state_->changeMutex);
                if (state_->pendingEdits.empty()) break;
                edited = state_->pendingEdits.front();
                state_->pendingEdits.pop_front();
                // The parameter is marked announced before it is sent, so the plug-in's writes to
                // it during its own announcement are ignored.
                state_->announcedEdits.insert(edited);
            }
            const OfxStatus s = sendChanged(kOfxTypeParameter, edited, kOfxChangePluginEdited, time);
            // A failure of the user's change wins; otherwise the first failing plug-in edit is
            // returned.
            if (succeeded(status) && !succeeded(s)) status = s;
        }
    }
    std::lock_guard<std::mutex> lock(state_->changeMutex);
    if (outermost) state_->announcedEdits.clear();
    // The depth drops on every path out, so the next change at depth zero is outermost again.
    --state_->changeDepth;
    return status;
}

Clip& Instance::clip(const std::string& name) {
    Clip* c = object_->clip(name);
    if (c == nullptr) throw HostError("the effect has no clip '" + name + "'", kOfxStatErrUnknown);
    return *c;
}

OfxStatus Instance::connect(const std::string& name, double time, bool timed, ImagePtr image) {
    Clip& c = clip(name);
    // A null image is refused before the clip is touched.
    if (!image) throw HostError("no image given for clip '" + name + "'", kOfxStatErrValue);
    if (timed)
        c.connectAt(time, std::move(image));
    else
        c.connect(std::move(image));
    // Example: connecting a 1920 by 1080 image to the Source clip sets the project size and extent
    // to 1920, 1080; other clips leave them alone.
    if (name == kOfxImageEffectSimpleSourceClipName || name == kOfxImageEffectTransitionSourceFromClipName) {
        // The project takes the size of the main input.
        ImagePtr main = c.imageAt(time);
        const double w = main->width(), h = main->height();
        object_->props().putDouble(kOfxImageEffectPropProjectSize, {w, h});
        object_->props().putDouble(kOfxImageEffectPropProjectExtent, {w, h});
    }
    return announceChange(kOfxTypeClip, name, kOfxChangeUserEdited, time);
}

OfxStatus Instance::connectClip(const std::string& name, ImagePtr image) {
    return connect(name, record_->host().time(), false, std::move(image));
}

OfxStatus Instance::connectClipAt(const std::string& name, double time, ImagePtr image) {
    return connect(name, time, true, std::move(image));
}

OfxStatus Instance::disconnectClip(const std::string& name) {
    clip(name).disconnect();
    return announceChange(kOfxTypeClip, name, kOfxChangeUserEdited, record_->host().time());
}

ImagePtr Instance::clipImage(const std::string& name, double time) {
    return clip(name).imageAt(time);
}

int Instance::outstandingImages() const {
    int n = 0;
    for (const auto& c : object_->clips()) n += c->outstandingImages();
    return n;
}

OfxStatus Instance::clipPreferences() {
    // Each clip gets defaults under a name suffixed with the clip's name (RGBA, float, pixel
    // aspect 1), so these stay for a plug-in that changes nothing.
    PropertySet out("clipPreferencesArgs", true);
    for (const auto& c : object_->clips()) {
        out.declareString("OfxImageClipPropComponents_" + c->name(), kOfxImageComponentRGBA);
        out.declareString("OfxImageClipPropDepth_" + c->name(), kOfxBitDepthFloat);
        out.declareDouble("OfxImageClipPropPAR_" + c->name(), 1.0);
    }
    out.declareDouble(kOfxImageEffectPropFrameRate, 24.0);
    out.declareDouble(kOfxImagePropPixelAspectRatio, 1.0);
    out.declareString(kOfxImageEffectPropPreMultiplication, kOfxImagePreMultiplied);
    out.declareInt(kOfxImageClipPropContinuousSamples, 0);
    out.declareInt(kOfxImageEffectFrameVarying, 0);
    out.declareString(kOfxImageClipPropFieldOrder, kOfxImageFieldNone);
    const OfxStatus status = call(kOfxImageEffectActionGetClipPreferences, nullptr, out.handle());
    // Only a plain OK copies frame varying and premultiplication onto the Output clip; the other
    // answers are not read here.
    if (status == kOfxStatOK) {
        if (Clip* output = object_->clip(kOfxImageEffectOutputClipName)) {
            output->props().putInt(kOfxImageEffectFrameVarying, {out.integer(kOfxImageEffectFrameVarying)});
            output->props().putString(kOfxImageEffectPropPreMultiplication,
                                      {out.string(kOfxImageEffectPropPreMultiplication)});
        }
    }
    // Any success, including reply-default, clears the dirty flag, so render skips this call until
    // the next change.
    if (succeeded(status)) state_->preferencesDirty = false;
    return status;
}

OfxStatus Instance::render(double time, OfxRectI window, OfxPointD renderScale) {
    RenderOptions options;
    options.renderScale = renderScale;
    return render(time, window, options);
}

OfxStatus Instance::render(double time, OfxRectI window, const RenderOptions& options) {
    // The test is negated so that a NaN scale is rejected too.
    if (!(options.renderScale.x > 0 && options.renderScale.y > 0))
        throw HostError("render scale must be positive", kOfxStatErrValue);
    const bool onDevice = rendersOnDevice(options);
    const bool fullySafe =
        object_->props().string(kOfxImageEffectPluginRenderThreadSafety) == kOfxImageEffectRenderFullySafe;
    // The device copies belong to one render at a time.
    std::unique_lock<std::mutex> serial(state_->renderMutex, std::defer_lock);
    // Renders are serialised unless the plug-in declares itself fully safe and the render stays in
    // host memory.
    if (!fullySafe || onDevice) serial.lock();

    Clip* output = object_->clip(kOfxImageEffectOutputClipName);
    if (output == nullptr) throw HostError("the effect has no Output clip", kOfxStatErrValue);
    ImagePtr target = output->imageAt(time);
    // With nothing connected at that time, a new image of exactly the window's size is made and
    // connected, so the containment check below passes.
    if (!target) {
        target = std::make_shared<Image>(window);
        output->connect(target);
    }
    if (!inside(window, target->bounds()))
        throw HostError("render window " + rectText(window) + " is not inside the output image " +
                            rectText(target->bounds()),
                        kOfxStatErrValue);

    if (state_->preferencesDirty) {
        const OfxStatus prefs = clipPreferences();
        // A failed preferences call stops the render before any render action is sent.
        if (!succeeded(prefs)) return prefs;
    }
    object_->renderScale[0] = options.renderScale.x;
    object_->renderScale[1] = options.renderScale.y;

    PropertySet seq("sequenceRenderArgs", false);
    seq.declareDouble(kOfxImageEffectPropFrameRange, {time, time}, 2);
    seq.declareDouble(kOfxImageEffectPropFrameStep, 1.0);
    seq.declareInt(kOfxPropIsInteractive, options.interactive ? 1 : 0);
    seq.declareDouble(kOfxImageEffectPropRenderScale, {options.renderScale.x, options.renderScale.y}, 2);
    seq.declareInt(kOfxImageEffectPropSequentialRenderStatus, options.sequential ? 1 : 0);
    seq.declareInt(kOfxImageEffectPropInteractiveRenderStatus, options.interactive ? 1 : 0);
    declareRenderGpuArgs(seq);

    PropertySet args("renderArgs", false);
    args.declareDouble(kOfxPropTime, time);
    args.declareString(kOfxImageEffectPropFieldToRender, options.field);
    args.declareInt(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2}, 4);
    args.declareDouble(kOfxImageEffectPropRenderScale, {options.renderScale.x, options.renderScale.y}, 2);
    args.declareInt(kOfxImageEffectPropSequentialRenderStatus, options.sequential ? 1 : 0);
    args.declareInt(kOfxImageEffectPropInteractiveRenderStatus, options.interactive ? 1 : 0);
    args.declareInt(kOfxImageEffectPropRenderQualityDraft, options.draft ? 1 : 0);
    declareRenderGpuArgs(args);

    state_->lastRenderOnDevice = onDevice;
#if VELMORA_HAVE_CUDA
    std::unique_ptr<DeviceImages> device;
    if (onDevice) {
        // A stream is used only when both the host and the plug-in offer it.
        const bool withStream =
            record_->host().identity().cudaStream && effectAnnounces(kOfxImageEffectPropCudaStreamSupported);
        device = std::make_unique<DeviceImages>(withStream);
        for (PropertySet* set : {&seq, &args}) {
            set->putInt(kOfxImageEffectPropCudaEnabled, {1});
            set->putPointer(kOfxImageEffectPropCudaStream, {device->stream()});
        }
    }
    struct DeviceScope {
        EffectObject& object;
        ~DeviceScope() { object.deviceImages = nullptr; }
    } scope{*object_};
    object_->deviceImages = device.get();
#endif

    const OfxStatus begin = call(kOfxImageEffectActionBeginSequenceRender, seq.handle(), nullptr);
    // If begin fails, neither render nor end is sent.
    if (!succeeded(begin)) return begin;
    const OfxStatus status = call(kOfxImageEffectActionRender, args.handle(), nullptr);
    // End is sent even when the render failed, and the render's failure is returned first.
    const OfxStatus end = call(kOfxImageEffectActionEndSequenceRender, seq.handle(), nullptr);
    if (!succeeded(status)) return status;
#if VELMORA_HAVE_CUDA
    std::string error;
    // The result is copied back into the target only after a successful render; a failed copy
    // throws.
    if (device && !device->download(*target, &error))
        throw HostError("copying the rendered image back from the device failed: " + error, kOfxStatFailed);
#endif
    // A failing end is reported only when the render itself succeeded.
    return succeeded(end) ? status : end;
}

bool Instance::effectAnnounces(const char* property) const {
    const std::string value = object_->props().string(property);
    // Plug-ins announce support with the strings "true" or "needed"; any other value counts as no.
    return value == "true" || value == "needed";
}

bool Instance::rendersOnDevice(const RenderOptions& options) const {
    // All four must hold: the caller asks for CUDA images, the host identity offers CUDA render,
    // the plug-in announces it, and the device images are usable.
    return options.cudaImages && record_->host().identity().cudaRender &&
           effectAnnounces(kOfxImageEffectPropCudaRenderSupported) && deviceImagesUsable();
}

IdentityResult Instance::isIdentity(double time, OfxRectI window, OfxPointD renderScale) {
    PropertySet in("isIdentityArgs", false);
    in.declareDouble(kOfxPropTime, time);
    in.declareString(kOfxImageEffectPropFieldToRender, kOfxImageFieldNone);
    in.declareInt(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2}, 4);
    in.declareDouble(kOfxImageEffectPropRenderScale, {renderScale.x, renderScale.y}, 2);
    PropertySet out("isIdentityResult", false);
    // The outputs start as no clip at the asked time, so a plug-in that sets only the clip name
    // reports that same time.
    out.declareString(kOfxPropName, "");
    out.declareDouble(kOfxPropTime, time);
    IdentityResult result;
    result.status = call(kOfxImageEffectActionIsIdentity, in.handle(), out.handle());
    result.time = out.number(kOfxPropTime, 0, time);
    if (result.status == kOfxStatOK) {
        result.clip = out.string(kOfxPropName);
        // Only a plain OK is taken as an identity; with any other status the clip name is left
        // unread.
        result.identity = object_->clip(result.clip) != nullptr;
        // An identity that names no clip of the effect is an error of the plug-in.
        if (!result.identity) result.status = kOfxStatErrValue;
    }
    return result;
}

OfxStatus Instance::regionOfDefinition(double time, OfxPointD renderScale, OfxRectD* rod) {
    PropertySet in("regionOfDefinitionArgs", false);
    in.declareDouble(kOfxPropTime, time);
    in.declareDouble(kOfxImageEffectPropRenderScale, {renderScale.x, renderScale.y}, 2);
    PropertySet out("regionOfDefinitionResult", false);
    out.declareDouble(kOfxImageEffectPropRegionOfDefinition, {0, 0, 0, 0}, 4);
    const OfxStatus status = call(kOfxImageEffectActionGetRegionOfDefinition, in.handle(), out.handle());
    // An OK result copies x1, y1, x2, y2 in that order; statuses other than OK and reply-default
    // leave rod as it was.
    if (status == kOfxStatOK) {
        const auto v = out.doubles(kOfxImageEffectPropRegionOfDefinition);
        *rod = OfxRectD{v[0], v[1], v[2], v[3]};
    } else if (status == kOfxStatReplyDefault) {
        // The default: the main input's region, or the project's for effects without one.
        Clip* source = object_->clip(kOfxImageEffectSimpleSourceClipName);
        if (source == nullptr) source = object_->clip(kOfxImageEffectTransitionSourceFromClipName);
        if (source != nullptr && source->connected()) {
            source->regionOfDefinition(time, rod);
        } else {
            // Example: with no connected input and a project extent of 1920 by 1080, the default
            // is (0,0)-(1920,1080).
            const auto size = object_->props().doubles(kOfxImageEffectPropProjectExtent);
            *rod = OfxRectD{0, 0, size[0], size[1]};
        }
    }
    return status;
}

std::map<std::string, std::vector<OfxRangeD>> Instance::framesNeeded(double time, OfxStatus* status) {
    PropertySet in("framesNeededArgs", false);
    in.declareDouble(kOfxPropTime, time);
    PropertySet out("framesNeededResult", false);
    const std::string prefix = "OfxImageClipPropFrameRange_";
    for (const auto& c : object_->clips())
        if (c->name() != kOfxImageEffectOutputClipName) out.declareDouble(prefix + c->name(), {time, time});
    const OfxStatus result = call(kOfxImageEffectActionGetFramesNeeded, in.handle(), out.handle());
    if (status) *status = result;
    std::map<std::string, std::vector<OfxRangeD>> ranges;
    for (const auto& c : object_->clips()) {
        if (c->name() == kOfxImageEffectOutputClipName) continue;
        // Any status other than OK leaves each input needing just the asked frame.
        std::vector<double> values{time, time};
        if (result == kOfxStatOK) values = out.doubles(prefix + c->name());
        // Values are read as pairs, so {1, 3, 5, 7} gives the ranges 1 to 3 and 5 to 7; a trailing
        // odd value is dropped, and an empty list gives the clip no entry.
        for (std::size_t i = 0; i + 1 < values.size(); i += 2)
            ranges[c->name()].push_back(OfxRangeD{values[i], values[i + 1]});
    }
    return ranges;
}

// These four send their action with no arguments and return the plug-in's status unchanged.
OfxStatus Instance::beginInstanceEdit() {
    return call(kOfxActionBeginInstanceEdit, nullptr, nullptr);
}
OfxStatus Instance::endInstanceEdit() {
    return call(kOfxActionEndInstanceEdit, nullptr, nullptr);
}
OfxStatus Instance::syncPrivateData() {
    return call(kOfxActionSyncPrivateData, nullptr, nullptr);
}
OfxStatus Instance::purgeCaches() {
    return call(kOfxActionPurgeCaches, nullptr, nullptr);
}

}  // namespace vhost
