// Frame times of a run in bounded memory, for --stats. The first FRAMETIMEBOUND times are
// kept as they are, so the median of a run up to that length is exact; past it they go into
// a histogram of bins 0.1% wide (1 microsecond to 1000 seconds, about 80 KB), and the median
// is that of the bins, within 0.1%.
#pragma once

#include <cstdint>
#include <vector>

constexpr int FRAMETIMEBOUND = 1 << 16;

struct FrameTimes {
    std::vector<double> exact;  // seconds, while count <= FRAMETIMEBOUND
    std::vector<uint32_t> bins; // allocated when the bound is passed; exact is then emptied
    int64_t count = 0;
};

void addframetime(FrameTimes& times, double seconds);

// The median in seconds (the mean of the two middle times for an even count); 0 when empty.
double medianframetime(const FrameTimes& times);
