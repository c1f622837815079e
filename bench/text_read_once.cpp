// One read of one document in a process of its own, as the program meets clipboard data:
// a cold heap, nothing warmed by earlier rounds. bench_text_formats runs it as a child.
//
//   bench_text_read_once write manyrun-rtf|manyrun-html|real-rtf|real-html|long-rtf|long-html
//                              BYTES FILE
//   bench_text_read_once read rtf|html FILE
// "read" prints the seconds the read took, how much the resident memory grew over the most
// it was before the read (bytes, from the kernel's high-water mark), the input's size, then
// the CPU seconds of the read and its page faults (on a loaded machine the CPU time tells
// more than the wall time). Under `perf record --control` (bench/PerfControl.h) only the read
// is sampled.

#include "bench/PerfControl.h"
#include "bench/ProcessStats.h"
#include "platform/text/HTMLFormat.h"
#include "platform/text/RichTextFormat.h"
#include "text_samples.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/resource.h>

namespace {

// The most this process has been resident. Not getrusage's ru_maxrss: that one keeps the
// parent's peak across exec, and the bench that starts this has grown large.
long maxResidentBytes() {
    return long(bench::statusBytes("VmHWM"));
}

int usage() {
    std::fprintf(stderr, "usage: bench_text_read_once write manyrun-rtf|manyrun-html|real-rtf|"
                         "real-html|long-rtf|long-html BYTES FILE\n"
                         "       bench_text_read_once read rtf|html FILE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string_view(argv[1]) == "write") {
        const platform::Data document =
            textsamples::documentOfKind(argv[2], std::strtoull(argv[3], nullptr, 10));
        std::ofstream out(argv[4], std::ios::binary);
        out << document.view();
        return out ? 0 : 1;
    }
    if (argc != 4 || std::string_view(argv[1]) != "read") return usage();
    const std::string_view kind = argv[2];
    if (kind != "rtf" && kind != "html") return usage();
    std::ifstream in(argv[3], std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return 1;
    const platform::Data input = platform::Data::fromString(bytes);

    const long before = maxResidentBytes();
    rusage usageBefore{};
    getrusage(RUSAGE_SELF, &usageBefore);
    const double cpuBefore = bench::processCPUSeconds();
    const auto start = std::chrono::steady_clock::now();
    bench::profile(true);
    const auto text = kind == "rtf" ? platform::readRTF(input) : platform::readHTML(input);
    bench::profile(false);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double cpu = bench::processCPUSeconds() - cpuBefore;
    rusage usageAfter{};
    getrusage(RUSAGE_SELF, &usageAfter);
    const long after = maxResidentBytes();
    if (!text) return 1;
    std::printf("%.6f %ld %zu %.6f %ld\n", took.count(), after - before, input.size(), cpu,
                usageAfter.ru_minflt - usageBefore.ru_minflt);
    return 0;
}
