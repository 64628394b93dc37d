// velmora-render: drives OpenFX plug-ins through our own host.
#include <clocale>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "BundleLocation.h"
#include "Command.h"
#include "Effect.h"
#include "Host.h"
#include "NameMatcher.h"
#include "PluginBinary.h"
#include "PresetCommands.h"
#include "platform/Temporaries.h"

namespace {

// main matches argv[1] against each name, and usage prints the usage lines in this order; the
// index of the matched entry selects its run function.
const Command kCommands[] = {
    {"list", "list [BUNDLE...]", runList},
    {"describe", "describe [BUNDLE] [--host NAME] [--context filter|general|transition]", runDescribe},
    {"params", "params [--host NAME] [--json] [--bundle PATH]", runParams},
    {"presets", "presets [--bundle PATH]", runPresets},
    {"render", "render --plate FILE --mask FILE [--matte FILE] --out FILE [options] (render --help)",
     runRender},
    {"save-preset", "save-preset NAME [--set name=value ...] [--bundle PATH]", runSavePresetCommand},
    {"demo", "demo [--out DIR] [--size WxH] [--bundle PATH] [--manual]", runDemo},
    {"compare", "compare A B [--tolerance T]", runCompare},
    {"bench", "bench [--size WxH] [--frames N] [--hole PERCENT] [--set ...] [--plate FILE --mask FILE]",
     runBench},
    {"overlay", "overlay --bundle PATH --out FILE [options] (overlay --help)", runOverlay},
    {"analyze", "analyze AUDIO... [--analyze-stems] [--incremental] [--stems [--model NAME]]", runAnalyze},
    {"analysis", "analysis FILE [--at SECONDS]", runAnalysis},
};

// main sends this to standard output for a help request, and to standard error with status 2 when
// the command line is wrong.
void usage(std::ostream& err) {
    err << "usage: velmora-render COMMAND [ARGS]   (velmora-render --version; COMMAND --help)\ncommands:\n";
    for (const auto& c : kCommands) err << "  " << c.usage << "\n";
    err << "exit status: 0 done, 1 failed (the reason on standard error), 2 a wrong command line;\n"
           "  compare: 0 the same, 1 different, 2 an error. COMMAND --help says what each means.\n";
}

// The program's version and the plug-in it renders with by default: its OpenFX version (what
// hosts store in projects) and the effect's own version (the definition's, which presets carry).
int version(std::ostream& out) {
    // VELMORA_RENDER_VERSION has to be defined when the program is built.
    out << "velmora-render " << VELMORA_RENDER_VERSION << "\n";
    const std::string bundle = defaultBundlePath();
    // An empty path means no bundle was found; the status is still 0, since the program's own
    // version has been printed.
    if (bundle.empty()) {
        out << "plug-in: no velmora bundle beside the program (render --bundle PATH names one)\n";
        return 0;
    }
    // A failure to load or describe the bundle is printed on standard output and still returns 0,
    // so asking for the version never fails because of the plug-in.
    try {
        vhost::Host host;
        const vhost::PluginBinary binary = host.load(bundle);
        // A binary can hold several plug-ins, and each one gets its own lines.
        for (const auto& plugin : binary.plugins()) {
            out << "plug-in: " << plugin.identifier() << " " << plugin.versionMajor() << "."
                << plugin.versionMinor() << " (OpenFX version) in " << bundle << "\n";
            const vhost::Effect effect = plugin.describe();
            const std::string effectVersion = effect.properties().string(kOfxPropVersionLabel);
            // The effect line is printed only when the effect sets a version label.
            if (!effectVersion.empty())
                out << "effect: " << effect.properties().string(kOfxPropLabel) << " " << effectVersion
                    << " (the effect's version, which its presets carry)\n";
        }
    } catch (const std::exception& e) {
        out << "plug-in: " << bundle << " does not load (" << e.what() << ")\n";
    }
    return 0;
}

}  // namespace

// Gives save-preset the same signature as the other commands by adding the default bundle path.
int runSavePresetCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return presetcmd::runSavePreset(args, defaultBundlePath(), out, err);
}

int main(int argc, char** argv) {
    // The user's locale, as hosts take it: the plug-in must read and write numbers the same in it.
    std::setlocale(LC_ALL, "");
    // With no command word, the usage goes to standard error with status 2, meaning a wrong
    // command line.
    if (argc < 2) {
        usage(std::cerr);
        return 2;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        usage(std::cout);
        return 0;
    }
    // Help and version are answered before any set-up, so they change no signal handling.
    if (name == "--version" || name == "-V" || name == "version") return version(std::cout);
    // This runs before any command is dispatched, so its handling is in place for the whole
    // command.
    temporaries::removeOnInterrupt();
#ifdef SIGXFSZ
    // A file-size limit makes a write fail, which the program reports, instead of ending it.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    std::vector<std::string> args(argv + 2, argv + argc);
    NameMatcher commands;
    // Entries are added in table order, so match.entry() indexes kCommands directly.
    for (const auto& c : kCommands) commands.add({c.name});
    const NameMatcher::Match match = commands.match(name);
    // Only a Found outcome runs a command; any other outcome prints matchHint's hint and the
    // usage, then returns status 2.
    if (match.outcome == NameMatcher::Outcome::Found)
        return kCommands[match.entry()].run(args, std::cout, std::cerr);
    std::cerr << "velmora-render: unknown command '" << name << "'" << matchHint(match) << "\n";
    usage(std::cerr);
    return 2;
}
