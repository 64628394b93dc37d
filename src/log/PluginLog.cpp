#include "log/PluginLog.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "LogFile.h"
#include "LogLock.h"

#ifdef _WIN32
#include <direct.h>
#include <process.h>
#else
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

constexpr long kMaxLogBytes = 2L * 1024 * 1024;
constexpr std::size_t kMaxLogMegabytes = 2;
constexpr int kBackupCount = 2;
constexpr int kLinesPerSizeCheck = 100;

const char* levelPrefix(LogLevel level) {
    switch (level) {
        case LogLevel::Error:
            return "[ERROR] ";
        case LogLevel::Info:
            return "[INFO] ";
        case LogLevel::Debug:
            return "[DEBUG] ";
    }
    return "[ERROR] ";
}

const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Error:
            return "ERROR";
        case LogLevel::Info:
            return "INFO";
        case LogLevel::Debug:
            return "DEBUG";
    }
    return "ERROR";
}

LogLevel clampLevel(LogLevel level) {
    const int value = static_cast<int>(level);
    if (value <= 0) return LogLevel::Error;
    if (value >= 2) return LogLevel::Debug;
    return LogLevel::Info;
}

std::string localTimeText() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &now);
#else
    localtime_r(&now, &parts);
#endif
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts) == 0) return "unknown";
    return text;
}

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Creates every missing component of the folder, owner-only where the system has modes.
void makeFolders(const std::string& folder) {
    for (std::size_t i = 1; i <= folder.size(); ++i) {
        if (i != folder.size() && folder[i] != '/' && folder[i] != '\\') continue;
        const std::string prefix = folder.substr(0, i);
#ifdef _WIN32
        _mkdir(prefix.c_str());
#else
        mkdir(prefix.c_str(), 0700);
#endif
    }
}

// The effect name becomes part of a file name: anything that could leave the folder or
// upset the file system is replaced.
std::string fileSafeName(const std::string& name) {
    std::string safe;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool unsafe = u < 0x20 || u == 0x7f || c == '/' || c == '\\' || c == ':' || c == '*' ||
                            c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
        safe += unsafe ? '_' : c;
    }
    if (safe.empty() || safe.find_first_not_of('.') == std::string::npos) safe = "UnknownEffect";
    return safe;
}

long processId() {
#ifdef _WIN32
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(::getpid());
#endif
}

// A printf-style message, formatted onto the end of `text`.
void appendFormatted(std::string& text, const char* format, va_list args) {
    va_list measuring;
    va_copy(measuring, args);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length <= 0) return;
    const std::size_t start = text.size();
    text.resize(start + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(&text[start], static_cast<std::size_t>(length) + 1, format, args);
    text.resize(start + static_cast<std::size_t>(length));
}

// Lines are gathered and reach the file a block at a time (each block one write of whole lines);
// ERROR lines go at once.
constexpr std::size_t kBufferBytes = 8192;

// Failures of delete and rename are expected (missing backups) and ignored; a link is moved or
// removed itself, never its target.
void shiftBackups(const std::string& path) {
    removeLogFile(path + ".2");
    removeLogFile(path + ".2");
    moveLogFile(path + ".1", path + ".2");
}

void moveCurrentToFirstBackup(const std::string& path) {
    removeLogFile(path + ".1");
    moveLogFile(path, path + ".1");
}

}  // namespace

struct PluginLog::State {
    LogFile file;
    LogLock lock;
    std::string pending;  // whole lines not yet written
    std::string effectName = "UnknownEffect";
    std::string path;
    LogLevel level = LogLevel::Error;
    int writeCounter = 0;
    // Another process writes to the same file: each line carries this process's id.
    bool shared = false;
    mutable std::mutex mutex;

    // Writes the gathered lines with one write. Another process may have rotated the file since
    // this one last wrote: the lines then go to the file now at the path.
    void flushPending() {
        if (pending.empty() || !file.isOpen()) return;
        if (!file.isAt(path)) reopenAfterRotation();
        file.append(pending);
        pending.clear();
    }

    void reopenAfterRotation() {
        const LogLock::Rotation rotating(lock);
        if (file.open(path) != LogFile::Opened::Yes) file.close();
    }

    // Opens the file at the path for appending. Something other than a regular file there (a link,
    // a pipe planted in a shared folder) is moved aside like a stale log, once; if it stays, the
    // log stays closed.
    void openAtPath() {
        if (file.open(path) == LogFile::Opened::NotRegular) {
            moveCurrentToFirstBackup(path);
            if (file.open(path) != LogFile::Opened::Yes) file.close();
        }
    }

    // Called under the lock before each message line.
    void checkSize() {
        if (++writeCounter < kLinesPerSizeCheck) return;
        writeCounter = 0;
        if (!file.isOpen() || path.empty()) return;
        shared = lock.sharedNow();
        const long long written = file.size();
        if (written < 0) return;
        const long long size = written + static_cast<long long>(pending.size());
        if (size < kMaxLogBytes) return;

        flushPending();
        const LogLock::Rotation rotating(lock);
        // Another process may have rotated the file in the meantime.
        if (!file.isAt(path) || file.size() < kMaxLogBytes) {
            if (!file.isAt(path) && file.open(path) != LogFile::Opened::Yes) file.close();
            return;
        }
        file.append("[INFO] === Log rotation triggered (size: " + std::to_string(file.size()) +
                    " bytes) ===\n");
        file.close();

        shiftBackups(path);
        moveCurrentToFirstBackup(path);

        openAtPath();
        if (!file.isOpen()) return;
        file.append(
            "=== " + effectName + " Plugin Log Continued (rotation) ===\nRotation time: " + localTimeText() +
            "\nPrevious log backed up to: " + path + ".1\nProcess id: " + std::to_string(processId()) + "\n");
    }

