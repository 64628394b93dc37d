// GenericEffectFactory::describe: the effect-level properties, the CUDA warm-up and the overlay interact.
#include <chrono>
#include <exception>

#include "definition/XMLEffectDefinition.h"
#include "gpu/GpuRuntime.h"
#include "log/PluginLog.h"
#include "overlays/OverlayDescriptors.h"
#include "overlays/OverlayManager.h"
#include "plugin/GenericEffectFactory.h"
#include "plugin/HostCapabilities.h"

namespace {

// Gives the log lines their text for a flag.
const char* trueFalse(bool value) {
    return value ? "true" : "false";
}

// Initialises the GPU runtime's context in the describing thread, before any render needs it.
void warmUpCuda() {
    // The runtime calls below happen before any render. The first call creates the context, so a
    // render no longer pays for it.
    VLOG_DEBUG("Initializing CUDA context (warm-up)...");
    const auto start = std::chrono::steady_clock::now();
    GpuRuntime& runtime = gpuRuntime();
    // Freeing a null pointer releases nothing. It is only a first call into the runtime, which
    // brings up the context here instead of in a later render.
    runtime.free(nullptr);
    // The result is ignored, so the warm-up never fails describe on its own.
    runtime.getLastError();
    runtime.deviceSynchronize();
    // The time covers context creation and the device synchronise. It is logged in whole
    // milliseconds, so a fast warm-up shows as 0 ms.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    VLOG_DEBUG(
        "CUDA context warm-up complete in %lld ms",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
}

// Announces one GPU render mode. A host that predates the property (or an OpenFX host library
// built without its GPU options) refuses it; the effect is then described without that mode.
template <class Setter>
bool announceRenderMode(const char* property, Setter set) {
    // The setter throws when the host rejects the property. Catching it turns that into false, so
    // the caller can skip any mode that depends on this one.
    try {
        set();
        return true;
    } catch (const std::exception& error) {
        VLOG_INFO("setupGPUSupport: host refused %s (%s) - described without that render mode", property,
                  error.what());
        return false;
    }
}

bool hasParameterOfType(const XMLEffectDefinition& definition, const std::string& name,
                        const std::string& type) {
    // Both conditions are needed: a parameter named "center" of another type, such as a float,
    // does not count.
    return definition.hasParameter(name) && definition.getParameter(name).type == type;
}

}  // namespace

