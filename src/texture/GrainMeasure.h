#pragma once

#include <string>

#include "texture/HoleMap.h"
#include "texture/RgbaView.h"

namespace texture {

// The grain controls that reproduce a plate's grain with the effect's own grain.
struct GrainMatch {
    bool measured = false;
    double amount = 0.0;     // Grain Amount
    double size = 1.0;       // Grain Size
    double chromatic = 0.0;  // Grain Chromatic
    double level = 0.0;      // the grain's standard deviation in the plate's values
    std::size_t blocks = 0;  // blocks of the band the measurement used
    std::string reason;      // why nothing was measured
};

// Measures the grain of the plate in the band around the hole (the set cells of `hole`): the
// high-pass residual of the flattest blocks there, split into three bands of scale, whose
// balance gives the grain's size, whose energy its amount (for the effect's grain response at
// the band's brightness) and whose correlation between channels its colour variation. The
// result is read against the effect's own noise measured the same way, so a plate grained by
// the effect measures as the controls that grained it. Deterministic.
GrainMatch measureGrain(const RgbaView& plate, const CellGrid& hole);

}  // namespace texture
