// overlay --bundle PATH --out FILE [options]: renders one frame of an effect and draws its
// on-screen overlays over it, as a host's viewer shows them.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Command.h"
#include "DemoSample.h"
#include "Effect.h"
#include "EffectSession.h"
#include "Host.h"
#include "HostError.h"
#include "ImageFiles.h"
#include "Instance.h"
#include "Overlay.h"
#include "OverlayPainter.h"
#include "PluginBinary.h"
#include "PresetCommands.h"
#include "ofxImageEffect.h"
#include "ofxKeySyms.h"
#include "params/NumberText.h"
#include "platform/FileIdentity.h"

namespace {

// Printed for --help, and after every command-line error that returns 2.
const char kOverlayUsage[] =
    "usage: velmora-render overlay --bundle PATH --out FILE [options]\n"
    "  Renders one frame of the bundle's effect and draws the effect's on-screen overlays over it,\n"
    "  as a host's viewer shows them.\n"
    "  --plate FILE        the image fed to the effect's input (default: a generated picture)\n"
    "  --size WxH          the generated picture's size (default 640x360)\n"
    "  --set name=value    a parameter value (repeatable)\n"
    "  --time T            the frame (default 1)\n"
    "  --host NAME         the host to imitate (overlay drawing is always offered)\n"
    "  --backend cpu|cuda  the render backend\n"
    "  --drag X0,Y0:X1,Y1  drags the pen from one image position to another (pixels, y up) before\n"
    "                      the frame is rendered (repeatable, in order)\n"
    "  --key KEY           presses a key in the viewer: F1 to F4 or 1 to 4 (repeatable)\n"
    "  exit status: 0 written, 1 the render or the file failed, 2 a wrong command line\n";

// The command line as parsed. Drags and keys are checked during parsing; settings are checked only
// when run() applies them.
struct OverlayOptions {
    std::string bundle, out, plate, size, host, backend;
    double time = 1.0;
    std::vector<std::string> settings, drags, keys;
};

// True only when parseLeadingDouble reports Ok. Callers that must reject trailing text check the
// characters themselves.
bool parseNumber(const std::string& text, double* value) {
    return numbertext::parseLeadingDouble(text, *value) == numbertext::ParseStatus::Ok;
}

// "X,Y" with nothing after the second number.
bool parsePoint(const std::string& text, OfxPointD* point) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    const std::string x = text.substr(0, comma), y = text.substr(comma + 1);
    // Only signs, digits, points and exponent letters are allowed. "3px,4" is refused, and so is
    // "1,2,3", whose y part "2,3" holds a comma.
    if (x.find_first_not_of("+-.0123456789eE") != std::string::npos ||
        y.find_first_not_of("+-.0123456789eE") != std::string::npos)
        return false;
    return parseNumber(x, &point->x) && parseNumber(y, &point->y);
}

bool parseDrag(const std::string& text, OfxPointD* from, OfxPointD* to) {
    // Splits at the first colon: "0,0:5,5" gives the points (0, 0) and (5, 5).
    const size_t colon = text.find(':');
    return colon != std::string::npos && parsePoint(text.substr(0, colon), from) &&
           parsePoint(text.substr(colon + 1), to);
}

// The key symbol of F1 to F4 or the digits 1 to 4; 0 for anything else.
int keySymbol(const std::string& name) {
    // runOverlay treats a 0 from this lookup as an invalid --key, so only these eight spellings
    // are accepted, with exact case.
    static const struct {
        const char* name;
        int symbol;
    } kKeys[] = {{"F1", kOfxKey_F1}, {"F2", kOfxKey_F2}, {"F3", kOfxKey_F3}, {"F4", kOfxKey_F4},
                 {"1", kOfxKey_1},   {"2", kOfxKey_2},   {"3", kOfxKey_3},   {"4", kOfxKey_4}};
    for (const auto& key : kKeys)
        if (name == key.name) return key.symbol;
    return 0;
}

std::string chooseContext(const vhost::Plugin& plugin) {
    // Describes the plug-in once in its default context to learn which contexts it supports. The
    // first general or filter context in that list wins; if there is none, the default context is
    // kept.
    const vhost::Effect any = plugin.describe();
    for (const std::string& context : any.supportedContexts())
        if (context == kOfxImageEffectContextGeneral || context == kOfxImageEffectContextFilter)
            return context;
    return any.context();
}