    void writeLine(LogLevel lineLevel, const char* format, va_list args) {
        std::lock_guard<std::mutex> guard(mutex);
        if (static_cast<int>(lineLevel) > static_cast<int>(level) || !file.isOpen()) return;
        checkSize();
        if (!file.isOpen()) return;
        pending += levelPrefix(lineLevel);
        if (shared) pending += "[pid " + std::to_string(processId()) + "] ";
        appendFormatted(pending, format, args);
        pending += '\n';
        if (lineLevel == LogLevel::Error || pending.size() >= kBufferBytes) flushPending();
    }

    // Ends the current file (the switch line and every gathered line written) and closes it.
    void closeFile(const std::string& lastLine) {
        if (!file.isOpen()) return;
        pending += lastLine;
        flushPending();
        file.close();
    }
};

PluginLog& PluginLog::instance() {
    static PluginLog log;
    return log;
}

namespace {
// The log object exists from library load on, before any other code asks for it.
[[maybe_unused]] const PluginLog& kLogAtLoad = PluginLog::instance();
}  // namespace

PluginLog::PluginLog() : state_(new State) {}

PluginLog::~PluginLog() {
    State* state = state_;
    if (!state) return;
    {
        std::lock_guard<std::mutex> guard(state->mutex);
        const bool info = static_cast<int>(state->level) >= static_cast<int>(LogLevel::Info);
        state->closeFile(info ? "[INFO] === Logger Destroyed ===\n" : "");
        state->lock.close();
    }
    // Static objects destroyed after this one may still log; they find no state and write nothing.
    state_ = nullptr;
    delete state;
}

void PluginLog::write(LogLevel level, const char* format, ...) {
    if (!state_ || !format) return;
    va_list args;
    va_start(args, format);
    state_->writeLine(clampLevel(level), format, args);
    va_end(args);
}

void PluginLog::debug(const char* format, ...) {
    if (!state_ || !format) return;
    va_list args;
    va_start(args, format);
    state_->writeLine(LogLevel::Debug, format, args);
    va_end(args);
}

void PluginLog::setLevel(LogLevel level) {
    if (!state_) return;
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->level = clampLevel(level);
    if (state_->file.isOpen())
        state_->pending += std::string("Debug level: ") + levelName(state_->level) + "\n";
}

void PluginLog::setLevelFromText(const std::string& text) {
    if (!state_) return;
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    LogLevel level = LogLevel::Error;
    if (lower == "debug")
        level = LogLevel::Debug;
    else if (lower == "info")
        level = LogLevel::Info;
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->level = level;
}

LogLevel PluginLog::level() const {
    if (!state_) return LogLevel::Error;
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->level;
}

std::string PluginLog::logFolder() {
    const std::string overridden = environmentValue("VELMORA_LOG_DIR");
    if (!overridden.empty()) return overridden;
#if defined(_WIN32)
    return "C:\\Users\\Public";
#elif defined(__APPLE__)
    return "/Users/Shared";
#else
    const std::string stateHome = environmentValue("XDG_STATE_HOME");
    if (!stateHome.empty()) return stateHome + "/orbalt";
    const std::string home = environmentValue("HOME");
    if (!home.empty()) return home + "/.local/state/orbalt";
    return "/tmp/orbalt";
#endif
}

std::string PluginLog::path() const {
    if (!state_) return std::string();
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->path;
}

void PluginLog::switchEffect(const std::string& effectName) {
    if (!state_) return;
    const std::string folder = logFolder();
    std::lock_guard<std::mutex> guard(state_->mutex);
    State& s = *state_;
    s.effectName = effectName;
    s.writeCounter = 0;
    s.closeFile("[INFO] === Switching to new effect: " + effectName + " ===\n");
    s.pending.clear();

#if !defined(_WIN32) && !defined(__APPLE__)
    makeFolders(folder);
#else
    if (!environmentValue("VELMORA_LOG_DIR").empty()) makeFolders(folder);
#endif
    std::string folderWithSeparator = folder;
    if (!folderWithSeparator.empty() && folderWithSeparator.back() != '/' &&
        folderWithSeparator.back() != '\\') {
        folderWithSeparator += kSeparator;
    }
    s.path = folderWithSeparator + fileSafeName(effectName) + "_plugin_log.txt";

    // A process alone with the log starts it afresh, keeping the earlier files as backups; while
    // other processes write to it (a render node running several jobs), it is continued, so that
    // none of their lines is moved away under them.
    s.lock.open(s.path);
    {
        const LogLock::Rotation rotating(s.lock);
        s.shared = s.lock.othersPresent();
        if (!s.shared) {
            shiftBackups(s.path);
            if (logPathTaken(s.path)) moveCurrentToFirstBackup(s.path);
        }
        s.openAtPath();
    }
    if (!s.file.isOpen()) return;
    s.file.append("=== " + effectName + " Plugin Session Started ===\nSession time: " + localTimeText() +
                  "\nLog file: " + s.path + "\nMax log size: " + std::to_string(kMaxLogMegabytes) +
                  " MB, backups: " + std::to_string(kBackupCount) +
                  "\nProcess id: " + std::to_string(processId()) + "\n");
}

void PluginLog::flush() {
    if (!state_) return;
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->flushPending();
}
