// Temporal fill: the background that other frames of the shot reveal, for every pixel of the
// prepared mask. Execution 0 reads each neighbour where this pixel lands in it (its camera motion
// and exposure gain from the frame table), keeps the samples its mask leaves uncovered and takes
// their robust average: the weighted median by luminance, then the weighted mean of the samples
// close to it. It writes (colour, 1) where some neighbour reveals the place and (plate, 0) where
// none does. Execution 1 gives the revealed area a soft edge towards the unrevealed one: alpha
// becomes the share of the background the composite takes from other frames.

#include "gpu/KernelCompat.h"
#include "kernels/KernelDevice.h"
#include "kernels/KernelLaunch.h"
#include "kernels/OtherFramesTable.h"

namespace VELMORA_KERNEL_NS {

namespace {

constexpr int kPlateSlot = 0;
constexpr int kMaskShapeSlot = 1;
constexpr int kPreparedMaskSlot = 3;
// Pixels over which a revealed area fades in from an unrevealed one.
constexpr int kTransitionRadius = 4;

__device__ const OtherFramesTable* otherFramesTable(const DeviceBuffers& buffers) {
    if (buffers.bufferCount < 1 || buffers.bufferCount > MAX_DEVICE_BUFFERS) return nullptr;
    const DeviceBufferSlot& slot = buffers.buffers[buffers.bufferCount - 1];
    if (slot.elementSize != (int)sizeof(OtherFramesTable) || slot.elementCount != 1 ||
        slot.devicePointer == 0)
        return nullptr;
    return (const OtherFramesTable*)slot.devicePointer;
}

// Whether the neighbour's mask (kept as its Mask From channel) leaves its pixel (px, py)
// uncovered, with a margin for the grow and softness the mask is prepared with.
__device__ bool uncovered(unsigned long long mask, float px, float py, float W, float H, float margin) {
    if (mask == 0) return true;
    // The place itself and the corners of the margin around it.
    const float dx[5] = {0.0f, -1.0f, 1.0f, -1.0f, 1.0f}, dy[5] = {0.0f, -1.0f, -1.0f, 1.0f, 1.0f};
    for (int k = 0; k < 5; ++k) {
        const float q = readTexture(mask, (px + dx[k] * margin) / W, (py + dy[k] * margin) / H).x;
        // The channel rule makes anything above 0.05 part of the object.
        if (!(q <= 0.05f)) return false;
    }
    return true;
}

__device__ float luminance(float r, float g, float b) {
    return 0.2126f * r + 0.7152f * g + 0.0722f * b;
}

__device__ float4 revealedBackground(const PixelSite& site, const SourceConnections& sources,
                                     const AnimatedParameters& params, const DeviceBuffers& buffers) {
    const float4 S = readTexture(sourceTexture(sources, kPlateSlot), site.u, site.v);
    const float4 outside = f4(S.x, S.y, S.z, 1.0f);
    if (params.bools[6] == 0 || !sourceConnected(sources, kMaskShapeSlot)) return outside;
    const float M = readTexture(sourceTexture(sources, kPreparedMaskSlot), site.u, site.v).x;
    if (!(M >= 0.001f)) return outside;
    const OtherFramesTable* table = otherFramesTable(buffers);
    const float4 unrevealed = f4(S.x, S.y, S.z, 0.0f);
    if (table == nullptr) return unrevealed;

    const float W = (float)table->width, H = (float)table->height;
    const float grow = fmaxf(finiteOr(params.floats[4], 0.0f), 0.0f);
    const float margin = fminf(1.5f + grow + fmaxf(finiteOr(params.floats[5], 0.0f), 0.0f), 64.0f);
    const float x = (float)site.x + 0.5f, y = (float)site.y + 0.5f;

    float colour[MAX_OTHER_FRAMES][3];
    float weight[MAX_OTHER_FRAMES];
    float key[MAX_OTHER_FRAMES];
    int n = 0;
    const int count = table->count < MAX_OTHER_FRAMES ? table->count : MAX_OTHER_FRAMES;
    for (int f = 0; f < count; ++f) {
        const OtherFrameEntry& e = table->frames[f];
        const float* h = e.toFrame;
        const float z = h[6] * x + h[7] * y + h[8];
        if (!(z > 1e-6f)) continue;
        const float px = (h[0] * x + h[1] * y + h[2]) / z, py = (h[3] * x + h[4] * y + h[5]) / z;
        // Outside that frame its edge would be smeared in: left out.
        if (!(px >= 0.5f && px <= W - 0.5f && py >= 0.5f && py <= H - 0.5f)) continue;
        if (!uncovered(e.mask, px, py, W, H, margin)) continue;
        const float4 c = readTexture(e.picture, px / W, py / H);
        const float r = c.x * e.gain[0], g = c.y * e.gain[1], b = c.z * e.gain[2];
        if (!finiteColour(r, g, b)) continue;
        colour[n][0] = r;
        colour[n][1] = g;
        colour[n][2] = b;
        weight[n] = e.weight;
        key[n] = luminance(r, g, b);
        ++n;
    }
    if (n == 0) return unrevealed;

    // The weighted median by luminance.
    int order[MAX_OTHER_FRAMES];
    float total = 0.0f;
    for (int i = 0; i < n; ++i) {
        int at = i;
        while (at > 0 && key[order[at - 1]] > key[i]) {
            order[at] = order[at - 1];
            --at;
        }
        order[at] = i;
        total += weight[i];
    }
    int median = order[n - 1];
    float below = 0.0f;
    for (int i = 0; i < n; ++i) {
        below += weight[order[i]];
        if (below >= 0.5f * total) {
            median = order[i];
            break;
        }
    }
    // The mean of the samples that agree with it.
    const float* ref = colour[median];
    const float tolerance = 0.03f + 0.05f * fmaxf(fmaxf(fabsf(ref[0]), fabsf(ref[1])), fabsf(ref[2]));
    float sum[3] = {0.0f, 0.0f, 0.0f}, kept = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float d = fmaxf(fmaxf(fabsf(colour[i][0] - ref[0]), fabsf(colour[i][1] - ref[1])),
                              fabsf(colour[i][2] - ref[2]));
        if (!(d <= tolerance)) continue;
        sum[0] += weight[i] * colour[i][0];
        sum[1] += weight[i] * colour[i][1];
        sum[2] += weight[i] * colour[i][2];
        kept += weight[i];
    }
    if (!(kept > 0.0f)) return f4(ref[0], ref[1], ref[2], 1.0f);
    return f4(sum[0] / kept, sum[1] / kept, sum[2] / kept, 1.0f);
}

// Alpha: 0 where no frame reveals the place, rising to 1 over kTransitionRadius pixels inside the
// revealed area.
__device__ float4 softTransition(const PixelSite& site, const SystemParameters& sys,
                                 unsigned long long working) {
    const float4 T = readTexture(working, site.u, site.v);
    if (!(T.w > 0.5f)) return f4(T.x, T.y, T.z, 0.0f);
    const float du = 1.0f / (float)sys.width, dv = 1.0f / (float)sys.height;
    // The nearest unrevealed pixel along the row and the column through this one.
    float nearest = (float)(kTransitionRadius + 1);
    for (int d = 1; d <= kTransitionRadius && (float)d < nearest; ++d) {
        for (int k = 0; k < 4; ++k) {
            const int i = k == 0 ? -d : k == 1 ? d : 0, j = k == 2 ? -d : k == 3 ? d : 0;
            const int sx = site.x + i, sy = site.y + j;
            if (sx < 0 || sy < 0 || sx >= sys.width || sy >= sys.height) continue;
            if (readTexture(working, site.u + (float)i * du, site.v + (float)j * dv).w < 0.5f)
                nearest = (float)d;
        }
    }
    return f4(T.x, T.y, T.z, clampf(nearest / (float)(kTransitionRadius + 1), 0.0f, 1.0f));
}

struct TemporalFillPass {
    __device__ static void write(const PixelSite& site, const SystemParameters& sys,
                                 const SourceConnections& sources, unsigned long long working,
                                 unsigned long long outputSurface, const AnimatedParameters& params,
                                 const DeviceBuffers& buffers) {
        const float4 value = sys.currentExecution == 0 ? revealedBackground(site, sources, params, buffers)
                                                       : softTransition(site, sys, working);
        writePixel(outputSurface, site, value);
    }
};

}  // namespace

