// The application's life: start-up in a fixed order, the main loop and the ordered
// teardown. The game starts before any device; then the display, the sound output and the
// input start, in that order. Frames run only while appactive is set, with the rounding
// mode set to nearest before each one. A close request (requestquit, or the backend on the
// user's behalf) runs the teardown at the next pass over the messages, so no frame runs
// after it: input, sound output and display are closed in that order, then gameshutdown.
#include <cfenv>

#include "shell/cpufeatures.h"
#include "shell/platform.h"
#include "shell/shell.h"
#include "shell/shots.h"

int shellframelimit;
void (*shellafterframe)();

namespace {

bool inputopen, soundopen, displayopen;

// Closes what is open, in the teardown order: input (the mouse first), sound output,
// display (once the shots of frames it never showed are reported).
void closedevices() {
    if (inputopen) {
        stopmouse();
        shellbackend->closeinput();
    }
    if (soundopen) closesoundoutput();
    if (displayopen) {
        unlockframe();
        reportmissedshots();
        shellbackend->closedisplay();
    }
    inputopen = soundopen = displayopen = false;
}

// Starts the devices in order; on a failure what was started is closed again in the
// teardown order. The failing device has told the user already.
bool startdevices() {
    displayopen = shellbackend->opendisplay() != 0;
    soundopen = displayopen && opensoundoutput() >= 0;
    inputopen = soundopen && shellbackend->openinput() != 0;
    if (!inputopen) {
        closedevices();
        return false;
    }
    startmouse();
    return true;
}

// Empties the message queue; a close asked for meanwhile tears everything down.
bool pumpmessages() {
    shellbackend->pumpevents();
    if (!quitrequested) return false;
    closedevices();
    gameshutdown();
    return true;
}

void setrounding() {
    std::fesetenv(FE_DFL_ENV);
    std::fesetround(FE_TONEAREST);
}

}  // namespace

int shellstart(const ShellBackend* backend, int argc, char** argv) {
    cpufeatures = detectcpufeatures();
    starttimer();
    resetkeyboard();
    quitrequested = 0;
    shellframe = 0;
    resetoutputfailures();
    setshellbackend(backend);

    if (gamestartup(argc, argv) < 0) return -1;
    // A device that cannot start has told the user why; the run has failed.
    if (!startdevices()) return 1;
    return pumpmessages() ? 0 : SHELLRUNNING;
}

bool shellstep() {
    if (appactive) {
        setrounding();
        gameframe();
        shellframe++;
        advancevirtualclock();
        if (shellafterframe) shellafterframe();
        if (shellframelimit > 0 && shellframe >= shellframelimit) requestquit();
    } else {
        shellbackend->waitevents();
    }
    return !pumpmessages();
}

int shellrun(const ShellBackend* backend, int argc, char** argv) {
    const int started = shellstart(backend, argc, argv);
    if (started != SHELLRUNNING) return started;
    while (shellstep()) {
    }
    return 0;
}
