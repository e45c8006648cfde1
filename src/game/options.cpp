#include <cstdint>

#include "game/startup.h"
#include "shell/shell.h"

void defaultsettings() {
    screenwidth = 800;
    screenheight = 600;
    fullscreenflag = 0;
    screenbits = 32;
    windowtitle = "Skorrel by Quenbrathian";
}

namespace {

char lowercase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameword(const char* s, const char* word) {
    for (; *s && *word; s++, word++) {
        if (lowercase(*s) != *word) return false;
    }
    return *s == *word;
}

bool decimaldigit(char c) {
    return c >= '0' && c <= '9';
}

// Digit runs: the first sets the width, the second the height, the third full screen.
// Any non-digit ends a run, so "640x" ends with an empty run of value 0.
void readnumbers(const char* s) {
    for (int run = 1; run <= 3; s++) {
        uint32_t value = 0;  // a run too long for 32 bits wraps, it does not overflow
        for (; decimaldigit(*s); s++) value = value * 10 + static_cast<uint32_t>(*s - '0');
        if (run == 1) screenwidth = static_cast<int>(value);
        if (run == 2) screenheight = static_cast<int>(value);
        if (run == 3) fullscreenflag = 1;
        run++;
        if (*s == '\0') break;
    }
}

}  // namespace

void parseoptions(int argc, char** argv) {
    for (int i = argc - 1; i >= 1; i--) {
        if (argv[i][0] == '\0') continue;
        const char* s = argv[i] + 1;
        if (sameword(s, "win")) {
            fullscreenflag = 0;
        } else if (sameword(s, "full")) {
            fullscreenflag = 1;
        } else if (decimaldigit(*s)) {
            readnumbers(s);
        }
    }
}
