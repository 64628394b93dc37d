/*
 * Drives the plug-in's own parameters on a hosted instance to pick presets, save them, set values
 * and press buttons for the render tool. Names typed on the command line are resolved with
 * NameMatcher against script names, labels, choice options or preset lists. Values are converted
 * into the ParamValue form that setParam takes. Applying or saving a preset counts the host's
 * message log first and then scans only the messages added since, so errors the plug-in reports
 * become exceptions. runSavePreset loads the bundle, creates one instance, applies each --set in
 * order and then saves.
 */
#include "PresetCommands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "Effect.h"
#include "EffectObject.h"
#include "Host.h"
#include "HostError.h"
#include "Instance.h"
#include "NameMatcher.h"
#include "Param.h"
#include "ParamSet.h"
#include "PluginBinary.h"
#include "PluginRecord.h"
#include "ofxParam.h"
#include "params/NumberText.h"
#include "platform/UserFolders.h"

namespace presetcmd {
namespace {

// Identifier passed to binary.plugin() to choose the effect to describe out of the loaded bundle.
const char kPluginIdentifier[] = "com.xmlframework.velmora";

// Strips spaces, tabs, CR and LF from both ends; text made only of blanks gives an empty string
// instead of a substr past the end.
std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The name the plug-in stores a typed name under: blanks around it and one ".xml" ending dropped.
std::string withoutXmlEnding(const std::string& typed) {
    // The size check is strict, so ".xml" alone stays ".xml"; the match is case-sensitive, so
    // "a.XML" keeps its ending.
    const std::string name = trimmed(typed);
    const std::string ending = ".xml";
    if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
        return name.substr(0, name.size() - ending.size());
    return name;
}

// The preset names a dropdown offers: its options after the placeholder entries.
std::vector<std::string> offered(const vhost::Instance& instance, const std::string& dropdown,
                                 std::size_t skip) {
    // `skip` counts the leading entries that are not presets: applyPreset passes 2 for the user
    // dropdown and 1 for the factory one, and adds the same count back to turn a position into an
    // option index.
    std::vector<std::string> options = instance.choiceOptions(dropdown);
    // A dropdown holding only its leading entries offers nothing, and erase is never given a range
    // past the end.
    if (options.size() <= skip) return {};
    options.erase(options.begin(), options.begin() + static_cast<std::ptrdiff_t>(skip));
    return options;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    // Each name is quoted and the names are comma-separated, e.g. {"A","B"} gives 'A', 'B'; an
    // empty list reads "none".
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + ("'" + name + "'");
    return text.empty() ? "none" : text;
}

std::size_t messageCount(vhost::Instance& instance) {
    // The size of the host's message log; errorSince scans only the messages after this count.
    return instance.record()->host().records().messages().size();
}

// An error the plug-in reported to the user since `before`, or "".
std::string errorSince(vhost::Instance& instance, std::size_t before) {
    const std::vector<vhost::MessageRecord> messages = instance.record()->host().records().messages();
    // Returns the first error or fatal message after `before`, e.g. 3 logged before and 2 added
    // since means entries 3 and 4 are scanned; warnings and other message types are skipped.
    for (std::size_t i = before; i < messages.size(); ++i)
        if (messages[i].type == kOfxMessageError || messages[i].type == kOfxMessageFatal)
            return messages[i].text;
    return std::string();
}

void expectOk(OfxStatus status, const std::string& what) {
    // kOfxStatReplyDefault counts as success here, as it does in pressButton.
    if (status != kOfxStatOK && status != kOfxStatReplyDefault)
        throw std::runtime_error(what + " failed (OpenFX status " + std::to_string(status) + ")");
}

double parseNumber(const std::string& text, const std::string& name) {
    double value = 0.0;
    if (numbertext::parseDouble(text, value) != numbertext::ParseStatus::Ok)
        throw std::runtime_error("--set " + name + ": '" + text + "' is not a number");
    return value;
}

// Always yields at least one piece: "" gives {""}, "1,,2" gives {"1","","2"}, and parseNumber then
// refuses the empty piece.
std::vector<std::string> splitComponents(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        pieces.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return pieces;
        start = comma + 1;
    }
}

std::string labelOf(const vhost::Param& param) {
    return param.props().string(kOfxPropLabel);
}

// The index of the choice's option that `text` names, found as every name is; refused with the
// options on offer.
int chooseOption(const vhost::Param& param, const std::string& name, const std::string& text) {
    // Option position in the property list is the value setParam takes, so the matcher entry
    // number is returned directly as the index.
    const std::vector<std::string> options = param.props().strings(kOfxParamPropChoiceOption);
    NameMatcher matcher;
    for (const std::string& option : options) matcher.add({option});
    const NameMatcher::Match match = matcher.match(text);
    if (match.outcome == NameMatcher::Outcome::Found) return static_cast<int>(match.entry());
    const std::string what = match.outcome == NameMatcher::Outcome::Ambiguous
                                 ? "' names more than one option of "
                                 : "' is no option of ";
    // The index range in the message is 0..size-1, and 0 when the choice has no options.
    throw std::runtime_error("--set " + name + ": '" + text + what + param.name() + " (" + labelOf(param) +
                             "): its options are " + alternatives(options) + ", or their index from 0 to " +
                             std::to_string(options.empty() ? 0 : options.size() - 1));
}

vhost::ParamValue convertSetting(vhost::Param& param, const std::string& name, const std::string& text) {
    // Text parameters take the value verbatim, blanks included.
    if (param.isText()) return text;
    switch (param.kind()) {
        case vhost::ParamKind::Boolean: {
            std::string lower = text;
            // Lower-cased first so "TRUE", "On" and "yes" are all accepted.
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            if (lower == "true" || lower == "on" || lower == "yes" || lower == "1") return true;
            if (lower == "false" || lower == "off" || lower == "no" || lower == "0") return false;
            throw std::runtime_error("--set " + name + ": '" + text + "' is not true or false");
        }
        case vhost::ParamKind::Choice: {
            char* end = nullptr;
            errno = 0;
            // A whole decimal number is taken as an option index without checking it names a name;
            // anything else, such as "2x" or an empty string, falls through to matching option
            // names.
            const long index = std::strtol(text.c_str(), &end, 10);
            if (!text.empty() && end == text.c_str() + text.size()) {
                // strtol reports overflow through ERANGE, so errno is cleared before the call;
                // long may be wider than int, hence the extra bounds check.
                if (errno == ERANGE || index < INT_MIN || index > INT_MAX)
                    throw std::runtime_error("--set " + name + ": option index '" + text +
                                             "' is out of range");
                return static_cast<int>(index);
            }
            return chooseOption(param, name, text);
        }
        case vhost::ParamKind::Integer: {
            const double value = parseNumber(text, name);
            // Parsed as a double so "3.0" is accepted as 3 while "3.5" is refused.
            if (std::floor(value) != value)
                throw std::runtime_error("--set " + name + ": '" + text + "' is not whole");
            if (value < INT_MIN || value > INT_MAX)
                throw std::runtime_error("--set " + name + ": '" + text + "' is out of range");
            return static_cast<int>(value);
        }
        default:
            break;
    }
    const std::vector<std::string> pieces = splitComponents(text);
    // A single-component number is parsed from the whole text, so "1,2" on it is refused as not a
    // number.
    if (param.components() == 1) return parseNumber(text, name);
    std::vector<double> numbers;
    // One double per comma-separated piece, e.g. "0.5,1" becomes {0.5, 1.0}.
    for (const std::string& piece : pieces) numbers.push_back(parseNumber(piece, name));
    return numbers;
}

std::vector<const vhost::Param*> settableParams(const vhost::Instance& instance) {
    std::vector<const vhost::Param*> params;
    // Only parameters with a value are kept, so groups, pages and push buttons cannot be set;
    // order is the plug-in's definition order.
    for (const auto& param : const_cast<vhost::Instance&>(instance).object().params().params())
        if (param->hasValue()) params.push_back(param.get());
    return params;
}

bool hasParam(vhost::Instance& instance, const std::string& name) {
    for (const auto& param : instance.object().params().params())
        if (param->name() == name) return true;
    return false;
}

// A name of the audio controls (script name or label) in an effect that describes only the
// minimal ones, which it does where the analysis tool is not installed.
bool missingAudioControl(vhost::Instance& instance, const std::string& name) {
    std::string lower = name;
    // Lower-cased so that both "Audio Gain" and "audio_gain" match the prefixes below.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool audioName = lower.rfind("audio_", 0) == 0 || lower.rfind("audio ", 0) == 0 ||
                           lower == "stem_model" || lower == "stem model";
    // True only for the reduced parameter set, which has download_audio_tool but no audio_file; in
    // a full set a mistyped audio name gets the ordinary unknown-name error.
    return audioName && hasParam(instance, "download_audio_tool") && !hasParam(instance, "audio_file");
}

// A parameter by its script name or its label as the host shows it, found as every name is.
const vhost::Param& findParam(vhost::Instance& instance, const std::string& name) {
    const std::vector<const vhost::Param*> params = settableParams(instance);
    NameMatcher matcher;
    // Entry numbers follow `params`, so match.entry() indexes straight back into it.
    for (const vhost::Param* param : params) matcher.add({param->name(), labelOf(*param)});
    const NameMatcher::Match match = matcher.match(name);
    if (match.outcome == NameMatcher::Outcome::Found) return *params[match.entry()];
    if (match.outcome == NameMatcher::Outcome::Ambiguous) {
        std::vector<std::string> names;
        // Ambiguities list script names, which are what the message asks the user to type.
        for (std::size_t entry : match.entries) names.push_back(params[entry]->name());
        throw std::runtime_error("--set " + name +
                                 (match.stage == NameMatcher::Stage::Part
                                      ? ": several parameters match it ("
                                      : ": several parameters have that label (") +
                                 alternatives(names) + "); give its script name");
    }
    // Tried only once the matcher found nothing, so a real audio parameter is never hidden by this
    // message.
    if (missingAudioControl(instance, trimmed(name)))
        throw std::runtime_error(
            "--set " + name +
            ": the audio controls exist only where the audio analysis tool is installed, "
            "and it is not installed at " +
            platform::audioToolPath() + " (make install-audio-tool, or orbalt_audio --install, installs it)");
    throw std::runtime_error("--set " + name + ": no parameter has that script name or label" +
                             matchHint(match) + " (velmora-render params lists them)");
}

}  // namespace