// The clip the picture feeds: "Source" when the effect has one, else its first input.
std::string inputClipName(const vhost::Effect& effect) {
    std::string first;
    for (const auto& clip : effect.clips()) {
        // The output clip is skipped. "Source" wins even when another input is listed before it;
        // otherwise the first input in order is used.
        if (clip->name() == kOfxImageEffectOutputClipName) continue;
        if (clip->name() == kOfxImageEffectSimpleSourceClipName) return clip->name();
        if (first.empty()) first = clip->name();
    }
    if (first.empty()) throw std::runtime_error("the effect has no input clip");
    return first;
}

std::string pointText(OfxPointD p) {
    // Six significant digits per coordinate, e.g. "(12.5, 300)".
    return "(" + numbertext::formatGeneral(p.x, 6) + ", " + numbertext::formatGeneral(p.y, 6) + ")";
}

int run(const OverlayOptions& options, std::ostream& out, std::ostream& err) {
    selectBackend(options.backend);
    vhost::ImagePtr plate;
    if (!options.plate.empty()) {
        // Compares file identities rather than path text, so the same file written two ways is
        // still caught. When the plate has no identity, readImage is left to report the problem.
        const auto plateFile = platform::fileIdentity(options.plate);
        if (plateFile && platform::fileIdentity(options.out) == plateFile)
            throw std::runtime_error("--out '" + options.out +
                                     "' is the --plate file: the overlay would "
                                     "overwrite its own input; choose another output name");
        plate = imagefiles::readImage(options.plate);
    } else {
        int width = 640, height = 360;
        // Without --size the picture is 640x360.
        if (!options.size.empty() && !parseSampleSize(options.size, &width, &height))
            throw std::runtime_error("--size '" + options.size + "': expected WxH, each from 16 to 8192");
        plate = makeDemoSample(width, height).background;
    }

    vhost::HostIdentity identity =
        options.host.empty() ? vhost::HostIdentity() : vhost::HostIdentity::forName(options.host);
    // Overlays and the draw suite are switched on whatever host is imitated, so --host cannot turn
    // overlay drawing off.
    identity.supportsOverlays = true;
    identity.drawSuite = true;
    vhost::Host host(identity);
    vhost::PluginBinary binary(host, options.bundle);
    if (binary.plugins().empty()) throw std::runtime_error("the bundle holds no plug-in");
    // Only the bundle's first plug-in is used.
    const vhost::Plugin& plugin = binary.plugins().front();
    vhost::Effect effect = plugin.describe(chooseContext(plugin));
    vhost::Instance instance = effect.createInstance();
    // Settings are applied in command-line order, before any clip is connected or any time is set.
    for (const std::string& setting : options.settings) presetcmd::applySetting(instance, setting);

    const int width = plate->width(), height = plate->height();
    // The output has the plate's size, and the render window below covers all of it.
    auto output = std::make_shared<vhost::Image>(width, height);
    instance.connectClip(inputClipName(effect), plate);
    instance.connectClip(kOfxImageEffectOutputClipName, output);
    // The host's time is set before the overlay is asked anything and before the render.
    host.gotoTime(options.time);

    // Returns 1 without writing the output file.
    if (!vhost::Overlay::available(instance)) {
        err << "velmora-render overlay: " << plugin.identifier()
            << " has no on-screen overlay (its definition declares none, and it has no \"center\" "
               "position)\n";
        return 1;
    }
    vhost::Overlay overlay(instance);
    // A viewer shows the overlay before the user can touch it.
    overlay.draw(options.time);
    for (const std::string& drag : options.drags) {
        OfxPointD from{}, to{};
        // The drag was already checked in runOverlay, so its result is not tested again.
        parseDrag(drag, &from, &to);
        const bool taken = overlay.penDown(options.time, from) == kOfxStatOK;
        // Motion goes only to an overlay that took the pen. The pen-up is sent either way, at the
        // release point.
        if (taken) overlay.penMotion(options.time, to);
        overlay.penUp(options.time, to);
        out << "drag " << pointText(from) << " to " << pointText(to) << ": "
            << (taken ? "taken by the overlay" : "no overlay there") << "\n";
    }
    for (const std::string& key : options.keys) {
        // Whether the key was taken depends only on keyDown; keyUp always follows it.
        const bool taken = overlay.keyDown(options.time, keySymbol(key)) == kOfxStatOK;
        overlay.keyUp(options.time, keySymbol(key));
        out << "key " << key << ": " << (taken ? "taken by the overlay" : "left to the host") << "\n";
    }

    // The frame is rendered after every drag and key, so it shows the state they left.
    const OfxStatus rendered = instance.render(options.time, OfxRectI{0, 0, width, height});
    if (!vhost::succeeded(rendered))
        throw std::runtime_error("the effect failed to render (" + vhost::statusName(rendered) +
                                 "); the plug-in log has the details");
    // A second draw after the render. It is painted onto the rendered frame; its status changes
    // only the message printed below.
    const OfxStatus drawn = overlay.draw(options.time);
    vhost::OverlayPainter painter(*output);
    const vhost::PaintReport report = painter.paint(overlay.lastDraw());
    // The file is written even when the overlay drew nothing.
    imagefiles::writeImage(options.out, *output);

    out << "Wrote " << options.out << " (" << width << "x" << height << "): ";
    if (drawn == kOfxStatOK)
        out << report.primitives << " overlay shapes and " << report.texts
            << " labels drawn over the frame\n";
    else
        out << "the overlay drew nothing (" << vhost::statusName(drawn) << ")\n";
    // Labels need a font. The message names VELMORA_OVERLAY_FONT's value when it is set and not
    // empty.
    if (report.textsSkipped > 0) {
        const char* chosen = std::getenv("VELMORA_OVERLAY_FONT");
        if (chosen && *chosen)
            out << report.textsSkipped << " labels left out: VELMORA_OVERLAY_FONT names " << chosen
                << ", which is not a font file that can be read\n";
        else
            out << report.textsSkipped
                << " labels left out: no font found (install fonts-dejavu-core or set "
                   "VELMORA_OVERLAY_FONT)\n";
    }
    return 0;
}

}  // namespace

