/*
 * Implements the log file and its path helpers twice, over Win32 handles and over POSIX
 * descriptors, with one contract. open accepts only a regular file and reports why it refused,
 * append adds to the end, and size and isAt query the open file. isAt compares the open file's
 * identity (volume and file index, or device and inode) with whatever is at the path now, without
 * following a link, so a caller can notice that another process renamed the file away. Each open
 * first closes the previous file, so one object holds at most one, and the destructor closes it.
 */
#include "LogFile.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>

#ifdef _WIN32

LogFile::~LogFile() {
    close();
}

bool LogFile::isOpen() const {
    return handle_ != nullptr;
}

void LogFile::close() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

LogFile::Opened LogFile::open(const std::string& path) {
    close();
    // FILE_APPEND_DATA alone makes every write an append; the reparse-point flag opens a link
    // itself instead of its target; sharing delete lets another process rotate the file.
    HANDLE handle = CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Opened::Failed;
    BY_HANDLE_FILE_INFORMATION info{};
    // The file type rules out pipes and devices; the attribute test catches a folder, or a link
    // that the reparse-point flag opened as itself.
    const bool regular =
        GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
    if (!regular) {
        CloseHandle(handle);
        return Opened::NotRegular;
    }
    handle_ = handle;
    return Opened::Yes;
}

bool LogFile::append(const std::string& text) {
    // Empty text on an open file counts as success and writes nothing; a closed file gives false
    // either way.
    if (!handle_ || text.empty()) return handle_ != nullptr;
    DWORD written = 0;
    // A single WriteFile call is made: a short write counts as failure and is not retried.
    return WriteFile(static_cast<HANDLE>(handle_), text.data(), static_cast<DWORD>(text.size()), &written,
                     nullptr) &&
           written == text.size();
}

long long LogFile::size() const {
    LARGE_INTEGER size{};
    // Gives -1 both for a closed file and for a failed query, and callers treat it as an unknown
    // size.
    if (!handle_ || !GetFileSizeEx(static_cast<HANDLE>(handle_), &size)) return -1;
    return size.QuadPart;
}

namespace {
bool identity(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    return GetFileInformationByHandle(handle, &info) != 0;
}
}  // namespace

bool LogFile::isAt(const std::string& path) const {
    if (!handle_) return false;
    // Opening with no access rights is enough to read the identity. Backup semantics lets a folder
    // be opened, and the reparse flag makes a link at the path compare as itself, so it never
    // matches the log.
    HANDLE other =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION mine{}, theirs{};
    const bool same = identity(static_cast<HANDLE>(handle_), mine) && identity(other, theirs) &&
                      mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
                      mine.nFileIndexHigh == theirs.nFileIndexHigh &&
                      mine.nFileIndexLow == theirs.nFileIndexLow;
    CloseHandle(other);
    return same;
}

bool moveLogFile(const std::string& path, const std::string& to) {
    return MoveFileExA(path.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void removeLogFile(const std::string& path) {
    DeleteFileA(path.c_str());
}

bool logPathTaken(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

#else  // POSIX

LogFile::~LogFile() {
    close();
}

bool LogFile::isOpen() const {
    return fd_ >= 0;
}

void LogFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

LogFile::Opened LogFile::open(const std::string& path) {
    close();
    // Without O_NONBLOCK, opening a pipe would wait for a reader; O_NOFOLLOW refuses a link.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    // ELOOP is a link refused by O_NOFOLLOW, ENXIO a pipe with no reader under O_NONBLOCK, and
    // EISDIR a folder; any other error is a plain failure.
    if (fd < 0)
        return errno == ELOOP || errno == ENXIO || errno == EISDIR ? Opened::NotRegular : Opened::Failed;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return Opened::NotRegular;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    return Opened::Yes;
}

bool LogFile::append(const std::string& text) {
    if (fd_ < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        // After a partial write the loop writes the remainder, and it restarts after a signal. Any
        // other zero or negative result stops with false, possibly after part of the text has been
        // written.
        const ssize_t wrote = ::write(fd_, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

long long LogFile::size() const {
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0) return -1;
    return static_cast<long long>(status.st_size);
}

bool LogFile::isAt(const std::string& path) const {
    struct stat mine {
    }, theirs{};
    // lstat looks at the path itself, so a link placed there has its own inode and does not match
    // the open file.
    return fd_ >= 0 && ::fstat(fd_, &mine) == 0 && ::lstat(path.c_str(), &theirs) == 0 &&
           mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

bool moveLogFile(const std::string& path, const std::string& to) {
    // rename replaces an existing destination, and when the source is a link it moves the link,
    // not its target.
    return std::rename(path.c_str(), to.c_str()) == 0;
}

void removeLogFile(const std::string& path) {
    ::unlink(path.c_str());
}

bool logPathTaken(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

#endif
