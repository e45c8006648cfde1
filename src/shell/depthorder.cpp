// The full-screen depth fallbacks.
#include "shell/depthorder.h"

// Returned by value; depths after the first count entries are zero.
DepthOrder depthorder(int bits) {
    if (bits == 32) return {{32, 24, 16, 15, 8}, 5};
    if (bits == 8) return {{8, 32, 24, 16, 15}, 5};
    return {{bits}, 1};
}
