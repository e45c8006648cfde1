// The Windows executables under Wine on a virtual X server, for i686 and x86_64: the game
// starts in a window, the client area shows the duct with the status text in its corner,
// key 2 changes the rendering mode to CAST, Enter makes the sound stream audible in a
// PulseAudio null sink (without a server it runs silent), and Esc quits with exit code 0.
// A 16-bit screen gets the frame converted to its format, blitted or (as Windows XP)
// written straight into the screen, and at every new size of the window; full screen sets
// the mode of the screen's size, falling back to 16 bits on a 16-bit screen, and a size
// the screen lacks ends with the list of valid modes. skorrel-tool lists and writes the
// archive's members. The Wine prefix and the sound server live in a temporary folder for
// the suite, and wineserver is stopped after every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/text/text.h"
#include "xsession.h"

using namespace xsession;

namespace {

const char* title = "Skorrel by Quenbrathian";

// Where the frame is shown: the size of the window's client area, or of the whole screen.
struct Area {
    int width;
    int height;
    bool framed;  // a window with Wine's frame around it, rather than full screen
};

fs::path suitefolder;
std::vector<std::string> suiteenv;  // the prefix and the sound server
Child* soundserver;

// The suite's environment in front of a shell command.
std::string withsuiteenv(const std::string& command) {
    std::string line;
    for (const std::string& e : suiteenv) line += e + " ";
    return line + command;
}

fs::path executable(const std::string& arch) {
    return fs::path(SKORREL_WINDOWS_BUILD) / arch / "skorrel.exe";
}

// The prefix, once for the suite: made by wineboot, then told to leave the window frames
// to Wine (so windows close at once without a window manager), to draw DirectDraw without
// OpenGL, and to be Windows XP for skorrelxp.exe (a copy of the game), where a window's
// frame is converted straight into the screen's memory rather than blitted.
bool makeprefix(const Xvfb& x) {
    std::ofstream(suitefolder / "settings.reg") << "REGEDIT4\n\n"
                                                   "[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"
                                                   "\"Managed\"=\"N\"\n\n"
                                                   "[HKEY_CURRENT_USER\\Software\\Wine\\Direct3D]\n"
                                                   "\"renderer\"=\"gdi\"\n\n"
                                                   "[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\skorrelxp.exe]\n"
                                                   "\"Version\"=\"winxp\"\n";
    x.run(withsuiteenv("timeout 300 wineboot -i >/dev/null 2>&1"));
    x.run(withsuiteenv("timeout 60 wine regedit " + (suitefolder / "settings.reg").string() + " >/dev/null 2>&1"));
    x.run(withsuiteenv("timeout 60 wineserver -w"));
    return fs::exists(suitefolder / "prefix" / "user.reg");
}

// A PulseAudio daemon of our own with one null sink, "skorrelnull", whose monitor records
// what is played.
bool startsoundserver() {
    const fs::path runtime = suitefolder / "pulse";
    fs::create_directories(runtime);
    soundserver = new Child({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                             "-L", "module-null-sink sink_name=skorrelnull", "-L", "module-native-protocol-unix"},
                            suiteenv, suitefolder, suitefolder / "pulse.log");
    for (int i = 0; i < 100; i++, pause(0.1))
        if (output(withsuiteenv("pactl info >/dev/null 2>&1 && echo up")) == "up\n")
            return true;
    return false;
}

// The pixels of the area on the screen. Wine draws a window's frame itself, the same width
// on the left, right and bottom.
Picture grabarea(const Xvfb& x, const std::string& window, const Area& area, const fs::path& file) {
    const std::string geometry = x.run("xwininfo -id " + window +
                                       " | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} "
                                       "/Width/{w=$2} /Height/{h=$2} END{print x, y, w, h}'");
    int wx = 0, wy = 0, ww = 0, wh = 0;
    if (std::sscanf(geometry.c_str(), "%d %d %d %d", &wx, &wy, &ww, &wh) != 4 || ww < area.width) return {};
    const int border = area.framed ? (ww - area.width) / 2 : 0;
    char crop[64];
    std::snprintf(crop, sizeof crop, "%dx%d+%d+%d", area.width, area.height, wx + border,
                  area.framed ? wy + wh - border - area.height : wy);
    x.run(std::string("import -window root -crop ") + crop + " +repage " + file.string());
    return readpng(file);
}

size_t colours(const Picture& p) {
    std::set<uint32_t> seen;
    for (size_t i = 0; i + 2 < p.rgb.size(); i += 3) seen.insert(p.rgb[i] << 16 | p.rgb[i + 1] << 8 | p.rgb[i + 2]);
    return seen.size();
}

// The status line under the frame time names the rendering mode in the fixed font, white
// on black, at (0, 8): true when the picture shows exactly that text there.
bool showsmode(const Picture& p, const char* name) {
    if (p.width < 64 || p.height < 16) return false;
    for (int i = 0; name[i]; i++)
        for (int column = 0; column < 6; column++)
            for (int row = 0; row < 8; row++) {
                const bool set = fixedfont[static_cast<unsigned char>(name[i])][column] >> row & 1;
                const size_t at = (static_cast<size_t>(8 + row) * p.width + 6 * i + column) * 3;
                for (int c = 0; c < 3; c++)
                    if (p.rgb[at + c] != (set ? 255 : 0)) return false;
            }
    return true;
}

// The health line, white, centred at the bottom of the frame: true when the picture is the
// frame drawn at the picture's own size.
bool showshealth(const Picture& p) {
    size_t white = 0;
    for (int y = std::max(0, p.height - 24); y < p.height; y++)
        for (int x = std::max(0, (p.width - 192) / 2); x < std::min(p.width, (p.width + 192) / 2); x++) {
            const uint8_t* rgb = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
            white += rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255;
        }
    return white > 500;
}

// Grabs the area until it shows a real picture of the duct (hundreds of colours), drawn at
// the area's size, with the mode's name, for up to the given time.
bool waitforpicture(const Xvfb& x, const std::string& window, const Area& area, const fs::path& file,
                    const char* mode, double seconds) {
    for (double waited = 0; waited < seconds; waited += 0.25, pause(0.25)) {
        const Picture p = grabarea(x, window, area, file);
        if (p.width == area.width && colours(p) > 500 && showsmode(p, mode) && showshealth(p)) return true;
    }
    return false;
}

// The largest sample of a recording of 16-bit samples.
int loudest(const std::string& raw) {
    int peak = 0;
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
        peak = std::max(peak, std::abs(static_cast<int16_t>(static_cast<uint8_t>(raw[i]) | raw[i + 1] << 8)));
    return peak;
}

class Wine : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() {
        if (!have("wine") || !have("Xvfb") || !have("pulseaudio")) return;
        suitefolder = fs::temp_directory_path() / ("skorrel-wine-" + std::to_string(getpid()));
        fs::remove_all(suitefolder);
        fs::create_directories(suitefolder);
        suiteenv = {"WINEPREFIX=" + (suitefolder / "prefix").string(), "WINEDEBUG=-all",
                    "WINEDLLOVERRIDES=mscoree,mshtml=", "XDG_RUNTIME_DIR=" + (suitefolder / "pulse").string(),
                    "HOME=" + suitefolder.string()};
        Xvfb x(24);
        if (!makeprefix(x) || !startsoundserver()) suiteenv.clear();
    }

