// params [--host NAME] [--json] [--bundle PATH]: every parameter as the plug-in describes it.
// presets [--bundle PATH]: the factory presets in the bundle and the user's presets.
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "BundleLocation.h"
#include "Command.h"
#include "EffectSession.h"
#include "Instance.h"
#include "Param.h"
#include "ParamSet.h"
#include "ofxImageEffect.h"
#include "ofxParam.h"
#include "params/NumberText.h"
#include "platform/UserFolders.h"

using nlohmann::json;

namespace {

// Printed for --help, and after a command-line error.
const char kParamsUsage[] =
    "usage: velmora-render params [--host NAME] [--json] [--bundle PATH]\n"
    "  Lists every parameter of the effect as the plug-in describes it to a host of that name: script\n"
    "  name (what --set takes, as does the label), label, type, range and default. --json prints them\n"
    "  as a JSON array.\n"
    "  exit status: 0 listed, 1 the bundle did not load, 2 a wrong command line\n";

const char kPresetsUsage[] =
    "usage: velmora-render presets [--bundle PATH]\n"
    "  Lists the factory presets in the bundle and the user's own presets, with their folders.\n"
    "  exit status: 0 listed, 1 the bundle did not load, 2 a wrong command line\n";

// The words after the command: the options in `valued` take a value, `flags` none.
bool parseOptions(const std::vector<std::string>& args, const std::vector<std::string>& valued,
                  const std::vector<std::string>& flags, std::map<std::string, std::string>* options,
                  std::string* error) {
    // Flags are stored as "yes"; a valued option takes the next word; a repeated option keeps its
    // last value; any other word stops the parse with an error.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (std::find(flags.begin(), flags.end(), word) != flags.end()) {
            (*options)[word] = "yes";
        } else if (std::find(valued.begin(), valued.end(), word) != valued.end()) {
            // An empty value is refused. Any other next word is taken as the value, so "--bundle
            // --json" makes "--json" the bundle path.
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                *error = word + " needs a value";
                return false;
            }
            (*options)[word] = args[++i];
        } else {
            *error = "unexpected argument '" + word + "'";
            return false;
        }
    }
    return true;
}

std::string number(double value) {
    // Ten significant digits, enough to show the range and default values in full.
    return numbertext::formatGeneral(value, 10);
}

// "0 .. 1000", or "(-2, -2) .. (2, 2)" when the components differ.
std::string rangeText(const vhost::Param& param) {
    const vhost::PropertySet& p = param.props();
    // Booleans show "off, on" whether or not they carry minimum and maximum properties.
    if (param.kind() == vhost::ParamKind::Boolean) return "off, on";
    // Without both a minimum and a maximum, the RANGE column stays empty.
    if (!p.has(kOfxParamPropMin) || !p.has(kOfxParamPropMax)) return "";
    const std::vector<double> low = p.doubles(kOfxParamPropMin), high = p.doubles(kOfxParamPropMax);
    auto listed = [](const std::vector<double>& values) {
        bool same = true;
        // Equal components print once: a minimum of (-2, -2) prints "-2". An empty list prints
        // "0".
        for (double v : values) same = same && v == values.front();
        if (same || values.size() == 1) return number(values.empty() ? 0.0 : values.front());
        std::string text = "(";
        for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + number(values[i]);
        return text + ")";
    };
    // Integer ranges are stored as ints.
    auto values = [&](const char* name) {
        std::vector<double> v;
        // Read one component at a time through number(), which the comment above says covers
        // ranges stored as ints.
        for (int i = 0; i < p.dimension(name); ++i) v.push_back(p.number(name, i));
        return v;
    };
    return listed(low.empty() ? values(kOfxParamPropMin) : low) + " .. " +
           listed(high.empty() ? values(kOfxParamPropMax) : high);
}

std::string defaultText(const vhost::Param& param) {
    const vhost::PropertySet& p = param.props();
    // Any non-zero default is "on".
    if (param.kind() == vhost::ParamKind::Boolean) return p.integer(kOfxParamPropDefault) ? "on" : "off";
    // Text defaults are quoted, so an empty default still shows as "".
    if (param.isText()) return "\"" + p.string(kOfxParamPropDefault) + "\"";
    std::string text;
    // Each component is joined with ", ": a two-component default of 0.5 prints "0.5, 0.5".
    for (int i = 0; i < p.dimension(kOfxParamPropDefault); ++i)
        text += (i ? ", " : "") + number(p.number(kOfxParamPropDefault, i));
    if (param.kind() == vhost::ParamKind::Choice) {
        const std::vector<std::string> options = p.strings(kOfxParamPropChoiceOption);
        // The index is followed by its option's name when it is in range, e.g. "2 (the third
        // option)". An index out of range prints as the number alone.
        const int index = p.integer(kOfxParamPropDefault);
        if (index >= 0 && index < static_cast<int>(options.size())) text += " (" + options[index] + ")";
    }
    return text;
}

// name, label, type and hint are always present. min, max and options appear only when the
// parameter has those properties, and default is also left out when a numeric parameter has none.
json paramJson(const vhost::Param& param) {
    const vhost::PropertySet& p = param.props();
    json j;
    j["name"] = param.name();
    j["label"] = p.string(kOfxPropLabel);
    j["type"] = vhost::paramKindName(param.kind());
    auto numbers = [&](const char* name) {
        json list = json::array();
        for (int i = 0; i < p.dimension(name); ++i) list.push_back(p.number(name, i));
        // A one-component list becomes a plain number, so a 1D parameter's "min" is 0 rather than
        // [0].
        return list.size() == 1 ? list[0] : list;
    };
    if (p.has(kOfxParamPropMin)) j["min"] = numbers(kOfxParamPropMin);
    if (p.has(kOfxParamPropMax)) j["max"] = numbers(kOfxParamPropMax);
    if (param.kind() == vhost::ParamKind::Boolean)
        j["default"] = p.integer(kOfxParamPropDefault) != 0;
    else if (param.isText())
        j["default"] = p.string(kOfxParamPropDefault);
    else if (p.has(kOfxParamPropDefault))
        j["default"] = numbers(kOfxParamPropDefault);
    if (p.has(kOfxParamPropChoiceOption)) j["options"] = p.strings(kOfxParamPropChoiceOption);
    j["hint"] = p.string(kOfxParamPropHint);
    return j;
}