std::string findButton(vhost::Instance& instance, const std::string& name) {
    std::vector<const vhost::Param*> buttons;
    NameMatcher matcher;
    for (const auto& param : instance.object().params().params())
        if (param->kind() == vhost::ParamKind::PushButton && param->name().rfind('_', 0) != 0) {
            buttons.push_back(param.get());
            matcher.add({param->name(), labelOf(*param)});
        }
    // The typed name is trimmed, unlike in findParam.
    const NameMatcher::Match match = matcher.match(trimmed(name));
    if (match.outcome == NameMatcher::Outcome::Found) return buttons[match.entry()]->name();
    std::vector<std::string> names;
    for (const vhost::Param* button : buttons) names.push_back(button->name());
    throw std::runtime_error("--press " + name + ": no button has that script name or label" +
                             matchHint(match) + " (the buttons: " + alternatives(names) + ")");
}

std::vector<std::string> pressButton(vhost::Instance& instance, const std::string& scriptName) {
    std::vector<std::pair<std::string, std::string>> before;
    // Each settable value is recorded as text before the press, in definition order, so the
    // returned changes keep that order.
    for (const vhost::Param* param : settableParams(instance))
        before.emplace_back(param->name(), vhost::toText(instance.value(param->name())));
    const OfxStatus status = instance.pressButton(scriptName);
    if (status != kOfxStatOK && status != kOfxStatReplyDefault)
        throw std::runtime_error("--press " + scriptName + ": the plug-in failed to handle it (" +
                                 vhost::statusName(status) + ")");
    std::vector<std::string> changes;
    for (const auto& [name, was] : before) {
        const std::string now = vhost::toText(instance.value(name));
        // An empty former value is shown as "" so the line still reads as before -> after.
        if (now != was) changes.push_back(name + ": " + (was.empty() ? "\"\"" : was) + " -> " + now);
    }
    return changes;
}

