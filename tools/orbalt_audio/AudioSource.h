#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An audio file read through libsndfile: as mono blocks (the channels averaged) for the analysis,
// or with its channels interleaved for the stem separation.
class AudioSource {
  public:
    AudioSource() = default;
    ~AudioSource();
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    // False with error() set when the file cannot be read as audio.
    bool open(const std::string& path);
    // Fills `block` with the next samples (zeros past the end); the number of real samples read.
    std::size_t read(std::vector<float>& block);
    // Reads up to `frames` frames of every channel, interleaved, into `samples` (resized to what was
    // read); the number of frames read, 0 at the end.
    std::size_t readInterleaved(std::vector<float>& samples, std::size_t frames);

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    std::int64_t frameCount() const { return frames_; }
    const std::string& error() const { return error_; }

  private:
    void* file_ = nullptr;  // SNDFILE*
    int sampleRate_ = 0;
    int channels_ = 0;
    std::int64_t frames_ = 0;
    std::vector<float> interleaved_;
    std::string error_;
};