std::string padded(const std::string& text, std::size_t width) {
    // Labels may hold multi-byte characters: count what a terminal shows.
    std::size_t shown = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" (two bytes)
    // counts as one column.
    for (unsigned char c : text) shown += (c & 0xc0) != 0x80;
    // At least one space is always added: a 25-character name in a 22-column field still gets one
    // space before the next column.
    return text + std::string(width > shown ? width - shown : 1, ' ');
}

SessionOptions sessionFor(const std::map<std::string, std::string>& options) {
    SessionOptions session;
    // Without --bundle, defaultBundlePath() decides; it may give "", which runListing turns into
    // status 2.
    session.bundle = options.count("--bundle") ? options.at("--bundle") : defaultBundlePath();
    if (options.count("--host")) session.hostName = options.at("--host");
    session.backend = "cpu";  // nothing is rendered
    return session;
}

// The steps both commands share: --help, their options, the bundle, then `list` over the effect
// loaded in our host. Returns the exit status.
int runListing(const char* command, const char* usage, const std::vector<std::string>& args,
               const std::vector<std::string>& valued, const std::vector<std::string>& flags,
               std::ostream& out, std::ostream& err,
               const std::function<void(EffectSession&, const std::map<std::string, std::string>&,
                                        const SessionOptions&)>& list) {
    // --help counts only as the sole word; next to any other word it is an unexpected argument.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << usage;
        return 0;
    }
    std::map<std::string, std::string> options;
    std::string error;
    if (!parseOptions(args, valued, flags, &options, &error)) {
        err << "velmora-render " << command << ": " << error << "\n" << usage;
        return 2;
    }
    const SessionOptions session = sessionFor(options);
    if (session.bundle.empty()) {
        err << "velmora-render " << command << ": no velmora bundle found; give one with --bundle PATH\n";
        return 2;
    }
    try {
        // Loading the bundle and creating the instance happen here, so any failure in them also
        // gives status 1.
        EffectSession effect(session);
        list(effect, options, session);
        return 0;
    } catch (const std::exception& e) {
        err << "velmora-render " << command << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

int runParams(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return runListing(
        "params", kParamsUsage, args, {"--host", "--bundle"}, {"--json"}, out, err,
        [&](EffectSession& effect, const std::map<std::string, std::string>& options, const SessionOptions&) {
            std::vector<const vhost::Param*> params;
            // Parameters for which hasValue() is false appear in neither listing.
            for (const auto& param : effect.instance().object().params().params())
                if (param->hasValue()) params.push_back(param.get());
            if (options.count("--json")) {
                json all = json::array();
                for (const vhost::Param* param : params) all.push_back(paramJson(*param));
                // The replace handler substitutes invalid UTF-8 in labels or hints instead of
                // making dump() throw.
                out << all.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
                return;
            }
            out << padded("SCRIPT NAME", 22) << padded("LABEL", 28) << padded("TYPE", 10)
                << padded("RANGE", 22) << "DEFAULT\n";
            for (const vhost::Param* param : params) {
                out << padded(param->name(), 22) << padded(param->props().string(kOfxPropLabel), 28)
                    << padded(vhost::paramKindName(param->kind()), 10) << padded(rangeText(*param), 22)
                    << defaultText(*param) << "\n";
                if (param->kind() != vhost::ParamKind::Choice) continue;
                const std::vector<std::string> choices = param->props().strings(kOfxParamPropChoiceOption);
                // Each option of a choice is printed on its own indented line under the row,
                // numbered from 0 in the order the plug-in gives them.
                for (std::size_t i = 0; i < choices.size(); ++i)
                    out << std::string(50, ' ') << i << " = " << choices[i] << "\n";
            }
        });
}

int runPresets(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return runListing(
        "presets", kPresetsUsage, args, {"--bundle"}, {}, out, err,
        [&](EffectSession& effect, const std::map<std::string, std::string>&, const SessionOptions& session) {
            vhost::Instance& instance = effect.instance();
            // The dropdowns' entries after their placeholders, as a host shows them.
            auto listed = [&](const char* dropdown, std::size_t skip) {
                std::vector<std::string> names = instance.choiceOptions(dropdown);
                names.erase(names.begin(),
                            names.begin() + static_cast<std::ptrdiff_t>(std::min(skip, names.size())));
                return names;
            };
            // The factory dropdown begins with one placeholder entry, the user dropdown with two.
            const std::vector<std::string> factory = listed("factory_preset_list", 1);
            const std::vector<std::string> user = listed("preset_list", 2);
            // The folder is built from the bundle path as given; it is printed without checking
            // that it exists.
            out << "Factory presets (" << session.bundle << "/Contents/Resources/presets):\n";
            for (const std::string& name : factory) out << "  " << name << "\n";
            if (factory.empty()) out << "  (none)\n";
            out << "User presets (" << platform::userPresetsFolder(effect.effectLabel()) << "):\n";
            for (const std::string& name : user) out << "  " << name << "\n";
            if (user.empty()) out << "  (none; velmora-render save-preset NAME --set ... makes one)\n";
        });
}
