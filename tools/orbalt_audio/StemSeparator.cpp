/*
 * Splits interleaved audio into drums, bass, vocals and other, stream by stream, with a short-time
 * Fourier transform. Samples gather into hops; each hop slides every channel's window and
 * transforms it into a ring of recent frames. A frame is separated only once kTimeReach later
 * frames exist, so a time median can look both ways. Its masks scale each channel's spectrum per
 * stem, and the result is overlap-added into per-stem buffers. emit() hands each completed hop to
 * the sink. finish() pads the input and separates the frames still held back.
 */
#include "StemSeparator.h"

#include <algorithm>
#include <cmath>

namespace {

// Frames of about 93 ms (4096 samples at 44.1 and 48 kHz), a quarter of that apart: bins about
// 11 Hz wide, fine enough to split the bass at 150 Hz.
constexpr double kFrameSeconds = 0.093;
// Frame lengths are kept between these two powers of two.
constexpr int kShortestFrame = 256;
constexpr int kLongestFrame = 32768;
// The medians reach 8 frames (about 0.19 s) either side along time and 8 bins (about 86 Hz) either
// side along frequency.
constexpr int kTimeReach = 8;
constexpr int kFrequencyReach = 8;
// The bass takes the harmonic part below kBassSplitLow, nothing above kBassSplitHigh, and a
// raised cosine between (half at 150 Hz).
constexpr double kBassSplitLow = 120.0;
constexpr double kBassSplitHigh = 180.0;
// The centre mask is the channels' similarity (1: alike, 0: one channel alone or opposite phases)
// to this power, so that a source panned well off the centre leaves the vocals.
constexpr int kCentreSharpness = 4;
constexpr double kPi = 3.14159265358979323846;

// At 44.1 kHz, 0.093 s is 4101 samples, log2 about 12.0, giving 4096. At 96 kHz it is 8928
// samples, log2 about 13.1, giving 8192.
int frameLengthFor(int sampleRate) {
    const double ideal = std::log2(kFrameSeconds * sampleRate);
    const int length = 1 << static_cast<int>(std::lround(ideal));
    return std::clamp(length, kShortestFrame, kLongestFrame);
}

// nth_element reorders `values`. For an even count the upper middle is taken: index 2 of 4.
double median(std::vector<double>& values) {
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace

const char* stemName(Stem stem) {
    switch (stem) {
        case Stem::Drums:
            return "drums";
        case Stem::Bass:
            return "bass";
        case Stem::Vocals:
            return "vocals";
        case Stem::Other:
            return "other";
    }
    // Reached only by a value outside the four enumerators.
    return "other";
}

// The spectrum of every channel of one frame, and the magnitude the masks are made from (the
// channels' root mean square).
struct StemSeparator::SpectralFrame {
    // Indexed by channel, then by bin.
    std::vector<std::vector<std::complex<double>>> channels;
    std::vector<double> magnitude;
};

StemSeparator::StemSeparator(int sampleRate, int channels, Sink sink)
    : sampleRate_(sampleRate),
      channels_(channels),
      sink_(std::move(sink)),
      stems_(stemsFor(channels)),
      transform_(frameLengthFor(sampleRate)),
      length_(transform_.length()),
      hop_(transform_.hop()),
      bins_(transform_.bins()) {
    const std::size_t channelCount = static_cast<std::size_t>(channels_);
    const std::size_t bins = static_cast<std::size_t>(bins_);
    bassWeight_.resize(bins);
    for (int k = 0; k < bins_; ++k) {
        // Bin k is at k * rate / length Hz. At 44.1 kHz with 4096 bins per frame, bin 14 is about
        // 150.7 Hz, so across is about 0.51 and the bass weight is about 0.48. The weight is 1
        // below 120 Hz and 0 above 180 Hz.
        const double hz = static_cast<double>(k) * sampleRate_ / length_;
        const double across = std::clamp((hz - kBassSplitLow) / (kBassSplitHigh - kBassSplitLow), 0.0, 1.0);
        bassWeight_[k] = 0.5 + 0.5 * std::cos(kPi * across);
    }
    // window_ holds each channel's latest length_ samples, and hopSamples_ collects the next hop;
    // both start as silence.
    window_.assign(channelCount, std::vector<double>(static_cast<std::size_t>(length_), 0.0));
    hopSamples_.assign(channelCount, std::vector<double>(static_cast<std::size_t>(hop_), 0.0));
    // 2 * kTimeReach + 1 = 17 slots hold the frame being separated with 8 frames on each side.
    // Once the newest frame is pushed, frame - 8 is the oldest still needed.
    for (int slot = 0; slot < 2 * kTimeReach + 1; ++slot) {
        auto frame = std::make_unique<SpectralFrame>();
        frame->channels.assign(channelCount, std::vector<std::complex<double>>(bins));
        frame->magnitude.assign(bins, 0.0);
        ring_.push_back(std::move(frame));
    }
    percussive_.assign(bins, 0.0);
    centre_.assign(bins, 0.0);
    masked_.resize(bins);
    // One overlap-add buffer of length_ samples per stem and channel, indexed by the stem's enum
    // value.
    output_.assign(kStemCount, std::vector<std::vector<double>>(
                                   channelCount, std::vector<double>(static_cast<std::size_t>(length_))));
}

StemSeparator::~StemSeparator() = default;

// Vocals come from the centre of the channels, so they are separated only when separatesVocals
// allows it for this channel count.
std::vector<Stem> StemSeparator::stemsFor(int channels) {
    if (separatesVocals(channels)) return {Stem::Drums, Stem::Bass, Stem::Vocals, Stem::Other};
    return {Stem::Drums, Stem::Bass, Stem::Other};
}

bool StemSeparator::push(const float* samples, std::size_t frames) {
    for (std::size_t i = 0; i < frames && !stopped_; ++i) {
        // De-interleaves one frame into each channel's hop; a full hop is transformed at once.
        for (int c = 0; c < channels_; ++c) hopSamples_[c][hopFill_] = samples[i * channels_ + c];
        if (++hopFill_ == hop_) pushHop();
    }
    // All frames given are counted, including those skipped after a stop.
    inputFrames_ += static_cast<long long>(frames);
    return !stopped_;
}

bool StemSeparator::finish() {
    finished_ = true;
    if (stopped_ || inputFrames_ == 0) return !stopped_;
    // The frames that hold any input: the last starts hop samples before the end of the input.
    const long long needed = (inputFrames_ - 1 + length_ - hop_) / hop_ + 1;
    // hopSamples_ was zeroed after the last push, so the partial hop is padded with silence.
    if (hopFill_ > 0) pushHop();  // the rest of the hop is zeros
    while (framesPushed_ < needed && !stopped_) pushHop();
    // These are the last kTimeReach frames that pushHop held back. Their time medians see fewer
    // later frames because masksOf clamps to the newest one.
    for (long long frame = std::max(0LL, framesPushed_ - kTimeReach); frame < framesPushed_ && !stopped_;
         ++frame)
        separateFrame(frame);
    return !stopped_;
}

void StemSeparator::pushHop() {
    SpectralFrame& frame = *ring_[static_cast<std::size_t>(framesPushed_ % ring_.size())];
    std::fill(frame.magnitude.begin(), frame.magnitude.end(), 0.0);
    for (int c = 0; c < channels_; ++c) {
        std::vector<double>& window = window_[c];
        // Slides the window left by one hop and appends the new hop, so the window always ends at
        // the latest input.
        std::copy(window.begin() + hop_, window.end(), window.begin());
        std::copy(hopSamples_[c].begin(), hopSamples_[c].end(), window.end() - hop_);
        // Zeroing the hop here is what pads a partial final hop with silence.
        std::fill(hopSamples_[c].begin(), hopSamples_[c].end(), 0.0);
        transform_.forward(window.data(), frame.channels[c].data());
        for (int k = 0; k < bins_; ++k) frame.magnitude[k] += std::norm(frame.channels[c][k]);
    }
    // The RMS across channels: bins of power 4 and 0 in stereo give sqrt(2), about 1.41.
    for (double& magnitude : frame.magnitude) magnitude = std::sqrt(magnitude / channels_);
    hopFill_ = 0;
    ++framesPushed_;
    // Each frame is separated kTimeReach frames after it arrives, so it has its later neighbours.
    if (framesPushed_ - 1 >= kTimeReach) separateFrame(framesPushed_ - 1 - kTimeReach);
}

void StemSeparator::masksOf(long long frame) {
    const SpectralFrame& current = *ring_[static_cast<std::size_t>(frame % ring_.size())];
    // Near the start or the end of the stream, the time median spans fewer frames.
    const long long first = std::max(0LL, frame - kTimeReach);
    const long long last = std::min(framesPushed_ - 1, frame + kTimeReach);
    for (int k = 0; k < bins_; ++k) {
        gather_.clear();
        for (long long f = first; f <= last; ++f)
            gather_.push_back(ring_[static_cast<std::size_t>(f % ring_.size())]->magnitude[k]);
        // The median along time follows steady tones; the median along frequency below follows
        // short broadband hits.
        const double harmonic = median(gather_);
        gather_.assign(current.magnitude.begin() + std::max(0, k - kFrequencyReach),
                       current.magnitude.begin() + std::min(bins_, k + kFrequencyReach + 1));
        const double percussive = median(gather_);
        const double total = harmonic * harmonic + percussive * percussive;
        // A soft mask: a percussive median of 3 against a harmonic median of 1 gives 9 / 10 = 0.9.
        // A silent bin counts as fully harmonic.
        percussive_[k] = total > 0.0 ? percussive * percussive / total : 0.0;

        centre_[k] = 0.0;
        if (separatesVocals(channels_)) {
            const std::complex<double> left = current.channels[0][k], right = current.channels[1][k];
            const double power = std::norm(left) + std::norm(right);
            // alike is 2 Re(L conj R) / (|L|^2 + |R|^2). It is 1 when L equals R and 0 when one
            // side is silent. Opposite phases give a negative value, clamped to 0. The fourth
            // power turns 0.8 into about 0.41.
            const double alike =
                power > 0.0 ? std::max(0.0, 2.0 * (left * std::conj(right)).real()) / power : 0.0;
            centre_[k] = std::pow(std::min(alike, 1.0), kCentreSharpness);
        }
    }
}

void StemSeparator::separateFrame(long long frame) {
    masksOf(frame);
    const SpectralFrame& spectra = *ring_[static_cast<std::size_t>(frame % ring_.size())];
    for (Stem stem : stems_) {
        for (int c = 0; c < channels_; ++c) {
            for (int k = 0; k < bins_; ++k) {
                // The four gains add up to percussive + harmonic = 1. Without vocals, centre_ is
                // 0, so other takes the whole harmonic share above the bass. Either way the stems
                // sum back to the input frame.
                const double harmonic = 1.0 - percussive_[k];
                double gain = 0.0;
                switch (stem) {
                    case Stem::Drums:
                        gain = percussive_[k];
                        break;
                    case Stem::Bass:
                        gain = harmonic * bassWeight_[k];
                        break;
                    case Stem::Vocals:
                        gain = harmonic * (1.0 - bassWeight_[k]) * centre_[k];
                        break;
                    case Stem::Other:
                        gain = harmonic * (1.0 - bassWeight_[k]) * (1.0 - centre_[k]);
                        break;
                }
                masked_[k] = gain * spectra.channels[c][k];
            }
            // Each channel's masked frame is windowed and added into its stem's overlap buffer,
            // which emit() then drains one hop at a time.
            transform_.inverseAdd(masked_.data(), output_[static_cast<int>(stem)][c].data());
        }
    }
    // Once the sink fails, no further frame is separated.
    if (!emit(frame)) stopped_ = true;
}

bool StemSeparator::emit(long long frame) {
    // The frame starts length - hop samples before its hop; after it, the first hop of the
    // overlap-add is complete.
    const long long start = frame * hop_ - (length_ - hop_);
    const long long from = std::max(start, 0LL);
    long long to = start + hop_;
    // After finish(), the padded zeros past the input are cut off: with 1000 input frames, frame 3
    // writes only 0 to 999.
    if (finished_) to = std::min(to, inputFrames_);
    bool ok = true;
    for (Stem stem : stems_) {
        std::vector<std::vector<double>>& channels = output_[static_cast<int>(stem)];
        // After a sink failure the remaining stems write nothing, but their buffers still shift so
        // every stem stays aligned with the frames.
        if (to > from && ok) {
            interleaved_.resize(static_cast<std::size_t>((to - from) * channels_));
            for (long long p = from; p < to; ++p)
                for (int c = 0; c < channels_; ++c)
                    interleaved_[static_cast<std::size_t>((p - from) * channels_ + c)] =
                        static_cast<float>(channels[c][static_cast<std::size_t>(p - start)]);
            ok = sink_(stem, interleaved_.data(), static_cast<std::size_t>(to - from));
        }
        for (std::vector<double>& samples : channels) {
            // Drops the emitted hop and opens a silent hop at the end, so index 0 lines up with
            // the next frame's start.
            std::copy(samples.begin() + hop_, samples.end(), samples.begin());
            std::fill(samples.end() - hop_, samples.end(), 0.0);
        }
    }
    return ok;
}
