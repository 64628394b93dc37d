/*
 * Declares the effect's OFX clips from an XML effect definition: one clip per input in definition
 * order, then the output clip. createInputs drives the work, and createClip sets each input to
 * RGBA with tiles, optional as the definition says, and masked when isMaskInput judges it a mask.
 * Temporal access is then switched on only for the inputs the definition names as its other-frames
 * picture or mask. Exceptions are caught and logged, and createClip and createInputs report them
 * as null or false.
 */
#include "plugin/XMLInputManager.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "definition/XMLEffectDefinition.h"
#include "log/PluginLog.h"
#include "ofxsImageEffect.h"

XMLInputManager::XMLInputManager() {
    VLOG_DEBUG("XMLInputManager::constructor");
}

bool XMLInputManager::isMaskInput(const InputDefinition& input) {
    // is_mask is read as three-way: 1 forces a mask, 0 forces a plain input, and any other value
    // falls back to the name. Example: "EdgeMatte" lowers to "edgematte", which contains "matte",
    // so it is a mask.
    if (input.is_mask == 1) return true;
    if (input.is_mask == 0) return false;
    std::string lower = input.name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("mask") != std::string::npos || lower.find("matte") != std::string::npos;
}

OFX::ClipDescriptor* XMLInputManager::createClip(const InputDefinition& input,
                                                 OFX::ImageEffectDescriptor& desc) {
    try {
        OFX::ClipDescriptor* clip = desc.defineClip(input.name);
        if (!clip) {
            VLOG_DEBUG("XMLInputManager: ERROR - defineClip returned null for '%s'", input.name.c_str());
            return nullptr;
        }
        clip->addSupportedComponent(OFX::ePixelComponentRGBA);
        // Off by default; createInputs turns it on afterwards for the inputs that read other
        // frames.
        clip->setTemporalClipAccess(false);
        clip->setSupportsTiles(true);
        clip->setOptional(input.optional);
        if (isMaskInput(input)) clip->setIsMask(true);
        return clip;
    } catch (const std::exception& e) {
        VLOG_DEBUG("XMLInputManager: EXCEPTION in createClip for '%s': %s", input.name.c_str(), e.what());
    } catch (...) {
        VLOG_DEBUG("XMLInputManager: UNKNOWN EXCEPTION in createClip for '%s'", input.name.c_str());
    }
    return nullptr;
}

bool XMLInputManager::createInputs(const XMLEffectDefinition& definition, OFX::ImageEffectDescriptor& desc) {
    try {
        VLOG_DEBUG("[DEBUG] XMLInputManager: Creating %d input clips from XML",
                   static_cast<int>(definition.getInputs().size()));
        const OtherFramesDefinition& otherFrames = definition.getOtherFrames();
        for (const InputDefinition& input : definition.getInputs()) {
            OFX::ClipDescriptor* clip = createClip(input, desc);
            if (!clip) {
                VLOG_DEBUG("XMLInputManager: ERROR - createClip returned null for '%s'", input.name.c_str());
                // Stops at the first input that fails. Clips already defined on `desc` are left in
                // place, and the output clip is not defined.
                return false;
            }
            // Inputs whose other frames the definition reads are fetched at other times.
            if (otherFrames.declared() &&
                (input.name == otherFrames.picture || input.name == otherFrames.mask))
                clip->setTemporalClipAccess(true);
        }
        // The output clip is defined only after every input succeeded.
        OFX::ClipDescriptor* output = desc.defineClip(kOfxImageEffectOutputClipName);
        if (!output) {
            VLOG_DEBUG("XMLInputManager: ERROR - output clip creation returned null");
            return false;
        }
        output->addSupportedComponent(OFX::ePixelComponentRGBA);
        output->setSupportsTiles(true);
        VLOG_INFO("✓ XML clips created successfully!");
        return true;
    } catch (const std::exception& e) {
        VLOG_DEBUG("XMLInputManager: EXCEPTION in createInputs: %s", e.what());
    } catch (...) {
        VLOG_DEBUG("XMLInputManager: UNKNOWN EXCEPTION in createInputs");
    }
    return false;
}
