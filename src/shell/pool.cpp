// The worker pool: runs a loop body for every index of a range on several threads at once.
// Workers are created on first need and kept for the life of the process. Each one owns a
// start and a done semaphore; the caller publishes the job with plain stores, wakes the
// workers it wants, works along with them, and waits for each woken worker's done signal.
// The only datum written by several threads at once is the next index, claimed one at a
// time with an atomic add, so uneven per-index costs balance themselves.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <semaphore>
#include <system_error>
#include <thread>

#include "shell/pool.h"
#include "shell/shell.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/threading.h>

#include <cmath>
#endif

namespace {

#ifdef __EMSCRIPTEN__
// In WebAssembly, libc++'s semaphores wait through a table of mutexes and condition
// variables and read the clock through JavaScript while they back off, which makes every
// hand-over cost a large part of a frame. This one waits on its own word with the futex
// calls that Atomics.wait and Atomics.notify stand behind.
class BinarySemaphore {
public:
    explicit BinarySemaphore(int initial) : value(initial != 0) {}
    bool try_acquire() {
        uint32_t one = 1;
        return value.compare_exchange_strong(one, 0, std::memory_order_acquire);
    }
    void acquire() {
        while (!try_acquire()) emscripten_futex_wait(&value, 0, INFINITY);
    }
    void release() {
        value.store(1, std::memory_order_release);
        emscripten_futex_wake(&value, 1);
    }

private:
    std::atomic<uint32_t> value;
};
#else
using BinarySemaphore = std::binary_semaphore;
#endif

struct Worker {
    BinarySemaphore start{0};
    BinarySemaphore done{0};
    std::thread thread;
    std::atomic<unsigned> wakes{0};
};

Worker workers[MAXWORKERS];
int threadcount;

// The current job. Written by the caller only while every worker is asleep; the start
// semaphores publish it. The counter is 64 bits wide so that the overshoot past the end
// (up to one claim per thread) cannot wrap around even when the range ends at INT_MAX.
void (*jobfunction)(int);
int endindex;
std::atomic<int64_t> nextindex;
bool stopping;

void runjob(void (*fn)(int), int end) {
    for (int64_t i; (i = nextindex.fetch_add(1)) < end;) fn(static_cast<int>(i));
}

// A semaphore is polled for a while before the thread sleeps on it. The duct renderer hands
// out its two passes back to back, and waking a sleeping thread takes tens of microseconds
// on a virtual machine, as long as a whole pass at full resolution on many cores.
constexpr auto POLLTIME = std::chrono::microseconds(50);

void pollacquire(BinarySemaphore& semaphore) {
    const auto until = std::chrono::steady_clock::now() + POLLTIME;
    do {
        for (int i = 0; i < 64; i++) {
            if (semaphore.try_acquire()) return;
            _mm_pause();
        }
    } while (std::chrono::steady_clock::now() < until);
    semaphore.acquire();
}

void workermain(int k) {
    Worker& self = workers[k];
    for (;;) {
        pollacquire(self.start);
        if (stopping) return;
        self.wakes.fetch_add(1, std::memory_order_relaxed);
        runjob(jobfunction, endindex);
        self.done.release();
    }
}

// At process exit every worker is woken with the stop flag set and joined, so no worker
// runs while the process's data is being torn down.
void stopworkers() {
    stopping = true;
    for (int k = threadcount - 1; k >= 0; k--) {
        workers[k].start.release();
        workers[k].thread.join();
    }
    threadcount = 0;
}

bool startworker() {
    if (threadcount == 0) {
        static bool registered = false;
        if (!registered) registered = std::atexit(stopworkers) == 0;
        if (!registered) return false;
    }
    try {
        workers[threadcount].thread = std::thread(workermain, threadcount);
    } catch (const std::system_error&) {
        return false;
    }
    threadcount++;
    return true;
}

}  // namespace

void parallelrun(void (*fn)(int index), int begin, int end, int nthreads) {
    // After the workers have stopped at exit, every call runs on the caller.
    int n = stopping ? 1 : std::min(nthreads, MAXWORKERS + 1);
    while (n > 1 && threadcount < n - 1 && startworker()) {
    }
    // A thread that cannot be started leaves the call to the workers that exist.
    n = std::min(n, threadcount + 1);
    if (n <= 1) {
        for (int i = begin; i < end; i++) fn(i);
        return;
    }

    jobfunction = fn;
    endindex = end;
    nextindex.store(begin, std::memory_order_relaxed);
    for (int k = n - 2; k >= 0; k--) workers[k].start.release();
    runjob(fn, end);
    for (int k = 0; k <= n - 2; k++) pollacquire(workers[k].done);
}

int poolthreadcount() {
    return threadcount;
}

unsigned poolwakecount(int worker) {
    if (worker < 0 || worker >= MAXWORKERS) return 0;
    return workers[worker].wakes.load(std::memory_order_relaxed);
}
