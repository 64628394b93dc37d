#pragma once

// The camera motion and exposure change between the rendered frame and another frame of the
// shot, from the pixels outside both masks, at reduced resolution: a coarse search for the
// shift at the coarsest level, then Gauss-Newton refinement of the model level by level towards
// the finest, with robust (Huber) weights so that things moving of their own accord count little.

#include "render/motion/ReducedFrame.h"

enum class MotionModel { LockedOff = 0, Translation = 1, Projective = 2 };

struct CameraMotion {
    // This frame's pixel (x, y, 1) to the other frame's pixel, rows first; pixel centres at .5.
    double toFrame[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The other frame's colour times gain matches this frame's exposure.
    double gain[3] = {1, 1, 1};
    bool found = false;  // false: too little background in common to tell
};

CameraMotion estimateCameraMotion(const ReducedFrame& current, const ReducedFrame& other, MotionModel model);

// The same motion seen from the other frame (its inverse), for a pair estimated once.
CameraMotion invertedCameraMotion(const CameraMotion& motion);
