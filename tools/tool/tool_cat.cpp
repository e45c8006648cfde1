// skorrel-tool cat ARCHIVE NAME [--chunk N]: mounts ARCHIVE and writes its member NAME to
// standard output, read in pieces of N bytes (64 KB by default).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "resource/resource.h"

int tool_cat(int argc, char** argv) {
    long chunk = 65536;
    if (argc == 5 && !std::strcmp(argv[3], "--chunk")) {
        char* end;
        chunk = std::strtol(argv[4], &end, 10);
        if (*end || chunk < 1 || chunk > (1 << 30)) {
            std::fprintf(stderr, "skorrel-tool cat: bad chunk size '%s'\n", argv[4]);
            return 2;
        }
    } else if (argc != 3) {
        std::fprintf(stderr, "usage: skorrel-tool cat ARCHIVE NAME [--chunk N]\n");
        return 2;
    }
    if (mountarchive(argv[1]) != 0) {
        std::fprintf(stderr, "skorrel-tool cat: cannot read archive %s: %s\n", argv[1], resourceerror());
        return 1;
    }
    // The '|' keeps the lookup inside the archive, away from files on disk.
    std::vector<char> name(std::strlen(argv[2]) + 2);
    name[0] = '|';
    std::strcpy(name.data() + 1, argv[2]);
    if (!openresource(name.data())) {
        std::fprintf(stderr, "skorrel-tool cat: cannot open %s in %s: %s\n", argv[2], argv[1], resourceerror());
        return 1;
    }
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // the member's bytes as they are, no line ends added
#endif
    std::vector<char> buffer(static_cast<size_t>(chunk));
    int status = 0;
    for (;;) {
        int n = readresource(buffer.data(), static_cast<int>(chunk));
        if (n < 0) {
            std::fprintf(stderr, "skorrel-tool cat: member %s is damaged: %s\n", argv[2], resourceerror());
            status = 1;
            break;
        }
        if (n == 0) break;
        if (std::fwrite(buffer.data(), 1, n, stdout) != static_cast<size_t>(n)) {
            std::fprintf(stderr, "skorrel-tool cat: cannot write the output\n");
            status = 1;
            break;
        }
    }
    closeresource();
    if (std::fflush(stdout) != 0) status = 1;
    return status;
}
