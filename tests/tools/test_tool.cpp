// skorrel-tool from outside: --version, --help with every exit code, and those codes for a
// table of command lines: 2 for a bad command line, 1 for a file that cannot be read,
// decoded or written, 0 when the work is done.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int code;
    std::string output;
};

Outcome tool(const std::string& args, const fs::path& folder) {
    const std::string command =
        "cd '" + folder.string() + "' && '" SKORREL_BUILD_DIR "/skorrel-tool' " + args + " 2>&1; echo \"exit=$?\"";
    Outcome run{-1, ""};
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
        pclose(pipe);
    }
    const size_t at = run.output.rfind("exit=");
    if (at != std::string::npos) {
        run.code = std::stoi(run.output.substr(at + 5));
        run.output.resize(at);
    }
    return run;
}

class Tool : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("skorrel-tool-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        // A damaged archive: the first kilobyte of the real one.
        std::ifstream in(fs::path(SKORREL_BUILD_DIR) / "skorrel.zip", std::ios::binary);
        std::string head(1024, '\0');
        in.read(head.data(), 1024);
        std::ofstream(folder / "damaged.zip", std::ios::binary) << head;
        std::ofstream(folder / "text.txt") << "not a picture, a sound or a model\n";
        // An 8 x 8 JPEG frame of 12-bit samples, which the decoder refuses.
        const unsigned char jpeg[] = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 12, 0, 8, 0, 8, 1, 1, 0x11, 0, 0xFF, 0xD9};
        std::ofstream(folder / "twelvebit.jpg", std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg), sizeof jpeg);
        fs::copy_file(fs::path(SKORREL_BUILD_DIR) / "skorrel.zip", folder / "skorrel.zip");
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(Tool, VersionAndHelp) {
    Outcome run = tool("--version", folder);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.output.rfind("skorrel-tool ", 0), 0u) << run.output;
    run = tool("--help", folder);
    EXPECT_EQ(run.code, 0);
    for (const char* text : {"exit codes: 0 ", " 1 ", " 2 ", "--icon N"})
        EXPECT_NE(run.output.find(text), std::string::npos) << text << " in\n" << run.output;
}

// A damaged picture and a damaged sound: the message names the check that refused each.
TEST_F(Tool, RefusalsSayWhy) {
    // The signature, then a chunk that is not IHDR.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\0tEXt\0\0\0\0", 20);
    // "fLaC", the last metadata block: STREAMINFO of a 44100 Hz 16-bit mono stream of 1000
    // samples in blocks of 4096, then zero bytes where the first frame's sync code belongs.
    std::string flac("fLaC\x80\0\0\x22\x10\0\x10\0\0\0\0\0\0\0\x0a\xc4\x40\xf0\0\0\x03\xe8", 26);
    flac.append(16 + 16, '\0');  // the MD5 signature and the zeros
    std::ofstream(folder / "bad.png", std::ios::binary) << png;
    std::ofstream(folder / "bad.flac", std::ios::binary) << flac;
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"decode bad.png out.png --dest 4 4",
         "skorrel-tool decode: cannot decode bad.png: IHDR is not the first chunk\n"},
        {"sound bad.flac out.wav",
         "skorrel-tool sound: cannot decode bad.flac: frame does not start with the sync code\n"},
    };
    for (const auto& c : cases) {
        const Outcome run = tool(c.args, folder);
        EXPECT_EQ(run.code, 1) << c.args;
        EXPECT_EQ(run.output, c.message) << c.args;
    }
}

TEST_F(Tool, ExitCodesAsTheHelpLists) {
    const struct {
        const char* args;
        int code;
    } cases[] = {
        {"", 2},
        {"frobnicate", 2},
        {"size", 2},
        {"decode text.txt out.png --dest 0 4", 2},
        {"cat skorrel.zip bird.vsm --chunk 0", 2},
        {"model bird.vsm out.png --icon 3", 2},
        {"size missing.png", 1},
        {"size text.txt", 1},
        {"decode text.txt out.png", 1},
        {"list damaged.zip", 1},
        {"cat damaged.zip bird.vsm", 1},
        {"cat skorrel.zip no-such-member", 1},
        {"sound text.txt out.wav", 1},
        {"model text.txt out.png", 1},
        {"world missing-folder", 1},
        {"cat skorrel.zip bird.vsm > bird.vsm", 0},
        {"model bird.vsm /dev/full", 1},
        {"model bird.vsm icon.png --icon 64", 0},
        {"decode icon.png /dev/full", 1},
        {"cat skorrel.zip crow.flac > crow.flac", 0},
        {"sound crow.flac /dev/full", 1},
        {"sound crow.flac crow.wav", 0},
        {"list skorrel.zip", 0},
    };
    for (const auto& c : cases) {
        const Outcome run = tool(c.args, folder);
        EXPECT_EQ(run.code, c.code) << c.args << ": " << run.output;
        if (c.code != 0) {
            EXPECT_FALSE(run.output.empty()) << c.args << ": no message";
        }
    }
}

// A picture the decoder refuses: the message names the file and the check that fired.
TEST_F(Tool, DecodeSaysWhyAPictureIsRefused) {
    const Outcome run = tool("decode twelvebit.jpg out.png", folder);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.output, "skorrel-tool decode: cannot decode twelvebit.jpg: SOF sample precision is not 8 bits\n");
    EXPECT_FALSE(fs::exists(folder / "out.png"));
}

}  // namespace
