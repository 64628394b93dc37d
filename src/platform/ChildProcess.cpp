/*
 * Starts one child process from an argument vector, with a Windows and a POSIX implementation
 * behind the same class, each keeping its native process and pipe handles in the private Handles
 * record. start resolves argv[0] with findProgram, connects standard input to the null device and
 * both output streams to one pipe (or to the null device), and records the child. read, and
 * readLine built on it, drain that pipe until it ends. wait, waitFor and collect record the exit
 * code once in exitCode_ and exited_. terminate, release and the destructor are the three ways the
 * object lets go of the child.
 */
#include "platform/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/FileSystem.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
// The parent's environment, passed unchanged to posix_spawn.
extern char** environ;
#endif

namespace platform {

#if defined(_WIN32)

// The process handle is null until start succeeds, and the output read end stays null when output
// is not captured.
struct ChildProcess::Handles {
    HANDLE process = nullptr;
    HANDLE output = nullptr;
};

namespace {

// Quotes one argument so that the child's command-line parser gives it back unchanged.
std::string quoteArgument(const std::string& argument) {
    // An argument with no blank, tab, newline, vertical tab or quote passes as it is; an empty one
    // falls through and becomes a pair of quotes, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            // Before a quote, 2n+1 backslashes give n literal backslashes followed by an escaped
            // quote.
            quoted.append(backslashes * 2 + 1, '\\');
            quoted += '"';
            backslashes = 0;
        } else {
            quoted.append(backslashes, '\\');
            quoted += c;
            backslashes = 0;
        }
    }
    // Trailing backslashes are doubled so that the closing quote is not escaped.
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

}  // namespace

std::string findProgram(const std::string& name) {
    if (name.empty()) return std::string();
    // A name with a slash, backslash or drive colon is taken as a path and only checked to be a
    // regular file. Any other name goes to SearchPathA, which adds .exe when the name has no
    // extension.
    if (name.find_first_of("\\/:") != std::string::npos) return isRegularFile(name) ? name : std::string();
    char buffer[MAX_PATH * 4];
    DWORD length =
        SearchPathA(nullptr, name.c_str(), ".exe", static_cast<DWORD>(sizeof(buffer)), buffer, nullptr);
    // Zero means not found, and a length at or above the buffer size means the buffer was too
    // small; both give an empty result.
    if (length == 0 || length >= sizeof(buffer)) return std::string();
    return std::string(buffer, length);
}

ChildProcess::ChildProcess() : handles_(new Handles) {}

ChildProcess::~ChildProcess() {
    // A child still running is killed and waited for, so no process outlives the object unless
    // release was called.
    if (started() && !exited_) {
        terminate();
        wait();
    }
    closeOutput();
    // release nulls the handle after closing it, so it is never closed twice.
    if (handles_->process) CloseHandle(handles_->process);
    delete handles_;
}

bool ChildProcess::started() const {
    return handles_->process != nullptr;
}

bool ChildProcess::start(const std::vector<std::string>& argv, std::string* error, bool captureOutput) {
    if (started()) {
        if (error) *error = "a process was already started";
        return false;
    }
    if (argv.empty() || argv[0].empty()) {
        if (error) *error = "no program given";
        return false;
    }
    std::string program = findProgram(argv[0]);
    if (program.empty()) {
        if (error) *error = "program not found: " + argv[0];
        return false;
    }
    // Windows passes one command line rather than a vector, so each argument is quoted and the
    // results are joined with spaces.
    std::string commandLine;
    for (const std::string& argument : argv) {
        if (!commandLine.empty()) commandLine += ' ';
        commandLine += quoteArgument(argument);
    }

    // The handles are made inheritable so the child can receive the pipe write end and the null
    // devices as its standard handles.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (captureOutput) {
        // The read end is made non-inheritable, because a child holding it would keep the pipe
        // open. On failure both ends are closed.
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0) ||
            !SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0)) {
            if (error) *error = "cannot create pipe (error " + std::to_string(GetLastError()) + ")";
            if (readEnd) CloseHandle(readEnd);
            if (writeEnd) CloseHandle(writeEnd);
            return false;
        }
    } else {
        // Without capture, both output streams go to the null device.
        writeEnd = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    }
    HANDLE nullInput = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullInput;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION info{};
    // CreateProcessA may modify its command-line buffer, so it gets a writable, zero-terminated
    // copy.
    std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back('\0');
    BOOL created = CreateProcessA(program.c_str(), mutableLine.data(), nullptr, nullptr, TRUE,
                                  CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
    // The error is read before the CloseHandle calls below, which could change it.
    DWORD createError = GetLastError();
    // The parent closes its copies of the write end and the null input at once. After the child,
    // and anything it started, close theirs, ReadFile ends with no data.
    if (writeEnd && writeEnd != INVALID_HANDLE_VALUE) CloseHandle(writeEnd);
    if (nullInput && nullInput != INVALID_HANDLE_VALUE) CloseHandle(nullInput);
    if (!created) {
        if (readEnd) CloseHandle(readEnd);
        if (error) *error = "CreateProcess failed (error " + std::to_string(createError) + ")";
        return false;
    }
    // The thread handle is not needed; only the process handle is kept.
    CloseHandle(info.hThread);
    handles_->process = info.hProcess;
    handles_->output = readEnd;
    // With no pipe the output counts as ended, so readLine returns false at once.
    outputEnded_ = readEnd == nullptr;
    return true;
}

