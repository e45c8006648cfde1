// The program from outside, headless: refused options and script lines end the run with
// exit code 2 before any frame, shots and sound are written as asked (and a shot or sound
// file that cannot be written whole fails the run), a scripted run with a virtual clock is
// deterministic, the generated pictures go to the user's cache folder, and without a
// display the program says so at once.
#include <gtest/gtest.h>
#include <png.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Inside the build folder, so that the release and sanitizer builds never share it.
const fs::path folder = fs::current_path() / "headless-runs";

struct Outcome {
    int code;
    std::string output;  // stdout and stderr
};

// Runs skorrel in the test folder (or a folder inside it), after an optional env command;
// the shell reports the exit code on the last line.
Outcome skorrel(const std::string& args, const std::string& env = "", const fs::path& inside = ".") {
    std::string command = "cd '" + (folder / inside).string() + "' && " + env + " '" SKORREL_BUILD_DIR "/skorrel' " +
                          args + " 2>&1; echo \"exit=$?\"";
    Outcome run{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    pclose(pipe);
    size_t at = run.output.rfind("exit=");
    if (at != std::string::npos) {
        run.code = std::stoi(run.output.substr(at + 5));
        run.output.resize(at);
    }
    return run;
}

// Runs skorrel and expects the exit code and a message that mentions the given text.
void expectfailure(const std::string& args, int code, const std::string& mention) {
    Outcome run = skorrel(args);
    EXPECT_EQ(run.code, code) << args;
    EXPECT_NE(run.output.find(mention), std::string::npos) << args << ": " << run.output;
}

std::vector<uint8_t> readfile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writefile(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

bool pngsize(const fs::path& path, unsigned* width, unsigned* height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    *width = image.width;
    *height = image.height;
    png_image_free(&image);
    return ok;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Runs write into out/, emptied before each test; the game's cache pictures stay in the
// folder's cache/, never in the user's own cache, so only the first run generates the world.
class Skorrel : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
        fs::remove_all(folder / "out");
        fs::create_directories(folder / "out");
    }
};

TEST_F(Skorrel, RefusesBadOptionsAndScriptLinesBeforeAnyFrame) {
    expectfailure("--headless --frobnicate --shot 0:out/never.png", 2, "'--frobnicate'");
    writefile(folder / "out" / "bad.txt", "0 key 0x39 down\n# fine so far\n10 mouse 1\n");
    expectfailure("--headless --script out/bad.txt --shot 0:out/never.png", 2, "line 3");
    expectfailure("--headless --script missing.txt --shot 0:out/never.png", 2, "missing.txt");
    EXPECT_FALSE(fs::exists(folder / "out" / "never.png"));

    Outcome run = skorrel("--version");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.output.rfind("skorrel ", 0), 0u) << run.output;
}

TEST_F(Skorrel, WritesShotsAndTheSoundOfAVirtualClock) {
    Outcome run = skorrel("--headless --frames 120 --dt 0.016 --shot 60:out/frame.png --shot 0:out/first.png "
                          "--wav out/sound.wav --stats");
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("frames: 120"), std::string::npos) << run.output;
    unsigned w, h;
    ASSERT_TRUE(pngsize(folder / "out" / "frame.png", &w, &h));
    EXPECT_EQ(w, 800u);
    EXPECT_EQ(h, 600u);
    ASSERT_TRUE(pngsize(folder / "out" / "first.png", &w, &h));

    // 120 frames of 0.016 s: the device has played 1.92 s of 44100 Hz, 16-bit stereo.
    std::vector<uint8_t> wav = readfile(folder / "out" / "sound.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(le32(wav, 24), 44100u);
    EXPECT_EQ(le32(wav, 40), 84672u * 4);
    EXPECT_EQ(wav.size(), 44u + 84672 * 4);
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);

    // The game's own options still reach it.
    run = skorrel("--headless --frames 2 --shot 1:out/small.png /640x480");
    ASSERT_EQ(run.code, 0) << run.output;
    ASSERT_TRUE(pngsize(folder / "out" / "small.png", &w, &h));
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 480u);
}

