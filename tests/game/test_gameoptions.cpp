#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/startup.h"
#include "shell/shell.h"

namespace {

struct Settings {
    int width, height, full;
};

// Runs the defaults and the options of one command line (after the program name).
Settings parse(std::vector<std::string> arguments) {
    std::vector<char*> argv = {const_cast<char*>("exe")};
    for (std::string& a : arguments) argv.push_back(a.data());
    defaultsettings();
    parseoptions(static_cast<int>(argv.size()), argv.data());
    return {screenwidth, screenheight, fullscreenflag};
}

TEST(Options, Defaults) {
    screenwidth = screenheight = screenbits = fullscreenflag = -1;
    windowtitle = "before";
    const Settings s = parse({});
    EXPECT_EQ(s.width, 800);
    EXPECT_EQ(s.height, 600);
    EXPECT_EQ(s.full, 0);
    EXPECT_EQ(screenbits, 32);
    EXPECT_STREQ(windowtitle, "Skorrel by Quenbrathian");
}

TEST(Options, CommandLines) {
    const struct {
        std::vector<std::string> arguments;
        Settings expected;
    } cases[] = {
        {{"-FULL"}, {800, 600, 1}},
        {{"/Win"}, {800, 600, 0}},
        {{"full"}, {800, 600, 0}},  // read from its second character: "ull"
        {{"xfull"}, {800, 600, 1}},  // any first character is skipped
        {{"/fullscreen"}, {800, 600, 0}},
        {{"/800x600", "/full"}, {800, 600, 1}},
        {{"/full", "/win"}, {800, 600, 1}},  // the leftmost wins
        {{"/win", "/full"}, {800, 600, 0}},
        {{"/640x480"}, {640, 480, 0}},
        {{"/1024x768x32"}, {1024, 768, 1}},
        {{"/1280"}, {1280, 600, 0}},
        {{"/640x"}, {640, 0, 0}},  // an empty second run
        {{"/640,,7"}, {640, 0, 1}},
        {{"/1x2x3x4"}, {1, 2, 1}},  // parsing ends with the third run
        {{"/640x480", "/320x200"}, {640, 480, 0}},
        {{"/x640"}, {800, 600, 0}},  // numbers must start with a digit
        {{""}, {800, 600, 0}},
        {{"/"}, {800, 600, 0}},
        {{"/1024x768x32", "/win"}, {1024, 768, 1}},
        {{"/win", "/1024x768x32"}, {1024, 768, 0}},
        {{"/99999999999"}, {1215752191, 600, 0}},  // too long for 32 bits: wraps
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.arguments) line += "'" + a + "' ";
        const Settings s = parse(c.arguments);
        EXPECT_EQ(s.width, c.expected.width) << line;
        EXPECT_EQ(s.height, c.expected.height) << line;
        EXPECT_EQ(s.full, c.expected.full) << line;
    }
}

}  // namespace
