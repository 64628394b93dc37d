/*
 * Routes each kernel pass of the effect to a backend. A constant table holds the following for
 * each built-in module: its exported pass function, its host and CUDA launchers, an optional
 * whole-row CPU path, its tile launchers, a region pass, a reach report and support scans. Modules
 * that other effects register live in a mutex-guarded list that holds only their two launchers.
 * Every pass goes through runPass, which checks the records and picks a working image when none is
 * given. It then calls the CUDA launcher or, on the host, tries the row path before the per-pixel
 * launcher. Helpers derive the input count and working slot from source slot names.
 */
#include "kernels/KernelPasses.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "gpu/GpuRuntime.h"
#include "kernels/KernelLaunch.h"
#include "kernels/KernelReach.h"
#include "kernels/cpu/CpuFastPaths.h"
#include "log/PluginLog.h"

namespace {

using TileLauncher = int (*)(const KernelLaunchArgs&, const unsigned* tiles, int count);
using ReachReport = bool (*)(const KernelLaunchArgs&, PassReach&);
using SupportScan = int (*)(const KernelLaunchArgs&, unsigned char* tileFlags, int tilesX);
using RowSupportScan = bool (*)(const KernelLaunchArgs&, unsigned char* tileFlags, int tilesX);
using RowPath = bool (*)(const KernelLaunchArgs&, const cpu_fast::RowRegion&);

// One row of kModules, filled by aggregate initialisation in field order. Rows may stop early, and
// every field left off takes its default of null. For example, only mask_prep lists support scans,
// so scanKernelPassSupport returns false for the other built-in modules.
struct KernelModule {
    const char* name;
    KernelPassFunction pass;
    KernelModuleLauncher host;
    KernelModuleLauncher cuda;
    RowPath rows;  // whole-row CPU path (null: none), declines what it does not cover
    // Launches over a list of tiles, and the launch function with a region (null: none).
    TileLauncher hostTiles = nullptr;
    TileLauncher cudaTiles = nullptr;
    KernelRegionPassFunction regionPass = nullptr;
    // What a pass reads and where its output can be non-zero; the scan of a Scanned support on
    // each backend (null: none).
    ReachReport reach = nullptr;
    SupportScan cudaSupport = nullptr;
    RowSupportScan hostSupport = nullptr;
};

// Modules registered by effects with kernels of their own.
struct RegisteredModule {
    std::string name;
    KernelModuleLauncher host;
    KernelModuleLauncher cuda;
};

// Guards every read and write of the registered list. The list is a function-local static, so it
// is built on first use rather than during static initialisation.
std::mutex registeredMutex;
std::vector<RegisteredModule>& registeredModules() {
    static std::vector<RegisteredModule> modules;
    return modules;
}

// Copies the entry out while the lock is held. A pass then runs on its own copy, and a
// re-registration that happens during the pass does not change the launchers it uses.
bool findRegistered(const std::string& name, RegisteredModule& out) {
    std::lock_guard<std::mutex> lock(registeredMutex);
    for (const RegisteredModule& module : registeredModules()) {
        if (module.name == name) {
            out = module;
            return true;
        }
    }
    return false;
}

#if defined(VELMORA_HAVE_CUDA)
// Without the CUDA build every CUDA entry is null. runPass then returns NoDevice on a Cuda
// runtime, and scanKernelPassSupport returns false there.
#define VELMORA_CUDA_LAUNCHER(fn) &cuda_impl::fn
#else
#define VELMORA_CUDA_LAUNCHER(fn) nullptr
#endif

// Each value is used as an index into kModules, so the order here must match the order of the
// table's rows.
enum ModuleIndex { MaskPrep = 0, BlurDivide, PostBlur, RetextureBlur, Composite, TemporalFill };

// Declared before the table because each row takes the address of its instantiation, and the
// definition comes later in the file.
template <ModuleIndex index>
int regionPass(GpuStream stream, const SystemParameters* system, const PipelineParameters* pipeline,
               const SourceConnections* sources, const AnimatedParameters* parameters,
               const BundledResources* resources, const DeviceBuffers* buffers, const char*,
               uint64_t workingImageTex, uint64_t outputSurface, const PassRegion* region);

const KernelModule kModules[] = {
    {"mask_prep", &call_mask_prep_kernel_Pass, &host_impl::launchMaskPrep,
     VELMORA_CUDA_LAUNCHER(launchMaskPrep), &cpu_fast::maskPrep, &host_impl::launchMaskPrepTiles,
     VELMORA_CUDA_LAUNCHER(launchMaskPrepTiles), &regionPass<MaskPrep>, &maskPrepReach,
     VELMORA_CUDA_LAUNCHER(launchMaskPrepSupport), &cpu_fast::maskPrepSupport},
    {"blur_divide", &call_blur_divide_kernel_Pass, &host_impl::launchBlurDivide,
     VELMORA_CUDA_LAUNCHER(launchBlurDivide), &cpu_fast::blurDivide, &host_impl::launchBlurDivideTiles,
     VELMORA_CUDA_LAUNCHER(launchBlurDivideTiles), &regionPass<BlurDivide>, &blurDivideReach},
    {"post_blur", &call_post_blur_kernel_Pass, &host_impl::launchPostBlur,
     VELMORA_CUDA_LAUNCHER(launchPostBlur), &cpu_fast::postBlur, &host_impl::launchPostBlurTiles,
     VELMORA_CUDA_LAUNCHER(launchPostBlurTiles), &regionPass<PostBlur>, &postBlurReach},
    {"retexture_blur", &call_retexture_blur_kernel_Pass, &host_impl::launchRetextureBlur,
     VELMORA_CUDA_LAUNCHER(launchRetextureBlur), &cpu_fast::retextureBlur,
     &host_impl::launchRetextureBlurTiles, VELMORA_CUDA_LAUNCHER(launchRetextureBlurTiles),
     &regionPass<RetextureBlur>, &retextureBlurReach},
    {"composite", &call_composite_kernel_Pass, &host_impl::launchComposite,
     VELMORA_CUDA_LAUNCHER(launchComposite), &cpu_fast::composite, &host_impl::launchCompositeTiles,
     VELMORA_CUDA_LAUNCHER(launchCompositeTiles), &regionPass<Composite>, &compositeReach},
    // Reads every neighbour frame, a few taps of each, only inside the hole: no row path.
    {"temporal_fill", &call_temporal_fill_kernel_Pass, &host_impl::launchTemporalFill,
     VELMORA_CUDA_LAUNCHER(launchTemporalFill), nullptr, &host_impl::launchTemporalFillTiles,
     VELMORA_CUDA_LAUNCHER(launchTemporalFillTiles), &regionPass<TemporalFill>, &temporalFillReach},
};

// Read with a relaxed load once per host pass. A change made through setCpuRowPathsEnabled applies
// to passes that start after it.
std::atomic<bool> rowPathsEnabled{true};

// sourceName carries a string pointer stored as an integer. A zero value gives null, which
// effectInputCount skips.
const char* slotName(const SourceSlot& slot) {
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(slot.sourceName));
}

