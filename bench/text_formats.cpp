// Reading and writing rich text at growing sizes: time per byte should stay flat, since the
// readers take clipboard data from any program and must stay linear.

#include "platform/text/CaseMapping.h"
#include "platform/text/HTMLFormat.h"
#include "platform/text/RichTextFormat.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>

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

// A text of `paragraphs` short paragraphs with a few differently styled runs each.
platform::AttributedString sampleText(int paragraphs) {
    using namespace platform;
    AttributedString text;
    for (int i = 0; i < paragraphs; ++i) {
        text.append("Paragraph " + std::to_string(i) + " with ",
                    {{AttributeName::font, Font{"Helvetica", 12, 0}}});
        text.append("bold", {{AttributeName::font, Font{"Helvetica", 12, Font::bold}}});
        text.append(" and straße ",
                    {{AttributeName::foregroundColor, Color(i % 255 / 255.0, 0, 0)}});
        text.append("link\n", {{AttributeName::link, *URL::parse("https://example.com/")}});
    }
    return text;
}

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

// Text in which every character has its own formatting, cycling through a handful of
// attribute sets, as written by our writers: the shape that costs a reader most per byte.
platform::AttributedString manyRunText(std::size_t characters) {
    using namespace platform;
    const TextAttributes sets[] = {
        {{AttributeName::font, Font{"Helvetica", 12, Font::bold}}},
        {{AttributeName::font, Font{"Helvetica", 12, Font::italic}}},
        {{AttributeName::foregroundColor, Color(1, 0, 0)}},
        {{AttributeName::underlineStyle, LineStyle::single}},
        {},
    };
    AttributedString text;
    std::string letter = "a";
    for (std::size_t i = 0; i < characters; ++i) {
        letter[0] = i % 61 == 60 ? '\n' : static_cast<char>('a' + i % 26);
        text.append(letter, sets[i % 5]);
    }
    return text;
}

// `write` applied to many-run text of about `bytes` bytes.
template <class Write> platform::Data manyRunDocument(std::size_t bytes, Write write) {
    const std::size_t sample = 1000;
    const std::size_t perCharacter = write(manyRunText(sample)).size() / sample;
    return write(manyRunText(bytes / std::max<std::size_t>(perCharacter, 1)));
}

// Time, and the most heap one read holds at once per byte of input ("peak_x").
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

void readManyRunRTF(benchmark::State& state) {
    const auto rtf = manyRunDocument(std::size_t(state.range(0)),
                                     [](const auto& text) { return platform::writeRTF(text); });
    readManyRuns(state, rtf, [](const platform::Data& data) { return platform::readRTF(data); });
}

void readManyRunHTML(benchmark::State& state) {
    const auto html = manyRunDocument(std::size_t(state.range(0)),
                                      [](const auto& text) { return platform::writeHTML(text); });
    readManyRuns(state, html, [](const platform::Data& data) { return platform::readHTML(data); });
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