__global__ void temporal_fillKernel(VELMORA_RECORD(SystemParameters) sys, VELMORA_RECORD(PipelineParameters),
                                    unsigned long long workingImageTex,
                                    VELMORA_RECORD(SourceConnections) sources,
                                    unsigned long long outputSurface,
                                    VELMORA_RECORD(AnimatedParameters) params,
                                    VELMORA_RECORD(BundledResources), VELMORA_RECORD(DeviceBuffers) buffers) {
    PixelSite site;
    if (!pixelSite(sys, site)) return;
    TemporalFillPass::write(site, sys, sources, workingImageTex, outputSurface, params, buffers);
}

__global__ void temporal_fillTilesKernel(VELMORA_RECORD(SystemParameters) sys,
                                         VELMORA_RECORD(SourceConnections) sources,
                                         unsigned long long workingImageTex, unsigned long long outputSurface,
                                         VELMORA_RECORD(AnimatedParameters) params,
                                         VELMORA_RECORD(DeviceBuffers) buffers, const unsigned* tiles,
                                         int tileCount) {
    PixelSite site;
    if (!tileSite(sys, tiles, tileCount, site)) return;
    TemporalFillPass::write(site, sys, sources, workingImageTex, outputSurface, params, buffers);
}

int launchTemporalFill(const KernelLaunchArgs& a) {
    const LaunchGeometry g = launchGeometryFor(*a.system);
    VELMORA_LAUNCH(temporal_fillKernel, dim3(g.gridX, g.gridY, 1), dim3(g.blockX, g.blockY, 1), a.stream,
                   *a.system, *a.pipeline, (unsigned long long)a.workingImageTex, *a.sources,
                   (unsigned long long)a.outputSurface, *a.parameters, *a.resources, *a.buffers);
    return VELMORA_LAUNCH_ERROR();
}

int launchTemporalFillTiles(const KernelLaunchArgs& a, const unsigned* tiles, int tileCount) {
    VELMORA_LAUNCH(temporal_fillTilesKernel, dim3((unsigned)tileCount, 1, 1), dim3(16, 16, 1), a.stream,
                   *a.system, *a.sources, (unsigned long long)a.workingImageTex,
                   (unsigned long long)a.outputSurface, *a.parameters, *a.buffers, tiles, tileCount);
    return VELMORA_LAUNCH_ERROR();
}

}  // namespace VELMORA_KERNEL_NS
