#pragma once

#include "overlays/OverlayRecords.h"

class TapRecords;

namespace OFX {

// What the overlays of a viewer need from their effect instance besides its parameters: the
// audio monitor, which is drawn over the image instead of the overlays and takes clicks first,
// and the instance's tap records.
class OverlayEffectHooks {
  public:
    virtual ~OverlayEffectHooks() = default;
    virtual bool audioMonitorShown() const = 0;
    // The monitor panel's share of a pen-down at canonical (x, y); true when it took the click.
    virtual bool handleMonitorClick(double time, double x, double y) = 0;
    // Null when the instance keeps none.
    virtual TapRecords* tapRecords() = 0;
    // The outline of the hole the effect fills, as the instance last measured it; false when it
    // knows none.
    virtual bool holeOutline(double /*time*/, OverlayOutline& /*outline*/) { return false; }
    // A viewer's overlay of the instance came (true) or went (false).
    virtual void viewerOverlay(bool /*opened*/) {}
};

}  // namespace OFX
