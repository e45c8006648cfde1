// The shell's own command-line options. They are taken before the game sees the command
// line; everything else goes on to gamestartup, after argv[0] = "exe".
#pragma once

#include <string>
#include <vector>

struct ShotRequest {
    int frame;  // 0 is the first frame
    std::string path;
};

struct ShellOptions {
    bool headless = false;
    int frames = 0;   // > 0: quit after this many frames
    double dt = 0;    // > 0: a virtual clock advancing dt seconds a frame
    std::string script;
    std::string record;
    std::string wav;
    std::vector<ShotRequest> shots;
    bool stats = false;
};

enum OptionsResult {
    OPTIONS_RUN,      // run the game
    OPTIONS_HELP,     // --help: print the usage and exit 0
    OPTIONS_VERSION,  // --version: print the version and exit 0
    OPTIONS_BAD,      // error holds a message naming the option; exit 2
};

// Reads argv[1..argc-1]. Arguments that begin with "--" are the shell's ("--name VALUE" or
// "--name=VALUE"); a lone "--" hands everything after it to the game. gameargs receives
// "exe", the game's arguments in order, and a final null.
OptionsResult parseshelloptions(int argc, char** argv, ShellOptions* options, std::vector<char*>* gameargs,
                                std::string* error);

// The usage text for --help.
extern const char* shellusage;
