/*
 * Connects an effect's host overlay events to an OverlayManager built from the overlay definitions
 * registered for the current effect. The manager is created on the first draw, together with the
 * parameter host it receives a raw pointer to. Until then, or when no definitions exist, every
 * event returns false. Pen and key-down events are converted to overlay argument types and
 * forwarded. If the effect implements the hooks interface, it is told when the overlay appears and
 * when it goes.
 */
#include "log/PluginLog.h"
#include "overlays/OfxDrawSurface.h"
#include "overlays/OverlayDescriptors.h"

namespace OFX {

namespace {

OverlayPenArgs penArgs(const PenArgs& args) {
    return OverlayPenArgs{args.time, OverlayPoint{args.penPosition.x, args.penPosition.y},
                          OverlayPoint{args.pixelScale.x, args.pixelScale.y}};
}

}  // namespace

GenericOverlayInteract::GenericOverlayInteract(OfxInteractHandle handle, ImageEffect* effect)
    : OverlayInteract(handle, effect), hooks_(dynamic_cast<OverlayEffectHooks*>(effect)) {
    VLOG_INFO("GenericOverlayInteract constructor");
    if (hooks_) hooks_->viewerOverlay(true);
}

GenericOverlayInteract::~GenericOverlayInteract() {
    VLOG_INFO("GenericOverlayInteract destructor");
    // The manager is released first because it holds a raw pointer to the parameter host.
    manager_.reset();
    paramHost_.reset();
    if (hooks_) hooks_->viewerOverlay(false);
}

void GenericOverlayInteract::ensureManager() {
    // An existing manager is kept. A failed lookup leaves none, so the lookup runs again on every
    // later draw.
    if (manager_ || !_effect) return;
    const std::string effectName = OverlayManager::currentEffect();
    OverlayRegistration entry;
    if (!OverlayManager::findOverlays(effectName, entry)) {
        VLOG_INFO("No overlay definitions found for effect '%s'", effectName.c_str());
        return;
    }
    paramHost_ = std::make_unique<OfxOverlayParamHost>(*_effect);
    manager_ = std::make_unique<OverlayManager>(paramHost_.get(), entry.overlays, entry.coordinates, hooks_);
    VLOG_INFO("Created OverlayManager with %zu overlay definitions (coordSystem=%d)", entry.overlays.size(),
              static_cast<int>(entry.coordinates));
}

bool GenericOverlayInteract::draw(const DrawArgs& args) {
    ensureManager();
    if (!manager_ || !args.drawSuite || !args.drawContext) return false;
    OfxDrawSurface surface(args.drawSuite, args.drawContext);
    return manager_->draw(surface,
                          OverlayDrawArgs{args.time, OverlayPoint{args.pixelScale.x, args.pixelScale.y}});
}

bool GenericOverlayInteract::penMotion(const PenArgs& args) {
    return manager_ && manager_->penMotion(penArgs(args));
}

bool GenericOverlayInteract::penDown(const PenArgs& args) {
    return manager_ && manager_->penDown(penArgs(args));
}

bool GenericOverlayInteract::penUp(const PenArgs& args) {
    return manager_ && manager_->penUp(penArgs(args));
}

bool GenericOverlayInteract::keyDown(const KeyArgs& args) {
    return manager_ && manager_->keyDown(OverlayKeyArgs{args.time, args.keySymbol});
}

// The tap keys are kept from the host on release and repeat as well.
bool GenericOverlayInteract::keyUp(const KeyArgs& args) {
    // Reports the key as handled when it maps to a tap track, without passing it to the manager.
    return manager_ && OverlayManager::tapTrackForKey(args.keySymbol) != 0;
}

bool GenericOverlayInteract::keyRepeat(const KeyArgs& args) {
    return manager_ && OverlayManager::tapTrackForKey(args.keySymbol) != 0;
}

}  // namespace OFX
