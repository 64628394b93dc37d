#pragma once

#include <complex>
#include <vector>

// The Fourier transform of one windowed frame of audio, through FFTW: forward from `length`
// samples to length / 2 + 1 bins, and back again. Both directions apply a periodic Hann window,
// and the inverse is scaled so that frames a quarter of a window apart, added where they overlap,
// give back the signal they were taken from.
class FrameTransform {
  public:
    explicit FrameTransform(int length);
    ~FrameTransform();
    FrameTransform(const FrameTransform&) = delete;
    FrameTransform& operator=(const FrameTransform&) = delete;

    int length() const { return length_; }
    int bins() const { return length_ / 2 + 1; }
    // The hop between frames that the inverse's scale is made for.
    int hop() const { return length_ / 4; }

    // The spectrum (bins() values) of `length()` samples.
    void forward(const double* samples, std::complex<double>* spectrum);
    // Adds the windowed frame of a spectrum to `output` (length() samples).
    void inverseAdd(const std::complex<double>* spectrum, double* output);

    // Frees what FFTW keeps between plans (call once, at the end, with no transform left).
    static void releaseLibraryResources();

  private:
    void release();

    int length_;
    std::vector<double> window_;
    double* samples_ = nullptr;  // FFTW's aligned buffers
    void* spectrum_ = nullptr;   // fftw_complex*
    void* forwardPlan_ = nullptr;
    void* inversePlan_ = nullptr;
};