// Every word except --help takes the next word as its value. A repeated single-valued option keeps
// its last value; repeatable ones collect every value in order.
int runOverlay(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    OverlayOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--help" || word == "-h") {
            out << kOverlayUsage;
            return 0;
        }
        // A scratch target for --time, so the value can be checked and parsed into options.time
        // rather than stored as text.
        std::string time;
        std::string* target = word == "--bundle"    ? &options.bundle
                              : word == "--out"     ? &options.out
                              : word == "--plate"   ? &options.plate
                              : word == "--size"    ? &options.size
                              : word == "--host"    ? &options.host
                              : word == "--backend" ? &options.backend
                              : word == "--time"    ? &time
                                                    : nullptr;
        std::vector<std::string>* list = word == "--set"    ? &options.settings
                                         : word == "--drag" ? &options.drags
                                         : word == "--key"  ? &options.keys
                                                            : nullptr;
        // An unknown word, or an option with nothing after it, ends the command with status 2.
        if ((!target && !list) || i + 1 >= args.size()) {
            err << "velmora-render overlay: "
                << (target || list ? word + " needs a value" : "unexpected argument '" + word + "'") << "\n"
                << kOverlayUsage;
            return 2;
        }
        const std::string& value = args[++i];
        if (list) {
            OfxPointD from{}, to{};
            if (list == &options.drags && !parseDrag(value, &from, &to)) {
                err << "velmora-render overlay: --drag '" << value << "': expected X0,Y0:X1,Y1\n";
                return 2;
            }
            if (list == &options.keys && keySymbol(value) == 0) {
                err << "velmora-render overlay: --key '" << value << "': expected F1 to F4 or 1 to 4\n";
                return 2;
            }
            list->push_back(value);
        } else if (target == &time) {
            // The character check also rejects text after the number: "5s" is refused, "1e1" is
            // accepted.
            if (!parseNumber(value, &options.time) ||
                value.find_first_not_of("+-.0123456789eE") != std::string::npos) {
                err << "velmora-render overlay: --time '" << value << "': expected a number\n";
                return 2;
            }
        } else {
            *target = value;
        }
    }
    // Checked only after every word has been read, so the options may come in any order.
    if (options.bundle.empty() || options.out.empty()) {
        err << "velmora-render overlay: --bundle and --out are required\n" << kOverlayUsage;
        return 2;
    }
    try {
        // Called for its checks on the output name before anything is loaded; its result is not
        // used, and anything it throws ends with status 1.
        imagefiles::formatOf(options.out);
        return run(options, out, err);
    } catch (const std::exception& e) {
        // Every exception, from loading, rendering or writing, becomes status 1 with its message.
        err << "velmora-render overlay: " << e.what() << "\n";
        return 1;
    }
}
