#pragma once

// Helpers the format tests share: fixture files, and looking up the attributes of a
// piece of text by the piece itself.

#include "platform/text/AttributedString.h"
#include "platform/text/Utf16.h"

#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <string>

namespace platform {

// Lets failed comparisons show the text and its runs instead of bytes.
inline void PrintTo(const AttributedString& text, std::ostream* out) {
    *out << "\"" << text.string() << "\"";
    text.enumerateAttributes({0, text.length()}, [&](const TextAttributes& attributes,
                                                     TextRange range, bool&) {
        *out << "\n  [" << range.location << "+" << range.length << " \"" << text.substring(range)
             << "\"]";
        for (const auto& [name, value] : attributes) {
            *out << " " << name;
            if (const auto* font = std::get_if<Font>(&value))
                *out << "(" << font->family << " " << font->pointSize << " " << font->traits << ")";
            else if (const auto* color = std::get_if<Color>(&value))
                *out << "(" << color->red() << "," << color->green() << "," << color->blue() << ","
                     << color->alpha() << ")";
            else if (const auto* number = std::get_if<std::int64_t>(&value))
                *out << "(" << *number << ")";
            else if (const auto* string = std::get_if<std::string>(&value))
                *out << "(\"" << *string << "\")";
            else if (const auto* url = std::get_if<URL>(&value))
                *out << "(" << url->absoluteString() << ")";
            else if (const auto* attachment = std::get_if<TextAttachment>(&value))
                *out << "(" << attachment->fileName << ", " << attachment->contents.size()
                     << " bytes)";
            else if (const auto* style = std::get_if<ParagraphStyle>(&value))
                *out << "(align " << static_cast<int>(style->alignment) << ", indents "
                     << style->firstLineHeadIndent << "/" << style->headIndent << "/"
                     << style->tailIndent << ", " << style->textBlocks.size() << " blocks)";
        }
    });
}

} // namespace platform

namespace platform::testing {

inline Data fixture(const std::string& name) {
    std::ifstream file(std::string(TEXT_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    EXPECT_TRUE(file.good() || file.eof()) << name;
    return Data::fromString(bytes.str());
}

// The attributes of the first character of the first occurrence of `piece` (UTF-8) in the
// text; a missing piece fails the test.
inline TextAttributes attributesOf(const AttributedString& text, const std::string& piece) {
    const std::string whole = text.string();
    const std::size_t at = whole.find(piece);
    EXPECT_NE(at, std::string::npos) << "\"" << piece << "\" not in \"" << whole << "\"";
    if (at == std::string::npos) return {};
    return text.attributesAt(utf16Length(std::string_view(whole).substr(0, at)));
}

inline TextRange rangeOf(const AttributedString& text, const std::string& piece) {
    const std::string whole = text.string();
    const std::size_t at = whole.find(piece);
    if (at == std::string::npos) return {0, 0};
    return {utf16Length(std::string_view(whole).substr(0, at)), utf16Length(piece)};
}

} // namespace platform::testing
