#pragma once

// Small RGBA float images for the analysis tests, bottom row first like OpenFX images.

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "texture/RgbaView.h"

namespace texture_test {

struct Picture {
    int width = 0, height = 0;
    std::vector<float> pixels;

    Picture(int w, int h, float grey = 0.0f)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4, grey) {
        for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 1.0f;
    }
    float* at(int x, int y) { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
    void fill(const std::function<void(int, int, float*)>& f) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) f(x, y, at(x, y));
    }
    // White inside the box [x0, x1) x [y0, y1) (y up).
    void box(int x0, int y0, int x1, int y1, float value = 1.0f) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) at(x, y)[0] = at(x, y)[1] = at(x, y)[2] = value;
    }
    texture::RgbaView view() const {
        return {reinterpret_cast<const unsigned char*>(pixels.data()), width, height,
                static_cast<std::ptrdiff_t>(width) * 16};
    }
};

// A repeatable hash in [0, 1).
inline float hash01(int x, int y, int seed = 0) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xffffff) / 16777216.0f;
}

}  // namespace texture_test
