#pragma once

#include <cstddef>

namespace texture {

// A float RGBA image as OpenFX hands it over: the first row in memory is the bottom of the
// image, y grows upwards, and rows may be stored in either direction (signed row bytes).
struct RgbaView {
    const unsigned char* data = nullptr;  // pixel (0, 0), the bottom left
    int width = 0;
    int height = 0;
    std::ptrdiff_t rowBytes = 0;

    bool valid() const { return data && width > 0 && height > 0; }
    const float* row(int y) const { return reinterpret_cast<const float*>(data + rowBytes * y); }
    const float* pixel(int x, int y) const { return row(y) + 4 * x; }
};

// Luminance of a pixel (Rec. 709 weights, as the mask channel rule and the grain response use).
inline float luminance(const float* p) {
    return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
}

}  // namespace texture