// Compares only the first strlen(prefix) characters of text, which must not be null.
bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void* asPointer(uint64_t value) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(value));
}

// The loop stops at MAX_SOURCE_SLOTS even when sourceCount is larger, so it never reads past the
// sources array.
void logPass(const SystemParameters& system, const SourceConnections& sources, uint64_t working,
             int inputCount) {
    VLOG_DEBUG(
        "[SMART DEBUG] pipelineExec=%d processExec=%d currentPipeline=%d: workingImageTex=%p (numInputs=%d, "
        "sourceCount=%d)",
        system.currentPipelineExecution, system.currentProcessExecution, system.currentPipeline,
        asPointer(working), inputCount, sources.sourceCount);
    const int count = sources.sourceCount < MAX_SOURCE_SLOTS ? sources.sourceCount : MAX_SOURCE_SLOTS;
    for (int i = 0; i < count; ++i) {
        VLOG_DEBUG("[SMART DEBUG]   sources[%d].textureObject = %p", i,
                   asPointer(sources.sources[i].textureObject));
    }
}

// One pass over the whole frame (no region), or over the tiles `region` lists.
int runPass(const KernelModule& module, GpuStream stream, const SystemParameters* system,
            const PipelineParameters* pipeline, const SourceConnections* sources,
            const AnimatedParameters* parameters, const BundledResources* resources,
            const DeviceBuffers* buffers, uint64_t workingImageTex, uint64_t outputSurface,
            const PassRegion* region = nullptr) {
    if (!system || !pipeline || !sources || !parameters || !resources || !buffers)
        return GpuErr::InvalidValue;

    // The input count is worked out before the null-working-image check because chooseWorkingImage
    // needs it to find the slot. The logger also prints it.
    const int inputCount = effectInputCount(*sources);
    if (workingImageTex == 0) workingImageTex = chooseWorkingImage(*system, *sources, inputCount);
    // Checking the level first skips the per-slot logging loop when debug output is off.
    if (PluginLog::instance().level() >= LogLevel::Debug)
        logPass(*system, *sources, workingImageTex, inputCount);

    // A count dispatch always gets at least one block. An image pass of 1920 x 1080 gets (1935/16,
    // 1095/16) = 120 x 68 blocks, and a zero width or height gives a zero grid, which is rejected
    // below.
    const LaunchGeometry geometry = launchGeometryFor(*system);
    if (geometry.gridX == 0 || geometry.gridY == 0) return GpuErr::InvalidConfiguration;

    const KernelLaunchArgs args{stream,    system,  pipeline,        sources,      parameters,
                                resources, buffers, workingImageTex, outputSurface};
    // A region applies to image passes of modules that launch over tiles; a count dispatch always
    // covers its whole range.
    if (region && (system->dispatchCount > 0 || !module.hostTiles)) region = nullptr;
    if (region && (region->tileCount < 0 || (region->tileCount > 0 && !region->tiles)))
        return GpuErr::InvalidValue;
    // An empty tile list means there is nothing to write, so the call succeeds without any launch.
    if (region && region->tileCount == 0) return GpuErr::Success;
    const unsigned* tiles = region ? region->tiles : nullptr;
    const int tileCount = region ? region->tileCount : 0;
    // The CUDA branch never uses the row path. Its tile launcher reads region->deviceTiles, a copy
    // of the list in device memory, while the host list `tiles` is used only below.
    if (gpuRuntime().kind() == GpuBackendKind::Cuda) {
        if (!module.cuda) return GpuErr::NoDevice;
        if (!region) return module.cuda(args);
        if (!module.cudaTiles || !region->deviceTiles) return GpuErr::InvalidValue;
        return module.cudaTiles(args, region->deviceTiles, tileCount);
    }
    // The row path may decline a frame or region it does not cover and return false. Control then
    // falls through to the per-pixel launcher. When it does run, the result is the host runtime's
    // pending error, and a peek does not clear it.
    if (module.rows && rowPathsEnabled.load(std::memory_order_relaxed)) {
        const cpu_fast::RowRegion rows =
            region ? cpu_fast::RowRegion::ofTiles(system->width, system->height, tiles, tileCount)
                   : cpu_fast::RowRegion::wholeFrame(system->width, system->height);
        if (module.rows(args, rows)) return hostGpuRuntime().peekAtLastError();
    }
    return region ? module.hostTiles(args, tiles, tileCount) : module.host(args);
}

