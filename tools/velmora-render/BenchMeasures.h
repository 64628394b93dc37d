#pragma once

// What velmora-render bench measures besides the clock: the median of a run of timings, the
// process's processor time and its peak memory.
#include <algorithm>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace benchmeasures {

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The processor time the process has used so far (every thread), in milliseconds; negative where
// the system does not say.
inline double processorMilliseconds() {
#if !defined(_WIN32)
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
#endif
    return -1.0;
}

// The process's largest resident memory so far, in MiB; negative where the system does not say.
inline double peakMemoryMiB() {
#if defined(__linux__)
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0) return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB
#elif defined(__APPLE__)
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        return static_cast<double>(usage.ru_maxrss) / 1048576.0;  // bytes
#endif
    return -1.0;
}

}  // namespace benchmeasures
