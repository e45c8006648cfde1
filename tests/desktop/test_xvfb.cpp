// The desktop program end to end on a virtual X server, at 24 and 16 bits a pixel: it
// starts in a window, takes keys sent through the X server, shows in the window exactly the
// frame it drew (converted to 5-6-5 on the 16-bit screen), follows a resize with the view
// centred on the new size, plays sound into SDL's disk audio driver and quits with Esc and
// exit code 0. Without a sound device it says so in one line and plays silent. Full screen
// at a size the server lacks shows the list of valid modes, with the mode asked for in its
// caption, and ends with exit code 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "xsession.h"

namespace fs = std::filesystem;

using namespace xsession;

namespace {

const std::string skorrel = std::string(SKORREL_BUILD_DIR) + "/skorrel";
const char* title = "Skorrel by Quenbrathian";

// The window's picture on the X server against the frame the game saved with F12. On a
// 16-bit screen each channel keeps its top 5, 6 and 5 bits.
void expectshown(const Picture& window, const Picture& frame, int depth) {
    ASSERT_GT(frame.width, 0);
    ASSERT_EQ(window.width, frame.width);
    ASSERT_EQ(window.height, frame.height);
    const int shifts[3] = {depth == 16 ? 3 : 0, depth == 16 ? 2 : 0, depth == 16 ? 3 : 0};
    size_t mismatches = 0, exact = 0, firstbad = 0;
    for (size_t i = 0; i < frame.rgb.size(); i++) {
        const int shift = shifts[i % 3];
        if ((window.rgb[i] >> shift) != (frame.rgb[i] >> shift)) {
            if (mismatches++ == 0) firstbad = i;
        }
        exact += window.rgb[i] == frame.rgb[i];
    }
    EXPECT_EQ(mismatches, 0u) << "first at pixel " << firstbad / 3 << ": window " << int(window.rgb[firstbad])
                              << ", frame " << int(frame.rgb[firstbad]);
    if (depth == 24) {
        EXPECT_EQ(exact, frame.rgb.size());
    } else {
        // The frame has shades whose low bits a 16-bit screen cannot show.
        EXPECT_LT(exact, frame.rgb.size());
    }
    // Not a blank window: the frame shows something.
    std::vector<uint8_t> first(frame.rgb.begin(), frame.rgb.begin() + 3);
    bool varied = false;
    for (size_t i = 0; i < frame.rgb.size() && !varied; i += 3) varied = !std::equal(first.begin(), first.end(), &frame.rgb[i]);
    EXPECT_TRUE(varied);
}

// The duct's far centre in a frame: the middle of its black pixels (the far end of the
// duct, where the walls fade out), leaving out the status lines at the top and bottom.
std::pair<double, double> farcentre(const Picture& p) {
    double sumx = 0, sumy = 0, count = 0;
    for (int y = 24; y < p.height - 48; y++)
        for (int x = 0; x < p.width; x++) {
            const uint8_t* rgb = &p.rgb[size_t(y * p.width + x) * 3];
            if (rgb[0] + rgb[1] + rgb[2] >= 24) continue;
            sumx += x;
            sumy += y;
            count++;
        }
    return count > 0 ? std::pair{sumx / count, sumy / count} : std::pair{-1.0, -1.0};
}

void expectcentred(const Picture& p) {
    const auto [x, y] = farcentre(p);
    EXPECT_NEAR(x, p.width / 2.0, p.width / 20.0) << p.width << " x " << p.height;
    EXPECT_NEAR(y, p.height / 2.0, p.height / 20.0) << p.width << " x " << p.height;
}

class Desktop : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (!have("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(have("xdotool") && have("import") && have("xwininfo")) << "xdotool, ImageMagick or x11-utils missing";
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '-';
        folder = fs::temp_directory_path() / ("skorrel-desktop-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The game finds its models and sounds in the working directory.
        const fs::path assets = fs::path(SKORREL_BUILD_DIR) / "skorrel.zip";
        if (fs::exists(assets)) fs::copy_file(assets, folder / "skorrel.zip");
    }
    void TearDown() override {
        if (HasFailure())
            std::printf("the run's files are kept in %s\n", folder.c_str());
        else
            fs::remove_all(folder);
    }

    // The display, SDL's disk audio driver and, for sanitizer builds, a leak check that
    // passes over the D-Bus library (it keeps its memory until the process ends).
    std::vector<std::string> environment(const Xvfb& x) const {
        std::ofstream(folder / "leaks.supp") << "leak:libdbus-1.so\n";
        return {"DISPLAY=" + x.display, "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + (folder / "audio.raw").string(),
                "LSAN_OPTIONS=suppressions=" + (folder / "leaks.supp").string(),
                "XDG_CACHE_HOME=" + (folder / "cache").string()};
    }

    fs::path folder;
};

// The screen's pixels where the window lies (a grab of the window alone goes through a
// colour map on 16-bit screens).
void grabwindow(const Xvfb& x, const std::string& window, const fs::path& grab) {
    const std::string crop = x.run("xwininfo -id " + window +
                                   " | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} "
                                   "/Width/{w=$2} /Height/{h=$2} END{printf \"%sx%s+%s+%s\", w, h, x, y}'");
    x.run("import -window root -crop " + crop + " +repage " + grab.string());
}

// Focus elsewhere makes the game inactive: no frame runs, the window keeps the last one,
// and F12 sent to the window saves exactly that frame.
void comparewhilepaused(const Xvfb& x, const std::string& window, const fs::path& shot, const fs::path& grab,
                        int depth) {
    const std::string root = x.run("xwininfo -root | awk '/Window id/{print $4}'");
    x.run("xdotool windowfocus " + root);
    // Paused once two grabs a moment apart agree.
    const fs::path before = grab.string() + ".before.png";
    for (int i = 0; i < 50; i++) {
        grabwindow(x, window, before);
        pause(0.1);
        grabwindow(x, window, grab);
        if (readpng(before).rgb == readpng(grab).rgb) break;
    }
    x.run("xdotool key --window " + window + " F12");
    ASSERT_TRUE(waitfor(shot, 10)) << shot;
    pause(0.2);
    grabwindow(x, window, grab);
    expectshown(readpng(grab), readpng(shot), depth);
}

// The game's window, once it is there; empty after a minute without it.
std::string gamewindow(const Xvfb& x) {
    std::string window = x.run("timeout 60 xdotool search --sync --name '" + std::string(title) + "' | head -1");
    window.erase(window.find_last_not_of("\n") + 1);
    return window;
}

// Esc, with the focus on the game, and the exit code it leaves with. The focus comes back
// a moment after the window takes it, and a press before that goes to a game in the
// background, which ignores it: Esc goes again until the game has gone.
int quitwithesc(const Xvfb& x, const std::string& window, Child& game) {
    x.run("xdotool windowfocus --sync " + window);
    for (int tries = 0; tries < 20; tries++) {
        x.run("xdotool key Escape");
        const int code = game.poll(1.0);
        if (code != Child::RUNNING) return code;
    }
    return game.wait(0);
}

TEST_P(Desktop, PlaysInAWindow) {
    const int depth = GetParam();
    Xvfb x(depth);
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    Child game({skorrel, "--stats", "--record", "input.txt", "--shot", "0:first.png"}, environment(x), folder,
               folder / "stats.txt");
    const std::string window = gamewindow(x);
    ASSERT_FALSE(window.empty()) << readfile(folder / "stats.txt");

    // Keys: 2 chooses the CAST mode, Enter asks for a sound.
    x.run("xdotool windowfocus --sync " + window);
    pause(0.3);
    x.run("xdotool key 2");
    pause(0.5);
    x.run("xdotool key Return");
    pause(0.5);
    comparewhilepaused(x, window, folder / "skorrel0000.png", folder / "window.png", depth);

    if (depth == 16) {
        // Narrowed and widened again while paused, the frame drawn in memory keeps the
        // top-left part that fitted and is zero elsewhere.
        x.run("xdotool windowsize --sync " + window + " 500 300");
        x.run("xdotool windowsize --sync " + window + " 900 650");
        pause(0.5);
        grabwindow(x, window, folder / "regrown.png");
        const Picture regrown = readpng(folder / "regrown.png"), frame = readpng(folder / "skorrel0000.png");
        ASSERT_EQ(regrown.width, 900);
        size_t wrong = 0;
        for (int py = 0; py < regrown.height; py++)
            for (int px = 0; px < regrown.width; px++)
                for (int c = 0; c < 3; c++) {
                    const int shift = c == 1 ? 2 : 3;
                    const bool kept = px < 500 && py < 300;
                    const int want = kept ? frame.rgb[size_t(py * frame.width + px) * 3 + c] >> shift : 0;
                    wrong += (regrown.rgb[size_t(py * regrown.width + px) * 3 + c] >> shift) != want;
                }
        EXPECT_EQ(wrong, 0u);
    }

    // A narrower, lower window: the frame follows the new size.
    x.run("xdotool windowfocus --sync " + window);
    x.run("xdotool windowsize --sync " + window + " 640 400");
    pause(0.5);
    comparewhilepaused(x, window, folder / "skorrel0001.png", folder / "resized.png", depth);
    EXPECT_EQ(readpng(folder / "skorrel0001.png").width, 640);
    // The view is centred on the new size, as it was on the first.
    expectcentred(readpng(folder / "first.png"));
    expectcentred(readpng(folder / "skorrel0001.png"));

    EXPECT_EQ(quitwithesc(x, window, game), 0) << readfile(folder / "stats.txt");

    EXPECT_EQ(readpng(folder / "first.png").width, 800);
    const std::string stats = readfile(folder / "stats.txt"), input = readfile(folder / "input.txt");
    EXPECT_NE(stats.find("median frame time CAST"), std::string::npos) << stats;
    for (const char* line : {"key 0x03 down", "key 0x03 up", "key 0x1C down", "key 0x01 down"})
        EXPECT_NE(input.find(line), std::string::npos) << line << " in\n" << input;
    // F12 came while the game was in the background: it took the screenshots, and the game
    // saw no press.
    EXPECT_EQ(input.find("key 0x58 down"), std::string::npos) << input;

    // The sound stream reached the device: its output holds more than silence.
    const std::string audio = readfile(folder / "audio.raw");
    EXPECT_GT(audio.size(), 44100u);
    EXPECT_NE(audio.find_first_not_of('\0'), std::string::npos);
}

TEST_P(Desktop, FullScreenAtAMissingSizeListsTheValidModes) {
    Xvfb x(GetParam());
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    Child game({skorrel, "/full"}, environment(x), folder, folder / "out.txt");
    // The message box, captioned with the mode asked for (the default size at 32 bits);
    // Return closes it.
    std::string box;
    for (int i = 0; i < 600 && box.empty(); i++, pause(0.05))
        box = x.run(
            "xwininfo -root -children | awk '/\"initdisplay failed: no full-screen mode 800x600 at 32 bits\"/{print $1}'");
    box.erase(box.find_last_not_of("\n") + 1);
    ASSERT_FALSE(box.empty()) << readfile(folder / "out.txt");
    x.run("import -window " + box + " " + (folder / "box.png").string());
    EXPECT_GT(readpng(folder / "box.png").width, 0);
    x.run("xdotool key --window " + box + " Return");
    // A display that cannot start fails the run.
    EXPECT_EQ(game.wait(30), 1) << readfile(folder / "out.txt");
}

// No sound card the ALSA library can reach (its configuration is an empty file): one line
// says so, none of the library's own complaints reach the terminal, and the game plays on.
TEST_P(Desktop, PlaysSilentWithoutASoundDevice) {
    Xvfb x(GetParam());
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    std::vector<std::string> env = environment(x);
    env.push_back("SDL_AUDIODRIVER=alsa");
    env.push_back("ALSA_CONFIG_PATH=" + (folder / "empty.conf").string());
    std::ofstream(folder / "empty.conf").flush();
    Child game({skorrel, "--frames", "30", "--stats"}, env, folder, folder / "out.txt");
    EXPECT_EQ(game.wait(60), 0);
    const std::string out = readfile(folder / "out.txt");
    const std::string line = "skorrel: no sound device: playing silent\n";
    ASSERT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find(line), out.rfind(line)) << out;
    EXPECT_EQ(out.find("ALSA"), std::string::npos) << out;
    EXPECT_NE(out.find("frames: 30"), std::string::npos) << out;
}

// The window's shots go through the same writer as the headless ones: a shot that cannot be
// written whole is reported and fails the run.
TEST_P(Desktop, ReportsAShotThatCannotBeWritten) {
    Xvfb x(GetParam());
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    Child game({skorrel, "--frames", "3", "--shot", "0:/dev/full"}, environment(x), folder, folder / "out.txt");
    EXPECT_EQ(game.wait(60), 1);
    const std::string out = readfile(folder / "out.txt");
    EXPECT_NE(out.find("cannot write the shot '/dev/full'"), std::string::npos) << out;
}

TEST_P(Desktop, FullScreenAtTheScreenSize) {
    const int depth = GetParam();
    Xvfb x(depth);
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    // Full screen would be minimised when the focus leaves it; here the focus only leaves
    // to pause the game for the comparison.
    std::vector<std::string> env = environment(x);
    env.push_back("SDL_VIDEO_MINIMIZE_ON_FOCUS_LOSS=0");
    Child game({skorrel, "/1024x768x32"}, env, folder, folder / "out.txt");
    const std::string window = gamewindow(x);
    ASSERT_FALSE(window.empty()) << readfile(folder / "out.txt");
    pause(1.0);
    comparewhilepaused(x, window, folder / "skorrel0000.png", folder / "screen.png", depth);
    EXPECT_EQ(readpng(folder / "screen.png").width, 1024);
    EXPECT_EQ(quitwithesc(x, window, game), 0) << readfile(folder / "out.txt");
}

INSTANTIATE_TEST_SUITE_P(Screens, Desktop, ::testing::Values(24, 16),
                         [](const ::testing::TestParamInfo<int>& depth) { return std::to_string(depth.param) + "bit"; });

}  // namespace
