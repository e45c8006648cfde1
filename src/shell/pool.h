// Worker pool diagnostics. The pool itself is `parallelrun` in shell.h; these let tests and
// benchmarks see how many workers exist and how often each one was woken.
#pragma once

constexpr int MAXWORKERS = 63;  // plus the calling thread: 64 threads at most

// Number of worker threads created so far (0 to MAXWORKERS); it only grows.
int poolthreadcount();

// How many times worker k has been woken for a job since it was created.
unsigned poolwakecount(int worker);

// The processors' worth of time a control group's "cpu.max" text grants ("quota period",
// in microseconds), rounded up; 0 for "max" (no quota) or a text that is not one.
int cpuquotaprocessors(const char* text);
