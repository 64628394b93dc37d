/*
 * Binds an effect instance's parameter handles on first need and reads their values at a given
 * render time. fetchParametersLazily holds the shared parameter mutex while it fills handles_, in
 * this order: the definition's parameters, then the preset controls, then the extra controls. The
 * extra controls come from setExtraControls, so that call must come first for them to join the
 * map. getParameterValue looks up the handle under the lock, then queries the host after releasing
 * it, and picks the cast from the definition's type string. readAlphaMatteSelectors reads its
 * controls straight from the effect, without the handle map.
 */
#include "params/InstanceParameters.h"

#include <exception>

#include "definition/XMLEffectDefinition.h"
#include "log/PluginLog.h"
#include "ofxsImageEffect.h"
#include "params/NumberConversion.h"
#include "plugin/HostCapabilities.h"

namespace {

// The word used in fetch-failure lines: "float" definitions read as double parameters.
const char* fetchWord(const std::string& type) {
    // Only the "float" spelling is renamed. Every other type returns a pointer into the caller's
    // string, which is valid only while that string lives.
    return type == "float" ? "double" : type.c_str();
}

}  // namespace

// All five dependencies are held by reference, so the effect, definition, capabilities and mutex
// must outlive this object.
InstanceParameters::InstanceParameters(OFX::ImageEffect& effect, const XMLEffectDefinition& definition,
                                       const HostCapabilities& caps, bool generalContext,
                                       std::mutex& parameterMutex)
    : effect_(effect),
      definition_(definition),
      caps_(caps),
      generalContext_(generalContext),
      mutex_(parameterMutex) {}

bool InstanceParameters::hasHandles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !handles_.empty();
}

// The lock covers only the map lookup. The returned pointer is used by callers after the lock has
// been released.
OFX::Param* InstanceParameters::findHandle(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(name);
    return it == handles_.end() ? nullptr : it->second;
}

// Takes no lock itself. Its only caller, fetchParametersLazily, already holds the parameter mutex,
// and locking the same std::mutex again here would deadlock. A "curve" definition falls to the
// unsupported branch and gets no handle.
void InstanceParameters::fetchOne(const std::string& name, const std::string& type) {
    OFX::Param* param = nullptr;
    try {
        // "double" and "float" both bind a double parameter; "string", "filepath" and "status" all
        // bind a string parameter.
        if (type == "double" || type == "float")
            param = effect_.fetchDoubleParam(name);
        else if (type == "int")
            param = effect_.fetchIntParam(name);
        else if (type == "bool")
            param = effect_.fetchBooleanParam(name);
        else if (type == "choice")
            param = effect_.fetchChoiceParam(name);
        else if (type == "string" || type == "filepath" || type == "status")
            param = effect_.fetchStringParam(name);
        else if (type == "color")
            param = effect_.fetchRGBParam(name);
        else if (type == "color_rgba")
            param = effect_.fetchRGBAParam(name);
        else if (type == "vec2")
            param = effect_.fetchDouble2DParam(name);
        else if (type == "vec3")
            param = effect_.fetchDouble3DParam(name);
        else if (type == "pushbutton")
            param = effect_.fetchPushButtonParam(name);
        else {
            VLOG_ERROR("Unsupported parameter type: %s", type.c_str());
            return;
        }
    } catch (const std::exception& e) {
        // A host failure leaves the name without a handle, so later reads of it log "not found"
        // and return the empty value.
        VLOG_ERROR("Failed to fetch %s param %s: %s", fetchWord(type), name.c_str(), e.what());
        return;
    }
    // A null result leaves the map unchanged. A repeat fetch under the same name replaces the
    // earlier handle.
    if (param) handles_[name] = param;
}

// The list and slot count are only stored here; they are read once, inside fetchParametersLazily.
void InstanceParameters::setExtraControls(std::vector<ExtraControl> controls, int audioSlots) {
    std::lock_guard<std::mutex> lock(mutex_);
    extraControls_ = std::move(controls);
    audioSlots_ = audioSlots;
}

