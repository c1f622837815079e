#pragma once

// Lets `perf record` sample only a benchmark's timed part: run it as
//     mkfifo ctl ack
//     TOVRELLE_PERF_CONTROL=ctl perf record -D -1 --control fifo:ctl,ack -g <bench>
// and the benchmark brackets what it times with bench::profile(true/false). Without the
// variable these do nothing.

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace bench {

inline void profile(bool on) {
    static const int control = [] {
        const char* path = std::getenv("TOVRELLE_PERF_CONTROL");
        return path ? open(path, O_WRONLY | O_CLOEXEC) : -1;
    }();
    if (control < 0) return;
    const char* command = on ? "enable\n" : "disable\n";
    [[maybe_unused]] auto written = write(control, command, on ? 7 : 8);
}

} // namespace bench
