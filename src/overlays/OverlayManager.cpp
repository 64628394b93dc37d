/*
 * Builds one viewer's overlay objects from an effect's declarations and routes draw, pen and key
 * events to them. A pen-down picks at most one active overlay, and motion and pen-up go only to
 * it. dropActive cancels its drag when overlays are switched off, a new pen-down arrives or the
 * manager is destroyed. Tap keys write keyframes on track parameters, debounced per track with the
 * replaceable clock. The static registry maps effect names to their declarations, and each of its
 * four accessors holds its mutex.
 */
#include "overlays/OverlayManager.h"

#include <exception>

#include "audio/TapClock.h"
#include "audio/TapRecords.h"
#include "log/PluginLog.h"
#include "ofxKeySyms.h"
#include "overlays/OverlayShapes.h"

namespace OFX {

namespace {

// The object for one declaration, with the INFO line that announces it; null for a qualifier.
std::unique_ptr<OverlayBase> createOverlay(OverlayParamHost* host, const OverlayDefinition& d,
                                           OverlayEffectHooks* effect) {
    switch (d.type) {
        case OverlayDefinition::Point:
            VLOG_INFO("Created PointOverlay for param '%s' with style '%s'", d.param.c_str(),
                      d.style.c_str());
            return std::make_unique<PointOverlay>(host, d.param, PointOverlay::styleCode(d.style));
        case OverlayDefinition::Radius:
            VLOG_INFO("Created RadiusOverlay for param '%s' with center '%s'", d.param.c_str(),
                      d.center.c_str());
            return std::make_unique<RadiusOverlay>(host, d.param, d.center);
        case OverlayDefinition::Scale2D:
            VLOG_INFO("Created Scale2DOverlay for param '%s' with center '%s'", d.param.c_str(),
                      d.center.c_str());
            return std::make_unique<Scale2DOverlay>(host, d.param, d.center);
        case OverlayDefinition::VSlider:
            VLOG_INFO("Created VSliderOverlay for param '%s' at x=%.2f", d.param.c_str(),
                      static_cast<double>(d.fixed_x));
            return std::make_unique<VSliderOverlay>(host, d.param, d.fixed_x);
        case OverlayDefinition::Vector:
            VLOG_INFO("Created VectorOverlay for direction '%s' from center '%s'", d.direction.c_str(),
                      d.center.c_str());
            return std::make_unique<VectorOverlay>(host, d.direction, d.center, d.magnitude,
                                                   d.fixed_magnitude);
        case OverlayDefinition::Ellipse:
            VLOG_INFO("Created EllipseOverlay for param '%s' with center '%s'", d.param.c_str(),
                      d.center.c_str());
            return std::make_unique<EllipseOverlay>(host, d.param, d.center);
        case OverlayDefinition::Line:
            VLOG_INFO("Created LineOverlay for center '%s' with angle '%s'", d.center.c_str(),
                      d.angle.c_str());
            return std::make_unique<LineOverlay>(host, d.center, d.angle);
        case OverlayDefinition::Offset:
            VLOG_INFO("Created OffsetOverlay for param '%s'", d.param.c_str());
            return std::make_unique<OffsetOverlay>(host, d.param, effect);
        // Any other declaration type gives no object, and the constructor skips it.
        default:
            VLOG_INFO("QualifierOverlay not yet implemented for param '%s'", d.param.c_str());
            return nullptr;
    }
}

}  // namespace

OverlayManager::OverlayManager(OverlayParamHost* host, const std::vector<OverlayDefinition>& overlays,
                               OverlayCoordinates coordinates, OverlayEffectHooks* effect)
    : effect_(effect), host_(host), clock_(audio::tapClockNanos) {
    // Overlays keep declaration order, which sets the drawing order and, reversed, the pen-down
    // priority.
    for (const OverlayDefinition& declaration : overlays) {
        std::unique_ptr<OverlayBase> overlay = createOverlay(host, declaration, effect);
        if (!overlay) continue;
        overlay->setCoordinateSystem(coordinates);
        // Colour applies only when the declaration sets one; label and condition are always
        // copied, even when empty.
        if (declaration.color.set) overlay->setColour(declaration.color);
        overlay->setLabel(declaration.label);
        overlay->setVisibilityCondition(declaration.visible_when);
        overlays_.push_back(std::move(overlay));
    }
    VLOG_INFO("OverlayManager created with %zu overlays", overlays_.size());
}

OverlayManager::~OverlayManager() {
    // Ends an open drag so its undo block is closed before the overlays are destroyed.
    dropActive();
}

bool OverlayManager::overlaysShown(double time) const {
    bool shown = true;
    // An effect without a readable show_overlays switch shows its overlays.
    if (!host_ || !host_->getBoolean("show_overlays", time, shown)) return true;
    return shown;
}

void OverlayManager::dropActive() {
    if (active_) active_->cancelDrag();
    active_ = nullptr;
}

bool OverlayManager::draw(OverlayDrawSurface& surface, const OverlayDrawArgs& args) {
    // The audio monitor replaces the overlays entirely.
    if (effect_ && effect_->audioMonitorShown()) return false;
    if (!overlaysShown(args.time)) return false;
    for (const auto& overlay : overlays_) overlay->draw(surface, args);
    // True whenever objects exist, even if each one's own condition hid it.
    return !overlays_.empty();
}

bool OverlayManager::penDown(const OverlayPenArgs& args) {
    // The monitor gets the click first, even while overlays are switched off.
    if (effect_ && effect_->handleMonitorClick(args.time, args.penPosition.x, args.penPosition.y))
        return true;
    // A drag whose pen-up never came ends here.
    dropActive();
    if (!overlaysShown(args.time)) return false;
    // Last declared first: it was drawn last, on top, so it gets the first chance at the click.
    for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it) {
        if ((*it)->penDown(args)) {
            // Only the overlay that accepted the pen-down receives the following motion and
            // pen-up.
            active_ = it->get();
            return true;
        }
    }
    return false;
}