// Whole-frame entry for the built-in modules, used by the exported C functions.
int runPass(ModuleIndex index, GpuStream stream, const SystemParameters* system,
            const PipelineParameters* pipeline, const SourceConnections* sources,
            const AnimatedParameters* parameters, const BundledResources* resources,
            const DeviceBuffers* buffers, uint64_t workingImageTex, uint64_t outputSurface) {
    return runPass(kModules[index], stream, system, pipeline, sources, parameters, resources, buffers,
                   workingImageTex, outputSurface);
}

// Fills the KernelRegionPassFunction slot of each built-in row. The kernel name is ignored, since
// the template argument already picks the module.
template <ModuleIndex index>
int regionPass(GpuStream stream, const SystemParameters* system, const PipelineParameters* pipeline,
               const SourceConnections* sources, const AnimatedParameters* parameters,
               const BundledResources* resources, const DeviceBuffers* buffers, const char*,
               uint64_t workingImageTex, uint64_t outputSurface, const PassRegion* region) {
    return runPass(kModules[index], stream, system, pipeline, sources, parameters, resources, buffers,
                   workingImageTex, outputSurface, region);
}

// The pass function of every registered module: finds the module by the kernel file it is handed.
int registeredKernelPass(GpuStream stream, const SystemParameters* system, const PipelineParameters* pipeline,
                         const SourceConnections* sources, const AnimatedParameters* parameters,
                         const BundledResources* resources, const DeviceBuffers* buffers,
                         const char* kernelName, uint64_t workingImageTex, uint64_t outputSurface) {
    // The lookup uses the base name of kernelName, so the caller must pass the file name. Every
    // registered module shares this one pass function.
    RegisteredModule registered;
    if (!kernelName || !findRegistered(kernelBaseName(kernelName), registered)) return GpuErr::InvalidValue;
    // This row has no row path, tile launchers or reach, so registered kernels run whole-frame
    // through their launcher alone. name points into the local copy, which outlives the runPass
    // call.
    const KernelModule module{registered.name.c_str(), &registeredKernelPass, registered.host,
                              registered.cuda, nullptr};
    return runPass(module, stream, system, pipeline, sources, parameters, resources, buffers, workingImageTex,
                   outputSurface);
}

}  // namespace

