// The lifecycle: start-up order, frames only while active with rounding to nearest, a
// quit that stops the loop before another frame, the teardown order and the exit codes.
// The game's hooks are this test's own.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <string>
#include <vector>

#include "fakebackend.h"

namespace {

int startupresult;
int quitafter;  // the game asks to quit in this frame
bool keyswerezero;
bool roundingwasnearest;
std::vector<int> activity;  // appactive for each pump, in order; then stays 1
size_t pumps;

void setactivity() {
    appactive = pumps < activity.size() ? activity[pumps] : 1;
    pumps++;
}

// The whole run through shellrun, or through shellstart and shellstep as a host that owns
// the loop makes it (the browser), which must log the same.
std::vector<std::string> run(int result, int frames, bool stepwise = false) {
    resetfake();
    fake.onpump = setactivity;
    startupresult = result;
    quitafter = frames;
    pumps = 0;
    appactive = 1;
    keydown[0x39] = 1;
    keyhit[0x01] = 3;
    char exe[] = "exe";
    char* argv[] = {exe, nullptr};
    std::fesetround(FE_UPWARD);
    int code = 0;
    if (stepwise) {
        code = shellstart(&fakebackend, 1, argv);
        if (code == SHELLRUNNING) {
            while (shellstep()) {
            }
            code = 0;
        }
    } else {
        code = shellrun(&fakebackend, 1, argv);
    }
    std::fesetround(FE_TONEAREST);
    fake.log.push_back("exit " + std::to_string(code));
    return fake.log;
}

using Log = std::vector<std::string>;

TEST(Lifecycle, StartupOrderFramesAndTeardown) {
    activity.clear();
    Log log = run(0, 2);
    Log expected = {"gamestartup", "opendisplay", "opensound", "openinput", "pump", "frame 0", "pump", "frame 1",
                    "pump", "frame 2", "pump", "closeinput", "closesound", "closedisplay", "gameshutdown", "exit 0"};
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(keyswerezero);
    EXPECT_TRUE(roundingwasnearest);
}

TEST(Lifecycle, NoFramesWhileInactive) {
    activity = {1, 0, 0, 1};
    Log log = run(0, 1);
    Log expected = {"gamestartup", "opendisplay", "opensound", "openinput", "pump",  "frame 0", "pump",
                    "wait",        "pump",        "wait",      "pump",      "frame 1", "pump", "closeinput",
                    "closesound",  "closedisplay", "gameshutdown", "exit 0"};
    EXPECT_EQ(log, expected);
}

TEST(Lifecycle, StepByStepAsAHostThatOwnsTheLoop) {
    activity = {1, 0, 1};
    const Log whole = run(0, 2);
    EXPECT_EQ(run(0, 2, true), whole);
    EXPECT_EQ(run(-1, 0, true), (Log{"gamestartup", "exit -1"}));
}

TEST(Lifecycle, FrameLimitAsksToQuit) {
    activity.clear();
    shellframelimit = 3;
    Log log = run(0, 100);
    shellframelimit = 0;
    EXPECT_EQ(std::count(log.begin(), log.end(), "gameshutdown"), 1);
    EXPECT_EQ(shellframe, 3);
    EXPECT_EQ(log.back(), "exit 0");
}

TEST(Lifecycle, FailuresAndTheirExitCodes) {
    activity.clear();
    EXPECT_EQ(run(-1, 0), (Log{"gamestartup", "exit -1"}));
    EXPECT_EQ(run(1, 0).back(), "exit 0");  // only a negative result is a failure

    resetfake();
    auto failing = [](int display, int sound, int input) {
        resetfake();
        fake.displayresult = display;
        fake.soundresult = sound;
        fake.inputresult = input;
        char exe[] = "exe";
        char* argv[] = {exe, nullptr};
        startupresult = 0;
        int code = shellrun(&fakebackend, 1, argv);
        fake.log.push_back("exit " + std::to_string(code));
        return fake.log;
    };
    // A device that fails ends the run with exit code 1, so that a calling script sees it.
    EXPECT_EQ(failing(0, 1, 1), (Log{"gamestartup", "opendisplay", "exit 1"}));
    EXPECT_EQ(failing(1, -1, 1), (Log{"gamestartup", "opendisplay", "opensound", "closedisplay", "exit 1"}));
    EXPECT_EQ(failing(1, 1, 0), (Log{"gamestartup", "opendisplay", "opensound", "openinput", "closesound",
                                     "closedisplay", "exit 1"}));
    // Without a sound device the game runs silent: the run goes on and there is nothing to close.
    Log silent = failing(1, 0, 1);
    EXPECT_EQ(silent[3], "openinput");
    EXPECT_EQ(std::count(silent.begin(), silent.end(), "closesound"), 0);
    EXPECT_EQ(silent.back(), "exit 0");
}

}  // namespace

int gamestartup(int argc, char** argv) {
    fake.log.push_back("gamestartup");
    keyswerezero = keydown[0x39] == 0 && keyhit[0x01] == 0 && argc == 1 && std::string(argv[0]) == "exe";
    roundingwasnearest = true;
    return startupresult;
}

void gameframe() {
    fake.log.push_back("frame " + std::to_string(shellframe));
    roundingwasnearest = roundingwasnearest && std::fegetround() == FE_TONEAREST && std::lrint(2.5) == 2;
    if (shellframe == quitafter) requestquit();
}

void gameshutdown() {
    fake.log.push_back("gameshutdown");
}
