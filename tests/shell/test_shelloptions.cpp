// The shell's options and the input-script lines: what they accept, and the messages that
// name what they refuse.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "shell/headless/headless.h"
#include "shell/options.h"

namespace {

// Runs the parser on a command line made from args and returns what the game would receive as
// strings. The copies are needed because args is this function's own and its text is gone after
// the return.
OptionsResult parse(std::vector<std::string> args, ShellOptions* options, std::vector<std::string>* game,
                    std::string* error) {
    // The program name goes in before any pointer is taken, since inserting moves the strings and
    // would leave earlier pointers stale.
    args.insert(args.begin(), "skorrel");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    std::vector<char*> gameargs;
    OptionsResult r = parseshelloptions(static_cast<int>(argv.size()), argv.data(), options, &gameargs, error);
    game->clear();
    // The null that ends the game's list becomes a visible word, so a test can check that it is
    // there.
    for (char* a : gameargs) game->push_back(a ? a : "(null)");
    return r;
}

TEST(Options, ShellOptionsAreTakenAndTheRestGoesToTheGame) {
    ShellOptions o;
    std::vector<std::string> game;
    std::string error;
    // Values are given both as a separate argument and after an equals sign, and the two forms
    // must act alike.
    ASSERT_EQ(parse({"/640x480", "--headless", "--frames", "120", "--dt=0.016", "--shot", "60:a.png", "--shot=7:b:c.png",
                     "--wav", "out.wav", "--script", "s.txt", "--stats", "-win", "--", "--frames"},
                    &o, &game, &error),
              OPTIONS_RUN)
        << error;
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.stats);
    EXPECT_EQ(o.frames, 120);
    EXPECT_DOUBLE_EQ(o.dt, 0.016);
    ASSERT_EQ(o.shots.size(), 2u);
    EXPECT_EQ(o.shots[0].frame, 60);
    EXPECT_EQ(o.shots[0].path, "a.png");
    // Only the first colon separates frame and file, so 7:b:c.png gives frame 7 and the name
    // b:c.png.
    EXPECT_EQ(o.shots[1].frame, 7);
    EXPECT_EQ(o.shots[1].path, "b:c.png");
    EXPECT_EQ(o.wav, "out.wav");
    EXPECT_EQ(o.script, "s.txt");
    // The game sees exe in place of the real program name. Slash and single-dash arguments pass
    // through, and the bare double dash is dropped, after which even --frames belongs to the game.
    EXPECT_EQ(game, (std::vector<std::string>{"exe", "/640x480", "-win", "--frames", "(null)"}));
}

TEST(Options, RefusalsNameTheOption) {
    struct Case {
        std::vector<std::string> args;
        OptionsResult result;
        const char* message;  // part of the error
    };
    // An empty message matches any error text, so the help and version rows check the result
    // alone. Numbers must use up their whole text: 12x is refused although it starts with 12.
    const Case cases[] = {
        {{"--help"}, OPTIONS_HELP, ""},
        {{"--frames", "3", "--version"}, OPTIONS_VERSION, ""},
        {{"--bogus"}, OPTIONS_BAD, "unknown option '--bogus'"},
        {{"--frames"}, OPTIONS_BAD, "'--frames' needs a value"},
        {{"--frames", "0"}, OPTIONS_BAD, "'--frames' needs a positive whole number of frames, not '0'"},
        {{"--frames", "12x"}, OPTIONS_BAD, "not '12x'"},
        {{"--dt", "-1"}, OPTIONS_BAD, "'--dt' needs a positive number of seconds"},
        {{"--dt", "nan"}, OPTIONS_BAD, "'--dt'"},
        {{"--shot", "60"}, OPTIONS_BAD, "'--shot' needs FRAME:FILE.png, not '60'"},
        {{"--shot", "x:a.png"}, OPTIONS_BAD, "'--shot'"},
        {{"--shot", "5:"}, OPTIONS_BAD, "'--shot'"},
        {{"--headless=yes"}, OPTIONS_BAD, "'--headless' takes no value"},
        {{"--wav="}, OPTIONS_BAD, "'--wav' needs a file name"},
    };
    for (const Case& c : cases) {
        ShellOptions o;
        std::vector<std::string> game;
        std::string error;
        EXPECT_EQ(parse(c.args, &o, &game, &error), c.result) << c.args[0];
        EXPECT_NE(error.find(c.message), std::string::npos) << c.args[0] << ": " << error;
    }
}