// An empty name or a null host launcher is ignored without any report, and so is a built-in name.
// For a name already registered, both launchers are overwritten, even when the new cuda is null.
// Any other name is appended.
void registerKernelModule(const std::string& name, KernelModuleLauncher host, KernelModuleLauncher cuda) {
    if (name.empty() || !host) return;
    for (const KernelModule& module : kModules)
        if (name == module.name) return;
    std::lock_guard<std::mutex> lock(registeredMutex);
    for (RegisteredModule& module : registeredModules()) {
        if (module.name == name) {
            module.host = host;
            module.cuda = cuda;
            return;
        }
    }
    registeredModules().push_back(RegisteredModule{name, host, cuda});
}

void setCpuRowPathsEnabled(bool enabled) {
    rowPathsEnabled.store(enabled);
}

// Each suffix is erased from its first match to the end of the string: "composite.cu" and
// "composite.metal" both give "composite", and "a.cube.metal" gives "a".
std::string kernelBaseName(const std::string& file) {
    std::string name = file;
    const size_t cu = name.find(".cu");
    if (cu != std::string::npos) name.erase(cu);
    const size_t metal = name.find(".metal");
    if (metal != std::string::npos) name.erase(metal);
    return name;
}

// Built-in modules are searched first. A registered name resolves to the shared
// registeredKernelPass, which repeats the lookup at call time.
KernelPassFunction findKernelPassFunction(const std::string& file) {
    const std::string name = kernelBaseName(file);
    for (const KernelModule& module : kModules) {
        if (name == module.name) return module.pass;
    }
    RegisteredModule registered;
    if (findRegistered(name, registered)) return &registeredKernelPass;
    return nullptr;
}

namespace {

// Searches only the built-in table, so a registered module has no region pass, no reach report and
// no support scan.
const KernelModule* builtInModule(const std::string& file) {
    const std::string name = kernelBaseName(file);
    for (const KernelModule& module : kModules) {
        if (name == module.name) return &module;
    }
    return nullptr;
}

}  // namespace

KernelRegionPassFunction findKernelRegionPassFunction(const std::string& file) {
    const KernelModule* module = builtInModule(file);
    return module ? module->regionPass : nullptr;
}

