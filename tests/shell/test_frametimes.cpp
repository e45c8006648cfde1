// --stats frame times: the exact median (the mean of the two middle times for an even count)
// for runs up to the bound, within a bin's width beyond it, in memory that stops growing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "shell/frametimes.h"

namespace {

double sortedmedian(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return (v[v.size() / 2] + v[(v.size() - 1) / 2]) / 2;
}

// Frame times spread over 0.5 to 40 ms, as a run that changes modes and sizes would have.
std::vector<double> frames(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::lognormal_distribution<double> spread(std::log(0.008), 0.6);
    std::vector<double> v(n);
    for (double& t : v) t = std::clamp(spread(random), 0.0005, 0.040);
    return v;
}

TEST(FrameTimes, ExactMedianUpToTheBound) {
    for (size_t n : {size_t(1), size_t(2), size_t(3), size_t(127), size_t(128), size_t(5000), size_t(FRAMETIMEBOUND)}) {
        std::vector<double> v = frames(n, unsigned(n));
        FrameTimes times;
        for (double t : v) addframetime(times, t);
        EXPECT_EQ(times.count, int64_t(n));
        EXPECT_EQ(medianframetime(times), sortedmedian(v)) << n << " frames";
    }
    EXPECT_EQ(medianframetime(FrameTimes{}), 0);
}

TEST(FrameTimes, PastTheBoundTheMedianStaysWithinABinAndMemoryStopsGrowing) {
    for (size_t n : {size_t(FRAMETIMEBOUND) + 1, size_t(FRAMETIMEBOUND) * 3 + 2}) {
        std::vector<double> v = frames(n, 7);
        FrameTimes times;
        for (double t : v) addframetime(times, t);
        EXPECT_EQ(times.count, int64_t(n));
        EXPECT_NEAR(medianframetime(times) / sortedmedian(v), 1.0, 0.001) << n << " frames";
        EXPECT_EQ(times.exact.capacity(), 0u);
        const size_t bins = times.bins.size();
        EXPECT_LT(bins * sizeof(uint32_t), 100000u);
        for (int i = 0; i < 1000; i++) addframetime(times, 0.01);
        EXPECT_EQ(times.bins.size(), bins);
    }
}

TEST(FrameTimes, OutOfRangeTimesLandInTheEndBins) {
    FrameTimes times;
    for (int i = 0; i <= FRAMETIMEBOUND; i++) addframetime(times, 0.016);
    for (double odd : {0.0, -1.0, 1e-9, 1e6, std::numeric_limits<double>::infinity(), std::nan("")})
        addframetime(times, odd);
    EXPECT_NEAR(medianframetime(times), 0.016, 0.016 * 0.001);
}

}  // namespace
