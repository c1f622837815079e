#pragma once

// Helpers the format tests share: fixture files, and looking up the attributes of a
// piece of text by the piece itself.

#include "platform/text/AttributedString.h"
#include "platform/text/Utf16.h"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>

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

// The paragraph style of the paragraph that holds `piece`, when it has one.
inline std::optional<ParagraphStyle> paragraphStyleOf(const AttributedString& text,
                                                      const std::string& piece) {
    const TextAttributes attributes = attributesOf(text, piece);
    const auto* style = attributes.get<ParagraphStyle>(AttributeName::paragraphStyle);
    return style ? std::optional<ParagraphStyle>(*style) : std::nullopt;
}

inline TextRange rangeOf(const AttributedString& text, const std::string& piece) {
    const std::string whole = text.string();
    const std::size_t at = whole.find(piece);
    if (at == std::string::npos) return {0, 0};
    return {utf16Length(std::string_view(whole).substr(0, at)), utf16Length(piece)};
}

} // namespace platform::testing
