/*
 * Builds the pixel buffer behind an Image: it checks the bounds and row stride, aligns the first
 * pixel, and places the origin so that addressing by rowBytes works for positive and negative
 * strides.
 */
#include "Image.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace vhost {

Image::Image(OfxRectI bounds, int rowBytes) : bounds_(bounds) {
    if (bounds.x2 < bounds.x1 || bounds.y2 < bounds.y1)
        throw std::invalid_argument("image bounds are inverted");
    const long long width = bounds.x2 - bounds.x1;
    const long long height = bounds.y2 - bounds.y1;
    const long long tight = width * kPixelBytes;
    // Example: a width of 10 gives tight rows of 160 bytes.
    if (rowBytes == 0) rowBytes = static_cast<int>(tight);
    const long long stride = std::llabs(static_cast<long long>(rowBytes));
    if (stride < tight)
        throw std::invalid_argument("row stride of " + std::to_string(rowBytes) +
                                    " bytes is shorter than a row of " + std::to_string(tight) + " bytes");
    if (stride % 4 != 0) throw std::invalid_argument("row stride must be a multiple of 4 bytes");
    // The limit of 2^34 bytes (16 GiB) is checked in 64-bit arithmetic before anything is
    // allocated.
    if (stride * height > (1LL << 34)) throw std::invalid_argument("image is too large");
    rowBytes_ = rowBytes;
    // The pixels start on a 64-byte boundary, as hosts allocate images for SIMD and GPU access.
    storage_.assign(static_cast<size_t>(stride * height) + kAlignment, 0);
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(storage_.data());
    // The extra kAlignment bytes leave room to step forward: a base ending at offset 40 moves by
    // 24, and an aligned base moves by 0.
    origin_ = storage_.data() + ((kAlignment - base % kAlignment) % kAlignment);
    // With a negative stride the origin sits on the last row in memory, so row y1 is highest and
    // each later row lies rowBytes lower.
    if (rowBytes < 0 && height > 0) origin_ += stride * (height - 1);
}

float* Image::pixel(int x, int y) {
    if (x < bounds_.x1 || x >= bounds_.x2 || y < bounds_.y1 || y >= bounds_.y2) return nullptr;
    return reinterpret_cast<float*>(origin_ + static_cast<std::ptrdiff_t>(y - bounds_.y1) * rowBytes_ +
                                    static_cast<std::ptrdiff_t>(x - bounds_.x1) * kPixelBytes);
}

const float* Image::pixel(int x, int y) const {
    return const_cast<Image*>(this)->pixel(x, y);
}

void Image::fill(float r, float g, float b, float a) {
    fillWith([&](int, int, float* p) {
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    });
}

}  // namespace vhost
