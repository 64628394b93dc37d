/*
 * Builds an XMLEffectDefinition from the `effect` element of a loaded XML document, one section at
 * a time, and throws DefinitionError at the first broken rule. readEffect reads the top-level
 * attributes, then calls each section reader in a fixed order. Later readers look up what earlier
 * ones stored in def_, so parameters must be read before the UI, pages and identity conditions,
 * and groups must be read before pages. Numeric attributes go through readReal, readFloat and
 * readRealList, which parse the same way in any locale and refuse non-finite values. Once the
 * pipeline is read, checkExecutionCounts checks the execution texts against the parameter flags.
 */
#include "definition/DefinitionReader.h"

#include <cctype>
#include <cmath>
#include <set>

#include "log/PluginLog.h"
#include "params/NumberText.h"

namespace {

// child_value gives the text of the node's first text child, or an empty string when there is
// none, so a missing element and an empty one read the same way.
std::string textOf(const pugi::xml_node& node) {
    return node.child_value();
}

// Keeps error messages short. A 100-character value is shown as its first 80 characters followed
// by "...", all inside quotes.
std::string quotedForMessage(const std::string& text) {
    constexpr std::size_t kLimit = 80;
    if (text.size() <= kLimit) return "'" + text + "'";
    return "'" + text.substr(0, kLimit) + "...'";
}

// Only these four types get components; readParameter uses this to send them to
// readVectorComponents.
bool isVectorType(const std::string& type) {
    return type == "color" || type == "vec2" || type == "vec3" || type == "vec4";
}

// Component names of a vector parameter declared with comma lists.
std::vector<std::string> listComponentNames(const std::string& type) {
    // The list length caps how many comma-list values are used. color takes three values and vec4
    // takes four.
    if (type == "color") return {"r", "g", "b"};
    if (type == "vec2") return {"x", "y"};
    if (type == "vec3") return {"x", "y", "z"};
    if (type == "vec4") return {"r", "g", "b", "a"};
    return {};
}

// An attribute's leading number, whatever the process locale; 0 when it has none (as strtod
// reads it), infinity when it is out of range.
double attributeNumber(const pugi::xml_attribute& attr) {
    double value = 0.0;
    // Every status is handled in the switch. The trailing return is reached only through the
    // NoNumber break.
    switch (numbertext::parseLeadingDouble(attr.value(), value)) {
        case numbertext::ParseStatus::Ok:
            return value;
        case numbertext::ParseStatus::OutOfRange:
            return INFINITY;
        case numbertext::ParseStatus::NoNumber:
            break;
    }
    return 0.0;
}

// Whether the number at the start of `text` (after blanks and a sign) is spelled "nan".
bool spellsNan(const std::string& text) {
    // For an all-blank string, i is npos. It is tested before indexing, and again on the next
    // line, so a blank string gives false.
    std::size_t i = text.find_first_not_of(" \t\n\r\f\v");
    if (i != std::string::npos && (text[i] == '+' || text[i] == '-')) ++i;
    // The remaining text must hold at least three characters. "-na" gives false.
    if (i == std::string::npos || text.size() < i + 3) return false;
    std::string word = text.substr(i, 3);
    // Lowercasing makes any case count. " -NaN(1)" skips one blank and the sign, takes "NaN", and
    // matches. Only three letters are checked, so "nanx" matches too.
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word == "nan";
}

}  // namespace

// An absent attribute returns the fallback without checking it. A present attribute with no
// leading number reads as 0, so min="abc" gives 0.0, not the fallback.
double DefinitionReader::readReal(const pugi::xml_node& node, const char* attribute, double fallback) {
    const pugi::xml_attribute attr = node.attribute(attribute);
    if (!attr) return fallback;
    const double value = attributeNumber(attr);
    // Out-of-range text comes back as INFINITY and is refused here, together with any NaN that
    // parses.
    if (!std::isfinite(value)) {
        throw DefinitionError(std::string("Attribute '") + attribute + "' of <" + node.name() +
                              "> is not a finite number: " + quotedForMessage(attr.value()));
    }
    return value;
}

