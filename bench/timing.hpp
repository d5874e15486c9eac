/*
 * Times callables on the steady clock and reduces the samples to one printed line per comparison.
 * Samples are sorted and picked by index without interpolation, so a median or percentile is
 * always a value that was measured.
 */
#pragma once
// Wall-clock timing helpers shared by the benchmarks.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline double seconds(const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Median of `runs` timings, after one warm-up run.
inline double median_seconds(int runs, const std::function<void()>& f) {
    f();
    std::vector<double> t;
    for (int i = 0; i < runs; ++i)
        t.push_back(seconds(f));
    std::sort(t.begin(), t.end());
    // With an even number of runs this is the upper of the two middle values; runs must be at
    // least 1.
    return t[t.size() / 2];
}

// v must not be empty. It is a copy, so the caller's order survives the sort. With 2000 samples, p
// = 0.5 picks index 1000, and p = 1 is held to 1999.
inline double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

inline void report(const std::string& name, double ours, double reference, const char* unit,
                   const std::string& note = "") {
    std::printf("%-44s tovrin %10.4f %s   reference %10.4f %s   ratio %.2f %s\n", name.c_str(),
                ours, unit, reference, unit, ours / reference, note.c_str());
}

} // namespace bench
