#pragma once

// What the bench's own process uses: its CPU time, and its resident memory as
// /proc/self/status tells it (VmRSS now, VmHWM the peak since resetPeakResident()); and the
// least and middle of a bench's figures.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/types.h>
#include <time.h>
#include <utility>
#include <vector>

namespace bench {

inline double processCPUSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The processor time of every thread of the process, in milliseconds (finer than rusage).
inline double processorMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The least and the middle of `values` (not empty).
inline std::pair<double, double> minAndMedian(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return {values.front(),
            values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2};
}

// Sets a benchmark's counters "<name>_min" and "<name>_median" from its iterations' values.
template <class Counters>
void setMinAndMedian(Counters& counters, const std::string& name, std::vector<double> values) {
    const auto [least, middle] = minAndMedian(std::move(values));
    counters[name + "_min"] = least;
    counters[name + "_median"] = middle;
}

// A field of /proc/self/status ("VmRSS", "VmHWM") in bytes; 0 when it isn't there.
inline std::size_t statusBytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 &&
            line[field.size()] == ':')
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

inline double statusMB(std::string_view field) {
    return double(statusBytes(field)) / (1024.0 * 1024.0);
}

// Forgets the peak resident size, so that VmHWM tells the peak from now on.
inline void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Seconds of processor time the threads of process `pid` that are alive used so far (the
// scheduler's nanosecond count, finer than the clock ticks of /proc/<pid>/stat).
inline double threadsCPUSeconds(pid_t pid) {
    double nanoseconds = 0;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "schedstat");
        double running = 0;
        if (in >> running) nanoseconds += running;
    }
    return nanoseconds / 1e9;
}

} // namespace bench
