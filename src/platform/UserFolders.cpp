/*
 * Works out where per-user data, the tool and the factory presets live. perUserRoot chooses the
 * root from APPDATA and then the platform's convention, and orbaltFolder appends one fixed
 * subfolder from which the presets and tool paths are built. loadedLibraryPath finds the module
 * that contains libraryAnchor, and the bundle functions walk up from that path to the bundle's
 * Contents and Resources folders. An empty string stands for "cannot tell", and every function
 * that builds on another passes it through.
 */
#include "platform/UserFolders.h"

#include <cctype>
#include <cstdlib>

#include "platform/FileSystem.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>
#endif

namespace platform {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

#if !defined(_WIN32)
// HOME wins. Only when it is unset or empty is the password database entry of the real user id
// consulted.
std::string homeFolder() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    if (const passwd* entry = getpwuid(getuid())) {
        if (entry->pw_dir && *entry->pw_dir) return entry->pw_dir;
    }
    return std::string();
}
#endif

// Empty when the root is unknown, so callers never build a relative path from an empty root.
std::string orbaltFolder() {
    std::string root = perUserRoot();
    if (root.empty()) return std::string();
    return joinPath(root, "orbalt");
}

// Anchor for the address lookup of the library holding this code.
void libraryAnchor() {}

bool isAbsolutePath(const std::string& path) {
#if defined(_WIN32)
    // On Windows only "C:\x"-style drive paths and paths starting with two separators count. "C:x"
    // is relative to that drive's current folder and "\x" to the current drive, so both are
    // rejected.
    const bool separatorAt2 = path.size() > 2 && (path[2] == '\\' || path[2] == '/');
    const bool drive = path.size() > 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
    const bool share =
        path.size() > 1 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
    return (drive && separatorAt2) || share;
#else
    return !path.empty() && path[0] == '/';
#endif
}

}  // namespace

std::string ignoredAppData() {
    const std::string appData = environment("APPDATA");
    // Reports exactly the value perUserRoot skips, so a caller can mention it.
    return !appData.empty() && !isAbsolutePath(appData) ? appData : std::string();
}

std::string perUserRoot() {
    std::string appData = environment("APPDATA");
    // APPDATA is checked on every platform, before the platform's own convention.
    if (!appData.empty() && isAbsolutePath(appData)) return appData;
#if defined(_WIN32)
    return "C:\\";
#elif defined(__APPLE__)
    std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/Library/Application Support";
#else
    // Only an absolute XDG_DATA_HOME counts; a relative one is to be ignored.
    std::string xdg = environment("XDG_DATA_HOME");
    if (!xdg.empty() && xdg[0] == '/') return xdg;
    std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.local/share";
#endif
}

std::string userPresetsFolder(const std::string& effectName) {
    std::string orbalt = orbaltFolder();
    if (orbalt.empty() || effectName.empty()) return std::string();
    return joinPath(joinPath(orbalt, "presets"), effectName);
}

std::string audioToolPath() {
    std::string orbalt = orbaltFolder();
    if (orbalt.empty()) return std::string();
#if defined(_WIN32)
    return joinPath(joinPath(orbalt, "tools"), "orbalt_audio.exe");
#else
    return joinPath(joinPath(orbalt, "tools"), "orbalt_audio");
#endif
}

std::string loadedLibraryPath() {
#if defined(_WIN32)
    HMODULE module = nullptr;
    // The address of libraryAnchor selects the module containing this code. The
    // unchanged-reference-count flag means no handle has to be released afterwards.
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&libraryAnchor), &module)) {
        return std::string();
    }
    char buffer[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(module, buffer, static_cast<DWORD>(sizeof(buffer)));
    // A length equal to the buffer size means the name was truncated, so it is treated as unknown.
    if (length == 0 || length >= sizeof(buffer)) return std::string();
    return std::string(buffer, length);
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&libraryAnchor), &info) == 0 || !info.dli_fname) return std::string();
    std::string path = info.dli_fname;
    // dladdr may report a path relative to the working directory; make it absolute once.
    if (!path.empty() && path[0] != '/') {
        // Given a null buffer, realpath allocates its result, hence the free. When it fails, the
        // relative path is returned as reported.
        if (char* resolved = realpath(path.c_str(), nullptr)) {
            path = resolved;
            std::free(resolved);
        }
    }
    return path;
#endif
}

std::string bundleFolderFor(const std::string& libraryPath) {
    // Example: ".../Plugins/Fx.ofx.bundle/Contents/MacOS/Fx.ofx" gives the arch folder
    // ".../Contents/MacOS" and returns ".../Fx.ofx.bundle". A library that is not two levels below
    // a folder named Contents yields "".
    std::string archFolder = parentFolder(libraryPath);
    std::string contents = parentFolder(archFolder);
    if (archFolder.empty() || contents.empty() || fileName(contents) != "Contents") return std::string();
    return parentFolder(contents);
}

std::string bundleResourcesFolderFor(const std::string& libraryPath) {
    std::string bundle = bundleFolderFor(libraryPath);
    return bundle.empty() ? std::string() : joinPath(joinPath(bundle, "Contents"), "Resources");
}

std::string systemPluginFolder() {
#if defined(_WIN32)
    return "C:\\Program Files\\Common Files\\OFX\\Plugins";
#elif defined(__APPLE__)
    return "/Library/OFX/Plugins";
#else
    return "/usr/OFX/Plugins";
#endif
}

std::string factoryPresetsFolderFor(const std::string& libraryPath) {
    std::string resources = bundleResourcesFolderFor(libraryPath);
    return resources.empty() ? std::string() : joinPath(resources, "presets");
}

std::string factoryPresetsFolder() {
    // Combines the two, so it is empty whenever the library is not inside a bundle.
    return factoryPresetsFolderFor(loadedLibraryPath());
}

}  // namespace platform
