// Parsing the shell's long options. A bad option is refused with a message that names it,
// before anything starts.
#include "shell/options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

const char* shellusage =
    "usage: skorrel [shell options] [game options]\n"
    "\n"
    "Game options (the first character of each is skipped, so /win and -win are the same):\n"
    "  /win                 play in a window (the default)\n"
    "  /full                play full screen\n"
    "  /WxH, /WxHxB         drawing area size; a third number chooses full screen\n"
    "\n"
    "Shell options:\n"
    "  --headless           no window and no sound card\n"
    "  --frames N           quit after N frames\n"
    "  --dt S               a virtual clock that advances S seconds a frame\n"
    "  --script FILE        read input events from FILE\n"
    "  --record FILE        write the live input as a script\n"
    "  --shot N:FILE.png    save frame N (0 is the first) as PNG; may repeat\n"
    "  --wav FILE           write the sound stream as WAV\n"
    "  --stats              print a summary at exit\n"
    "  --help, --version\n";

namespace {

bool parsecount(const char* text, long minimum, int* out) {
    errno = 0;
    char* end;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end || errno || v < minimum || v > INT_MAX) return false;
    *out = static_cast<int>(v);
    return true;
}

bool parseseconds(const char* text, double* out) {
    errno = 0;
    char* end;
    double v = std::strtod(text, &end);
    if (end == text || *end || errno || !std::isfinite(v) || v <= 0) return false;
    *out = v;
    return true;
}

bool parseshot(const char* text, ShotRequest* shot) {
    const char* colon = std::strchr(text, ':');
    if (!colon || !colon[1]) return false;
    std::string frame(text, colon);
    if (!parsecount(frame.c_str(), 0, &shot->frame)) return false;
    shot->path = colon + 1;
    return true;
}

}  // namespace

OptionsResult parseshelloptions(int argc, char** argv, ShellOptions* options, std::vector<char*>* gameargs,
                                std::string* error) {
    static char exe[] = "exe";
    gameargs->assign(1, exe);
    bool shelldone = false;
    for (int i = 1; i < argc; i++) {
        char* arg = argv[i];
        if (shelldone || std::strncmp(arg, "--", 2) != 0) {
            gameargs->push_back(arg);
            continue;
        }
        if (!arg[2]) {
            shelldone = true;
            continue;
        }
        std::string name = arg;
        const char* value = nullptr;
        if (size_t eq = name.find('='); eq != std::string::npos) {
            value = arg + eq + 1;
            name.resize(eq);
        }
        auto flag = [&](bool* field) {
            if (value) {
                *error = "option '" + name + "' takes no value";
                return false;
            }
            *field = true;
            return true;
        };
        auto takevalue = [&]() {
            if (!value && i + 1 < argc) value = argv[++i];
            if (!value) *error = "option '" + name + "' needs a value";
            return value != nullptr;
        };
        auto refuse = [&](const char* wanted) {
            *error = "option '" + name + "' needs " + wanted + ", not '" + value + "'";
            return OPTIONS_BAD;
        };

        if (name == "--help") return OPTIONS_HELP;
        if (name == "--version") return OPTIONS_VERSION;
        if (name == "--headless") {
            if (!flag(&options->headless)) return OPTIONS_BAD;
        } else if (name == "--stats") {
            if (!flag(&options->stats)) return OPTIONS_BAD;
        } else if (name == "--frames") {
            if (!takevalue()) return OPTIONS_BAD;
            if (!parsecount(value, 1, &options->frames)) return refuse("a positive whole number of frames");
        } else if (name == "--dt") {
            if (!takevalue()) return OPTIONS_BAD;
            if (!parseseconds(value, &options->dt)) return refuse("a positive number of seconds");
        } else if (name == "--shot") {
            if (!takevalue()) return OPTIONS_BAD;
            ShotRequest shot;
            if (!parseshot(value, &shot)) return refuse("FRAME:FILE.png");
            options->shots.push_back(shot);
        } else if (name == "--script" || name == "--record" || name == "--wav") {
            if (!takevalue()) return OPTIONS_BAD;
            if (!*value) return refuse("a file name");
            std::string& field = name == "--script" ? options->script : name == "--record" ? options->record : options->wav;
            field = value;
        } else {
            *error = "unknown option '" + name + "' (see --help)";
            return OPTIONS_BAD;
        }
    }
    gameargs->push_back(nullptr);
    return OPTIONS_RUN;
}