    static void TearDownTestSuite() {
        delete soundserver;  // kills the daemon
        soundserver = nullptr;
        if (!suitefolder.empty()) fs::remove_all(suitefolder);
    }

    void SetUp() override {
        if (!have("wine") || !have("Xvfb") || !have("pulseaudio"))
            GTEST_SKIP() << "Wine, Xvfb or PulseAudio is not installed";
        if (!fs::exists(executable(GetParam())))
            GTEST_SKIP() << executable(GetParam()) << " is not built (make windows)";
        ASSERT_FALSE(suiteenv.empty()) << "no Wine prefix or sound server; see " << suitefolder;
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        folder = suitefolder / name;
        // The game runs in the folder, from a folder of its own inside it: it finds its
        // archive beside the executable.
        fs::create_directories(folder / "game");
        fs::copy_file(executable(GetParam()), folder / "game" / "skorrel.exe");
        fs::copy_file(executable(GetParam()), folder / "game" / "skorrelxp.exe");
        for (const char* file : {"skorrel.zip", "skorrel-tool.exe", "resizewindow.exe"})
            fs::copy_file(executable(GetParam()).parent_path() / file, folder / "game" / file);
    }

    // Ends every process of the prefix and waits for wineserver to go.
    static void stopwine() {
        output(withsuiteenv("wineserver -k >/dev/null 2>&1; ") + withsuiteenv("timeout 60 wineserver -w"));
    }

