/*
 * Declares the in-memory effect definition: a value type holding everything read from one effect
 * document, exposed through const getters. DefinitionReader, a friend, fills the private fields
 * during parse(). Apart from parse() and assignment, setPages() is the only public member that
 * changes it. Parameters are kept twice: parameters_ in document order, and parameterIndex_
 * mapping each name to its position there, which hasParameter() and getParameter() consult.
 */
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "definition/EffectDefinitionRecords.h"

namespace pugi {
class xml_document;
}

// An effect definition parsed from an XML text held in memory. Read-only after parse(),
// except for pages synthesized by the layout code when a host uses pages.
class XMLEffectDefinition {
  public:
    XMLEffectDefinition();
    ~XMLEffectDefinition();
    XMLEffectDefinition(const XMLEffectDefinition&);
    XMLEffectDefinition& operator=(const XMLEffectDefinition&);
    XMLEffectDefinition(XMLEffectDefinition&&) noexcept;
    XMLEffectDefinition& operator=(XMLEffectDefinition&&) noexcept;

    // Parses a NUL-terminated document. Logs and returns false on any failure; the
    // definition may then be partly filled and must not be used.
    bool parse(const char* text);

    const std::string& getName() const { return name_; }
    // shipped_name when set, else name.
    const std::string& getDisplayName() const { return shippedName_.empty() ? name_ : shippedName_; }
    const std::string& getShippedName() const { return shippedName_; }
    const std::string& getCategory() const { return category_; }
    const std::string& getDescription() const { return description_; }
    const std::string& getVersion() const { return version_; }
    const std::string& getReleaseDate() const { return releaseDate_; }
    const std::string& getDebugLevel() const { return debugLevel_; }
    const std::string& getContext() const { return context_; }
    // Compares the context text exactly; any other value, including the default "filter", counts
    // as not a transition.
    bool isTransition() const { return context_ == "transition"; }
    bool isFrameVarying() const { return frameVarying_; }

    const std::vector<InputDefinition>& getInputs() const { return inputs_; }
    // Codes of a named input; an unknown input gives the fallback codes (white, clamp).
    int getInputNoInputCode(const std::string& inputName) const;
    int getInputBorderModeCode(const std::string& inputName) const;

    const std::vector<ParameterDefinition>& getParameters() const { return parameters_; }
    // Only checks the name index; it never throws, unlike getParameter().
    bool hasParameter(const std::string& name) const { return parameterIndex_.count(name) != 0; }
    // Throws std::out_of_range "Parameter not found: <name>".
    const ParameterDefinition& getParameter(const std::string& name) const;
    // Each value is a position in getParameters(), valid as long as that vector is not rebuilt.
    const std::map<std::string, std::size_t>& getParameterIndex() const { return parameterIndex_; }

    const std::vector<GroupDefinition>& getGroups() const { return groups_; }
    const std::vector<PageDefinition>& getPages() const { return pages_; }
    // Replaces the whole page list; the only public setter apart from parse() and assignment.
    void setPages(std::vector<PageDefinition> pages) { pages_ = std::move(pages); }
    const std::vector<std::string>& getTopLevelParameters() const { return topLevelParameters_; }
    const std::vector<IdentityCondition>& getIdentityConditions() const { return identityConditions_; }
    const std::vector<ProcessDefinition>& getProcesses() const { return processes_; }
    const std::string& getPipelineExecutions() const { return pipelineExecutions_; }

    const std::vector<ResourceTextureDefinition>& getResourceTextures() const { return resourceTextures_; }
    const std::vector<AccumulationBufferDefinition>& getAccumulationBuffers() const {
        return accumulationBuffers_;
    }
    const std::vector<DeviceBufferDefinition>& getDeviceBuffers() const { return deviceBuffers_; }
    // Zero when the section is absent or its slots attribute is zero or negative; targets are only
    // read when this is positive.
    int getAudioSlotCount() const { return audioSlots_; }
    const std::vector<std::string>& getAudioTargets() const { return audioTargets_; }
    const std::vector<OverlayDefinition>& getOverlays() const { return overlays_; }
    // Uv unless the <overlays> section names "centered" or "centered_aspect".
    OverlayCoordinates getOverlayCoordinates() const { return overlayCoordinates_; }
    // Not declared() when the definition asks for no other frames.
    const OtherFramesDefinition& getOtherFrames() const { return otherFrames_; }

  private:
    // The reader writes these private fields directly, so any new field needs a matching reset in
    // clear().
    friend class DefinitionReader;
    void clear();

    // Shared between copies of the definition; clear() drops this definition's share.
    std::shared_ptr<const pugi::xml_document> document_;
    std::string name_;
    std::string shippedName_;
    std::string category_;
    std::string description_;
    std::string version_;
    std::string releaseDate_;
    // These three defaults are repeated in clear(); both places must change together.
    std::string debugLevel_ = "none";
    std::string context_ = "filter";
    bool frameVarying_ = true;
    std::vector<InputDefinition> inputs_;
    std::vector<ResourceTextureDefinition> resourceTextures_;
    std::vector<ParameterDefinition> parameters_;
    // Maps a parameter name to its position in parameters_; it must be kept in step with that
    // vector.
    std::map<std::string, std::size_t> parameterIndex_;
    std::vector<GroupDefinition> groups_;
    std::vector<PageDefinition> pages_;
    std::vector<std::string> topLevelParameters_;
    std::vector<IdentityCondition> identityConditions_;
    std::vector<ProcessDefinition> processes_;
    // Kept as text as written in the document, not as a number.
    std::string pipelineExecutions_ = "1";
    std::vector<AccumulationBufferDefinition> accumulationBuffers_;
    std::vector<DeviceBufferDefinition> deviceBuffers_;
    int audioSlots_ = 0;
    std::vector<std::string> audioTargets_;
    std::vector<OverlayDefinition> overlays_;
    OverlayCoordinates overlayCoordinates_ = OverlayCoordinates::Uv;
    OtherFramesDefinition otherFrames_;
};