bool OverlayManager::penMotion(const OverlayPenArgs& args) {
    // Switching overlays off mid-drag cancels the drag.
    if (!overlaysShown(args.time)) {
        dropActive();
        return false;
    }
    // An overlay whose drag was cancelled, for example by its own condition, stays active but gets
    // no more motion.
    if (active_ && active_->isDragging()) return active_->penMotion(args);
    return false;
}

bool OverlayManager::penUp(const OverlayPenArgs& args) {
    if (!overlaysShown(args.time)) {
        dropActive();
        return false;
    }
    if (!active_) return false;
    const bool handled = active_->penUp(args);
    // Forgotten whether or not the overlay handled it, so the next drag starts fresh.
    active_ = nullptr;
    return handled;
}

int OverlayManager::tapTrackForKey(int keySymbol) {
    switch (keySymbol) {
        case kOfxKey_F1:
        case kOfxKey_1:
            return 1;
        case kOfxKey_F2:
        case kOfxKey_2:
            return 2;
        case kOfxKey_F3:
        case kOfxKey_3:
            return 3;
        case kOfxKey_F4:
        case kOfxKey_4:
            return 4;
        default:
            return 0;
    }
}

bool OverlayManager::keyDown(const OverlayKeyArgs& args) {
    const int track = tapTrackForKey(args.keySymbol);
    if (track == 0 || !effect_) return false;
    try {
        const int64_t now = clock_();
        const int slot = track - 1;
        // Presses at 0 and 100 ms on one track count once; the swallowed press does not move the
        // window's start and still reports the key as handled.
        if (tapped_[slot] && now - lastTapNanos_[slot] < kTapDebounceNanos) return true;
        // Milliseconds since the last counted press, 0 for a track's first; presses 400 ms apart
        // log 400.
        const int gapMillis = tapped_[slot] ? static_cast<int>((now - lastTapNanos_[slot]) / 1'000'000) : 0;
        // Marked before the parameter is checked, so the debounce applies even when the track has
        // no parameter.
        tapped_[slot] = true;
        lastTapNanos_[slot] = now;

        const std::string param = "audio_tap_track_" + std::to_string(track);
        double current = 0.0;
        // The read only checks that the track parameter exists; tracks 1 to 4 map to
        // audio_tap_track_1 to audio_tap_track_4.
        if (host_ && host_->getDouble(param, args.time, current)) {
            // The keyframe of 1.0 at the current time is one undo step.
            host_->beginUndoBlock("Tap");
            host_->setDoubleAtTime(param, args.time, 1.0);
            host_->endUndoBlock();
            // Records are kept only when the instance keeps any.
            if (TapRecords* taps = effect_->tapRecords()) taps->record(track, args.time, now);
            VLOG_ERROR("Tap %d: keyframe at t=%.3f (gap=%dms)", track, args.time, gapMillis);
        }
    } catch (const std::exception& e) {
        VLOG_ERROR("Tap %d exception: %s", track, e.what());
    }
    // Every tap key with an effect counts as handled, whether it was debounced, lacked its
    // parameter or failed.
    return true;
}

OverlayManager::Registry& OverlayManager::registry() {
    // Made on first use; initialisation of a function-local static is thread-safe in C++11.
    static Registry instance;
    return instance;
}

void OverlayManager::registerOverlays(const std::string& effectName,
                                      const std::vector<OverlayDefinition>& overlays,
                                      OverlayCoordinates coordinates) {
    Registry& reg = registry();
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        // Inserts or replaces by effect name, so a later registration of the same name wins.
        OverlayRegistration& entry = reg.entries[effectName];
        entry.overlays = overlays;
        entry.coordinates = coordinates;
    }
    VLOG_INFO("Registered %zu overlays for effect '%s' (coordSystem=%d)", overlays.size(), effectName.c_str(),
              static_cast<int>(coordinates));
}

void OverlayManager::setCurrentEffect(const std::string& effectName) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.currentEffect = effectName;
}

std::string OverlayManager::currentEffect() {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    return reg.currentEffect;
}

bool OverlayManager::findOverlays(const std::string& effectName, OverlayRegistration& out) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.entries.find(effectName);
    if (it == reg.entries.end()) return false;
    // A copy made under the lock, so later registrations leave the caller's copy unchanged.
    out = it->second;
    return true;
}

}  // namespace OFX
