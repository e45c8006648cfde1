/*
 * Stands in for real devices while the shell runs under test. The display, sound and input calls
 * write their names to the log in the global fake, and the open calls return whatever result the
 * test has put there. Rings come from the memory ring code and are tracked in two lists instead of
 * the log. A test calls resetfake first, since that discards old settings and installs the table,
 * then sets results or onpump and drives the shell.
 */
#include "fakebackend.h"

#include <algorithm>
#include <cstdint>

#include "shell/memoryring.h"

FakeBackend fake;

namespace {

uint32_t framememory[8 * 4];

int fakeopendisplay() {
    fake.log.push_back("opendisplay");
    return fake.displayresult;
}

void fakeclosedisplay() {
    fake.log.push_back("closedisplay");
}

// The pitch is in bytes: 8 pixels of 4 bytes make 32.
int fakelockframe(FrameTarget* frame) {
    fake.log.push_back("lockframe");
    *frame = {framememory, 8 * 4, 8, 4};
    return 1;
}

void fakeunlockframe() {
    fake.log.push_back("unlockframe");
}

void fakeshowframe() {
    fake.log.push_back("showframe");
}

int fakeopensound() {
    fake.log.push_back("opensound");
    return fake.soundresult;
}

void fakeclosesound() {
    fake.log.push_back("closesound");
}

SoundRing* fakecreatering(int rate, int channels, int bytespersample) {
    SoundRing* ring = memoryringcreate(rate, channels, bytespersample);
    fake.rings.push_back(ring);
    return ring;
}

// The ring must still be in fake.rings, because erase needs an iterator to an element.
void fakedestroyring(SoundRing* ring) {
    fake.destroyed.push_back(ring);
    fake.rings.erase(std::find(fake.rings.begin(), fake.rings.end(), ring));
    memoryringdestroy(ring);
}

int fakeopeninput() {
    fake.log.push_back("openinput");
    return fake.inputresult;
}

void fakecloseinput() {
    fake.log.push_back("closeinput");
}

void fakepumpevents() {
    fake.log.push_back("pump");
    if (fake.onpump) fake.onpump();
}

void fakewaitevents() {
    fake.log.push_back("wait");
}

}  // namespace

const ShellBackend fakebackend = {
    .name = "fake",
    .opendisplay = fakeopendisplay,
    .closedisplay = fakeclosedisplay,
    .lockframe = fakelockframe,
    .unlockframe = fakeunlockframe,
    .showframe = fakeshowframe,
    .opensound = fakeopensound,
    .closesound = fakeclosesound,
    .createring = fakecreatering,
    .destroyring = fakedestroyring,
    .lockring = memoryringlock,
    .unlockring = memoryringunlock,
    .playring = memoryringplay,
    .ringposition = memoryringposition,
    .openinput = fakeopeninput,
    .closeinput = fakecloseinput,
    .readinput = nullptr,
    .pumpevents = fakepumpevents,
    .waitevents = fakewaitevents,
};

void resetfake() {
    // Rings a test left alive go first, as the assignment below drops the only list of them.
    for (SoundRing* ring : fake.rings) memoryringdestroy(ring);
    fake = FakeBackend();
    setshellbackend(&fakebackend);
}
