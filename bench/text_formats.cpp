// Reading and writing rich text at growing sizes: time per byte should stay flat, since the
// readers take clipboard data from any program and must stay linear.

#include "platform/text/CaseMapping.h"
#include "platform/text/HTMLFormat.h"
#include "platform/text/RichTextFormat.h"
#include "text_samples.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// Every allocation of the program is counted, so a benchmark can report the most heap one
// read held at once (as a multiple of its input).
namespace {
std::atomic<std::size_t> heapInUse{0};
std::atomic<std::size_t> heapPeak{0};
constexpr std::size_t header = alignof(std::max_align_t);

void* allocate(std::size_t size) {
    auto* block = static_cast<char*>(std::malloc(size + header));
    if (!block) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    const std::size_t now = heapInUse += size;
    for (std::size_t peak = heapPeak; now > peak && !heapPeak.compare_exchange_weak(peak, now);) {
    }
    return block + header;
}

void release(void* pointer) noexcept {
    if (!pointer) return;
    char* block = static_cast<char*>(pointer) - header;
    heapInUse -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}
} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* pointer) noexcept {
    release(pointer);
}
void operator delete[](void* pointer) noexcept {
    release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    release(pointer);
}

namespace {

using textsamples::manyRunDocument;
using textsamples::realDocument;
using textsamples::sampleText;

void readRTF(benchmark::State& state) {
    const platform::Data rtf = platform::writeRTF(sampleText(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::readRTF(rtf));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rtf.size()));
}

