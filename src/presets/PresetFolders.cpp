/*
 * Turns effect definitions and user input into preset folder paths and preset names, and checks
 * names before a preset file is made from them. Folder lookups go through the platform helpers.
 * listPresetNames reads a folder and keeps the entries ending in ".xml" whose stem passes
 * isValidPresetName, and presetFilePath joins a folder and a name back together with that ending,
 * so a listed name maps back to its file. isSavablePresetName adds a length limit on top of
 * isValidPresetName for names about to be written.
 */
#include "presets/PresetFolders.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "log/PluginLog.h"
#include "platform/FileSystem.h"
#include "platform/SafeName.h"
#include "platform/UserFolders.h"
#include "presets/PresetFile.h"

namespace {

namespace fs = std::filesystem;

// The one ending preset files carry; sizeof(kPresetSuffix) - 1, used below, is its length without
// the terminating zero, which is 4.
const char kPresetSuffix[] = ".xml";

}  // namespace

// Keeps the last path component without its last extension: a definition at "fx/Glow.v2.xml" gives
// "Glow.v2", and a name with no dot is returned whole.
std::string bundleNameFromDefinitionPath(const std::string& definitionPath) {
    std::string name = platform::fileName(definitionPath);
    // Windows-style paths carry backslashes even where they are no separator.
    std::size_t backslash = name.find_last_of('\\');
    if (backslash != std::string::npos) name = name.substr(backslash + 1);
    std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The shipped name wins whenever it is non-empty; name is used only when it is empty.
std::string presetEffectName(const std::string& shippedName, const std::string& name) {
    return shippedName.empty() ? name : shippedName;
}

// The folder is returned either way; an APPDATA value that the platform layer set aside only adds
// an error to the log.
std::string userPresetFolder(const std::string& effectName) {
    const std::string folder = platform::userPresetsFolder(effectName);
    const std::string ignored = platform::ignoredAppData();
    if (!ignored.empty())
        VLOG_ERROR("APPDATA '%s' is not an absolute path and is ignored: user presets are kept in %s",
                   printableForLog(ignored).c_str(), printableForLog(folder).c_str());
    return folder;
}

// A folder the platform reports inside the running bundle is preferred. Otherwise the path is
// built as <system plug-in folder>/<bundleName>.ofx.bundle/Contents/Resources/presets, and an
// empty bundle name gives an empty path rather than one under a bundle called ".ofx.bundle".
std::string factoryPresetFolder(const std::string& bundleName) {
    std::string inBundle = platform::factoryPresetsFolder();
    if (!inBundle.empty()) return inBundle;
    if (bundleName.empty()) return std::string();
    return platform::joinPath(
        platform::joinPath(platform::joinPath(platform::systemPluginFolder(), bundleName + ".ofx.bundle"),
                           "Contents"),
        platform::joinPath("Resources", "presets"));
}

// Returns the usable names sorted in byte order, and stores in entriesSeen (when given) how many
// entries of any kind were read. A missing, empty or non-directory folder gives no names and a
// count of 0; an error while iterating ends the listing with what was read so far.
std::vector<std::string> listPresetNames(const std::string& folder, std::size_t* entriesSeen) {
    std::vector<std::string> usable;
    std::size_t seen = 0;
    const std::size_t suffixLength = sizeof(kPresetSuffix) - 1;
    std::error_code code;
    if (!folder.empty() && fs::is_directory(fs::path(folder), code)) {
        // Every entry counts, folders included: a folder named x.xml lists as x and fails to load.
        fs::directory_iterator it(fs::path(folder), fs::directory_options::skip_permission_denied, code);
        for (; !code && it != fs::directory_iterator(); it.increment(code)) {
            ++seen;
            const std::string entry = it->path().filename().string();
            // An entry named exactly ".xml" is skipped as well, since it would leave an empty
            // name; the ending is matched case-sensitively.
            if (entry.size() <= suffixLength ||
                entry.compare(entry.size() - suffixLength, suffixLength, kPresetSuffix) != 0)
                continue;
            const std::string name = entry.substr(0, entry.size() - suffixLength);
            if (isValidPresetName(name)) {
                usable.push_back(name);
            } else {
                VLOG_DEBUG("Skipping preset file with an unusable name: %s", printableForLog(name).c_str());
            }
        }
    }
    std::sort(usable.begin(), usable.end());
    if (entriesSeen) *entriesSeen = seen;
    return usable;
}

// Trims spaces, tabs and line breaks from both ends, then removes one trailing ".xml": "
// Warm.xml\n" gives "Warm". Blank input gives an empty name, and so does ".xml" on its own; the
// result is not validated here.
std::string presetNameFromInput(const std::string& text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(blanks);
    std::string name = text.substr(first, last - first + 1);
    const std::size_t suffixLength = sizeof(kPresetSuffix) - 1;
    if (name.size() >= suffixLength &&
        name.compare(name.size() - suffixLength, suffixLength, kPresetSuffix) == 0) {
        name.erase(name.size() - suffixLength);
    }
    return name;
}

// reason is written only on failure, and only when a pointer is given.
bool isValidPresetName(const std::string& name, std::string* reason) {
    if (name.empty()) {
        if (reason) *reason = "the name is empty";
        return false;
    }
    // The file name carries the ".xml" ending, so "CON" and "CON.xml" are both caught.
    return platform::isSafeFileName(name, reason) && platform::isSafeFileName(name + kPresetSuffix, reason);
}

// A name of this length still fits a 255-byte file name once ".xml" and the platform's temporary
// suffix are appended.
const std::size_t kMaxSavedPresetNameBytes =
    255 - (sizeof(kPresetSuffix) - 1) - platform::kTemporarySuffixBytes;

// A name that fails isValidPresetName keeps the reason that check gave.
bool isSavablePresetName(const std::string& name, std::string* reason) {
    if (!isValidPresetName(name, reason)) return false;
    if (name.size() <= kMaxSavedPresetNameBytes) return true;
    if (reason) *reason = "the name is longer than " + std::to_string(kMaxSavedPresetNameBytes) + " bytes";
    return false;
}

// The name is joined as given; nothing here checks the name or the folder.
std::string presetFilePath(const std::string& folder, const std::string& name) {
    return folder + "/" + name + kPresetSuffix;
}
