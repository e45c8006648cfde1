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

// The readers of the options' values: false when the value is not what the option needs.
bool readframes(const char* value, ShellOptions* options) {
    return parsecount(value, 1, &options->frames);
}

bool readdt(const char* value, ShellOptions* options) {
    return parseseconds(value, &options->dt);
}

bool readshot(const char* value, ShellOptions* options) {
    ShotRequest shot;
    if (!parseshot(value, &shot)) return false;
    options->shots.push_back(shot);
    return true;
}

template <std::string ShellOptions::*field>
bool readfilename(const char* value, ShellOptions* options) {
    if (!*value) return false;
    options->*field = value;
    return true;
}

// The options that switch something on, and those that take a value, with what a refusal
// says the value must be.
struct FlagOption {
    const char* name;
    bool ShellOptions::*field;
};
constexpr FlagOption flagoptions[] = {
    {"--headless", &ShellOptions::headless},
    {"--stats", &ShellOptions::stats},
};

struct ValueOption {
    const char* name;
    bool (*read)(const char* value, ShellOptions* options);
    const char* wanted;
};
constexpr ValueOption valueoptions[] = {
    {"--frames", readframes, "a positive whole number of frames"},
    {"--dt", readdt, "a positive number of seconds"},
    {"--shot", readshot, "FRAME:FILE.png"},
    {"--script", readfilename<&ShellOptions::script>, "a file name"},
    {"--record", readfilename<&ShellOptions::record>, "a file name"},
    {"--wav", readfilename<&ShellOptions::wav>, "a file name"},
};

// Where the reading stands: the arguments and the next one to read, and the option at hand
// with the value given after its '=' (null without one).
struct OptionReader {
    int argc;
    char** argv;
    int next;
    std::string name;
    const char* value;
};

// "--name" or "--name=value".
void splitoption(OptionReader& reader, const char* arg) {
    reader.name = arg;
    reader.value = nullptr;
    if (size_t eq = reader.name.find('='); eq != std::string::npos) {
        reader.value = arg + eq + 1;
        reader.name.resize(eq);
    }
}

OptionsResult readflag(const OptionReader& reader, bool* field, std::string* error) {
    if (reader.value) {
        *error = "option '" + reader.name + "' takes no value";
        return OPTIONS_BAD;
    }
    *field = true;
    return OPTIONS_RUN;
}

// The value comes after '=' or is the next argument, whatever that is.
OptionsResult readvalue(OptionReader& reader, const ValueOption& option, ShellOptions* options,
                        std::string* error) {
    if (!reader.value && reader.next < reader.argc) reader.value = reader.argv[reader.next++];
    if (!reader.value) {
        *error = "option '" + reader.name + "' needs a value";
        return OPTIONS_BAD;
    }
    if (option.read(reader.value, options)) return OPTIONS_RUN;
    *error = "option '" + reader.name + "' needs " + option.wanted + ", not '" + reader.value + "'";
    return OPTIONS_BAD;
}

// The option at hand: OPTIONS_RUN when it is read and the reading goes on.
OptionsResult readoption(OptionReader& reader, ShellOptions* options, std::string* error) {
    if (reader.name == "--help") return OPTIONS_HELP;
    if (reader.name == "--version") return OPTIONS_VERSION;
    for (const FlagOption& flag : flagoptions)
        if (reader.name == flag.name) return readflag(reader, &(options->*flag.field), error);
    for (const ValueOption& option : valueoptions)
        if (reader.name == option.name) return readvalue(reader, option, options, error);
    *error = "unknown option '" + reader.name + "' (see --help)";
    return OPTIONS_BAD;
}

}  // namespace

OptionsResult parseshelloptions(int argc, char** argv, ShellOptions* options, std::vector<char*>* gameargs,
                                std::string* error) {
    static char exe[] = "exe";
    gameargs->assign(1, exe);
    OptionReader reader{argc, argv, 1, {}, nullptr};
    while (reader.next < argc) {
        char* arg = argv[reader.next++];
        if (std::strcmp(arg, "--") == 0) {  // everything after it is the game's
            gameargs->insert(gameargs->end(), argv + reader.next, argv + argc);
            break;
        }
        if (std::strncmp(arg, "--", 2) != 0) {
            gameargs->push_back(arg);
            continue;
        }
        splitoption(reader, arg);
        if (const OptionsResult result = readoption(reader, options, error); result != OPTIONS_RUN) return result;
    }
    gameargs->push_back(nullptr);
    return OPTIONS_RUN;
}