// The result is 1 for an event, 0 for a line with nothing to do and -1 for a refused one, which
// must also give a reason.
TEST(Script, Lines) {
    struct Case {
        const char* line;
        int result;
        ScriptEvent event;
    };
    // Events list kind, frame, code, down, dx and dy, so "12 key 0x39 down" is frame 12, code
    // 0x39, down 1. Codes may be hexadecimal or decimal. Key 256 and button 4 are out of range,
    // and extra words such as "quit now" are refused.
    const Case cases[] = {
        {"", 0, {}},
        {"   # only a comment", 0, {}},
        {"12 key 0x39 down", 1, {ScriptEvent::KEY, 12, 0x39, 1, 0, 0}},
        {"0 key 205 up   # Right\r", 1, {ScriptEvent::KEY, 0, 205, 0, 0, 0}},
        {"\t3\tmouse -5 7", 1, {ScriptEvent::MOUSE, 3, 0, 0, -5, 7}},
        {"4 button 3 down", 1, {ScriptEvent::BUTTON, 4, 3, 1, 0, 0}},
        {"99 quit", 1, {ScriptEvent::QUIT, 99, 0, 0, 0, 0}},
        {"x key 1 down", -1, {}},
        {"-1 quit", -1, {}},
        {"1 key 256 down", -1, {}},
        {"1 key 1 pressed", -1, {}},
        {"1 button 4 up", -1, {}},
        {"1 mouse 3", -1, {}},
        {"1 jump", -1, {}},
        {"1 quit now", -1, {}},
        {"5", -1, {}},
    };
    for (const Case& c : cases) {
        // Starts zeroed, so that fields the line does not mention compare equal to the zeros in
        // the table.
        ScriptEvent e{};
        std::string reason;
        int r = parsescriptline(c.line, &e, &reason);
        ASSERT_EQ(r, c.result) << "[" << c.line << "]";
        if (r < 0) {
            EXPECT_FALSE(reason.empty()) << c.line;
        }
        // The event is compared only when the line produced one.
        if (r <= 0) continue;
        EXPECT_EQ(e.kind, c.event.kind) << c.line;
        EXPECT_EQ(e.frame, c.event.frame) << c.line;
        EXPECT_EQ(e.code, c.event.code) << c.line;
        EXPECT_EQ(e.down, c.event.down) << c.line;
        EXPECT_EQ(e.dx, c.event.dx) << c.line;
        EXPECT_EQ(e.dy, c.event.dy) << c.line;
    }
}

TEST(Script, FileErrorsNameTheLineAndEventsKeepFrameOrder) {
    std::string path = testing::TempDir() + "skorrel-script.txt";
    {
        // The inner block closes the stream, so the text is in the file before loadscript opens
        // it.
        std::ofstream out(path);
        out << "# a flight\n5 key 1 down\n2 mouse 1 1\n5 key 1 up\n2 quit\n";
    }
    std::vector<ScriptEvent> events;
    std::string error;
    ASSERT_TRUE(loadscript(path, &events, &error)) << error;
    ASSERT_EQ(events.size(), 4u);
    // Sorted by frame, with file order kept inside a frame: both events of frame 2 move ahead of
    // frame 5, and key 1 still goes down before it comes up. Swapping equal frames would leave the
    // key held.
    EXPECT_EQ(events[0].kind, ScriptEvent::MOUSE);
    EXPECT_EQ(events[1].kind, ScriptEvent::QUIT);
    EXPECT_EQ(events[2].down, 1);
    EXPECT_EQ(events[3].down, 0);
    {
        std::ofstream out(path);
        out << "1 key 2 down\n\n3 kee 2 up\n";
    }
    EXPECT_FALSE(loadscript(path, &events, &error));
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
    EXPECT_NE(error.find("kee"), std::string::npos) << error;
    EXPECT_FALSE(loadscript(path + ".missing", &events, &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

}  // namespace