// Runs with the parameter mutex held by fetchParametersLazily. failedGroup remembers only the most
// recently failed group, so skipping works when a group's controls are consecutive. Example:
// groups [1,1,2,2] where the first control throws; failedGroup becomes 1, the second group-1
// control is skipped, and both group-2 controls are still fetched.
void InstanceParameters::fetchExtraControls() {
    int failedGroup = 0;
    for (const ExtraControl& control : extraControls_) {
        // Group 0 is never skipped, because the check requires group > 0 and failedGroup starts at
        // 0.
        if (control.group > 0 && control.group == failedGroup) continue;
        try {
            // A control the host does not have (the minimal audio controls, say) is passed over.
            if (!effect_.paramExists(control.name)) continue;
            OFX::Param* param = nullptr;
            switch (control.kind) {
                case ExtraControl::Kind::Boolean:
                    param = effect_.fetchBooleanParam(control.name);
                    break;
                case ExtraControl::Kind::Integer:
                    param = effect_.fetchIntParam(control.name);
                    break;
                case ExtraControl::Kind::Double:
                    param = effect_.fetchDoubleParam(control.name);
                    break;
                case ExtraControl::Kind::Choice:
                    param = effect_.fetchChoiceParam(control.name);
                    break;
                case ExtraControl::Kind::String:
                    param = effect_.fetchStringParam(control.name);
                    break;
            }
            // Controls of a failing group that were fetched before the failure stay in the map;
            // only the ones after it are left out.
            if (param) handles_[control.name] = param;
        } catch (const std::exception& e) {
            // Only grouped controls set failedGroup. An ungrouped failure is logged and the loop
            // moves on.
            if (control.group > 0) {
                VLOG_ERROR("Failed to fetch audio slot %d params: %s", control.group, e.what());
                failedGroup = control.group;
            } else {
                VLOG_ERROR("Failed to fetch %s: %s", control.name.c_str(), e.what());
            }
        }
    }
}

// The mutex stays held across every host call here, so findHandle, hasHandles and
// getDynamicExecutionCount block until the whole fetch finishes. Because the steps run in order, a
// later fetch under an existing name overwrites an earlier handle.
void InstanceParameters::fetchParametersLazily() {
    std::lock_guard<std::mutex> lock(mutex_);
    VLOG_DEBUG("Fetching parameters lazily");
    for (const ParameterDefinition& def : definition_.getParameters()) fetchOne(def.name, def.type);

    // Each preset control has its own try, so a missing one does not stop the others from being
    // fetched.
    try {
        if (OFX::Param* p = effect_.fetchChoiceParam("preset_list")) handles_["preset_list"] = p;
    } catch (const std::exception& e) {
        VLOG_ERROR("Failed to fetch preset_list: %s", e.what());
    }
    try {
        if (OFX::Param* p = effect_.fetchChoiceParam("factory_preset_list"))
            handles_["factory_preset_list"] = p;
    } catch (const std::exception& e) {
        VLOG_ERROR("Failed to fetch factory_preset_list: %s", e.what());
    }
    // Only preset_name reports at info and error level. The two push buttons log their failures at
    // debug level only.
    try {
        if (OFX::Param* p = effect_.fetchStringParam("preset_name")) {
            handles_["preset_name"] = p;
            VLOG_INFO("Successfully fetched preset_name parameter");
        } else {
            VLOG_ERROR("fetchStringParam('preset_name') returned null");
        }
    } catch (const std::exception& e) {
        VLOG_ERROR("Failed to fetch preset_name: %s", e.what());
    }
    try {
        if (OFX::Param* p = effect_.fetchPushButtonParam("delete_preset")) handles_["delete_preset"] = p;
    } catch (const std::exception& e) {
        VLOG_DEBUG("Failed to fetch delete_preset: %s", e.what());
    }
    try {
        if (OFX::Param* p = effect_.fetchPushButtonParam("save_preset")) handles_["save_preset"] = p;
    } catch (const std::exception& e) {
        VLOG_DEBUG("Failed to fetch save_preset: %s", e.what());
    }
    // With zero slots, no extra control is fetched, even when the stored list is not empty.
    if (audioSlots_ > 0) {
        fetchExtraControls();
        VLOG_INFO("Fetched audio reactive params (%d slots)", audioSlots_);
    }
    // The count covers every handle in the map, including preset and extra controls.
    VLOG_DEBUG("Fetched %d parameters (including framework params)", static_cast<int>(handles_.size()));
}