// Any exception is logged, the log is flushed so the message survives, and the exception is
// rethrown so the host still sees describe fail.
void GenericEffectFactory::describe(OFX::ImageEffectDescriptor& desc) {
    const XMLEffectDefinition& definition = definition_;
    try {
        VLOG_DEBUG("🔵 GenericEffectFactory::describe called for '%s'", definition.getName().c_str());
        VLOG_DEBUG("  Plugin identifier: %s", getID().c_str());
        VLOG_DEBUG("  Effect name from XML: %s", definition.getName().c_str());
        // Flushing after the header lines gets them written before the steps that follow run.
        PluginLog::instance().flush();

        // Capabilities are detected first and stored in the factory. The CUDA warm-up and the
        // overlay choice below read them.
        hostCapabilities_ = HostCapabilities::detect();

        setupBasicProperties(desc);
        VLOG_DEBUG("setupBasicProperties completed");
        PluginLog::instance().flush();

        VLOG_DEBUG("Setting plugin description: '%s'", definition.getDescription().c_str());
        desc.setPluginDescription(definition.getDescription());
        VLOG_DEBUG("Setting plugin grouping: '%s'", definition.getCategory().c_str());
        desc.setPluginGrouping(definition.getCategory());
        VLOG_DEBUG("Setting plugin label: '%s'", definition.getName().c_str());
        desc.setLabel(definition.getName());
        // The effect's own version (the definition's, which presets carry) for hosts and tools that
        // show it; the OpenFX plug-in version hosts store in projects stays 1.0. A host without the
        // property is no reason to fail.
        if (!definition.getVersion().empty())
            desc.getPropertySet().propSetString(kOfxPropVersionLabel, definition.getVersion(), 0, false);

        // GPU support is announced from the definition's kernels and the usable backend, before
        // the warm-up decision.
        setupGPUSupport(desc);

        const HostCapabilities& caps = hostCapabilities_;
        VLOG_INFO("Host '%s' reportsCudaSupport: %s", caps.profileName.c_str(), trueFalse(caps.cudaReported));
        // The warm-up runs only for hosts that report CUDA, so other hosts never create a GPU
        // context during describe.
        if (caps.cudaReported)
            warmUpCuda();
        else
            VLOG_DEBUG("Skipping CUDA warm-up (host does not support CUDA rendering)");

        const bool hasXmlOverlays = !definition.getOverlays().empty();
        // A vec2 "center" only matters when the definition has no overlays of its own. For
        // example, a definition with XML overlays and a vec2 "center" gets the XML interact, not
        // the point one.
        const bool hasCenterParam = !hasXmlOverlays && hasParameterOfType(definition, "center", "vec2");
        VLOG_INFO(
            "GenericEffectFactory::describe for '%s': hasXmlOverlays=%d, hasCenterParam=%d, "
            "supportsOverlays=%d, "
            "supportsDrawSuite=%d",
            definition.getName().c_str(), hasXmlOverlays ? 1 : 0, hasCenterParam ? 1 : 0,
            caps.supportsOverlays ? 1 : 0, caps.drawSuite ? 1 : 0);
        // At most one interact is set, in this order of priority: XML overlays, then the "center"
        // point overlay, then the audio visualizer for definitions with audio slots. A host
        // without overlay support gets none of them.
        if (caps.supportsOverlays) {
            const std::string& effectName = definition.getName();
            if (hasXmlOverlays) {
                OFX::OverlayManager::registerOverlays(effectName, definition.getOverlays(),
                                                      definition.getOverlayCoordinates());
                OFX::OverlayManager::setCurrentEffect(effectName);
                desc.setOverlayInteractDescriptor(new OFX::GenericOverlayDescriptor);
                VLOG_INFO("XML overlay interact registered for effect '%s' with %zu overlays",
                          effectName.c_str(), definition.getOverlays().size());
            } else if (hasCenterParam) {
                desc.setOverlayInteractDescriptor(new OFX::PointOverlayDescriptor);
                VLOG_INFO("Legacy overlay interact registered for effect '%s'", effectName.c_str());
            } else if (definition.getAudioSlotCount() > 0) {
                // The audio visualizer reuses the generic interact with an empty overlay list, but
                // it keeps the definition's overlay coordinates.
                OFX::OverlayManager::registerOverlays(effectName, {}, definition.getOverlayCoordinates());
                OFX::OverlayManager::setCurrentEffect(effectName);
                desc.setOverlayInteractDescriptor(new OFX::GenericOverlayDescriptor);
                VLOG_INFO("Audio visualizer overlay interact registered for effect '%s'", effectName.c_str());
            }
        }

        VLOG_INFO("GenericEffectFactory::describe completed successfully");
        PluginLog::instance().flush();
    } catch (const std::exception& e) {
        VLOG_ERROR("EXCEPTION in describe(): %s", e.what());
        PluginLog::instance().flush();
        throw;
    } catch (...) {
        VLOG_ERROR("UNKNOWN EXCEPTION in describe()");
        PluginLog::instance().flush();
        throw;
    }
}

