#pragma once

// Shots made from a real photograph whose background is known: a camera moving over it (whole
// frames box-reduced from the photograph, so a move of an odd number of its pixels is a half-pixel
// move of the frame), an object crossing it, and an exposure that may drift from frame to frame.
// For the temporal-fill tests and benchmark.

#include <string>
#include <vector>

#include "Image.h"

namespace temporal_shots {

// A photograph as float RGB, rows top first.
struct Photo {
    int width = 0, height = 0;
    std::vector<float> rgb;
};

// Reads an 8-bit RGB or RGBA PNG; throws std::runtime_error when it cannot.
Photo loadPhoto(const std::string& path);

struct ShotSettings {
    int frames = 9;
    int width = 160, height = 100;  // of a frame
    int reduce = 2;                 // photograph pixels per frame pixel, each side
    int originX = 8, originY = 8;   // where the first frame starts in the photograph (its pixels)
    int panX = 3, panY = 1;         // camera move per frame in photograph pixels
    double objectX = 40, objectY = 50, objectStepX = 9, objectStepY = 0;  // frame pixels
    double objectRadius = 14;
    double exposureDrift = 0.0;  // frame f is exposed (1 + drift * (f - middle)) times, per channel
};

struct ShotFrame {
    vhost::ImagePtr plate, mask, truth;
};

std::vector<ShotFrame> makeShot(const Photo& photo, const ShotSettings& settings);

// PSNR (peak 1) of `image` against the frame's background over the pixels its mask covers.
double holePsnr(const vhost::Image& image, const ShotFrame& frame);

}  // namespace temporal_shots