namespace {

// Numbers outside the parameter's range are clamped by the host, as hosts do; say so.
void warnWhenClamped(const vhost::Param& param, const std::string& typed, const vhost::ParamValue& value,
                     std::ostream* warnings) {
    // Booleans and choices are numeric too, but their limits are not checked here.
    if (!warnings || !param.isNumeric() || param.kind() == vhost::ParamKind::Boolean ||
        param.kind() == vhost::ParamKind::Choice)
        return;
    std::vector<double> numbers;
    if (const auto* d = std::get_if<double>(&value)) numbers.push_back(*d);
    if (const auto* i = std::get_if<int>(&value)) numbers.push_back(*i);
    // Integers and single doubles become one-element lists so every component is checked the same
    // way.
    if (const auto* list = std::get_if<std::vector<double>>(&value)) numbers = *list;
    const vhost::PropertySet& props = param.props();
    for (std::size_t c = 0; c < numbers.size(); ++c) {
        const int at = static_cast<int>(c);
        // A missing limit defaults to an infinity, so a component with no min or max never warns.
        const double low = props.number(kOfxParamPropMin, at, -INFINITY);
        const double high = props.number(kOfxParamPropMax, at, INFINITY);
        if (numbers[c] >= low && numbers[c] <= high) continue;
        // E.g. range 0..1 and 1.5 typed: the warning names 1 as the value the host uses.
        const double used = numbers[c] < low ? low : high;
        *warnings << "velmora-render: warning: --set " << typed << ": "
                  << numbertext::formatGeneral(numbers[c], 10) << " is "
                  << (numbers[c] < low ? "below the smallest" : "above the largest") << " value of "
                  << param.name() << " (" << labelOf(param) << "), " << numbertext::formatGeneral(used, 10)
                  << "; the host clamps it to that\n";
    }
}

}  // namespace

