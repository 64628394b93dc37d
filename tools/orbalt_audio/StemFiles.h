#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "StemSeparator.h"

// The stem files a separation writes beside the audio, NAME_drums.wav and so on (where the
// analysis looks for stems), as 32-bit float WAV at the audio's rate and channel count, marked as
// written by this tool. They go to temporaries first and are renamed into place together once all
// are written, so a separation that fails or is ended leaves the earlier stems as they were. A file
// in a stem's place that this tool did not write (stems from elsewhere) is never replaced.
class StemFiles {
  public:
    StemFiles(const std::string& audioPath, std::vector<Stem> stems, int sampleRate, int channels);
    ~StemFiles();  // removes the temporaries of stems not committed
    StemFiles(const StemFiles&) = delete;
    StemFiles& operator=(const StemFiles&) = delete;

    // False, with the reason, when a stem's place (under any audio extension) holds a file that
    // this tool did not write.
    bool checkPlacesAreFree(std::string* error) const;
    // Removes what killed runs left and creates the temporaries.
    bool open(std::string* error);
    bool write(Stem stem, const float* samples, std::size_t frames);
    // Renames every temporary into place, then removes earlier stems of this tool that this
    // separation did not make (the vocals of a file that was stereo before).
    bool commit(std::string* error);

    std::string pathOf(Stem stem) const;
    const std::string& writeError() const { return writeError_; }

    // Whether a file is a stem this tool wrote.
    static bool writtenByThisTool(const std::string& path);

  private:
    struct Output;
    std::string base_;  // the audio's path without its extension
    std::vector<Stem> stems_;
    int sampleRate_, channels_;
    std::vector<std::unique_ptr<Output>> outputs_;
    std::string writeError_;
};
