// Fuzz helper: the decoders read through the resource layer, so each input is written to
// one scratch file per process, named with the given suffix.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

inline const char* fuzzfile(const uint8_t* data, size_t size, const char* suffix) {
    static std::string path;
    if (path.empty()) path = "/tmp/skorrel-fuzz-" + std::to_string(getpid()) + suffix;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return path.c_str();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path.c_str();
}
