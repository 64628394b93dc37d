#pragma once

// A frame at reduced resolution for the analysis of camera motion and exposure: its colour and
// luminance, box-averaged over blocks, and where it shows background (no pixel of the block lies
// under its mask), as a pyramid of halvings down to a few dozen pixels.

#include <vector>

#include "render/RenderTypes.h"

struct ReducedLevel {
    int width = 0, height = 0;
    int factor = 1;                         // full-resolution pixels per side of one of these
    std::vector<float> rgb;                 // width * height * 3
    std::vector<float> grey;                // luminance
    std::vector<unsigned char> background;  // 1 where no masked pixel lies under it
};

class ReducedFrame {
  public:
    // From a frame's picture and mask (host memory, float RGBA; `mask` may be null) with the mask's
    // channel (0 luminance, 1 alpha, 2 red): level 0 at most about `finestSide` pixels wide.
    static ReducedFrame from(const ImagePlane& picture, const ImagePlane* mask, int maskChannel,
                             int finestSide = 640);

    bool empty() const { return levels_.empty(); }
    int fullWidth() const { return fullWidth_; }
    int fullHeight() const { return fullHeight_; }
    const std::vector<ReducedLevel>& levels() const { return levels_; }

  private:
    int fullWidth_ = 0, fullHeight_ = 0;
    std::vector<ReducedLevel> levels_;  // finest first
};
