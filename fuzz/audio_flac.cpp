// flacopen and flacdecode on arbitrary data, into every output width and up to three
// output channels (chosen by the first byte); the output buffer is exactly what the
// caller promises, so any stray write is caught.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "audio/audio.h"
#include "fuzzfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int widths[3] = {1, 2, 4};
    int outbytes = size ? widths[data[0] % 3] : 2;
    int outchannels = size ? 1 + data[0] / 3 % 3 : 1;
    int rate, bytes, channels;
    int count = flacopen(fuzzfile(data, size, ".flac"), &rate, &bytes, &channels);
    if (count < 0) return 0;
    count = std::min(count, 1 << 20);
    std::vector<uint8_t> out(size_t(count) * size_t(outbytes * outchannels));
    flacdecode(out.data(), count, outbytes, outchannels);
    return 0;
}
