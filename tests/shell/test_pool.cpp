// The worker pool: every index exactly once, the calling thread alone for one thread,
// workers created on first need and kept, and only the workers a call needs are woken.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/pool.h"
#include "shell/shell.h"

namespace {

constexpr int RANGE = 5000;
std::atomic<int> hits[RANGE];
std::vector<int> order;
std::thread::id caller;
std::atomic<bool> offcaller;

// Atomic adds make an index handed to two threads show up as 2 instead of a lost update. Relaxed
// order is enough, since no other data depends on the count.
void count(int i) {
    hits[i].fetch_add(1, std::memory_order_relaxed);
    if (std::this_thread::get_id() != caller) offcaller = true;
}

// The vector has no lock, so this callback is only for runs that stay on one thread.
void record(int i) {
    order.push_back(i);
    if (std::this_thread::get_id() != caller) offcaller = true;
}

void never(int) {
    ADD_FAILURE() << "called for an empty range";
}

// Must run on the thread that will call parallelrun, and before that call, because the callbacks
// compare their own thread with caller.
void resethits() {
    for (auto& h : hits) h = 0;
    caller = std::this_thread::get_id();
    offcaller = false;
}

// The pool outlives a single test and its counters keep rising, so tests take this snapshot before
// and after a call and compare the two.
std::vector<unsigned> wakes() {
    std::vector<unsigned> w;
    for (int k = 0; k < MAXWORKERS; k++) w.push_back(poolwakecount(k));
    return w;
}

// Whatever ran before, such a call starts no worker and wakes none.
TEST(Pool, OneThreadOrLessRunsInOrderOnTheCaller) {
    const int workers = poolthreadcount();
    const std::vector<unsigned> before = wakes();
    for (int nthreads : {-3, 0, 1}) {
        resethits();
        order.clear();
        parallelrun(record, 10, 20, nthreads);
        std::vector<int> expected;
        for (int i = 10; i < 20; i++) expected.push_back(i);
        EXPECT_EQ(order, expected) << nthreads;
        EXPECT_FALSE(offcaller);
    }
    EXPECT_EQ(poolthreadcount(), workers);
    EXPECT_EQ(wakes(), before);
}

TEST(Pool, EveryIndexExactlyOnce) {
    // Each row is thread count, first index and end, with the end left out: {4, 17, 4000} must hit
    // 17 to 3999 once and leave the other entries of hits at 0.
    const int cases[][3] = {{1, 0, RANGE}, {2, 0, RANGE}, {4, 17, 4000}, {64, 0, RANGE}, {100, 3, 3 + 2000}};
    for (const auto& c : cases) {
        resethits();
        parallelrun(count, c[1], c[2], c[0]);
        for (int i = 0; i < RANGE; i++) {
            int expected = i >= c[1] && i < c[2] ? 1 : 0;
            ASSERT_EQ(hits[i].load(), expected) << "nthreads " << c[0] << " index " << i;
        }
    }
    // 100 threads are 63 workers and the caller; workers are kept between calls.
    EXPECT_EQ(poolthreadcount(), MAXWORKERS);
}

// Eight threads are the caller and workers 0 to 6, so two calls add 2 to each of those seven
// counters. The second range is reversed, 9 to 2, and counts as empty too.
TEST(Pool, EmptyRangeStillWakesAndWaits) {
    std::vector<unsigned> before = wakes();
    parallelrun(never, 5, 5, 8);
    parallelrun(never, 9, 2, 8);
    std::vector<unsigned> after = wakes();
    for (int k = 0; k < MAXWORKERS; k++) EXPECT_EQ(after[k] - before[k], k < 7 ? 2u : 0u) << "worker " << k;
}

TEST(Pool, FewerThreadsWakeOnlyTheFirstWorkers) {
    // Makes sure at least seven workers exist, so that the call for four threads has idle ones it
    // must leave asleep.
    parallelrun(count, 0, 100, 8);
    std::vector<unsigned> before = wakes();
    resethits();
    parallelrun(count, 0, RANGE, 4);
    std::vector<unsigned> after = wakes();
    for (int k = 0; k < MAXWORKERS; k++) EXPECT_EQ(after[k] - before[k], k < 3 ? 1u : 0u) << "worker " << k;
    for (int i = 0; i < RANGE; i++) ASSERT_EQ(hits[i].load(), 1) << i;
}

// The end is the largest int, so an index stepped beyond it would overflow. Index top - 1 lands in
// seen[0] and top - 64 in seen[63].
TEST(Pool, RangeEndingAtTheLargestIndex) {
    static std::atomic<int> seen[64];
    for (auto& s : seen) s = 0;
    constexpr int top = 2147483647;
    parallelrun([](int i) { seen[top - 1 - i].fetch_add(1); }, top - 64, top, 16);
    for (int k = 0; k < 64; k++) EXPECT_EQ(seen[k].load(), 1) << k;
}

}  // namespace
