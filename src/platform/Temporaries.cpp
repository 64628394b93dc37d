/*
 * Names the temporary file written beside an output, records up to eight such paths so that a
 * SIGINT or SIGTERM handler can unlink them before the program ends, and lets a later run delete
 * temporaries whose writing process has ended. Pending and the handler share only the fixed
 * pendingSlots array. A slot is claimed by a compare-exchange from Free to Filling, filled, then
 * published as Set, and the handler unlinks only Set slots. The slots take effect only once
 * removeOnInterrupt has installed the handler.
 */
#include "platform/Temporaries.h"

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace temporaries {
namespace {

const char kMarker[] = ".tmp-";

long processId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<long>(::getpid());
#endif
}

bool processRunning(long pid) {
    if (pid <= 0) return false;
    if (pid == processId()) return false;  // an earlier process that had this id
#ifdef _WIN32
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // Access denied means the process exists but may not be queried, so it counts as running.
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
#else
    // Signal 0 only checks for existence: success, or EPERM (the process exists but belongs to
    // someone else), means running.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

// The pending temporaries' names, read by the signal handler: only plain memory and lock-free
// states, so that the handler may look at them at any moment.
enum SlotState { Free = 0, Filling, Set };
struct PendingSlot {
    char path[4096];
    std::atomic<int> state{Free};
};
constexpr int kPendingSlots = 8;
PendingSlot pendingSlots[kPendingSlots];

extern "C" void onInterrupt(int signal) {
    for (PendingSlot& slot : pendingSlots) {
        if (slot.state.load() != Set) continue;
#ifdef _WIN32
        _unlink(slot.path);
#else
        ::unlink(slot.path);
#endif
    }
    // Restoring the default action and raising the signal again ends the program with the status
    // the signal would have given.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

std::string temporaryFor(const std::string& path) {
    const std::filesystem::path target(path);
    // A bare file name gets "." as its folder, so the temporary lands in the working folder.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string name = target.filename().string();
    // Example: "/out/shot.png" in process 4321 gives "/out/.shot.png.tmp-4321.png". The leading
    // dot hides it, and the repeated extension is what removeStale checks against an uncut share.
    return (folder / ("." + name.substr(0, kKeptNameBytes) + kMarker + std::to_string(processId()) +
                      target.extension().string()))
        .string();
}

Pending::Pending(const std::string& path) {
    if (path.size() >= sizeof(PendingSlot::path)) return;  // longer than any path the system opens
    for (int i = 0; i < kPendingSlots; ++i) {
        int expected = Free;
        // Filling keeps the handler off the slot while the path is copied. A slot held by another
        // Pending fails the exchange, and the next one is tried. With all eight taken, slot_ stays
        // -1 and this file is not removed on interrupt.
        if (!pendingSlots[i].state.compare_exchange_strong(expected, Filling)) continue;
        std::memcpy(pendingSlots[i].path, path.c_str(), path.size() + 1);
        pendingSlots[i].state.store(Set);
        slot_ = i;
        return;
    }
}

Pending::~Pending() {
    // Only a slot this object claimed is released, after which the handler no longer unlinks its
    // path.
    if (slot_ >= 0) pendingSlots[slot_].state.store(Free);
}

void removeOnInterrupt() {
    static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the states");
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

std::vector<std::string> removeStale(const std::string& folder,
                                     const std::function<bool(const std::string& name)>& isOutput) {
    namespace fs = std::filesystem;
    std::vector<std::string> removed;
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? std::string(".") : folder, ec), last; !ec && it != last;
         it.increment(ec)) {
        // .<share>.tmp-<pid><extension>
        const std::string entry = it->path().filename().string();
        if (entry.size() < 2 || entry[0] != '.') continue;
        const std::size_t marker = entry.rfind(kMarker);
        // marker < 2 rejects names with nothing between the leading dot and the marker. Traced:
        // ".shot.png.tmp-4321.png" has the marker at 9, digits from 14 to 18, share "shot.png" and
        // extension ".png".
        if (marker == std::string::npos || marker < 2) continue;
        const std::size_t digits = marker + sizeof(kMarker) - 1;
        std::size_t end = digits;
        while (end < entry.size() && end - digits < 10 && entry[end] >= '0' && entry[end] <= '9') ++end;
        if (end == digits) continue;
        const std::string share = entry.substr(1, marker - 1);
        const std::string extension = entry.substr(end);
        // The extension must be one dot followed by at least one byte and no further dot.
        if (extension.size() < 2 || extension[0] != '.' || extension.find('.', 1) != std::string::npos)
            continue;
        // A share that was not cut ends in the extension the temporary repeats.
        if (share.size() < kKeptNameBytes && fs::path(share).extension().string() != extension) continue;
        if (!isOutput(share)) continue;
        // A temporary of a process that is still running is left alone, as it may still be
        // written.
        if (processRunning(std::stol(entry.substr(digits, end - digits)))) continue;
        std::error_code removeError;
        // Only regular files are removed. A failed check or removal skips the entry without ending
        // the scan.
        if (it->is_regular_file(removeError) && fs::remove(it->path(), removeError))
            removed.push_back(it->path().string());
    }
    return removed;
}

}  // namespace temporaries
