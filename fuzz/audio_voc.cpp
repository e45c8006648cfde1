// The Creative Voice reader on arbitrary data.
#include <cstdlib>

#include "audio/audio.h"
#include "fuzzfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::free(loadvocfile(fuzzfile(data, size, ".voc")));
    return 0;
}
