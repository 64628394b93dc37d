#pragma once

#include <cstdint>
#include <string>

// The plug-in log's file: opened for appending, so that the lines of several processes sharing it
// land whole one after the other; only a regular file is opened, without blocking (a pipe at the
// log's path cannot hang the host) and never through a link (a link cannot make the log write
// outside its folder).
class LogFile {
  public:
    enum class Opened { Yes, NotRegular, Failed };

    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens (creating, owner-only, when missing) `path` for appending. NotRegular: something other
    // than a regular file is there (a link, a pipe, a device, a folder), which was not opened.
    Opened open(const std::string& path);
    bool isOpen() const;
    void close();

    // Appends `text` with one write, so that no other process's line lands inside it.
    bool append(const std::string& text);
    // The file's size; negative when it cannot be read.
    long long size() const;
    // Whether `path` still names the open file (another process may have rotated it away).
    bool isAt(const std::string& path) const;

  private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Moves `path` to `to`, replacing it; the link itself when `path` is a link. False on failure.
bool moveLogFile(const std::string& path, const std::string& to);
// Removes `path` (a link itself, never its target); failures are ignored.
void removeLogFile(const std::string& path);
// Whether anything (even a dangling link) is at `path`.
bool logPathTaken(const std::string& path);