// The handle comes from the map, but the dispatch type comes from the definition. A handle whose
// host class differs from that type falls through to the mismatch log below.
ParameterValue InstanceParameters::getParameterValue(const std::string& name, double time) const {
    OFX::Param* param = findHandle(name);
    if (!param) {
        VLOG_ERROR("Parameter %s not found", name.c_str());
        return ParameterValue();
    }
    try {
        const std::string& type = definition_.getParameter(name).type;
        if (type == "double" || type == "float") {
            // Each dynamic_cast protects against a host handle of another class; a failed cast
            // reaches the mismatch line below instead of reading.
            if (auto* p = dynamic_cast<OFX::DoubleParam*>(param))
                return ParameterValue(p->getValueAtTime(time));
        } else if (type == "int") {
            if (auto* p = dynamic_cast<OFX::IntParam*>(param)) return ParameterValue(p->getValueAtTime(time));
        } else if (type == "choice") {
            if (auto* p = dynamic_cast<OFX::ChoiceParam*>(param))
                return ParameterValue(p->getValueAtTime(time));
        } else if (type == "bool") {
            if (auto* p = dynamic_cast<OFX::BooleanParam*>(param))
                return ParameterValue(p->getValueAtTime(time));
        } else if (type == "string" || type == "filepath") {
            if (auto* p = dynamic_cast<OFX::StringParam*>(param)) {
                std::string text;
                p->getValueAtTime(time, text);
                return ParameterValue(text);
            }
        } else if (type == "vec2") {
            if (auto* p = dynamic_cast<OFX::Double2DParam*>(param)) {
                double x = 0, y = 0;
                p->getValueAtTime(time, x, y);
                return ParameterValue(x, y);
            }
        } else if (type == "vec3") {
            if (auto* p = dynamic_cast<OFX::Double3DParam*>(param)) {
                double x = 0, y = 0, z = 0;
                p->getValueAtTime(time, x, y, z);
                return ParameterValue(x, y, z);
            }
        } else if (type == "color") {
            if (auto* p = dynamic_cast<OFX::RGBParam*>(param)) {
                double r = 0, g = 0, b = 0;
                p->getValueAtTime(time, r, g, b);
                return ParameterValue(r, g, b);
            }
        } else if (type == "color_rgba") {
            if (auto* p = dynamic_cast<OFX::RGBAParam*>(param)) {
                double r = 0, g = 0, b = 0, a = 0;
                p->getValueAtTime(time, r, g, b, a);
                return ParameterValue(r, g, b, a);
            }
        } else {
            VLOG_ERROR("Unsupported parameter type: %s", type.c_str());
            return ParameterValue();
        }
        // Reached only when the type was recognised but the handle's cast failed.
        VLOG_ERROR("Parameter %s is not a %s parameter on the host", name.c_str(), type.c_str());
    } catch (const std::exception& e) {
        VLOG_ERROR("Failed to read parameter %s: %s", name.c_str(), e.what());
    }
    // A read that throws and a type mismatch both end with the default-constructed value.
    return ParameterValue();
}

// Every definition name gets an entry, holding the empty value when unreadable. The flag is set
// before the dump is written, so the dump appears at most once per instance.
InstanceParameters::ValueStore InstanceParameters::collectParameterValues(double time) {
    ValueStore store;
    for (const ParameterDefinition& def : definition_.getParameters())
        store[def.name] = getParameterValue(def.name, time);
    if (!firstDumpWritten_) {
        firstDumpWritten_ = true;
        writeFirstRenderDump(store);
    }
    return store;
}

