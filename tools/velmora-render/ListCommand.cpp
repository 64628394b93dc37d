// list [BUNDLE...]: the plug-ins in each bundle (by default the one beside the program), one
// "identifier major.minor" per line.
#include <ostream>

#include "BundleLocation.h"
#include "Command.h"
#include "Host.h"
#include "HostError.h"
#include "PluginBinary.h"

// Lists every named bundle through one Host and returns 0 when all loaded, 1 when any threw
// HostError, and 2 for a command line it cannot use.
int runList(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const char* usage =
        "usage: velmora-render list [BUNDLE...]\n  Prints each plug-in of each bundle (default: the velmora "
        "bundle beside the program) as identifier and version.\n"
        "  exit status: 0 every bundle listed, 1 a bundle did not load, 2 a wrong command line\n";
    // Help is recognised only as the sole argument; next to bundle names, "--help" is taken as a
    // bundle path.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << usage;
        return 0;
    }
    std::vector<std::string> bundles = args;
    if (bundles.empty()) bundles.push_back(defaultBundlePath());
    // An empty first path, whether the default lookup gave it or it was typed, stops the command
    // before anything loads.
    if (bundles.front().empty()) {
        err << "velmora-render list: no velmora bundle found beside the program; name one\n" << usage;
        return 2;
    }
    vhost::Host host;
    int failures = 0;
    // A bundle that fails to load is reported and counted, and the remaining bundles are still
    // listed.
    for (const auto& bundle : bundles) {
        try {
            vhost::PluginBinary binary = host.load(bundle);
            for (const auto& plugin : binary.plugins())
                out << plugin.identifier() << " " << plugin.versionMajor() << "." << plugin.versionMinor()
                    << "\n";
        } catch (const vhost::HostError& e) {
            err << "velmora-render list: " << e.what() << "\n";
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
