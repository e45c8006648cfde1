// Start-up of the game: display settings from the defaults and the command line, the
// processor count and the start values of the game state. The world maps, the archive and
// the models join this as their subsystems arrive.
#include <cctype>
#include <thread>

#include "game/state.h"
#include "shell/shell.h"

namespace {

bool sameword(const char* a, const char* b) {
    for (; *a && *b; a++, b++) {
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
    }
    return *a == *b;
}

// The first character of an option is skipped (a slash, a dash or anything else). Digit
// runs give the width, the height and, with a third run, full screen.
void applyoption(const char* arg) {
    if (!*arg) return;
    const char* s = arg + 1;
    if (sameword(s, "win")) {
        fullscreenflag = 0;
    } else if (sameword(s, "full")) {
        fullscreenflag = 1;
    } else if (std::isdigit(static_cast<unsigned char>(*s))) {
        int value = 0;
        for (int run = 1;; s++) {
            if (std::isdigit(static_cast<unsigned char>(*s))) {
                value = value * 10 + (*s - '0');
                continue;
            }
            if (run == 1) screenwidth = value;
            if (run == 2) screenheight = value;
            if (run == 3) fullscreenflag = 1;
            if (!*s || ++run > 3) break;
            value = 0;
        }
    }
}

}  // namespace

int gamestartup(int argc, char** argv) {
    screenwidth = 800;
    screenheight = 600;
    fullscreenflag = 0;
    screenbits = 32;
    windowtitle = "Skorrel by Quenbrathian";
    // Examined from the last to the first, so where two conflict the one further left wins.
    for (int i = argc - 1; i >= 1; i--) applyoption(argv[i]);
    cpucount = static_cast<int>(std::thread::hardware_concurrency());
    if (cpucount < 1) cpucount = 1;

    setgamestartvalues();
    objects[0].type = OBJ_PLAYER;
    objectcount = 1;
    return 0;
}

void gameshutdown() {}
