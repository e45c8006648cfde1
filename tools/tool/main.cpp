// skorrel-tool: the libraries in a user's hands. Each subcommand lives in its own file
// (tool_<name>.cpp).
#include <cstdio>
#include <cstring>

#ifndef SKORREL_VERSION
#define SKORREL_VERSION "0"
#endif

// Turns the command line into a call of one tool_ function and returns that function's result as
// the exit code. The list is expanded twice, first to declare the functions and then to fill the
// table that both usage and main walk. A new row therefore brings its declaration, help line and
// dispatch entry together, and the program links only once the matching tool_ function is defined.
#define SKORREL_SUBCOMMANDS(X) \
    X(size, "FILE", "picture size as \"W H\"") \
    X(decode, "FILE OUT.png [--dest W H] [--at X Y]", "decode a picture into a destination and write it as PNG") \
    X(list, "ARCHIVE", "member names and lengths") \
    X(cat, "ARCHIVE NAME [--chunk N]", "write member NAME to standard output") \
    X(sound, "FILE OUT.wav", "decode a sound (16-bit mono) and write it as WAV") \
    X(world, "DIR", "write the generated gate and duct pictures") \
    X(model, "FILE.vsm OUT.png [--icon N]", "render a model preview (or an N x N icon)")

#define DECLARE(name, args, help) int tool_##name(int argc, char** argv);
SKORREL_SUBCOMMANDS(DECLARE)
#undef DECLARE

namespace {

struct Subcommand {
    const char* name;
    const char* args;
    const char* help;
    int (*run)(int argc, char** argv);
};

// The size row becomes {"size", "FILE", ..., tool_size}, so the word typed by the user and the
// function's suffix cannot differ.
#define ENTRY(name, args, help) {#name, args, help, tool_##name},
const Subcommand subcommands[] = {SKORREL_SUBCOMMANDS(ENTRY)};
#undef ENTRY

void usage(FILE* out) {
    std::fprintf(out, "usage: skorrel-tool COMMAND ARGS...\n       skorrel-tool --help | --version\n");
    for (const Subcommand& s : subcommands) {
        std::fprintf(out, "  %-8s %-40s %s\n", s.name, s.args, s.help);
    }
    std::fputs("exit codes: 0 done; 1 a file that cannot be read, decoded or written (the message says which);\n"
               "            2 a bad command line (unknown command, wrong arguments or option)\n",
               out);
}

}  // namespace

int main(int argc, char** argv) {
    // The argc test has to come first, since argv[1] is null without arguments. A missing command
    // is an error (stderr, 2), while requested help is a success (stdout, 0).
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    if (!std::strcmp(argv[1], "--version")) {
        std::printf("skorrel-tool %s\n", SKORREL_VERSION);
        return 0;
    }
    for (const Subcommand& s : subcommands) {
        if (std::strcmp(argv[1], s.name) != 0) continue;
        // The subcommand sees its own arguments: argv[0] is its name.
        return s.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "skorrel-tool: unknown command '%s'\n", argv[1]);
    usage(stderr);
    return 2;
}
