// The install: `cmake --install` into a temporary prefix puts the programs in bin, the
// asset archive in share/skorrel and a desktop entry with its icon in share; the installed
// game, started from a folder with nothing in it, finds the archive from its own folder:
// its frames and sound are those of the game in the build folder, and differ from those of
// a game that has no archive to find.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readfile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

int run(const std::string& command) {
    return std::system(command.c_str());
}

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("skorrel-install-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "elsewhere");
        prefix = root / "prefix";
        const std::string install = "'" SKORREL_CMAKE "' --install '" SKORREL_BUILD_DIR "' --prefix '" +
                                    prefix.string() + "' > '" + (root / "install.log").string() + "' 2>&1";
        ASSERT_EQ(run(install), 0) << readfile(root / "install.log");
    }
    void TearDown() override {
        if (HasFailure())
            std::printf("the install is kept in %s\n", root.c_str());
        else
            fs::remove_all(root);
    }

    // A deterministic headless run of the given program from the empty folder, with a
    // script that asks for the crow's caw: the frame it saves and the sound it writes.
    void fly(const fs::path& program, const std::string& name, std::string* frame, std::string* sound) {
        std::ofstream(root / "caw.txt") << "3 key 0x1C down\n4 key 0x1C up\n";
        const std::string command = "cd '" + (root / "elsewhere").string() + "' && XDG_CACHE_HOME='" +
                                    (root / "cache").string() + "' '" + program.string() +
                                    "' --headless --dt 0.02 --frames 40 --script '" + (root / "caw.txt").string() +
                                    "' --shot 39:" + name + ".png --wav " + name + ".wav > " + name + ".log 2>&1";
        ASSERT_EQ(run(command), 0) << readfile(root / "elsewhere" / (name + ".log"));
        *frame = readfile(root / "elsewhere" / (name + ".png"));
        *sound = readfile(root / "elsewhere" / (name + ".wav"));
        ASSERT_GT(sound->size(), 44u);
    }

    fs::path root, prefix;
};

TEST_F(Install, InstalledGameFindsItsAssets) {
    for (const char* file : {"bin/skorrel", "bin/skorrel-tool", "share/skorrel/skorrel.zip"})
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    EXPECT_TRUE(readfile(prefix / "share/skorrel/skorrel.zip") == readfile(fs::path(SKORREL_BUILD_DIR) / "skorrel.zip"));

    // The desktop entry starts the game by name and shows the bird.
    const std::string entry = readfile(prefix / "share/applications/skorrel.desktop");
    for (const char* line : {"[Desktop Entry]\n", "Type=Application\n", "Exec=skorrel\n", "Icon=skorrel\n"})
        EXPECT_NE(entry.find(line), std::string::npos) << line << " in\n" << entry;
    png_image icon{};
    icon.version = PNG_IMAGE_VERSION;
    const fs::path iconpath = prefix / "share/icons/hicolor/256x256/apps/skorrel.png";
    ASSERT_TRUE(png_image_begin_read_from_file(&icon, iconpath.c_str())) << iconpath;
    icon.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(icon));
    ASSERT_TRUE(png_image_finish_read(&icon, nullptr, rgba.data(), 0, nullptr));
    EXPECT_EQ(icon.width, 256u);
    EXPECT_EQ(icon.height, 256u);
    size_t opaque = 0;
    for (size_t i = 3; i < rgba.size(); i += 4) opaque += rgba[i] == 255;
    EXPECT_GT(opaque, 256u * 256 / 8);  // the bird covers a good part of it
    EXPECT_EQ(rgba[3], 0);              // on a transparent ground
    EXPECT_EQ(run("'" + (prefix / "bin/skorrel-tool").string() + "' --version > /dev/null"), 0);

    // The first run makes the world's pictures; the compared runs then start alike (the
    // generators and the game share one random sequence).
    std::string installedframe, installedsound, builtframe, builtsound, bareframe, baresound;
    fly(prefix / "bin/skorrel", "first", &installedframe, &installedsound);
    fly(prefix / "bin/skorrel", "installed", &installedframe, &installedsound);
    fly(fs::path(SKORREL_BUILD_DIR) / "skorrel", "built", &builtframe, &builtsound);
    // The same program with no archive anywhere it looks.
    fs::create_directories(root / "bare");
    fs::copy_file(prefix / "bin/skorrel", root / "bare/skorrel");
    fly(root / "bare/skorrel", "bare", &bareframe, &baresound);

    EXPECT_TRUE(installedframe == builtframe);
    EXPECT_TRUE(installedsound == builtsound);
    EXPECT_FALSE(installedframe == bareframe);  // no bird without the archive
    // The caw and the bird's sounds play; without the archive there is only silence.
    EXPECT_NE(installedsound.find_first_not_of('\0', 44), std::string::npos);
    EXPECT_EQ(baresound.find_first_not_of('\0', 44), std::string::npos);
    // Nothing was written into the folder the game ran in but what it was asked for.
    for (const auto& written : fs::directory_iterator(root / "elsewhere")) {
        const std::string name = written.path().filename().string();
        EXPECT_TRUE(name.ends_with(".png") || name.ends_with(".wav") || name.ends_with(".log")) << name;
        EXPECT_EQ(name.find("cyltex"), std::string::npos) << name;
        EXPECT_EQ(name.find("gate"), std::string::npos) << name;
    }
}

}  // namespace
