/*
 * Shared test helpers. TempFolder makes a unique folder under the system temp directory and
 * deletes it, with everything inside, when destroyed. writeWav writes float samples as a 16-bit
 * PCM WAV, and clickTrack synthesises a hum with noise clicks at a tempo. readAll returns a file's
 * bytes.
 */
#pragma once

// A private temporary folder per test, and small writers for analysis files.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace audio_test {

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-audio-XXXXXX").string();
        // mkdtemp replaces the X's in place; if it fails, path_ stays empty and the destructor
        // removes nothing.
        if (mkdtemp(&pattern[0])) path_ = pattern;
    }
    ~TempFolder() {
        // Uses the error_code overload so that a failed removal cannot throw from the destructor.
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string at = file(name);
        // The temporary stream closes at the end of this statement, so the file is complete when
        // write returns.
        std::ofstream(at, std::ios::binary) << bytes;
        return at;
    }

  private:
    std::string path_;
};

// A 16-bit PCM WAV file of the given samples (-1..1), the channels interleaved.
inline void writeWav(const std::string& path, const std::vector<float>& samples, int sampleRate,
                     int channels = 1) {
    // Appends the low bytes of value, least significant first, as RIFF requires.
    auto le = [](std::string& out, unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    const unsigned dataBytes = static_cast<unsigned>(samples.size() * 2);
    std::string bytes = "RIFF";
    // The RIFF size counts the 36 header bytes after this field plus the data.
    le(bytes, 36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    le(bytes, 16, 4);
    le(bytes, 1, 2);  // PCM
    le(bytes, static_cast<unsigned>(channels), 2);
    le(bytes, static_cast<unsigned>(sampleRate), 4);
    // Byte rate and block align at 2 bytes per sample per channel.
    le(bytes, static_cast<unsigned>(sampleRate * 2 * channels), 4);
    le(bytes, static_cast<unsigned>(2 * channels), 2);
    le(bytes, 16, 2);
    bytes += "data";
    le(bytes, dataBytes, 4);
    for (float sample : samples) {
        const float clamped = sample < -1.0f ? -1.0f : sample > 1.0f ? 1.0f : sample;
        // Clamps, scales by 32767 and keeps the low 16 bits of the two's complement, so -1 becomes
        // 0x8001.
        le(bytes, static_cast<unsigned>(static_cast<int>(clamped * 32767.0f)) & 0xffffu, 2);
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

// Clicks (short decaying noise bursts) at `bpm`, the first at `firstBeat` seconds, over a quiet hum.
inline std::vector<float> clickTrack(double seconds, double bpm, double firstBeat, int sampleRate,
                                     std::vector<double>* clickTimes = nullptr) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * sampleRate));
    // A fixed seed, so every call produces the same clicks.
    unsigned noise = 12345;
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.02f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 110.0 * i / sampleRate));
    // Clicks stop 0.05 s before the end. Each is 0.03 s of noise decaying with a 5 ms time
    // constant, cut off at the buffer's end.
    for (double t = firstBeat; t < seconds - 0.05; t += 60.0 / bpm) {
        if (clickTimes) clickTimes->push_back(t);
        const std::size_t start = static_cast<std::size_t>(t * sampleRate);
        for (std::size_t k = 0; k < static_cast<std::size_t>(0.03 * sampleRate) && start + k < samples.size();
             ++k) {
            noise = noise * 1103515245u + 12345u;
            // Bits 8 to 23 of the generator state, scaled to about −1..1.
            const float white = static_cast<float>((noise >> 8) & 0xffff) / 32768.0f - 1.0f;
            samples[start + k] +=
                0.8f * white * static_cast<float>(std::exp(-static_cast<double>(k) / (0.005 * sampleRate)));
        }
    }
    return samples;
}

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace audio_test
