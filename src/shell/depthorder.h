// The display depths a full-screen start tries in turn when the frame has bits bits a
// pixel, best first: 32, 24, 16, 15, 8 for 32; 8, 32, 24, 16, 15 for 8; any other depth
// only itself. Shared by every backend that changes the display mode.
#pragma once

struct DepthOrder {
    int depths[5];
    int count;
};

DepthOrder depthorder(int bits);