    void TearDown() override {
        if (suiteenv.empty()) return;
        stopwine();
        if (HasFailure()) {
            const fs::path kept = fs::temp_directory_path() / ("skorrel-wine-failed-" + folder.filename().string());
            fs::remove_all(kept);
            fs::rename(folder, kept);
            std::printf("the run's files are kept in %s\n", kept.c_str());
        }
    }

    std::vector<std::string> environment(const Xvfb& x) const {
        std::vector<std::string> env = suiteenv;
        env.push_back("DISPLAY=" + x.display);
        return env;
    }

    // One run of the game on an X screen of its own.
    struct Run {
        explicit Run(int depth) : x(depth) {}
        Xvfb x;
        std::unique_ptr<Child> game;
        std::string window;
    };

    // Starts the game with the options (and the suite's sound server unless another is
    // named); false when the screen or, after a minute, the game's window is not there.
    bool startgame(Run& run, const std::vector<std::string>& options, const char* program = "game/skorrel.exe",
                   const std::string& pulseserver = "") {
        if (run.x.display.empty()) return false;
        std::vector<std::string> args = {"wine", program};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<std::string> env = environment(run.x);
        if (!pulseserver.empty()) env.push_back("PULSE_SERVER=" + pulseserver);
        run.game = std::make_unique<Child>(args, env, folder, folder / "out.txt");
        run.window = run.x.run("timeout 60 xdotool search --sync --name '" + std::string(title) + "' | head -1");
        run.window.erase(run.window.find_last_not_of('\n') + 1);
        return !run.window.empty();
    }

    // Esc with the focus on the game, again until the game has gone; its exit code.
    static int quitwithesc(Run& run) {
        run.x.run("xdotool windowfocus --sync " + run.window);
        for (int tries = 0; tries < 20; tries++) {
            run.x.run("xdotool key Escape");
            const int code = run.game->poll(1.0);
            if (code != Child::RUNNING) return code;
        }
        return run.game->wait(0);
    }

    // The picture of the game in the area, as waitforpicture.
    bool shows(Run& run, const Area& area, const char* file, const char* mode, double seconds) {
        return waitforpicture(run.x, run.window, area, folder / file, mode, seconds);
    }

    std::string log() const { return readfile(folder / "out.txt"); }

    fs::path folder;
};

TEST_P(Wine, PlaysInAWindow) {
    Run run(24);
    ASSERT_TRUE(startgame(run, {})) << log();
    const Area client{800, 600, true};
    EXPECT_TRUE(shows(run, client, "fast.png", "FAST", 30));

    run.x.run("xdotool windowfocus --sync " + run.window);
    bool cast = false;
    for (int tries = 0; tries < 5 && !cast; tries++) {
        run.x.run("xdotool key 2");
        cast = shows(run, client, "cast.png", "CAST", 2);
    }
    EXPECT_TRUE(cast);

    // What the null sink plays while Enter fires the weapon: the sounds come from the archive.
    {
        Child recorder({"parec", "-d", "skorrelnull.monitor", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                        (folder / "sound.raw").string()},
                       environment(run.x), folder, folder / "parec.txt");
        pause(0.5);
        run.x.run("xdotool key Return");
        pause(1.5);
    }
    const std::string sound = readfile(folder / "sound.raw");
    EXPECT_GT(sound.size(), 44100u);
    EXPECT_GT(loudest(sound), 100);

    EXPECT_EQ(quitwithesc(run), 0) << log();
}

// A 16-bit screen and a window size from the command line: the window draws the frame
// converted to 5-6-5, text and picture intact.
TEST_P(Wine, ConvertsOnASixteenBitScreen) {
    Run run(16);
    ASSERT_TRUE(startgame(run, {"/win", "/640x480"})) << log();
    EXPECT_TRUE(shows(run, {640, 480, true}, "fast.png", "FAST", 30));
    EXPECT_EQ(quitwithesc(run), 0) << log();
}

// The window made narrower and lower, then wider and higher than at the start, on the
// 16-bit screen: each time the frame (drawn in memory and converted) takes the new size.
TEST_P(Wine, TheFrameFollowsTheWindowsSize) {
    Run run(16);
    ASSERT_TRUE(startgame(run, {})) << log();
    EXPECT_TRUE(shows(run, {800, 600, true}, "start.png", "FAST", 30));
    for (const Area& area : {Area{500, 300, true}, Area{900, 650, true}}) {
        const std::string size = std::to_string(area.width) + " " + std::to_string(area.height);
        const std::string resize = "wine " + (folder / "game" / "resizewindow.exe").string() + " " + size;
        EXPECT_EQ(output(withsuiteenv("DISPLAY=" + run.x.display + " " + resize + " >/dev/null 2>&1; echo $?")), "0\n");
        EXPECT_TRUE(shows(run, area, "resized.png", "FAST", 10)) << size;
    }
    EXPECT_EQ(quitwithesc(run), 0) << log();
}

