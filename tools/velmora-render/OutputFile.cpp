/*
 * Writes a new file through the descriptor from platform::createNewFile, collecting writes that
 * continue one another in a buffer of up to kBufferBytes and sending each run to the system as a
 * positioned write. The first failed or empty write is kept in failure_, and from then on write()
 * refuses everything. finish() must be called last: it flushes the buffer, syncs, compares the
 * file's size with end_, closes, and throws ImageFileError with the first failure. The destructor
 * only closes the file.
 */
#include "OutputFile.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ImageFiles.h"
#include "platform/FileSystem.h"

namespace imagefiles {
namespace {

// One MiB. A write that would push the buffer past this goes to the system on its own, after the
// buffer has been flushed.
constexpr std::size_t kBufferBytes = std::size_t(1) << 20;

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    fd_ = platform::createNewFile(path);
    if (fd_ < 0) throw ImageFileError(path + ": cannot be written (" + std::strerror(errno) + ")");
    buffer_.reserve(kBufferBytes);
}

OutputFile::~OutputFile() {
    close();
}

void OutputFile::close() {
    if (fd_ < 0) return;
#ifdef _WIN32
    _close(fd_);
#else
    ::close(fd_);
#endif
    fd_ = -1;
}

void OutputFile::fail(const std::string& reason) {
    // Only the first reason is kept, so finish() reports the error that started the trouble and
    // not one that followed from it.
    if (failure_.empty()) failure_ = reason;
}

bool OutputFile::writeAt(const unsigned char* data, std::size_t bytes, std::uint64_t offset) {
    while (bytes > 0) {
        // Each system call is given at most 1 GiB, so a 3 GiB block goes out in three calls and
        // each count fits the unsigned that _write takes.
        const std::size_t chunk = std::min(bytes, std::size_t(1) << 30);
#ifdef _WIN32
        const bool placed = _lseeki64(fd_, static_cast<long long>(offset), SEEK_SET) >= 0;
        const long long done = placed ? _write(fd_, data, static_cast<unsigned>(chunk)) : -1;
#else
        const long long done = ::pwrite(fd_, data, chunk, static_cast<off_t>(offset));
        // An interrupted call that wrote nothing is retried with the same chunk.
        if (done < 0 && errno == EINTR) continue;
#endif
        if (done < 0) {
            fail(std::strerror(errno));
            return false;
        }
        if (done == 0) {
            // A write that takes nothing is a full device that has not said so.
            fail(std::strerror(ENOSPC));
            return false;
        }
        // A short write advances past what was taken, and the loop sends the rest.
        data += done;
        bytes -= static_cast<std::size_t>(done);
        offset += static_cast<std::uint64_t>(done);
    }
    return true;
}

bool OutputFile::flushBuffer() {
    // An empty buffer still reports false after an earlier failure.
    if (buffer_.empty()) return failure_.empty();
    const bool written = writeAt(buffer_.data(), buffer_.size(), bufferOffset_);
    // The buffer is cleared even when the write fails; failure_ then blocks any later write.
    buffer_.clear();
    return written;
}

bool OutputFile::write(const void* data, std::size_t bytes, std::uint64_t offset) {
    if (!failure_.empty() || fd_ < 0) return false;
    const auto* from = static_cast<const unsigned char*>(data);
    // A write joins the buffer only when it starts at the buffer's end. With 20 bytes buffered
    // from offset 100, a write at 120 is appended; a write at 0 or 200 flushes first.
    const bool follows = !buffer_.empty() && offset == bufferOffset_ + buffer_.size();
    if (!follows && !flushBuffer()) return false;
    if (buffer_.empty()) bufferOffset_ = offset;
    written_ = true;
    end_ = std::max(end_, offset + bytes);
    if (buffer_.size() + bytes <= kBufferBytes) {
        buffer_.insert(buffer_.end(), from, from + bytes);
        return true;
    }
    // Too large to gather: the buffered bytes go first, then this block is written directly at its
    // own offset.
    return flushBuffer() && writeAt(from, bytes, offset);
}

void OutputFile::finish() {
    // If the flush fails, the sync and size checks are skipped and the code goes straight to
    // closing and throwing.
    if (fd_ >= 0 && flushBuffer()) {
#ifdef _WIN32
        struct _stat64 status {};
        const bool synced = _commit(fd_) == 0;
        const bool described = _fstat64(fd_, &status) == 0;
#else
        struct stat status {};
        const bool synced = ::fsync(fd_) == 0;
        const bool described = ::fstat(fd_, &status) == 0;
#endif
        if (!synced) fail(std::strerror(errno));
        if (!described) fail(std::strerror(errno));
        // If fstat failed, status stays zeroed, but failure_ is already set, so the size checks
        // below do not run.
        const auto size = static_cast<std::uint64_t>(status.st_size);
        if (failure_.empty() && !written_ && size == 0) fail("nothing was written");
        if (failure_.empty() && written_ && size != end_)
            fail("the file holds " + std::to_string(size) + " of the " + std::to_string(end_) +
                 " bytes written");
#ifdef _WIN32
        const bool closed = _close(fd_) == 0;
#else
        const bool closed = ::close(fd_) == 0;
#endif
        // fd_ is cleared before close() below, so the descriptor is not closed twice.
        fd_ = -1;
        if (!closed) fail(std::strerror(errno));
    }
    // Also reached when the flush failed or the file was already closed.
    close();
    if (!failure_.empty()) throw ImageFileError(path_ + ": cannot be written (" + failure_ + ")");
}

}  // namespace imagefiles