ChildProcess::ReadStatus ChildProcess::read(std::string& chunk, std::size_t maxBytes, int timeoutMs) {
    chunk.clear();
    // With no pipe, or a request for zero bytes, the call reports End immediately.
    if (!handles_->output || maxBytes == 0) return ReadStatus::End;
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    // A negative timeout skips this loop and goes straight to the blocking ReadFile. Otherwise the
    // pipe is peeked every 5 ms until data is available, the pipe breaks, or the deadline passes.
    while (timeoutMs >= 0) {
        DWORD available = 0;
        if (!PeekNamedPipe(handles_->output, nullptr, 0, nullptr, &available, nullptr)) break;  // ended
        if (available > 0) break;
        if (std::chrono::steady_clock::now() >= deadline) return ReadStatus::Timeout;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    chunk.resize(maxBytes);
    DWORD got = 0;
    // A failed or empty read means every write end is closed. The pipe is closed here so that
    // later calls return End at once.
    if (!ReadFile(handles_->output, &chunk[0], static_cast<DWORD>(maxBytes), &got, nullptr) || got == 0) {
        chunk.clear();
        closeOutput();
        return ReadStatus::End;
    }
    chunk.resize(got);
    return ReadStatus::Data;
}

int ChildProcess::wait() {
    if (exited_) return exitCode_;
    if (!handles_->process) return -1;
    if (WaitForSingleObject(handles_->process, INFINITE) != WAIT_OBJECT_0) return -1;
    collect(false);
    return exitCode_;
}

// The parameter is unused on Windows, where callers wait on the handle first. A code of
// STILL_ACTIVE counts as not ended.
bool ChildProcess::collect(bool) {
    DWORD code = 0;
    if (!GetExitCodeProcess(handles_->process, &code) || code == STILL_ACTIVE) return false;
    exitCode_ = static_cast<int>(code);
    exited_ = true;
    return true;
}

bool ChildProcess::waitFor(int timeoutMs, int* exitCode) {
    if (!exited_) {
        if (!handles_->process) return false;
        DWORD waited =
            WaitForSingleObject(handles_->process, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
        if (waited != WAIT_OBJECT_0 || !collect(false)) return false;
    }
    if (exitCode) *exitCode = exitCode_;
    return true;
}

void ChildProcess::terminate() {
    // Exit code 1 is what wait later reports for a child killed this way.
    if (handles_->process && !exited_) TerminateProcess(handles_->process, 1);
}

// Closing and nulling the process handle makes started() false, so the destructor leaves the child
// running.
void ChildProcess::release() {
    closeOutput();
    if (handles_->process) CloseHandle(handles_->process);
    handles_->process = nullptr;
}

void ChildProcess::closeOutput() {
    if (handles_->output) CloseHandle(handles_->output);
    handles_->output = nullptr;
    outputEnded_ = true;
}

#else  // POSIX

// pid is -1 until start succeeds, and output is -1 when output is not captured.
struct ChildProcess::Handles {
    pid_t pid = -1;
    int output = -1;
};

namespace {

// True only for an existing regular file the caller may execute; a folder with the execute bit
// fails the S_ISREG test.
bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string findProgram(const std::string& name) {
    if (name.empty()) return std::string();
    // A name containing a slash is a path and is not searched for.
    if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    if (!path) return std::string();
    std::string folders = path;
    std::size_t start = 0;
    // PATH is split at colons, and empty entries are skipped rather than read as the current
    // folder. The test start <= size lets the entry after the last colon be checked too. For
    // example, /bin::/usr/bin checks /bin and then /usr/bin.
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        if (!folder.empty()) {
            std::string candidate = folder + "/" + name;
            if (isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

ChildProcess::ChildProcess() : handles_(new Handles) {}

ChildProcess::~ChildProcess() {
    // A child still running gets SIGKILL and is then reaped, so no zombie is left behind.
    if (started() && !exited_) {
        terminate();
        wait();
    }
    closeOutput();
    delete handles_;
}

bool ChildProcess::started() const {
    // A released or never-started object has pid -1, so it counts as not started.
    return handles_->pid > 0;
}

bool ChildProcess::start(const std::vector<std::string>& argv, std::string* error, bool captureOutput) {
    auto fail = [error](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    if (started()) return fail("a process was already started");
    if (argv.empty() || argv[0].empty()) return fail("no program given");
    std::string program = findProgram(argv[0]);
    if (program.empty()) {
        // This tells a path that exists but is not executable from one that is missing; a bare
        // name is always reported as not found.
        const bool exists = argv[0].find('/') != std::string::npos && isRegularFile(argv[0]);
        return fail((exists ? "not an executable program: " : "program not found: ") + argv[0]);
    }

    int pipeEnds[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of this child and out of any other. The dup2 actions
    // below give this child descriptors 1 and 2 without that flag.
    if (captureOutput && pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return fail(std::string("cannot create pipe: ") + std::strerror(errno));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input reads from /dev/null, so a child that reads input sees end of file at once.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (captureOutput) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // The host's own descriptors without close-on-exec stay out of the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

    // The child starts with default signal handling and nothing blocked, whatever the host set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t noSignals, allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &allSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    // The pointers point into the strings of argv, which outlive the posix_spawn call. The vector
    // ends with the null pointer that the argument list requires.
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    pid_t pid = -1;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent's write end is closed whether or not the spawn worked; if it stayed open, read
    // would never see end of file.
    if (captureOutput) close(pipeEnds[1]);
    if (spawned != 0) {
        if (captureOutput) close(pipeEnds[0]);
        // posix_spawn returns the error number itself rather than setting errno.
        return fail("cannot start " + program + ": " + std::strerror(spawned));
    }
    handles_->pid = pid;
    handles_->output = captureOutput ? pipeEnds[0] : -1;
    outputEnded_ = !captureOutput;
    return true;
}

ChildProcess::ReadStatus ChildProcess::read(std::string& chunk, std::size_t maxBytes, int timeoutMs) {
    chunk.clear();
    if (handles_->output < 0 || maxBytes == 0) return ReadStatus::End;
    // With a timeout, poll waits for data or hang-up and is retried when a signal interrupts it;
    // zero ready descriptors means the timeout passed. A negative timeout goes straight to the
    // blocking read.
    if (timeoutMs >= 0) {
        pollfd waitFor{handles_->output, POLLIN, 0};
        int ready;
        do {
            ready = poll(&waitFor, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) return ReadStatus::Timeout;
    }
    chunk.resize(maxBytes);
    ssize_t got;
    do {
        got = ::read(handles_->output, &chunk[0], maxBytes);
    } while (got < 0 && errno == EINTR);
    // A read of zero bytes is end of file: every writer has closed the pipe.
    if (got <= 0) {
        chunk.clear();
        closeOutput();
        return ReadStatus::End;
    }
    chunk.resize(static_cast<std::size_t>(got));
    return ReadStatus::Data;
}

bool ChildProcess::collect(bool block) {
    int status = 0;
    pid_t done;
    do {
        // With block false, WNOHANG makes waitpid return 0 while the child runs, which is reported
        // as not yet ended.
        done = waitpid(handles_->pid, &status, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0) return false;
    exited_ = true;
    if (done < 0) {
        exitCode_ = -1;  // reaped elsewhere (SIGCHLD ignored by the host)
    } else if (WIFEXITED(status)) {
        exitCode_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // A death by signal is reported as 128 plus the signal number, so the SIGKILL sent by
        // terminate gives 137.
        exitCode_ = 128 + WTERMSIG(status);
    } else {
        exitCode_ = -1;
    }
    return true;
}

int ChildProcess::wait() {
    if (exited_) return exitCode_;
    if (!started()) return -1;
    collect(true);
    return exitCode_;
}

bool ChildProcess::waitFor(int timeoutMs, int* exitCode) {
    if (!exited_) {
        if (!started()) return false;
        if (timeoutMs < 0) {
            collect(true);
        } else {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            // The child is polled every 5 ms until it ends or the deadline passes; a timeout of 0
            // checks exactly once.
            while (!collect(false)) {
                if (std::chrono::steady_clock::now() >= deadline) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    if (exitCode) *exitCode = exitCode_;
    return true;
}

void ChildProcess::terminate() {
    // SIGKILL cannot be caught or ignored, but the child still has to be reaped by wait or
    // waitFor.
    if (started() && !exited_) kill(handles_->pid, SIGKILL);
}

void ChildProcess::release() {
    closeOutput();
    // The pid is forgotten without reaping, so this object no longer kills or waits for the child.
    handles_->pid = -1;
}

void ChildProcess::closeOutput() {
    if (handles_->output >= 0) close(handles_->output);
    handles_->output = -1;
    outputEnded_ = true;
}

#endif

// Lines are split out of pending_. When no full line is buffered, another chunk of up to 4096
// bytes is read with no timeout. Once output ends, whatever is left is returned as a last line.
// For output a\r\nb, the calls give a, then b, then false.
bool ChildProcess::readLine(std::string& line) {
    for (;;) {
        std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        std::string chunk;
        if (outputEnded_ || read(chunk, 4096) != ReadStatus::Data) {
            if (pending_.empty()) return false;
            line.swap(pending_);
            pending_.clear();
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        pending_ += chunk;
    }
}

}  // namespace platform
