// Texts the text-format benchmarks read and write, shared by the in-process benchmarks and
// the fresh-process driver (text_read_once.cpp).
#pragma once

#include "platform/text/AttributedString.h"
#include "platform/text/HTMLFormat.h"
#include "platform/text/RichTextFormat.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace textsamples {

// A text of `paragraphs` short paragraphs with a few differently styled runs each: the shape
// of a document copied from an editor or a web page.
inline platform::AttributedString sampleText(int paragraphs) {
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

// Text in which every character has its own formatting, cycling through a handful of
// attribute sets, as written by our writers: the shape that costs a reader most per byte.
inline platform::AttributedString manyRunText(std::size_t characters) {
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

// Paragraphs of plain words in one font: text copied from a long article or a log, whose
// characters take about as many bytes as its document.
inline platform::AttributedString longText(std::size_t paragraphs) {
    using namespace platform;
    std::string text;
    for (std::size_t i = 0; i < paragraphs; ++i)
        text += "Paragraph " + std::to_string(i) +
                " of a long text that the queue keeps as it was copied, word for word, with "
                "nothing formatted apart from the rest of it.\n";
    return AttributedString(text, {{AttributeName::font, Font{"Helvetica", 12, 0}}});
}

// `write` applied to a text made by `make(n)` with n chosen for about `bytes` bytes.
template <class Make, class Write>
platform::Data documentOfSize(std::size_t bytes, Make make, Write write) {
    const std::size_t sample = 1000;
    const std::size_t perUnit = std::max<std::size_t>(write(make(sample)).size() / sample, 1);
    return write(make(bytes / perUnit));
}

template <class Write> platform::Data manyRunDocument(std::size_t bytes, Write write) {
    return documentOfSize(bytes, manyRunText, write);
}

template <class Write> platform::Data realDocument(std::size_t bytes, Write write) {
    return documentOfSize(
        bytes, [](std::size_t n) { return sampleText(static_cast<int>(n)); }, write);
}

// A document of about `bytes` bytes: "manyrun-rtf", "manyrun-html", "real-rtf", "real-html",
// "long-rtf" or "long-html".
inline platform::Data documentOfKind(std::string_view kind, std::size_t bytes) {
    const auto rtf = [](const platform::AttributedString& text) {
        return platform::writeRTF(text);
    };
    const auto html = [](const platform::AttributedString& text) {
        return platform::writeHTML(text);
    };
    if (kind == "manyrun-rtf") return manyRunDocument(bytes, rtf);
    if (kind == "manyrun-html") return manyRunDocument(bytes, html);
    if (kind == "real-rtf") return realDocument(bytes, rtf);
    if (kind == "long-rtf") return documentOfSize(bytes, longText, rtf);
    if (kind == "long-html") return documentOfSize(bytes, longText, html);
    return realDocument(bytes, html);
}

} // namespace textsamples
