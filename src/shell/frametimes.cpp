// Frame times in bounded memory: exact up to FRAMETIMEBOUND, then a logarithmic histogram.
#include "shell/frametimes.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double LOWEST = 1e-6;       // seconds: the first bin's lower edge
constexpr double BINWIDTH = 1.001;    // each bin's upper edge over its lower edge
const double BINSPERDECADE = std::log(10.0) / std::log(BINWIDTH);
const int BINCOUNT = int(std::ceil(9 * BINSPERDECADE));  // up to 1000 s

int binof(double seconds) {
    if (!(seconds > LOWEST)) return 0;  // also NaN
    const double at = std::log(seconds / LOWEST) / std::log(BINWIDTH);
    return int(std::min(at, double(BINCOUNT - 1)));
}

// The geometric middle of a bin.
double binvalue(int bin) {
    return LOWEST * std::pow(BINWIDTH, bin + 0.5);
}

void binall(FrameTimes& times) {
    times.bins.assign(size_t(BINCOUNT), 0);
    for (double t : times.exact) times.bins[size_t(binof(t))]++;
    times.exact.clear();
    times.exact.shrink_to_fit();
}

// The value of the time of rank k (0-based, in increasing order) from the histogram.
double rankvalue(const FrameTimes& times, int64_t k) {
    int64_t below = 0;
    for (int bin = 0; bin < BINCOUNT; bin++) {
        below += times.bins[size_t(bin)];
        if (below > k) return binvalue(bin);
    }
    return binvalue(BINCOUNT - 1);
}

}  // namespace

void addframetime(FrameTimes& times, double seconds) {
    times.count++;
    if (times.bins.empty()) {
        if (times.count <= FRAMETIMEBOUND) {
            times.exact.push_back(seconds);
            return;
        }
        binall(times);
    }
    times.bins[size_t(binof(seconds))]++;
}

double medianframetime(const FrameTimes& times) {
    if (times.count == 0) return 0;
    const int64_t high = times.count / 2, low = (times.count - 1) / 2;
    if (!times.bins.empty()) return (rankvalue(times, low) + rankvalue(times, high)) / 2;
    std::vector<double> sorted = times.exact;
    std::sort(sorted.begin(), sorted.end());
    return (sorted[size_t(high)] + sorted[size_t(low)]) / 2;
}
