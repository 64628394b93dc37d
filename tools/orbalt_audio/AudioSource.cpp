/*
 * Opens an audio file through libsndfile and keeps its handle, rate, channel count and length.
 * Reads return interleaved float frames, or mono blocks that reuse interleaved_ as scratch. open()
 * must succeed before either read returns data.
 */
#include "AudioSource.h"

#include <sndfile.h>

#include <algorithm>

AudioSource::~AudioSource() {
    // Only a file that open() accepted is held, so only that one is closed.
    if (file_) sf_close(static_cast<SNDFILE*>(file_));
}

bool AudioSource::open(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        // With no handle, sf_strerror reports why the last open failed.
        error_ = sf_strerror(nullptr);
        return false;
    }
    // Rates outside 1000 to 768000 Hz and channel counts outside 1 to 256 are refused. The handle
    // is closed so nothing is held.
    if (info.samplerate < 1000 || info.samplerate > 768000 || info.channels < 1 || info.channels > 256) {
        error_ = "unsupported sample rate " + std::to_string(info.samplerate) + " Hz or " +
                 std::to_string(info.channels) + " channels";
        sf_close(file);
        return false;
    }
    file_ = file;
    sampleRate_ = info.samplerate;
    channels_ = info.channels;
    frames_ = info.frames;
    return true;
}

std::size_t AudioSource::readInterleaved(std::vector<float>& samples, std::size_t frames) {
    // The buffer is sized for every channel of `frames` before the read, then shrunk to the frames
    // actually read. An unopened source has 0 channels, reads nothing and returns 0.
    samples.resize(frames * static_cast<std::size_t>(channels_));
    sf_count_t got = 0;
    if (file_ && frames > 0)
        got = sf_readf_float(static_cast<SNDFILE*>(file_), samples.data(), static_cast<sf_count_t>(frames));
    const std::size_t read = got > 0 ? static_cast<std::size_t>(got) : 0;
    samples.resize(read * static_cast<std::size_t>(channels_));
    return read;
}

std::size_t AudioSource::read(std::vector<float>& block) {
    // Zeroing first leaves silence past the end; for example, a 1024 block with 300 frames left
    // gets 300 averages and 724 zeros.
    std::fill(block.begin(), block.end(), 0.0f);
    const std::size_t got = readInterleaved(interleaved_, block.size());
    for (std::size_t i = 0; i < got; ++i) {
        float sum = 0.0f;
        // Each mono sample is the channel mean: 0.4 and -0.2 give 0.1.
        for (int c = 0; c < channels_; ++c) sum += interleaved_[i * channels_ + c];
        block[i] = sum / static_cast<float>(channels_);
    }
    return got;
}