// The format follows the definition's type. "color_rgba", "string" and "filepath" print "(complex
// type)". "color" shares the three-component line with "vec3".
void InstanceParameters::writeFirstRenderDump(const ValueStore& store) const {
    VLOG_INFO("=== FIRST RENDER PARAMETER DUMP ===");
    for (const ParameterDefinition& def : definition_.getParameters()) {
        const char* name = def.name.c_str();
        const char* type = def.type.c_str();
        auto it = store.find(def.name);
        if (it == store.end()) {
            VLOG_INFO("  %s [%s]: NOT FOUND", name, type);
            continue;
        }
        const ParameterValue& v = it->second;
        // For int and choice the default goes through truncateToInt, while double defaults print
        // with four decimals.
        if (def.type == "float" || def.type == "double")
            VLOG_INFO("  %s [%s]: %.4f (default=%.4f)", name, type, v.asDouble(), def.defaultValue);
        else if (def.type == "int" || def.type == "choice")
            VLOG_INFO("  %s [%s]: %d (default=%d)", name, type, v.asInt(), truncateToInt(def.defaultValue));
        else if (def.type == "bool")
            VLOG_INFO("  %s [%s]: %s (default=%s)", name, type, v.asBool() ? "true" : "false",
                      def.defaultBool ? "true" : "false");
        else if (def.type == "vec2")
            VLOG_INFO("  %s [%s]: (%.4f, %.4f)", name, type, v.x(), v.y());
        else if (def.type == "vec3" || def.type == "color")
            VLOG_INFO("  %s [%s]: (%.4f, %.4f, %.4f)", name, type, v.x(), v.y(), v.z());
        else
            VLOG_INFO("  %s [%s]: (complex type)", name, type);
    }
    VLOG_INFO("=== END PARAMETER DUMP ===");
}

// Unlike getParameterValue, this holds the mutex during the host read. A missing handle, a
// non-numeric handle or a failed read each give 1.
int InstanceParameters::getDynamicExecutionCount(const std::string& name, double time) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(name);
    if (it == handles_.end()) {
        VLOG_ERROR("Dynamic execution parameter not found: %s, defaulting to 1", name.c_str());
        return 1;
    }
    int count = 1;
    try {
        if (auto* intParam = dynamic_cast<OFX::IntParam*>(it->second)) {
            count = intParam->getValueAtTime(time);
        } else if (auto* doubleParam = dynamic_cast<OFX::DoubleParam*>(it->second)) {
            const double value = doubleParam->getValueAtTime(time);
            // A double value is converted with truncateToInt before the lower bound below is
            // applied.
            count = truncateToInt(value);
            VLOG_DEBUG("Parameter %s is double/float (%.2f), converting to int (%d)", name.c_str(), value,
                       count);
        } else {
            VLOG_ERROR("Parameter %s is not int/float/double type, defaulting to 1", name.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        VLOG_ERROR("Failed to read execution count parameter %s: %s, defaulting to 1", name.c_str(),
                   e.what());
        return 1;
    }
    // Example: a value of 0 or -3 returns 1, while 4 returns 4.
    if (count < 1) {
        VLOG_DEBUG("Parameter %s has value %d < 1, clamping to 1", name.c_str(), count);
        return 1;
    }
    return count;
}

// The matte selectors are read only when three things hold: the host capabilities allow a
// synthesized matte, the instance runs in the general context, and the definition declares no
// input named "Matte". Otherwise alphaSource stays 0 and matteConnected stays false. The values
// come from getValue, not from a time.
AlphaMatteSelection InstanceParameters::readAlphaMatteSelectors() const {
    AlphaMatteSelection selection;
    bool declaresMatte = false;
    for (const InputDefinition& input : definition_.getInputs())
        if (input.name == "Matte") declaresMatte = true;
    if (caps_.synthesizeMatte && generalContext_ && !declaresMatte) {
        try {
            if (OFX::ChoiceParam* alphaSource = effect_.fetchChoiceParam("_alpha_source"))
                selection.alphaSource = alphaSource->getValue();
        } catch (const std::exception& e) {
            VLOG_DEBUG("Alpha/Matte: could not read _alpha_source selector: %s", e.what());
            selection.alphaSource = 0;
        }
        try {
            if (OFX::Clip* matte = effect_.fetchClip("Matte"))
                selection.matteConnected = matte->isConnected();
        } catch (const std::exception& e) {
            VLOG_DEBUG("Alpha/Matte: could not fetch Matte clip: %s", e.what());
            selection.matteConnected = false;
        }
    }
    // The premultiply control is read in every context, but only when it exists. Any exception at
    // all, not only std::exception, leaves it false.
    try {
        if (effect_.paramExists("_premultiply_output")) {
            if (OFX::BooleanParam* premultiply = effect_.fetchBooleanParam("_premultiply_output"))
                selection.premultiplyOutput = premultiply->getValue();
        }
    } catch (...) {
        selection.premultiplyOutput = false;
    }
    return selection;
}
