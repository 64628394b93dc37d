#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A file being written, created anew (never through a link, never over an existing file) and
// checked at every step: a write that fails or falls short is remembered, and finish() accepts the
// file only when every write succeeded, it is flushed to the disk and its size is the size written.
// A full disk, a quota or a file-size limit therefore fails the write instead of leaving a short
// file that looks written. A library that writes the file under its name instead (OpenImageIO
// writes a multi-part OpenEXR file so, with the OpenEXR library checking each write) gets the
// checks that remain: the file is not empty, is flushed to the disk and closes without error.
namespace imagefiles {

class OutputFile {
  public:
    // Throws ImageFileError naming the file and the reason.
    explicit OutputFile(const std::string& path);
    // Closes the file when finish() did not; the file itself stays (its owner removes it).
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes `bytes` bytes at `offset`; false once any write has failed.
    bool write(const void* data, std::size_t bytes, std::uint64_t offset);
    // One past the last byte written.
    std::uint64_t end() const { return end_; }
    // Why a write failed, or "".
    const std::string& failure() const { return failure_; }

    // Flushes, confirms the size and closes; throws ImageFileError with the first failure.
    void finish();

  private:
    bool flushBuffer();
    bool writeAt(const unsigned char* data, std::size_t bytes, std::uint64_t offset);
    void fail(const std::string& reason);
    void close();

    std::string path_;
    int fd_ = -1;
    std::uint64_t end_ = 0;
    bool written_ = false;  // anything came through write()
    std::string failure_;
    // Small sequential writes (a PNG writes a chunk in pieces) are gathered before they reach the
    // system.
    std::vector<unsigned char> buffer_;
    std::uint64_t bufferOffset_ = 0;
};

}  // namespace imagefiles