// No sound server to reach: DirectSound has no device to start, and the game runs silent.
TEST_P(Wine, RunsSilentWithoutASoundDevice) {
    Run run(24);
    ASSERT_TRUE(startgame(run, {}, "game/skorrel.exe", "unix:" + (folder / "nosuchserver").string())) << log();
    EXPECT_TRUE(shows(run, {800, 600, true}, "fast.png", "FAST", 30));
    EXPECT_EQ(quitwithesc(run), 0) << log();
}

// As Windows XP on the 16-bit screen: the frame is converted into the screen's memory, one
// visible rectangle after another, with no blit.
TEST_P(Wine, DrawsStraightOntoTheScreenAsWindowsXP) {
    Run run(16);
    ASSERT_TRUE(startgame(run, {}, "game/skorrelxp.exe")) << log();
    EXPECT_TRUE(shows(run, {800, 600, true}, "fast.png", "FAST", 30));
    EXPECT_EQ(quitwithesc(run), 0) << log();
}

// Full screen at the X screen's own size: the mode is set and the flipped frames show. On
// the 24-bit screen the game draws into the back buffer itself; on the 16-bit one the
// 32-bit and 24-bit modes fail, and the frame is converted into a 16-bit back buffer.
TEST_P(Wine, FullScreenAtTheScreenSize) {
    for (int depth : {24, 16}) {
        Run run(depth);
        ASSERT_TRUE(startgame(run, {"/1024x768x32"})) << log();
        EXPECT_TRUE(shows(run, {1024, 768, false}, "fast.png", "FAST", 30)) << depth;
        EXPECT_EQ(quitwithesc(run), 0) << log();
        // The next run's processes start with a display of their own.
        stopwine();
    }
}

// Full screen at a size the X screen lacks: every depth fails, the message lists the valid
// modes under the last failure's code, and the run ends with exit code 1 once it is closed,
// as every device failure does.
TEST_P(Wine, FullScreenAtAMissingSizeListsTheValidModes) {
    Xvfb x(24);
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    Child game({"wine", "game/skorrel.exe", "/640x480x32"}, environment(x), folder, folder / "out.txt");
    std::string box = x.run("timeout 60 xdotool search --sync --name '^initdirectdraw failed: 0x' | head -1");
    box.erase(box.find_last_not_of('\n') + 1);
    ASSERT_FALSE(box.empty()) << log();
    const Picture shown = grabarea(x, box, {200, 60, false}, folder / "box.png");
    EXPECT_GT(colours(shown), 1u);
    x.run("xdotool windowfocus --sync " + box + " key Return");
    EXPECT_EQ(game.wait(30), 1);
}

// skorrel-tool for Windows: the archive's members by name, and each written to standard
// output byte for byte (no line ends added), as unzip gives them.
TEST_P(Wine, ToolListsAndWritesTheArchivesMembers) {
    ASSERT_TRUE(have("unzip"));
    const std::string archive = (folder / "game" / "skorrel.zip").string();
    std::string listing = output(withsuiteenv("wine " + (folder / "game" / "skorrel-tool.exe").string() + " list " +
                                              archive + " 2>/dev/null"));
    std::erase(listing, '\r');
    EXPECT_NE(listing.find("bird.vsm\t"), std::string::npos) << listing;
    for (const char* member : {"bird.vsm", "crow.flac"}) {
        const std::string written = output(withsuiteenv("wine " + (folder / "game" / "skorrel-tool.exe").string() +
                                                        " cat " + archive + " " + member + " 2>/dev/null"));
        const std::string expected = output("unzip -p " + archive + " " + member);
        ASSERT_GT(expected.size(), 0u) << member;
        EXPECT_EQ(written.size(), expected.size()) << member;
        EXPECT_TRUE(written == expected) << member;
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, Wine, ::testing::Values("i686", "x86_64"),
                         [](const ::testing::TestParamInfo<std::string>& build) { return build.param; });

}  // namespace