// Pinned with taskset to one or two of the processors this test may use, the game starts
// as many pool threads as it has processors, not the machine's count.
TEST_F(Skorrel, PoolThreadsFollowTheProcessorsGiven) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; c++)
        if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
    if (cpus.size() < 2) GTEST_SKIP() << "fewer than two processors to pin to";
    const std::string both = std::to_string(cpus[0]) + "," + std::to_string(cpus[1]);
    for (const auto& [list, threads] : {std::pair{both, "threads: 2\n"}, std::pair{std::to_string(cpus[0]), "threads: 1\n"}}) {
        Outcome run = skorrel("--headless --frames 3 --stats", "taskset -c " + list + " ");
        EXPECT_EQ(run.code, 0) << run.output;
        EXPECT_NE(run.output.find(threads), std::string::npos) << "taskset -c " << list << ": " << run.output;
    }
}

// An environment whose cache folder is the given one (the game's is "skorrel" inside
// XDG_CACHE_HOME).
std::string cachein(const fs::path& cache) {
    return "env XDG_CACHE_HOME='" + cache.parent_path().string() + "'";
}

// The cache pictures of a first start are written while the game runs. A quit during the
// write waits for it; a run killed at any moment leaves under the pictures' names only
// whole pictures, which the next start loads (it does not write them again).
TEST_F(Skorrel, CachePicturesAreWholeWhateverStopsTheRun) {
    const char* const names[] = {"gate00.png", "gate01.png", "cyltex.png"};
    const fs::path first = folder / "out" / "first" / "skorrel";
    fs::create_directories(first);
    ASSERT_EQ(skorrel("--headless --frames 1", cachein(first), first).code, 0);
    std::vector<uint8_t> written[3];
    for (int i = 0; i < 3; i++) {
        unsigned w = 0, h = 0;
        EXPECT_TRUE(pngsize(first / names[i], &w, &h)) << names[i];
        EXPECT_EQ(w, 1024u);
        written[i] = readfile(first / names[i]);
    }
    const auto stamp = fs::last_write_time(first / "cyltex.png");
    ASSERT_EQ(skorrel("--headless --frames 1", cachein(first), first).code, 0);
    EXPECT_EQ(fs::last_write_time(first / "cyltex.png"), stamp);
    for (int i = 0; i < 3; i++) EXPECT_EQ(readfile(first / names[i]), written[i]) << names[i];
    for (const auto& entry : fs::directory_iterator(first)) EXPECT_NE(entry.path().extension(), ".tmp");

    // Killed from before the pictures are written until after.
    for (const char* delay : {"0.2", "0.35", "0.45", "0.55", "0.7", "1.0"}) {
        const fs::path killed = folder / "out" / (std::string("killed-") + delay) / "skorrel";
        fs::create_directories(killed);
        skorrel("--headless --frames 100000", cachein(killed) + " timeout -s KILL " + delay, killed);
        bool present[3];
        for (int i = 0; i < 3; i++) {
            present[i] = fs::exists(killed / names[i]);
            if (present[i]) {
                EXPECT_EQ(readfile(killed / names[i]), written[i]) << names[i] << " after " << delay << " s";
            }
        }
        // The next start loads what is there and makes the rest (from another point of the
        // random sequence when a gate was loaded).
        ASSERT_EQ(skorrel("--headless --frames 1", cachein(killed), killed).code, 0);
        for (int i = 0; i < 3; i++) {
            unsigned w = 0, h = 0;
            EXPECT_TRUE(pngsize(killed / names[i], &w, &h)) << names[i] << " after " << delay << " s";
            EXPECT_EQ(w, 1024u);
            if (present[i]) {
                EXPECT_EQ(readfile(killed / names[i]), written[i]) << names[i];
            }
        }
    }
}

