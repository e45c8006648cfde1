// The WAVE reader on arbitrary data, from memory and through the resource file.
#include <cstdlib>

#include "audio/audio.h"
#include "fuzzfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::free(loadwavememory(data, size));
    std::free(loadwavefile(fuzzfile(data, size, ".wav")));
    return 0;
}