std::vector<std::string> settableParamNames(const vhost::Instance& instance) {
    std::vector<std::string> names;
    for (const vhost::Param* param : settableParams(instance)) names.push_back(param->name());
    return names;
}

void applySetting(vhost::Instance& instance, const std::string& assignment, std::ostream* warnings) {
    // Split at the first '=', so the value may itself contain '='; "=5" is refused, while "name="
    // passes an empty value on to conversion.
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0)
        throw std::runtime_error("--set takes name=value, not '" + assignment + "'");
    const std::string typed = assignment.substr(0, equals);
    const std::string text = assignment.substr(equals + 1);
    // Resolved to the script name first, so every later call uses the exact name whatever was
    // typed.
    const std::string name = findParam(instance, typed).name();
    try {
        vhost::Param& param = instance.param(name);
        const vhost::ParamValue value = convertSetting(param, typed, text);
        // The whole assignment is echoed in the warning, not only the name.
        warnWhenClamped(param, assignment, value, warnings);
        expectOk(instance.setParam(name, value), "--set " + typed);
    } catch (const vhost::HostError& e) {
        throw std::runtime_error("--set " + typed + ": " + e.what());
    }
}

PresetSource applyPreset(vhost::Instance& instance, const std::string& typedName) {
    // The name as typed first, so that a preset named "a.xml" is found; then without the ending.
    const std::string exact = trimmed(typedName);
    const std::string name = withoutXmlEnding(typedName);
    if (name.empty()) throw std::runtime_error("--preset needs a preset name");
    const std::vector<std::string> user = offered(instance, "preset_list", 2);
    const std::vector<std::string> factory = offered(instance, "factory_preset_list", 1);
    std::string dropdown;
    int index = -1;
    PresetSource source = PresetSource::User;
    // Exact text is tried in both lists before the stripped name, and the user list before the
    // factory list; so a factory "a.xml" wins over a user "a" when "a.xml" is typed.
    for (const std::string& candidate : {exact, name}) {
        if (auto it = std::find(user.begin(), user.end(), candidate); it != user.end()) {
            dropdown = "preset_list";
            index = static_cast<int>(it - user.begin()) + 2;
        } else if (auto f = std::find(factory.begin(), factory.end(), candidate); f != factory.end()) {
            dropdown = "factory_preset_list";
            index = static_cast<int>(f - factory.begin()) + 1;
            source = PresetSource::Factory;
        }
        if (index >= 0) break;
    }
    if (index < 0) {
        // Any letter case, a start or words of a name, as every name is found.
        NameMatcher matcher;
        // User presets are added first, so an entry number below user.size() is a user preset and
        // the rest are factory presets.
        for (const std::string& preset : user) matcher.add({preset});
        for (const std::string& preset : factory) matcher.add({preset});
        const NameMatcher::Match match = matcher.match(name);
        if (match.outcome != NameMatcher::Outcome::Found) {
            const std::string hint = matchHint(match);
            throw std::runtime_error(
                "no preset named '" + name + "'" + hint + (!hint.empty() && hint.back() == '?' ? " " : ". ") +
                "User presets: " + joined(user) + "; factory presets: " + joined(factory));
        }
        const bool fromUser = match.entry() < user.size();
        dropdown = fromUser ? "preset_list" : "factory_preset_list";
        // E.g. 3 user and 4 factory presets, entry 5: factory position 5-3=2, option index 3.
        index = fromUser ? static_cast<int>(match.entry()) + 2
                         : static_cast<int>(match.entry() - user.size()) + 1;
        source = fromUser ? PresetSource::User : PresetSource::Factory;
    }
    // Counted before selection so only messages caused by loading this preset are considered.
    const std::size_t before = messageCount(instance);
    expectOk(instance.setParam(dropdown, index), "selecting preset '" + name + "'");
    const std::string error = errorSince(instance, before);
    if (!error.empty()) throw std::runtime_error("preset '" + name + "': " + error);
    return source;
}

