// The processor count the pool is sized by: a control group's quota text read as whole
// processors, and the affinity mask of the calling thread narrowing the count.
#include <gtest/gtest.h>
#include <sched.h>

#include "shell/pool.h"
#include "shell/shell.h"

namespace {

TEST(Processors, QuotaTextsAsWholeProcessors) {
    const struct {
        const char* text;
        int processors;
    } cases[] = {
        {"max 100000\n", 0},     {"200000 100000\n", 2}, {"150000 100000\n", 2}, {"50000 100000\n", 1},
        {"400000 50000", 8},     {"", 0},                {"max", 0},             {"100000 0\n", 0},
        {"-1 100000\n", 0},      {"100000\n", 0},        {"junk 100000\n", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(cpuquotaprocessors(c.text), c.processors) << '"' << c.text << '"';
}

TEST(Processors, FollowTheAffinityMask) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_LE(usableprocessors(), CPU_COUNT(&all));
    EXPECT_GE(usableprocessors(), 1);

    // Narrowed to its first allowed processor, this thread may use one.
    int first = 0;
    while (!CPU_ISSET(first, &all)) first++;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int narrowed = usableprocessors();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(narrowed, 1);
}

}  // namespace
