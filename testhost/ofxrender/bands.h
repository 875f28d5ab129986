#pragma once
// Work split into bands of rows over the processors ofxrender may use: frames of the built-in clip
// are made while the render waits for them, and an output frame is written while nothing else runs.
#include <sched.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace ofxrender {

// The processors this process may run on (its affinity mask), at least 1.
inline int UsableCPUs()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? (int)n : 1;
}

// Runs fill(first, last) over bands of rows 0..rows-1 on the processors the process may use.
template <class Fill>
inline void InRowBands(int rows, Fill fill)
{
    const int bands = std::max(1, std::min<int>(UsableCPUs(), rows / 64));
    if (bands < 2) {
        if (rows > 0) fill(0, rows - 1);
        return;
    }
    auto band = [=](int b) { fill(rows * b / bands, rows * (b + 1) / bands - 1); };
    std::vector<std::thread> threads;
    int b = 1;
    try {
        for (; b < bands; ++b) threads.emplace_back(band, b);
    } catch (const std::system_error&) {
        // no more threads: the bands left run here
    }
    for (; b < bands; ++b) band(b);
    band(0);
    for (auto& t : threads) t.join();
}

}  // namespace ofxrender
