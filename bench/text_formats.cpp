// Reading and writing rich text at growing sizes: time per byte should stay flat, since the
// readers take clipboard data from any program and must stay linear.

#include "platform/text/CaseMapping.h"
#include "platform/text/HTMLFormat.h"
#include "platform/text/RichTextFormat.h"

#include <benchmark/benchmark.h>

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
BENCHMARK(readDeepRTF)->Range(1024, 131072);
BENCHMARK(readSloppyHTML)->Range(1024, 65536);
