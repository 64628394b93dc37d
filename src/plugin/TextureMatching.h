#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ofxsImageEffect.h"
#include "overlays/OverlayRecords.h"
#include "texture/HoleMap.h"
#include "texture/RgbaView.h"

class GenericEffect;

// The effect's texture matching: the "Find Texture Source" and "Match Grain" buttons, a texture
// source found for a preset that turns Retexture on without a place of its own, and the outline
// of the hole that the viewer's offset overlays draw.
//
// The buttons run on the host's main thread: they fetch the plate and the mask at the current
// time, analyse them on the CPU at reduced resolution and set the controls in one undo step. The
// outline comes from the instance's renders: the render is where the plug-in sees the mask at the
// time the viewer shows (an animated mask changes without telling it), and an overlay cannot
// fetch images while it draws. So while a viewer's overlay exists and an offset is in use, each
// render measures the hole of its own mask and keeps the outline for the overlays.
class TextureMatching {
  public:
    explicit TextureMatching(GenericEffect& effect);

    // Runs the button `name`; false when it is not one of the two.
    bool onButton(const std::string& name, double time, OfxPointD renderScale);
    // After a preset was applied from the dropdowns: a preset that turns Retexture on with no
    // offset (which would lay the object's own detail back into the fill) gets a place found.
    void afterPresetApplied(double time, OfxPointD renderScale);

    // After a render: measures and keeps the hole's outline when a viewer may draw it.
    void keepHoleOutline(const OFX::RenderArguments& args);
    // The outline last kept, normalized over the frame; false when none is.
    bool holeOutline(OFX::OverlayOutline& outline) const;
    void viewerOverlay(bool opened) { viewers_ += opened ? 1 : -1; }

  private:
    struct Frame;
    // The plate and the prepared-mask grid at `time`; false (with the reason) when not available.
    bool fetchFrame(double time, OfxPointD renderScale, int cellsAcross, Frame& frame, std::string& why);
    texture::MaskPreparation maskPreparation(double time, double scale) const;
    void findTextureSource(double time, OfxPointD renderScale);
    void matchGrain(double time, OfxPointD renderScale);
    void setStatus(const char* name, const std::string& text);
    bool offsetsInUse(double time) const;

    GenericEffect& effect_;
    std::atomic<int> viewers_{0};
    mutable std::mutex outlineMutex_;
    OFX::OverlayOutline outline_;
    bool haveOutline_ = false;
};
