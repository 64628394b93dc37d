#pragma once

// The grain's noise frequency: noise units per pixel of the rendered image, from "Grain Size"
// (already multiplied by the render scale). The floor on the size follows the render scale too,
// so that a proxy render samples the same grain as the full render.

#include "kernels/KernelDevice.h"

namespace VELMORA_KERNEL_NS {

__device__ __forceinline__ float grainFrequency(float grainSize, const SystemParameters& sys) {
    float scale = finiteOr(sys.renderScaleX, 1.0f);
    if (!(scale > 0.0f)) scale = 1.0f;
    return 1.0f / fmaxf(finiteOr(grainSize, 1.0f), 0.1f * scale);
}

}  // namespace VELMORA_KERNEL_NS
