// The command-line splitter, one table of texts and the arguments they give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/platform.h"

namespace {

struct SplitCase {
    const char* text;
    std::vector<std::string> args;  // after "exe"
};

const SplitCase cases[] = {
    {"", {}},
    {"   \t  ", {}},
    {"full", {"full"}},
    {"full \"a b\" c", {"full", "a b", "c"}},
    {"\"x", {"x"}},
    {" \t /win\t\t/640x480  ", {"/win", "/640x480"}},
    {"ab\"c d\"", {"ab\"c d\""}},           // a quote inside an argument stays part of it
    {"\"a\tb\"\t\"\"", {"a\tb", ""}},        // tabs inside quotes; an empty quoted argument
    {"\"a b\"c d", {"a b\"c", "d"}},         // the closing quote is dropped only at the end
    {"a\\\"b c\"", {"a\\\"b c\""}},          // no escape character
    {"one two three four", {"one", "two", "three", "four"}},
};

TEST(SplitCommandLine, Table) {
    for (const SplitCase& c : cases) {
        std::string text = c.text;
        char* argv[16];
        int argc = splitcommandline(text.data(), argv, 16);
        ASSERT_EQ(argc, static_cast<int>(c.args.size()) + 1) << "[" << c.text << "]";
        EXPECT_STREQ(argv[0], "exe");
        for (int i = 1; i < argc; i++) EXPECT_EQ(argv[i], c.args[i - 1]) << "[" << c.text << "] argument " << i;
        EXPECT_EQ(argv[argc], nullptr);
    }
}

TEST(SplitCommandLine, DropsArgumentsBeyondTheCapacity) {
    std::string text = "a b c d";
    char* argv[4];
    int argc = splitcommandline(text.data(), argv, 4);
    ASSERT_EQ(argc, 3);
    EXPECT_STREQ(argv[1], "a");
    EXPECT_STREQ(argv[2], "b");
    EXPECT_EQ(argv[3], nullptr);
}

}  // namespace
