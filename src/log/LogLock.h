#pragma once

#include <string>

// Advisory locks between the processes that share one plug-in log (a render node running several
// jobs), held on a small lock file beside it. Two locks: a process holds the presence lock, shared,
// for as long as its log is open, so that a process can tell whether it is the log's only writer;
// the rotation lock, exclusive, is held around every change of the files (opening, rotating,
// renaming), so that no two processes rotate at once. Without a usable lock file (a pipe or a link
// planted at its name) the log goes on without them.
class LogLock {
  public:
    LogLock() = default;
    ~LogLock();
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

    // Opens the lock file for the log at `logPath` (the same file stays open for the same path).
    void open(const std::string& logPath);
    void close();
    bool usable() const;

    // Drops this process's presence, then tells whether another process has the log open; the
    // presence is taken again (shared) either way. True without a usable lock file.
    bool othersPresent();
    // Whether another process has the log open now, keeping this process's presence.
    bool sharedNow();

    // The rotation lock, held while the object lives (waits for another process holding it).
    class Rotation {
      public:
        explicit Rotation(LogLock& lock);
        ~Rotation();
        Rotation(const Rotation&) = delete;
        Rotation& operator=(const Rotation&) = delete;

      private:
        LogLock& lock_;
    };

  private:
    enum class Kind { Unlock, Shared, Exclusive };
    // Byte 0 is the presence lock, byte 1 the rotation lock.
    bool set(int byte, Kind kind, bool wait);

    std::string path_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};
