// Mounts arbitrary bytes as an archive and reads every member it lists: whole, in small
// pieces, with a seek back and a seek forward.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "resource/resource.h"

namespace {

// Members may claim up to 2 GB; a few hundred KB of each is plenty to reach every path.
constexpr int READ_LIMIT = 300000;

void readmember(const char* name, void* names) {
    static_cast<std::vector<std::string>*>(names)->push_back(std::string("|") + name);
}

void exercise(const std::string& name) {
    if (!openresource(name.c_str())) return;
    static uint8_t buffer[70000];
    int length = resourcelength();
    int total = 0;
    for (int piece : {1, 7, 4096, 65536}) {
        int n = readresource(buffer, piece);
        if (n <= 0) break;
        total += n;
        if (total > READ_LIMIT) break;
    }
    seekresource(-5000, 1);
    readresource(buffer, 6000);
    seekresource(40000, 1);
    readresource(buffer, sizeof buffer);
    if (length < READ_LIMIT) {  // the end of a member that claims gigabytes is too far to decode
        seekresource(length - 10, 0);
        readresource(buffer, 100);
    }
    resourceateof();
    closeresource();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/skorrel-fuzz-archive-" + std::to_string(getpid());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    unmountall();
    mountarchive(path.c_str());
    std::vector<std::string> names;
    listresources(readmember, &names);
    for (size_t i = 0; i < names.size() && i < 64; ++i) exercise(names[i]);
    unmountall();
    return 0;
}