float DefinitionReader::readFloat(const pugi::xml_node& node, const char* attribute, float fallback) {
    const pugi::xml_attribute attr = node.attribute(attribute);
    if (!attr) return fallback;
    // The narrowing happens before the finiteness check. A value such as "1e40" is finite as a
    // double but becomes infinity as a float, and is refused.
    const float value = static_cast<float>(attributeNumber(attr));
    if (!std::isfinite(value)) {
        throw DefinitionError(std::string("Attribute '") + attribute + "' of <" + node.name() +
                              "> is not a finite number: " + quotedForMessage(attr.value()));
    }
    return value;
}

double DefinitionReader::stringToDouble(const std::string& piece) {
    // Same contract as std::stod (leading blanks skipped, trailing text ignored) in any process
    // locale, with messages that do not depend on the standard library's wording.
    double value = 0.0;
    switch (numbertext::parseLeadingDouble(piece, value)) {
        case numbertext::ParseStatus::Ok:
            return value;
        case numbertext::ParseStatus::OutOfRange:
            // An out-of-range status on text spelled nan is reported as an invalid argument, not
            // as out of range.
            if (spellsNan(piece)) break;
            throw DefinitionError("stod argument out of range");
        case numbertext::ParseStatus::NoNumber:
            break;
    }
    throw DefinitionError("invalid stod argument");
}