void readHTML(benchmark::State& state) {
    const platform::Data html = platform::writeHTML(sampleText(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::readHTML(html));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void writeRTF(benchmark::State& state) {
    const auto text = sampleText(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::writeRTF(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void writeHTML(benchmark::State& state) {
    const auto text = sampleText(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::writeHTML(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void uppercase(benchmark::State& state) {
    const auto text = sampleText(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::uppercased(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Time, and the most heap one read holds at once per byte of input ("peak_x"); reused by the
// real-document cases. A text's characters and runs past 64 KB live in pages mapped for them
// (platform/text/PageArray.h), which this count doesn't see: the fresh-process cases' rss_x
// tells the whole.
template <class Read>
void readManyRuns(benchmark::State& state, const platform::Data& input, Read read) {
    double peak = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse;
        heapPeak = before;
        benchmark::DoNotOptimize(read(input));
        peak = std::max(peak, double(heapPeak - before));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["peak_x"] = peak / double(input.size());
}

const auto rtfWriter = [](const platform::AttributedString& text) {
    return platform::writeRTF(text);
};
const auto htmlWriter = [](const platform::AttributedString& text) {
    return platform::writeHTML(text);
};
const auto rtfReader = [](const platform::Data& data) { return platform::readRTF(data); };
const auto htmlReader = [](const platform::Data& data) { return platform::readHTML(data); };

void readManyRunRTF(benchmark::State& state) {
    readManyRuns(state, manyRunDocument(std::size_t(state.range(0)), rtfWriter), rtfReader);
}

void readManyRunHTML(benchmark::State& state) {
    readManyRuns(state, manyRunDocument(std::size_t(state.range(0)), htmlWriter), htmlReader);
}

// --- A fresh process per read -------------------------------------------------------------
// The program reads clipboard data in a process whose heap has not been warmed by earlier
// reads of the same shape, so each read here runs in a child of its own
// (bench_text_read_once, built beside this program). Time is the child's read alone;
// "rss_x" is the most the child's resident memory grew during the read, per byte of input,
// over the iterations.

std::filesystem::path driverPath() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "bench_text_read_once";
}

// A folder of documents made once per run, removed at exit.
struct Documents {
    std::filesystem::path folder;
    std::map<std::string, std::filesystem::path> made;
    Documents() {
        std::string name = (std::filesystem::temp_directory_path() / "text-bench-XXXXXX").string();
        if (mkdtemp(name.data())) folder = name;
    }
    ~Documents() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    const std::filesystem::path& document(const std::string& kind, std::size_t bytes) {
        const std::string key = kind + "-" + std::to_string(bytes);
        auto& path = made[key];
        if (path.empty()) {
            const platform::Data data = textsamples::documentOfKind(kind, bytes);
            path = folder / (key + (kind.ends_with("rtf") ? ".rtf" : ".html"));
            std::ofstream(path, std::ios::binary) << data.view();
        }
        return path;
    }
};

Documents& documents() {
    static Documents shared;
    return shared;
}

struct ChildRead {
    double seconds = 0;
    double residentGrowth = 0;
    double inputBytes = 0;
};

// Runs the driver on `file`, read as `format` ("rtf" or "html").
std::optional<ChildRead> readInChild(const std::string& format, const std::string& file) {
    int pipe[2];
    if (::pipe(pipe) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    const std::string program = driverPath().string();
    std::vector<char*> arguments{const_cast<char*>(program.c_str()), const_cast<char*>("read"),
                                 const_cast<char*>(format.c_str()), const_cast<char*>(file.c_str()),
                                 nullptr};
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::string output;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, std::size_t(got));
    ::close(pipe[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    waitpid(child, &status, 0);
    ChildRead result;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(output.c_str(), "%lf %lf %lf", &result.seconds, &result.residentGrowth,
                    &result.inputBytes) != 3)
        return std::nullopt;
    return result;
}

void readFresh(benchmark::State& state, const std::string& kind, const std::string& format) {
    const auto& file = documents().document(kind, std::size_t(state.range(0)));
    double growth = 0;
    double input = 0;
    for (auto _ : state) {
        const auto read = readInChild(format, file.string());
        if (!read) {
            state.SkipWithError("the driver failed");
            return;
        }
        state.SetIterationTime(read->seconds);
        growth = std::max(growth, read->residentGrowth);
        input = read->inputBytes;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(double(state.iterations()) * input));
    state.counters["rss_x"] = input > 0 ? growth / input : 0;
}

void freshManyRunRTF(benchmark::State& state) {
    readFresh(state, "manyrun-rtf", "rtf");
}
void freshManyRunHTML(benchmark::State& state) {
    readFresh(state, "manyrun-html", "html");
}
void freshRealRTF(benchmark::State& state) {
    readFresh(state, "real-rtf", "rtf");
}
void freshRealHTML(benchmark::State& state) {
    readFresh(state, "real-html", "html");
}
// Long plain text: the most characters per byte, where huge pages' slack would cost most.
void freshLongRTF(benchmark::State& state) {
    readFresh(state, "long-rtf", "rtf");
}
void freshLongHTML(benchmark::State& state) {
    readFresh(state, "long-html", "html");
}

// Documents of the usual shape (a few runs per paragraph) in process, with their heap peak.
void readRealRTF(benchmark::State& state) {
    readManyRuns(state, realDocument(std::size_t(state.range(0)), rtfWriter), rtfReader);
}

void readRealHTML(benchmark::State& state) {
    readManyRuns(state, realDocument(std::size_t(state.range(0)), htmlWriter), htmlReader);
}

// Many unclosed groups or elements: the shapes that make naive parsers quadratic.
void readDeepRTF(benchmark::State& state) {
    std::string rtf = "{\\rtf1 ";
    for (int i = 0; i < state.range(0); ++i)
        rtf += i % 2 ? "{\\b x}" : "{\\i y}\\par ";
    rtf += "}";
    const auto data = platform::Data::fromString(rtf);
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::readRTF(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void readSloppyHTML(benchmark::State& state) {
    std::string html = "<table><td>";
    for (int i = 0; i < 400; ++i)
        html += "<span>";
    for (int i = 0; i < state.range(0); ++i)
        html += "<p>x</em><li>y</div>";
    const auto data = platform::Data::fromString(html);
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::readHTML(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

} // namespace

BENCHMARK(readRTF)->Range(64, 16384);
BENCHMARK(readHTML)->Range(64, 16384);
BENCHMARK(writeRTF)->Range(64, 16384);
BENCHMARK(writeHTML)->Range(64, 16384);
BENCHMARK(uppercase)->Range(64, 16384);
BENCHMARK(readManyRunRTF)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(readManyRunHTML)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(readDeepRTF)->Range(1024, 131072);
BENCHMARK(readSloppyHTML)->Range(1024, 65536);
BENCHMARK(readRealRTF)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(readRealHTML)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(freshManyRunRTF)
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(freshManyRunHTML)
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(freshRealRTF)->Arg(10 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(freshRealHTML)->Arg(10 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(freshLongRTF)->Arg(1 << 20)->Arg(3 << 19)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(freshLongHTML)
    ->Arg(1 << 20)
    ->Arg(3 << 19)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