// Resets reach first, so a false result leaves the default record. Count dispatches and empty
// frames are refused, and a report that is not bounded also gives false.
bool kernelPassReach(const std::string& file, const KernelLaunchArgs& args, PassReach& reach) {
    reach = PassReach();
    const KernelModule* module = builtInModule(file);
    if (!module || !module->reach || !args.system || !args.sources || !args.parameters) return false;
    if (args.system->width <= 0 || args.system->height <= 0 || args.system->dispatchCount > 0) return false;
    return module->reach(args, reach) && reach.bounded;
}

// tileFlags is sized to tilesX * tilesY and zeroed before any backend check. It therefore has full
// size even when the function returns false, and each tile count is rounded up, so a partial tile
// at the edge gets a flag.
bool scanKernelPassSupport(const std::string& file, const KernelLaunchArgs& args,
                           std::vector<unsigned char>& tileFlags) {
    const KernelModule* module = builtInModule(file);
    if (!module || !args.system || args.system->width <= 0 || args.system->height <= 0) return false;
    const int tilesX = (args.system->width + kRegionTileSize - 1) / kRegionTileSize;
    const int tilesY = (args.system->height + kRegionTileSize - 1) / kRegionTileSize;
    tileFlags.assign(static_cast<size_t>(tilesX) * static_cast<size_t>(tilesY), 0);
    GpuRuntime& gpu = gpuRuntime();
    if (gpu.kind() != GpuBackendKind::Cuda)
        return module->hostSupport && module->hostSupport(args, tileFlags.data(), tilesX);
    if (!module->cudaSupport) return false;
    void* flags = nullptr;
    // On allocation failure getLastError clears the runtime's sticky error, so later error checks
    // on this thread do not report it.
    if (gpu.malloc(&flags, tileFlags.size()) != GpuErr::Success) {
        gpu.getLastError();
        return false;
    }
    const GpuStream stream = static_cast<GpuStream>(args.stream);
    // The chain stops at the first failing step. The device buffer is zeroed because the scan only
    // sets flags, and the stream is synchronised so the scan has finished before the flags are
    // copied to the host.
    bool scanned =
        gpu.memset(flags, 0, tileFlags.size()) == GpuErr::Success &&
        module->cudaSupport(args, static_cast<unsigned char*>(flags), tilesX) == GpuErr::Success &&
        gpu.getLastError() == GpuErr::Success && gpu.streamSynchronize(stream) == GpuErr::Success &&
        gpu.memcpy(tileFlags.data(), flags, tileFlags.size(), GpuMemcpyDeviceToHost) == GpuErr::Success;
    // Clears any error left by the failing step, and the buffer is freed whether or not the scan
    // succeeded.
    if (!scanned) gpu.getLastError();
    gpu.free(flags);
    return scanned;
}

// Counts the slots before the first framework buffer. For slot names [source, matte, effectOutput,
// accum_x] the result is 2. With no framework slot it is the capped source count, and unnamed
// slots are passed over.
int effectInputCount(const SourceConnections& sources) {
    const int count = sources.sourceCount < MAX_SOURCE_SLOTS ? sources.sourceCount : MAX_SOURCE_SLOTS;
    for (int i = 0; i < count; ++i) {
        const char* name = slotName(sources.sources[i]);
        if (!name) continue;
        if (std::strcmp(name, "effectOutput") == 0 || startsWith(name, "pipelineOutput_") ||
            startsWith(name, "accum_")) {
            return i;
        }
    }
    return count;
}

// With n inputs and pipeline k, each chosen index is mapped to -1 when it falls outside the source
// slots. For n = 2, k = 1 and six slots, a later process execution gives slot 4, and a first
// execution gives slot 3 since 3 < 6. With no slots at all the result is -1.
int chooseWorkingSlot(const SystemParameters& system, const SourceConnections& sources, int inputCount) {
    const int count = sources.sourceCount < MAX_SOURCE_SLOTS ? sources.sourceCount : MAX_SOURCE_SLOTS;
    const int n = inputCount;
    const int k = system.currentPipeline;
    auto slot = [&](int index) { return index >= 0 && index < count ? index : -1; };
    if (system.currentProcessExecution > 0) return slot(n + 1 + k);
    if (system.currentPipelineExecution > 0 && k == 0) return slot(n);
    if (k > 0 && n + k < count) return slot(n + k);
    return slot(0);
}

