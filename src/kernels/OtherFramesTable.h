#pragma once

// The frames either side of the rendered one as a kernel reads them: a table in device memory,
// handed over as the last slot of the DeviceBuffers record (after the definition's own buffers),
// one element of this record. Texture objects are plain 64-bit handles, so a pass reads every
// neighbour through it, whatever the 16 source slots hold.

#include <stdint.h>

constexpr int MAX_OTHER_FRAMES = 32;  // 16 each side

struct OtherFrameEntry {
    uint64_t picture;  // texture object of the frame's picture (normalized coordinates, clamped)
    uint64_t mask;     // texture object of its mask; 0 when it has none
    float toFrame[9];  // this frame's pixel (x, y, 1), rows first, to that frame's pixel
    float gain[3];     // that frame's colour times gain matches this frame's exposure
    float weight;      // nearer in time weighs more
    int32_t offset;    // frames from this one, negative before it
    int32_t reserved;
};

struct OtherFramesTable {
    int32_t count;
    int32_t width, height;  // of every frame in the table, the rendered one's
    int32_t reserved;
    OtherFrameEntry frames[MAX_OTHER_FRAMES];
};
