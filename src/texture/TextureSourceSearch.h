#pragma once

#include <string>

#include "texture/HoleMap.h"
#include "texture/RgbaView.h"

namespace texture {

struct TextureSearchSettings {
    // How far around a place its texture is read beyond the hole's outline (the retexture blur's
    // reach), kept clear of the mask and inside the frame as well.
    double reachPixels = 0.0;
    // Pixels kept between the place and the grown mask on top of the reach.
    double clearancePixels = 2.0;
};

struct TextureSource {
    bool found = false;
    int dx = 0, dy = 0;          // pixels from the hole to the place its texture is read from (y up)
    double score = 0.0;          // the best place's distance from the band around the hole (lower is closer)
    std::size_t candidates = 0;  // places inside the frame and clear of the mask
    std::string reason;          // why nothing was found
};

// Finds where the fill's texture can be borrowed from: among the offsets that move the hole (the
// set cells of `hole`) to a place inside the frame and clear of the grown mask, the one whose
// texture (colour, local contrast, variation between cells, orientation) best matches the band
// around the hole, nearer places preferred. Works on the cells of `hole`; the plate must have
// the size the hole was measured on. Deterministic.
TextureSource findTextureSource(const RgbaView& plate, const CellGrid& hole,
                                const TextureSearchSettings& settings);

}  // namespace texture
