// The JPEG decoder's inner stages, open to the tests that hold the SSE2 paths to the
// plain ones. The decoder itself is reached through decodepicture.
#pragma once

#include <cstdint>

// The inverse DCT in place on a block of 64 dequantised coefficients in natural order
// (already scaled for the AAN factorisation). Rows whose bit in rowmask is clear must be
// all zero; they are skipped in the first pass. The outputs are samples before the level
// shift, in units of 2^22.
void jpegidct(int32_t* block, int rowmask);

// When false, the decoder uses its plain IDCT and colour conversion even where SSE2 paths
// exist. Both give exactly the same pixels; true by default.
extern bool jpegsimd;