void savePreset(vhost::Instance& instance, const std::string& typedName) {
    const std::string name = withoutXmlEnding(typedName);
    const std::size_t before = messageCount(instance);
    // The typed name, ending included, goes into the field; the check below expects the stored
    // name without the ending.
    expectOk(instance.setParam("preset_name", typedName), "typing the preset name");
    expectOk(instance.pressButton("save_preset"), "pressing Save");
    const std::string error = errorSince(instance, before);
    if (!error.empty()) throw std::runtime_error(error);
    // A saved preset is listed and selected in "My Presets".
    const std::vector<std::string> options = instance.choiceOptions("preset_list");
    const vhost::ParamValue selected = instance.value("preset_list");
    // The selection may come back as int or double; any other kind gives -1 and fails the check.
    const int index = std::holds_alternative<int>(selected) ? std::get<int>(selected)
                      : std::holds_alternative<double>(selected)
                          ? static_cast<int>(std::get<double>(selected))
                          : -1;
    // Success means a real preset entry (index 2 or more, past the leading entries) is selected
    // and its text equals the name without ".xml".
    if (index < 2 || index >= static_cast<int>(options.size()) || options[index] != name)
        throw std::runtime_error("the plug-in did not save the preset '" + name + "' (see the plug-in log)");
}

const char* savePresetUsage() {
    return "usage: velmora-render save-preset NAME [--set name=value ...] [--bundle PATH]\n"
           "  Saves the effect's parameters (defaults, changed by each --set) as the user preset NAME,\n"
           "  through the plug-in's \"Save As\" field and \"Save\" button.\n"
           "  exit status: 0 saved, 1 not saved (the reason on standard error), 2 a wrong command line\n";
}

int runSavePreset(const std::vector<std::string>& args, const std::string& defaultBundle, std::ostream& out,
                  std::ostream& err) {
    std::string name, bundle = defaultBundle;
    std::vector<std::string> settings;
    // Options and the name may come in any order; a single word that is not an option is the
    // preset name.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--help" || word == "-h") {
            out << savePresetUsage();
            return 0;
        }
        if (word == "--set" || word == "--bundle") {
            if (i + 1 >= args.size()) {
                err << "velmora-render save-preset: " << word << " needs a value\n" << savePresetUsage();
                return 2;
            }
            if (word == "--set")
                settings.push_back(args[++i]);
            else
                bundle = args[++i];
        } else if (word.rfind("--set=", 0) == 0) {
            // The text after "--set=" (6 characters) or "--bundle=" (9 characters) is the value.
            settings.push_back(word.substr(6));
        } else if (word.rfind("--bundle=", 0) == 0) {
            bundle = word.substr(9);
        } else if (!word.empty() && word[0] == '-') {
            err << "velmora-render save-preset: unknown option '" << word << "'\n" << savePresetUsage();
            return 2;
        } else if (name.empty()) {
            name = word;
        } else {
            err << "velmora-render save-preset: one preset name only ('" << name << "', then '" << word
                << "')\n";
            return 2;
        }
    }
    if (name.empty()) {
        err << "velmora-render save-preset: no preset name given\n" << savePresetUsage();
        return 2;
    }
    // The default bundle may be empty, so it is checked only after --bundle had its chance.
    if (bundle.empty()) {
        err << "velmora-render save-preset: no bundle found; give one with --bundle PATH\n";
        return 2;
    }
    try {
        vhost::Host host;
        vhost::PluginBinary binary = host.load(bundle);
        vhost::Effect effect = binary.plugin(kPluginIdentifier).describe();
        vhost::Instance instance = effect.createInstance();
        // Settings are applied in command-line order, so a later --set of the same parameter wins;
        // clamping warnings go to err.
        for (const std::string& setting : settings) applySetting(instance, setting, &err);
        savePreset(instance, name);
        out << "Saved preset '" << withoutXmlEnding(name) << "'\n";
        return 0;
    } catch (const std::exception& e) {
        err << "velmora-render save-preset: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace presetcmd
