/*
 * Implements two advisory one-byte locks on a lock file named after the log path plus ".lock":
 * byte 0 for presence and byte 1 for rotation. open accepts only a regular file; otherwise the
 * object stays unusable, set returns false, the checks report other processes present, and the
 * rotation lock is skipped. Closing the handle or descriptor releases every lock it held, so close
 * and the destructor end this process's presence.
 */
#include "LogLock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>

namespace {

constexpr int kPresence = 0;
constexpr int kRotation = 1;

}  // namespace

LogLock::~LogLock() {
    close();
}

#ifdef _WIN32

void LogLock::open(const std::string& logPath) {
    const std::string path = logPath + ".lock";
    // Reopening the same path keeps the open handle and so keeps the locks already held; a
    // different path closes first, which drops them.
    if (handle_ && path == path_) return;
    close();
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        CloseHandle(handle);
        return;
    }
    handle_ = handle;
    path_ = path;
}

void LogLock::close() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));  // releases its locks
    handle_ = nullptr;
    path_.clear();
}

bool LogLock::usable() const {
    return handle_ != nullptr;
}

bool LogLock::set(int byte, Kind kind, bool wait) {
    if (!handle_) return false;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(byte);
    HANDLE handle = static_cast<HANDLE>(handle_);
    // Windows does not convert a lock: the range is released before it is taken again.
    UnlockFileEx(handle, 0, 1, 0, &at);
    if (kind == Kind::Unlock) return true;
    DWORD flags = kind == Kind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    // Without waiting, a range held by another process fails at once instead of blocking.
    if (!wait) flags |= LOCKFILE_FAIL_IMMEDIATELY;
    return LockFileEx(handle, flags, 0, 1, 0, &at) != 0;
}

#else  // POSIX

void LogLock::open(const std::string& logPath) {
    const std::string path = logPath + ".lock";
    if (fd_ >= 0 && path == path_) return;
    close();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    path_ = path;
}

void LogLock::close() {
    if (fd_ >= 0) ::close(fd_);  // releases its locks
    fd_ = -1;
    path_.clear();
}

bool LogLock::usable() const {
    return fd_ >= 0;
}

bool LogLock::set(int byte, Kind kind, bool wait) {
    if (fd_ < 0) return false;
    struct flock range {};
    range.l_type = kind == Kind::Unlock ? F_UNLCK : kind == Kind::Shared ? F_RDLCK : F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
#ifdef F_OFD_SETLK
    // Locks of the open file, not of the process: two plug-in libraries of one host that log to the
    // same file keep their locks apart.
    const int command = wait ? F_OFD_SETLKW : F_OFD_SETLK;
#else
    const int command = wait ? F_SETLKW : F_SETLK;
#endif
    int result;
    // A blocking wait that a signal interrupts is retried.
    do {
        result = ::fcntl(fd_, command, &range);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

#endif

bool LogLock::othersPresent() {
    // Without a lock file the answer is that others are present, so the caller continues the log
    // rather than rotating it under another writer.
    if (!usable()) return true;
    set(kPresence, Kind::Unlock, false);
    // A non-blocking exclusive lock succeeds only when no other process holds the byte. With
    // another process holding it shared, this call fails and othersPresent returns true.
    const bool alone = set(kPresence, Kind::Exclusive, false);
    set(kPresence, Kind::Shared, true);
    return !alone;
}

bool LogLock::sharedNow() {
#ifdef _WIN32
    // Windows cannot convert a lock in place, so the presence is dropped and taken again, as in
    // othersPresent.
    return othersPresent();
#else
    if (!usable()) return true;
    // This process's own shared lock turns exclusive only when no other process holds one.
    const bool alone = set(kPresence, Kind::Exclusive, false);
    // The lock returns to shared only after the exclusive lock succeeded; a failed conversion
    // leaves the shared lock held.
    if (alone) set(kPresence, Kind::Shared, false);
    return !alone;
#endif
}

LogLock::Rotation::Rotation(LogLock& lock) : lock_(lock) {
    // Waits until no other process holds byte 1; when the lock file is unusable it does nothing.
    lock_.set(kRotation, Kind::Exclusive, true);
}

LogLock::Rotation::~Rotation() {
    lock_.set(kRotation, Kind::Unlock, false);
}