// Each comma-separated piece goes to stringToDouble, so blanks before a number are allowed, and a
// piece with no number throws instead of reading as 0.
std::vector<double> DefinitionReader::readRealList(const pugi::xml_node& node, const char* attribute) {
    std::vector<double> values;
    const std::string text = node.attribute(attribute).as_string();
    // An absent attribute reads as "" through as_string, so it takes this early return as well.
    if (text.empty()) return values;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // On the last piece comma is npos, and substr clamps the oversized count to the end. "0.2,
        // 0.5,1" gives 0.2, 0.5 and 1. A trailing comma leaves an empty last piece for
        // stringToDouble.
        values.push_back(stringToDouble(text.substr(start, comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return values;
}

void DefinitionReader::readEffect(const pugi::xml_node& effect) {
    // name and category are checked only after all four attributes are read. Their emptiness is
    // what throws, so an attribute that is present but empty fails too.
    def_.name_ = effect.attribute("name").as_string();
    def_.shippedName_ = effect.attribute("shipped_name").as_string();
    def_.category_ = effect.attribute("category").as_string();
    def_.debugLevel_ = effect.attribute("debug_level").as_string("none");
    if (def_.name_.empty()) throw DefinitionError("Effect must have a name attribute");
    if (def_.category_.empty()) throw DefinitionError("Effect must have a category attribute");
    def_.version_ = effect.attribute("version").as_string();
    def_.releaseDate_ = effect.attribute("release_date").as_string();
    // frame_varying defaults to true when the attribute is absent.
    def_.frameVarying_ = effect.attribute("frame_varying").as_bool(true);
    def_.description_ = textOf(effect.child("description"));

    // Without a <context> element, context_ keeps whatever value def_ already held. Any unknown
    // word is logged and replaced by "filter" rather than refused.
    if (const pugi::xml_node context = effect.child("context")) {
        const std::string text = textOf(context);
        if (text == "filter" || text == "transition") {
            def_.context_ = text;
        } else {
            VLOG_INFO("Invalid context '%s', defaulting to 'filter'", text.c_str());
            def_.context_ = "filter";
        }
        VLOG_INFO("Effect context: %s", def_.context_.c_str());
    }

    // The order of these calls matters. readUi, readPages and readIdentityConditions check names
    // against parameters_ and groups_, which earlier calls fill.
    if (const pugi::xml_node node = effect.child("inputs")) readInputs(node);
    if (const pugi::xml_node node = effect.child("resources")) readResources(node);
    if (const pugi::xml_node node = effect.child("parameters")) readParameters(node);
    if (const pugi::xml_node node = effect.child("ui")) readUi(node);
    if (const pugi::xml_node node = effect.child("pages")) readPages(node);
    if (const pugi::xml_node node = effect.child("accumulation_buffers")) readAccumulationBuffers(node);
    if (const pugi::xml_node node = effect.child("device_buffers")) readDeviceBuffers(node);
    if (const pugi::xml_node node = effect.child("audio_reactive")) readAudioReactive(node);
    const pugi::xml_node pipeline = effect.child("pipeline");
    // <pipeline> is the only section required. A pipeline with no <process> children still passes
    // here.
    if (!pipeline) throw DefinitionError("Effect must have a <pipeline> section with <process> children");
    readPipeline(pipeline);
    if (const pugi::xml_node node = effect.child("identity_conditions")) readIdentityConditions(node);
    if (const pugi::xml_node node = effect.child("overlays")) readOverlays(node);
    if (const pugi::xml_node node = effect.child("other_frames")) readOtherFrames(node);
    // Runs last, once both the parameters and the pipeline execution texts are in def_.
    checkExecutionCounts();
}

void DefinitionReader::readInputs(const pugi::xml_node& inputs) {
    // Collects the names seen so far in this section, to reject a second source with the same
    // name.
    std::set<std::string> names;
    for (const pugi::xml_node& source : inputs.children("source")) {
        InputDefinition input;
        input.name = source.attribute("name").as_string();
        input.label = source.attribute("label").as_string();
        if (input.label.empty()) input.label = input.name;
        input.border_mode = source.attribute("border_mode").as_string("clamp");

        VLOG_INFO("Parsing noinput for input: %s", input.name.c_str());
        const pugi::xml_attribute noinput = source.attribute("noinput");
        const pugi::xml_attribute optional = source.attribute("optional");
        // An explicit noinput wins. optional="true" alone selects "white", and otherwise the mode
        // is "error". The word is stored unchecked.
        if (noinput) {
            input.noInputMode = noinput.value();
            VLOG_INFO("Found noinput attribute: '%s'", input.noInputMode.c_str());
        } else if (optional && optional.as_bool()) {
            input.noInputMode = "white";
            VLOG_INFO("No noinput attribute, but optional=true, using 'white'");
        } else {
            input.noInputMode = "error";
            VLOG_INFO("No noinput attribute and not optional, using 'error'");
        }
        // An explicit optional flag is kept even when it disagrees with noinput. noinput="error"
        // optional="true" gives mode "error" with optional true, and noinput="black" alone infers
        // optional true.
        if (optional) {
            input.optional = optional.as_bool();
            VLOG_INFO("Input '%s': optional explicitly set to %d", input.name.c_str(),
                      input.optional ? 1 : 0);
        } else {
            input.optional = input.noInputMode != "error";
            VLOG_INFO("Input '%s': optional inferred as %d from noinput='%s'", input.name.c_str(),
                      input.optional ? 1 : 0, input.noInputMode.c_str());
        }
        // The name is checked only after the noinput logging, but before it goes into the
        // duplicate set, so an empty name never reaches the set.
        if (input.name.empty()) throw DefinitionError("Input source must have a name attribute");
        // Two clips of one name cannot both exist on the host side.
        if (!names.insert(input.name).second) throw DefinitionError("Duplicate input name: " + input.name);

        input.route = source.attribute("route").as_string();
        // is_mask keeps its -1 "unset" value when the attribute is absent.
        if (const pugi::xml_attribute isMask = source.attribute("is_mask"))
            input.is_mask = isMask.as_bool() ? 1 : 0;
        VLOG_INFO("Input parsed - name: %s, noInputMode: %s", input.name.c_str(), input.noInputMode.c_str());
        def_.inputs_.push_back(std::move(input));
    }
}

void DefinitionReader::readParameters(const pugi::xml_node& parameters) {
    for (const pugi::xml_node& node : parameters.children("parameter")) {
        ParameterDefinition param = readParameter(node);
        // The index entry is the position the parameter is about to take in parameters_. A later
        // parameter with the same name replaces the entry, while both stay in the list.
        def_.parameterIndex_[param.name] = def_.parameters_.size();
        def_.parameters_.push_back(std::move(param));
    }
}

ParameterDefinition DefinitionReader::readParameter(const pugi::xml_node& node) const {
    ParameterDefinition param;
    param.name = node.attribute("name").as_string();
    param.type = node.attribute("type").as_string();
    param.label = node.attribute("label").as_string();
    param.hint = node.attribute("hint").as_string();
    if (param.name.empty()) throw DefinitionError("Parameter must have a name attribute");
    if (param.type.empty()) throw DefinitionError("Parameter must have a type attribute");
    if (param.label.empty()) param.label = param.name;

    param.res_dependent = node.attribute("res_dependent").as_string("none");
    param.resolution_scaled = node.attribute("resolution_scaled").as_bool(false);
    // Only the float, double and vec2 types may set resolution_scaled. checkExecutionText later
    // relies on this flag.
    if (param.resolution_scaled && param.type != "float" && param.type != "double" && param.type != "vec2") {
        throw DefinitionError(
            "resolution_scaled=\"true\" is only supported on float/double/vec2 parameters (parameter '" +
            param.name + "' has type '" + param.type + "')");
    }

    const std::string& type = param.type;
    // int values are read as reals too. The display range defaults to the min and max just read,
    // so min="2" max="8" gives a display range of 2 to 8.
    if (type == "float" || type == "double" || type == "int") {
        param.defaultValue = readReal(node, "default", 0.0);
        param.minValue = readReal(node, "min", 0.0);
        param.maxValue = readReal(node, "max", 1.0);
        param.displayMin = readReal(node, "displayMin", param.minValue);
        param.displayMax = readReal(node, "displayMax", param.maxValue);
        param.inc = readReal(node, "inc", 0.1);
    } else if (type == "bool") {
        param.defaultBool = node.attribute("default").as_bool(false);
    } else if (type == "string" || type == "status") {
        param.defaultText = node.attribute("default").as_string();
    } else if (type == "filepath") {
        param.defaultText = node.attribute("default").as_string();
        param.mustexist = node.attribute("mustexist").as_bool(false);
    } else if (type == "curve") {
        param.default_shape = node.attribute("default_shape").as_string("linear");
        param.curve_background = node.attribute("curve_background").as_int(0);
    } else if (type == "choice") {
        param.defaultValue = readReal(node, "default", 0.0);
        for (const pugi::xml_node& optionNode : node.children("option")) {
            ChoiceOption option;
            option.value = optionNode.attribute("value").as_string();
            if (option.value.empty()) throw DefinitionError("Option must have a value attribute");
            option.label = optionNode.attribute("label").as_string();
            if (option.label.empty()) option.label = option.value;
            param.options.push_back(std::move(option));
        }
    } else if (isVectorType(type)) {
        // A type that matches no branch, "int" aside, keeps only the shared fields and is not
        // refused.
        readVectorComponents(node, param);
    }
    return param;
}

void DefinitionReader::readVectorComponents(const pugi::xml_node& node, ParameterDefinition& param) const {
    // Explicit <component> children take priority. Each one takes its own range and increment,
    // with 0.01 as the default step.
    for (const pugi::xml_node& componentNode : node.children("component")) {
        ParameterComponent component;
        component.name = componentNode.attribute("name").as_string();
        if (component.name.empty()) throw DefinitionError("Component must have a name attribute");
        component.defaultValue = readReal(componentNode, "default", 0.0);
        component.minValue = readReal(componentNode, "min", 0.0);
        component.maxValue = readReal(componentNode, "max", 1.0);
        component.inc = readReal(componentNode, "inc", 0.01);
        param.components.push_back(std::move(component));
    }
    // The comma-list form is used only when there are no <component> children and a default
    // attribute is present. Otherwise the vector keeps the components read above, if any.
    if (!param.components.empty() || !node.attribute("default")) return;

    const std::vector<std::string> names = listComponentNames(param.type);
    const std::vector<double> defaults = readRealList(node, "default");
    const std::vector<double> mins = readRealList(node, "min");
    const std::vector<double> maxs = readRealList(node, "max");
    const double inc = readReal(node, "inc", 0.01);
    // The component count is the smaller of the type's names and the default values. For vec3 with
    // default="0.1,0.2" and min="0", x gets min 0 and max 1, y falls back to min 0 and max 1, and
    // z is not created. Extra values are ignored.
    for (std::size_t i = 0; i < names.size() && i < defaults.size(); ++i) {
        ParameterComponent component;
        component.name = names[i];
        component.defaultValue = defaults[i];
        component.minValue = i < mins.size() ? mins[i] : 0.0;
        component.maxValue = i < maxs.size() ? maxs[i] : 1.0;
        // In this form, a single inc attribute applies to every component.
        component.inc = inc;
        param.components.push_back(std::move(component));
    }
}

// The reference is the element's text, not an attribute, and it must name a parameter already read
// by readParameters.
std::string DefinitionReader::checkedParameterReference(const pugi::xml_node& node) const {
    const std::string name = textOf(node);
    if (name.empty()) throw DefinitionError("Parameter reference cannot be empty");
    if (!def_.hasParameter(name)) throw DefinitionError("Referenced parameter does not exist: " + name);
    return name;
}

void DefinitionReader::readUi(const pugi::xml_node& ui) {
    VLOG_INFO("XMLEffectDefinition::parseUI called");
    // Top-level references are stored in document order. Like group references, they require
    // readParameters to have run first.
    for (const pugi::xml_node& node : ui.children("parameter")) {
        const std::string name = textOf(node);
        if (name.empty()) throw DefinitionError("Top-level parameter reference in <ui> cannot be empty");
        if (!def_.hasParameter(name))
            throw DefinitionError("Referenced top-level parameter does not exist: " + name);
        def_.topLevelParameters_.push_back(name);
    }
    if (!def_.topLevelParameters_.empty()) {
        VLOG_INFO("Parsed %zu top-level parameters in <ui>", def_.topLevelParameters_.size());
    }
    for (const pugi::xml_node& node : ui.children("group")) readGroup(node);
    VLOG_INFO("XMLEffectDefinition::parseUI completed, parsed %d groups",
              static_cast<int>(def_.groups_.size()));
}

void DefinitionReader::readGroup(const pugi::xml_node& node) {
    GroupDefinition group;
    group.name = node.attribute("name").as_string();
    if (group.name.empty()) throw DefinitionError("group must have a name attribute");
    group.tooltip = node.attribute("tooltip").as_string();
    group.open = node.attribute("open").as_bool(true);
    // A group needs at least one column or at least one direct parameter reference, and it may
    // have both. A column with no parameter children is accepted.
    if (!node.child("column") && !node.child("parameter")) {
        throw DefinitionError("group must contain either columns or direct parameter references");
    }
    for (const pugi::xml_node& columnNode : node.children("column")) {
        ColumnDefinition column;
        column.name = columnNode.attribute("name").as_string();
        if (column.name.empty()) throw DefinitionError("Column must have a name attribute");
        column.tooltip = columnNode.attribute("tooltip").as_string();
        for (const pugi::xml_node& ref : columnNode.children("parameter")) {
            column.parameters.push_back(checkedParameterReference(ref));
        }
        group.columns.push_back(std::move(column));
    }
    for (const pugi::xml_node& ref : node.children("parameter")) {
        group.parameters.push_back(checkedParameterReference(ref));
    }
    def_.groups_.push_back(std::move(group));
}

void DefinitionReader::readPages(const pugi::xml_node& pages) {
    VLOG_INFO("XMLEffectDefinition::parsePages called");
    // This snapshot of group names from readUi is the only thing page references are checked
    // against. It is a sorted set, so the "Available groups" list in the error comes out in
    // alphabetical order.
    std::set<std::string> groupNames;
    for (const GroupDefinition& group : def_.groups_) groupNames.insert(group.name);

    for (const pugi::xml_node& pageNode : pages.children("page")) {
        PageDefinition page;
        page.name = pageNode.attribute("name").as_string();
        if (page.name.empty()) throw DefinitionError("<page> must have a name attribute");
        for (const pugi::xml_node& child : pageNode.children()) {
            // Text and comment nodes between items are skipped. Only elements become page items.
            if (child.type() != pugi::node_element) continue;
            const std::string element = child.name();
            PageItem item;
            if (element == "group") {
                item.kind = PageItem::Group;
                item.groupName = textOf(child);
                if (item.groupName.empty()) {
                    throw DefinitionError("<group> reference in <page> '" + page.name + "' cannot be empty");
                }
                if (!groupNames.count(item.groupName)) {
                    std::string available;
                    for (const std::string& name : groupNames) {
                        if (!available.empty()) available += ", ";
                        available += "'" + name + "'";
                    }
                    throw DefinitionError("Unknown group '" + item.groupName + "' referenced in <page> '" +
                                          page.name + "'. Available groups: " + available);
                }
            } else if (element == "top-level") {
                // Anything inside a <top-level> element is ignored, and groupName stays empty.
                item.kind = PageItem::TopLevel;
            } else {
                throw DefinitionError("Unknown element <" + element + "> in <page> '" + page.name +
                                      "'. Valid elements: <group>, <top-level/>");
            }
            page.items.push_back(std::move(item));
        }
        VLOG_INFO("  Page '%s': %zu items", page.name.c_str(), page.items.size());
        def_.pages_.push_back(std::move(page));
    }
    VLOG_INFO("XMLEffectDefinition::parsePages completed, parsed %zu pages", def_.pages_.size());
}

void DefinitionReader::readPipeline(const pugi::xml_node& pipeline) {
    VLOG_INFO("Parsing <pipeline> section (refactored structure)");
    // The count is kept as text because it may name a parameter as "param:<name>".
    // checkExecutionCounts examines it later.
    def_.pipelineExecutions_ = pipeline.attribute("executions").as_string("1");
    if (def_.pipelineExecutions_ != "1") {
        VLOG_INFO("Effect executions (from <pipeline>): %s", def_.pipelineExecutions_.c_str());
    }
    for (const pugi::xml_node& processNode : pipeline.children("process")) {
        ProcessDefinition process;
        process.name = processNode.attribute("name").as_string("unnamed_process");
        process.executions = processNode.attribute("executions").as_string();
        process.initialization = processNode.attribute("initialization").as_string();
        for (const pugi::xml_node& kernelNode : processNode.children()) {
            if (kernelNode.type() != pugi::node_element) continue;
            const std::string platform = kernelNode.name();
            // Children other than cuda, metal and opencl are skipped without an error. A process
            // with no kernels is accepted.
            if (platform != "cuda" && platform != "metal" && platform != "opencl") continue;
            KernelDefinition kernel;
            kernel.platform = platform;
            kernel.file = kernelNode.attribute("file").as_string();
            // Unlike the pipeline and process levels, the kernel count is a plain integer that
            // defaults to 1, so checkExecutionCounts never looks at it.
            kernel.executions = kernelNode.attribute("executions").as_int(1);
            kernel.dispatch = kernelNode.attribute("dispatch").as_string("image");
            kernel.buffer = kernelNode.attribute("buffer").as_string();
            // A "count" dispatch needs a buffer to size it. Any dispatch word other than "count"
            // is accepted here without a buffer.
            if (kernel.dispatch == "count" && kernel.buffer.empty()) {
                throw DefinitionError("Kernel '" + kernel.file +
                                      "' has dispatch=\"count\" but no buffer attribute");
            }
            if (kernel.dispatch == "image") {
                VLOG_DEBUG("    Kernel: %s (platform=%s, executions=%d)", kernel.file.c_str(),
                           kernel.platform.c_str(), kernel.executions);
            } else {
                VLOG_DEBUG("    Kernel: %s (platform=%s, executions=%d, dispatch=%s, buffer=%s)",
                           kernel.file.c_str(), kernel.platform.c_str(), kernel.executions,
                           kernel.dispatch.c_str(), kernel.buffer.c_str());
            }
            process.kernels.push_back(std::move(kernel));
        }
        VLOG_INFO("  Process '%s': %zu kernels, executions=%s, init=%s", process.name.c_str(),
                  process.kernels.size(), process.executions.empty() ? "1" : process.executions.c_str(),
                  process.initialization.empty() ? "none" : process.initialization.c_str());
        def_.processes_.push_back(std::move(process));
    }
    VLOG_INFO("Parsed %zu processes from <pipeline> section", def_.processes_.size());
}

void DefinitionReader::readIdentityConditions(const pugi::xml_node& conditions) {
    for (const pugi::xml_node& conditionNode : conditions.children("condition")) {
        const pugi::xml_node paramNode = conditionNode.child("parameter");
        if (!paramNode) throw DefinitionError("Condition must have a parameter element");
        IdentityCondition condition;
        condition.parameterName = paramNode.attribute("name").as_string();
        condition.op = paramNode.attribute("operator").as_string();
        if (condition.parameterName.empty()) {
            throw DefinitionError("Parameter in condition must have a name attribute");
        }
        // The operator word is only checked for presence here, not against a list of operators.
        if (condition.op.empty())
            throw DefinitionError("Parameter in condition must have an operator attribute");
        if (!def_.hasParameter(condition.parameterName)) {
            throw DefinitionError("Referenced parameter does not exist: " + condition.parameterName);
        }
        // The comparison value defaults to 0 when absent and goes through readReal, so a
        // non-finite value throws.
        condition.value = readReal(paramNode, "value", 0.0);
        def_.identityConditions_.push_back(std::move(condition));
    }
}

void DefinitionReader::checkExecutionText(const std::string& text, const char* level) const {
    static const std::string kPrefix = "param:";
    // Only texts that start with "param:" are examined. A plain count such as "4", or an empty
    // process count, returns at once.
    if (text.compare(0, kPrefix.size(), kPrefix) != 0) return;
    const std::string name = text.substr(kPrefix.size());
    const auto found = def_.parameterIndex_.find(name);
    // An unknown parameter name is not refused here. Only a known one flagged resolution_scaled
    // throws; for example, "param:passes" throws when passes has the flag.
    if (found == def_.parameterIndex_.end() || !def_.parameters_[found->second].resolution_scaled) return;
    throw DefinitionError(
        "executions=\"param:" + name + "\" (" + level +
        ") references a resolution_scaled parameter - pass counts must not vary with render "
        "scale. Remove resolution_scaled from '" +
        name + "' or drive executions from an int parameter.");
}

void DefinitionReader::checkExecutionCounts() const {
    // Covers the pipeline level and each process level. Kernel counts are integers and cannot
    // refer to a parameter.
    checkExecutionText(def_.pipelineExecutions_, "effect/pipeline level");
    for (const ProcessDefinition& process : def_.processes_)
        checkExecutionText(process.executions, "process level");
}
