// A backend for the shell's tests: memory rings whose play cursor the test moves, a small
// frame, and a log of every device call in order.
#pragma once

#include <string>
#include <vector>

#include "shell/platform.h"

struct FakeBackend {
    std::vector<std::string> log;
    int displayresult = 1;
    int soundresult = 1;
    int inputresult = 1;
    void (*onpump)() = nullptr;  // runs inside pumpevents
    std::vector<SoundRing*> rings;
    std::vector<SoundRing*> destroyed;
};

extern FakeBackend fake;
extern const ShellBackend fakebackend;

void resetfake();  // a fresh FakeBackend, set as the shell's backend
