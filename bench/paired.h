// Paired measurements: our code and its reference timed alternately, repetition by
// repetition, in one process, so that the shared machine's slow and quick moments fall on
// both alike. The order within a pair alternates too (ours first, then the reference first),
// so neither side always finds the caches warmed by the other.
//
// The figures go out as counters that scripts/bench.sh collects into its summary table
// (see the convention in bench/CMakeLists.txt): ours_ms and ref_ms, the medians of the
// repetitions; ratio, the median of the per-repetition ratios ours / reference, with its
// quartiles ratio_q1 and ratio_q3; and the goal, if the figure has one.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace paired {

// The value below which a share q (0 to 1) of the sorted values lies, interpolated.
inline double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double at = q * double(values.size() - 1);
    const size_t below = size_t(at);
    const size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - double(below));
}

template <typename Work>
double seconds(Work& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A figure's goal: the ratio at most `ratio`, or ours at least `fps` repetitions a second,
// or ours at most `ms` milliseconds. Zero fields set no goal.
struct Goal {
    double ratio = 0;
    double fps = 0;
    double ms = 0;
};

inline void setgoal(benchmark::State& state, Goal goal) {
    if (goal.ratio > 0) state.counters["goal_ratio"] = goal.ratio;
    if (goal.fps > 0) state.counters["goal_fps"] = goal.fps;
    if (goal.ms > 0) state.counters["goal_ms"] = goal.ms;
}

// Times ours and the reference once each per benchmark iteration and reports the figures;
// `reference` names the reference in the table. Either callable may call
// state.SkipWithError on a wrong result.
template <typename Ours, typename Reference>
void run(benchmark::State& state, const char* reference, Ours ours, Reference ref, Goal goal = {}) {
    std::vector<double> oursall, refall, ratios;
    bool oursfirst = true;
    for (auto _ : state) {
        double a, b;
        if (oursfirst) {
            a = seconds(ours);
            b = seconds(ref);
        } else {
            b = seconds(ref);
            a = seconds(ours);
        }
        oursfirst = !oursfirst;
        oursall.push_back(a);
        refall.push_back(b);
        ratios.push_back(b > 0 ? a / b : 0);
    }
    state.SetLabel(std::string("ref=") + reference);
    state.counters["ours_ms"] = quantile(oursall, 0.5) * 1000;
    state.counters["ref_ms"] = quantile(refall, 0.5) * 1000;
    state.counters["ratio"] = quantile(ratios, 0.5);
    state.counters["ratio_q1"] = quantile(ratios, 0.25);
    state.counters["ratio_q3"] = quantile(ratios, 0.75);
    setgoal(state, goal);
}

// A figure without a reference from repetitions timed by the caller, in seconds.
inline void report(benchmark::State& state, const std::vector<double>& all, Goal goal = {}) {
    state.counters["ours_ms"] = quantile(all, 0.5) * 1000;
    state.counters["ours_q1_ms"] = quantile(all, 0.25) * 1000;
    state.counters["ours_q3_ms"] = quantile(all, 0.75) * 1000;
    setgoal(state, goal);
}

// A figure without a reference: the median and quartiles of our own repetitions.
template <typename Ours>
void alone(benchmark::State& state, Ours ours, Goal goal = {}) {
    std::vector<double> all;
    for (auto _ : state) all.push_back(seconds(ours));
    report(state, all, goal);
}

}  // namespace paired
