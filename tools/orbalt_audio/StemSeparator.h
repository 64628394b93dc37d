#pragma once

#include <complex>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FrameTransform.h"

// The stems the separation makes, in the order the analysis lists them.
enum class Stem { Drums = 0, Bass, Vocals, Other };
constexpr int kStemCount = 4;
const char* stemName(Stem stem);

// Separates audio into drums, bass, vocals and other by signal processing, a frame of about 93 ms
// at a time, as the samples stream in:
// - harmonic/percussive separation: each bin's magnitude is median-filtered along time (steady
//   tones stand out) and along frequency (broadband hits stand out); soft masks from the two give
//   the percussive part ("drums") and the harmonic part;
// - the harmonic part below about 150 Hz is "bass";
// - of a stereo file's harmonic part above the bass, what both channels hold alike (the centre)
//   is "vocals" and the rest "other"; other channel counts have no centre and no vocals stem.
// The masks of each bin add up to 1, so the stems add up to the input.
class StemSeparator {
  public:
    // Receives the separated samples of one stem, interleaved like the input, in order; false
    // stops the separation.
    using Sink = std::function<bool(Stem stem, const float* samples, std::size_t frames)>;

    StemSeparator(int sampleRate, int channels, Sink sink);
    ~StemSeparator();
    StemSeparator(const StemSeparator&) = delete;
    StemSeparator& operator=(const StemSeparator&) = delete;

    // Whether an input has a centre to take the vocals from (two channels).
    static bool separatesVocals(int channels) { return channels == 2; }
    // The stems an input of that many channels gets, in order.
    static std::vector<Stem> stemsFor(int channels);

    // Feeds interleaved samples; false when the sink stopped the separation.
    bool push(const float* samples, std::size_t frames);
    // The end of the input: the last samples of every stem go to the sink.
    bool finish();

  private:
    struct SpectralFrame;
    void pushHop();
    void separateFrame(long long frame);
    void masksOf(long long frame);
    bool emit(long long frame);

    int sampleRate_;
    int channels_;
    Sink sink_;
    std::vector<Stem> stems_;
    FrameTransform transform_;
    int length_, hop_, bins_;
    std::vector<double> bassWeight_;  // per bin: 1 below the bass split, 0 above, a cosine between

    // The last samples of each channel: one window, and the hop being filled.
    std::vector<std::vector<double>> window_;
    std::vector<std::vector<double>> hopSamples_;
    int hopFill_ = 0;
    long long inputFrames_ = 0;
    long long framesPushed_ = 0;  // spectral frames computed
    bool finished_ = false;
    bool stopped_ = false;

    // The spectral frames within the time median's reach, in a ring.
    std::vector<std::unique_ptr<SpectralFrame>> ring_;

    // The masks of the frame being separated, per bin.
    std::vector<double> percussive_, centre_;
    std::vector<double> gather_;
    std::vector<std::complex<double>> masked_;
    // Overlap-add of every stem and channel: one window, whose first hop is complete after a frame.
    std::vector<std::vector<std::vector<double>>> output_;
    std::vector<float> interleaved_;
};
