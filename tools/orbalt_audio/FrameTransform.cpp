#include "FrameTransform.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;
// The sum of the squared periodic Hann window over frames a quarter of its length apart.
constexpr double kHannOverlapGain = 1.5;

}  // namespace

FrameTransform::FrameTransform(int length) : length_(length), window_(static_cast<std::size_t>(length)) {
    for (int n = 0; n < length_; ++n) window_[n] = 0.5 - 0.5 * std::cos(2.0 * kPi * n / length_);
    samples_ = fftw_alloc_real(static_cast<std::size_t>(length_));
    fftw_complex* spectrum = fftw_alloc_complex(static_cast<std::size_t>(bins()));
    spectrum_ = spectrum;
    if (samples_ && spectrum) {
        // FFTW_ESTIMATE plans without timing trial transforms (and never overwrites the buffers).
        forwardPlan_ = fftw_plan_dft_r2c_1d(length_, samples_, spectrum, FFTW_ESTIMATE);
        inversePlan_ = fftw_plan_dft_c2r_1d(length_, spectrum, samples_, FFTW_ESTIMATE);
    }
    if (!forwardPlan_ || !inversePlan_) {
        release();
        throw std::bad_alloc();
    }
}

FrameTransform::~FrameTransform() {
    release();
}

void FrameTransform::release() {
    if (inversePlan_) fftw_destroy_plan(static_cast<fftw_plan>(inversePlan_));
    if (forwardPlan_) fftw_destroy_plan(static_cast<fftw_plan>(forwardPlan_));
    fftw_free(spectrum_);
    fftw_free(samples_);
    inversePlan_ = forwardPlan_ = spectrum_ = nullptr;
    samples_ = nullptr;
}

void FrameTransform::forward(const double* samples, std::complex<double>* spectrum) {
    for (int n = 0; n < length_; ++n) samples_[n] = samples[n] * window_[n];
    fftw_execute(static_cast<fftw_plan>(forwardPlan_));
    // fftw_complex and std::complex<double> share their layout (two doubles, real part first).
    const auto* bins = reinterpret_cast<const std::complex<double>*>(spectrum_);
    std::copy(bins, bins + this->bins(), spectrum);
}

void FrameTransform::inverseAdd(const std::complex<double>* spectrum, double* output) {
    std::copy(spectrum, spectrum + bins(), reinterpret_cast<std::complex<double>*>(spectrum_));
    fftw_execute(static_cast<fftw_plan>(inversePlan_));
    const double scale = 1.0 / (kHannOverlapGain * length_);  // FFTW's inverse is not normalised
    for (int n = 0; n < length_; ++n) output[n] += samples_[n] * window_[n] * scale;
}

void FrameTransform::releaseLibraryResources() {
    fftw_cleanup();
}