TEST_F(Skorrel, ScriptedRunsAreDeterministicAndEscQuits) {
    writefile(folder / "out" / "flight.txt",
              "2 key 0x39 down\n3 key 0x39 up\n4 mouse 12 -4\n5 button 0 down\n8 button 0 up\n30 key 0x01 down\n");
    // A first run leaves the world's cache pictures behind; the two compared runs then
    // start from the same state.
    ASSERT_EQ(skorrel("--headless --frames 1").code, 0);
    std::vector<uint8_t> pictures[2], sounds[2];
    for (int i = 0; i < 2; i++) {
        Outcome run =
            skorrel("--headless --dt 0.02 --frames 100 --script out/flight.txt --shot 20:out/f.png --wav out/s.wav");
        ASSERT_EQ(run.code, 0) << run.output;
        pictures[i] = readfile(folder / "out" / "f.png");
        sounds[i] = readfile(folder / "out" / "s.wav");
    }
    EXPECT_FALSE(pictures[0].empty());
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_EQ(sounds[0], sounds[1]);
    // Esc at frame 30 removed the stream: the sound stops there, well before 100 frames.
    ASSERT_GE(sounds[0].size(), 44u);
    EXPECT_LT(le32(sounds[0], 40), 44100u * 4 * 31 / 50 + 4);

    // A shot of a frame that never ran or cannot be written is a failure the run reports;
    // so is a frame the headless display cannot make.
    expectfailure("--headless --dt 0.02 --script out/flight.txt --shot 90:out/late.png", 1, "late.png");
    expectfailure("--headless --frames 3 --shot 1:no-such-folder/x.png", 1, "no-such-folder/x.png");
    expectfailure("--headless --frames 3 --shot 1:out/huge.png /20000x20000", 1, "20000 x 20000");
    // A device that takes no data: the files are opened, but cannot be written whole.
    expectfailure("--headless --frames 3 --shot 0:/dev/full", 1, "cannot write the shot '/dev/full'");
    expectfailure("--headless --frames 3 --wav /dev/full", 1, "cannot write the sound file '/dev/full'");
}

// Without a display, and without --headless, one line says so and suggests --headless; the
// run ends at once with exit code 1, before the world is made. A driver the user asks SDL
// for is taken as it is, even one that shows nothing.
TEST_F(Skorrel, WithoutADisplaySaysSoAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    Outcome run = skorrel("", "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.code, 1) << run.output;
    EXPECT_LT(seconds, 2.0);
    EXPECT_NE(run.output.find("no display"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("--headless"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;  // one line

    run = skorrel("--frames 2 --shot 1:out/offscreen.png", "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen");
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_TRUE(fs::exists(folder / "out" / "offscreen.png"));
}

// The generated pictures are written to $XDG_CACHE_HOME/skorrel, or ~/.cache/skorrel, and
// never into the working directory; the next start finds them there.
TEST_F(Skorrel, WritesTheGeneratedPicturesToTheCacheFolder) {
    const char* names[] = {"gate00.png", "gate01.png", "cyltex.png"};
    for (const bool xdg : {true, false}) {
        SCOPED_TRACE(xdg ? "XDG_CACHE_HOME" : "HOME");
        const fs::path home = folder / "out" / "home", cache = xdg ? folder / "out" / "xdg" / "skorrel"
                                                                   : home / ".cache" / "skorrel";
        const std::string env = xdg ? "env HOME=" + home.string() + " XDG_CACHE_HOME=" + (folder / "out" / "xdg").string()
                                    : "env -u XDG_CACHE_HOME HOME=" + home.string();
        fs::create_directories(folder / "out" / "run");
        Outcome run = skorrel("--headless --frames 1", env, "out/run");
        ASSERT_EQ(run.code, 0) << run.output;
        for (const char* name : names) {
            EXPECT_EQ(fs::file_size(cache / name), 4200511u) << name;
            EXPECT_FALSE(fs::exists(folder / "out" / "run" / name)) << name;
        }
        // A later start reads them and writes nothing.
        const auto written = fs::last_write_time(cache / "cyltex.png");
        ASSERT_EQ(skorrel("--headless --frames 1", env, "out/run").code, 0);
        EXPECT_EQ(fs::last_write_time(cache / "cyltex.png"), written);
        fs::remove_all(folder / "out" / "run");
    }
}

}  // namespace