// A transition definition is offered only the transition context. Every other definition gets both
// the filter and the general contexts.
void GenericEffectFactory::setupBasicProperties(OFX::ImageEffectDescriptor& desc) {
    VLOG_DEBUG("setupBasicProperties: Starting");
    if (definition_.isTransition()) {
        VLOG_DEBUG("setupBasicProperties: Adding TRANSITION context");
        desc.addSupportedContext(OFX::eContextTransition);
        VLOG_INFO("Registered as TRANSITION context only");
    } else {
        VLOG_DEBUG("setupBasicProperties: Adding FILTER context");
        desc.addSupportedContext(OFX::eContextFilter);
        VLOG_DEBUG("setupBasicProperties: Adding GENERAL context");
        desc.addSupportedContext(OFX::eContextGeneral);
        VLOG_INFO("Registered as FILTER context");
    }

    VLOG_DEBUG("setupBasicProperties: Adding bit depth Float");
    // Float is the only bit depth announced, so hosts hand over float images only.
    desc.addSupportedBitDepth(OFX::eBitDepthFloat);

    VLOG_DEBUG("setupBasicProperties: Setting basic flags");
    VLOG_DEBUG("  setSingleInstance");
    // These flags keep the host to full frames at one resolution and one pixel aspect ratio, with
    // one render pass.
    desc.setSingleInstance(false);
    VLOG_DEBUG("  setHostFrameThreading");
    desc.setHostFrameThreading(false);
    VLOG_DEBUG("  setSupportsMultiResolution");
    desc.setSupportsMultiResolution(false);
    VLOG_DEBUG("  setSupportsTiles");
    desc.setSupportsTiles(false);
    VLOG_DEBUG("  setTemporalClipAccess");
    // A definition that reads other frames fetches its inputs at other times than the rendered one.
    desc.setTemporalClipAccess(definition_.getOtherFrames().declared());
    VLOG_DEBUG("  setRenderTwiceAlways");
    desc.setRenderTwiceAlways(false);
    VLOG_DEBUG("  setSupportsMultipleClipPARs");
    desc.setSupportsMultipleClipPARs(false);
    VLOG_DEBUG("  setRenderThreadSafety(eRenderInstanceSafe)");
    // Under the OpenFX instance-safe rule, a host may render separate instances at once, but only
    // one render at a time within an instance.
    desc.setRenderThreadSafety(OFX::eRenderInstanceSafe);

    VLOG_DEBUG("  setNoSpatialAwareness");
    // A host that rejects this property does not fail describe; the step is skipped.
    try {
        desc.setNoSpatialAwareness(false);
    } catch (const std::exception&) {
        VLOG_DEBUG("  setNoSpatialAwareness not supported by host (skipped)");
    }

    // Only definitions with accumulation buffers ask for sequential rendering. The value 2 marks
    // it as preferred rather than required, and a host that rejects it is skipped.
    if (!definition_.getAccumulationBuffers().empty()) {
        VLOG_DEBUG("  setSequentialRender=2 (prefer sequential for accumulation buffers)");
        try {
            desc.setSequentialRender(2);
        } catch (const std::exception&) {
            VLOG_DEBUG("  setSequentialRender not supported by host (skipped)");
        }
    }
    VLOG_DEBUG("setupBasicProperties: Completed");
}

// Every kernel of every process is scanned, and a platform counts as present if any single kernel
// names it. The platform names must match exactly, in lower case.
void GenericEffectFactory::setupGPUSupport(OFX::ImageEffectDescriptor& desc) {
    VLOG_DEBUG("setupGPUSupport: Starting GPU detection");
    bool hasCuda = false, hasOpenCL = false, hasMetal = false;
    for (const ProcessDefinition& process : definition_.getProcesses()) {
        for (const KernelDefinition& kernel : process.kernels) {
            if (kernel.platform == "cuda") hasCuda = true;
            if (kernel.platform == "opencl") hasOpenCL = true;
            if (kernel.platform == "metal") hasMetal = true;
        }
    }
    VLOG_DEBUG("setupGPUSupport: hasCuda=%s, hasOpenCL=%s, hasMetal=%s", trueFalse(hasCuda),
               trueFalse(hasOpenCL), trueFalse(hasMetal));
    // OpenCL is announced only when an opencl kernel exists and the host accepts the property.
    if (hasOpenCL && announceRenderMode(kOfxImageEffectPropOpenCLRenderSupported,
                                        [&desc] { desc.setSupportsOpenCLRender(true); })) {
        VLOG_DEBUG("setupGPUSupport: OpenCL support enabled");
    }
    // A host told "CUDA" hands over device memory; without a usable device the plug-in renders on
    // the CPU and needs host memory, so CUDA is announced only where the cuda backend runs.
    if (hasCuda && gpuRuntime().kind() != GpuBackendKind::Cuda) {
        VLOG_DEBUG(
            "setupGPUSupport: CUDA kernels present but no CUDA device is usable - CUDA render not announced");
    } else if (hasCuda && announceRenderMode(kOfxImageEffectPropCudaRenderSupported,
                                             [&desc] { desc.setSupportsCudaRender(true); })) {
        // Without streams the host's CUDA render still works: every render synchronises its work.
        if (announceRenderMode(kOfxImageEffectPropCudaStreamSupported,
                               [&desc] { desc.setSupportsCudaStream(true); })) {
            // Stream support is attempted only after the host accepted CUDA render. A refusal
            // leaves CUDA render announced anyway.
            VLOG_DEBUG("setupGPUSupport: CUDA support enabled with stream support");
        } else {
            VLOG_DEBUG("setupGPUSupport: CUDA support enabled without stream support");
        }
    }
}