// Returns 0 when there is no slot. runPass then launches with a zero working image, because it
// does not check the result again.
uint64_t chooseWorkingImage(const SystemParameters& system, const SourceConnections& sources,
                            int inputCount) {
    const int slot = chooseWorkingSlot(system, sources, inputCount);
    return slot >= 0 ? sources.sources[slot].textureObject : 0;
}

extern "C" {

// Exported whole-frame entry point; the kernel-name argument is not used, and the module is fixed
// by its index.
int call_mask_prep_kernel_Pass(GpuStream stream, const SystemParameters* system,
                               const PipelineParameters* pipeline, const SourceConnections* sources,
                               const AnimatedParameters* parameters, const BundledResources* resources,
                               const DeviceBuffers* buffers, const char*, uint64_t workingImageTex,
                               uint64_t outputSurface) {
    return runPass(MaskPrep, stream, system, pipeline, sources, parameters, resources, buffers,
                   workingImageTex, outputSurface);
}

int call_blur_divide_kernel_Pass(GpuStream stream, const SystemParameters* system,
                                 const PipelineParameters* pipeline, const SourceConnections* sources,
                                 const AnimatedParameters* parameters, const BundledResources* resources,
                                 const DeviceBuffers* buffers, const char*, uint64_t workingImageTex,
                                 uint64_t outputSurface) {
    return runPass(BlurDivide, stream, system, pipeline, sources, parameters, resources, buffers,
                   workingImageTex, outputSurface);
}

int call_post_blur_kernel_Pass(GpuStream stream, const SystemParameters* system,
                               const PipelineParameters* pipeline, const SourceConnections* sources,
                               const AnimatedParameters* parameters, const BundledResources* resources,
                               const DeviceBuffers* buffers, const char*, uint64_t workingImageTex,
                               uint64_t outputSurface) {
    return runPass(PostBlur, stream, system, pipeline, sources, parameters, resources, buffers,
                   workingImageTex, outputSurface);
}

int call_retexture_blur_kernel_Pass(GpuStream stream, const SystemParameters* system,
                                    const PipelineParameters* pipeline, const SourceConnections* sources,
                                    const AnimatedParameters* parameters, const BundledResources* resources,
                                    const DeviceBuffers* buffers, const char*, uint64_t workingImageTex,
                                    uint64_t outputSurface) {
    return runPass(RetextureBlur, stream, system, pipeline, sources, parameters, resources, buffers,
                   workingImageTex, outputSurface);
}

int call_composite_kernel_Pass(GpuStream stream, const SystemParameters* system,
                               const PipelineParameters* pipeline, const SourceConnections* sources,
                               const AnimatedParameters* parameters, const BundledResources* resources,
                               const DeviceBuffers* buffers, const char*, uint64_t workingImageTex,
                               uint64_t outputSurface) {
    return runPass(Composite, stream, system, pipeline, sources, parameters, resources, buffers,
                   workingImageTex, outputSurface);
}

// This module has no row path, so on the host it always runs through its per-pixel launcher, over
// the whole frame or over tiles.
int call_temporal_fill_kernel_Pass(GpuStream stream, const SystemParameters* system,
                                   const PipelineParameters* pipeline, const SourceConnections* sources,
                                   const AnimatedParameters* parameters, const BundledResources* resources,
                                   const DeviceBuffers* buffers, const char*, uint64_t workingImageTex,
                                   uint64_t outputSurface) {
    return runPass(TemporalFill, stream, system, pipeline, sources, parameters, resources, buffers,
                   workingImageTex, outputSurface);
}

}  // extern "C"
