#pragma once

// Helpers the format tests share: fixture files, and looking up the attributes of a
// piece of text by the piece itself.

#include "platform/text/AttributedString.h"
#include "platform/text/TextReadLimits.h"
#include "platform/text/Utf16.h"
#include "tests/support/LogCapture.h"

#include <fstream>
#include <functional>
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

// Many runs of alternating formats (1,000 characters in `data`) read past a run limit, or
// past a size limit, come as plain text with one log line; within the limits, runs of one
// format share their attributes.
using Reader = std::function<std::optional<AttributedString>(const Data&, const TextReadLimits&)>;
inline void expectPlainTextPastTheLimits(const Reader& read, const Data& data) {
    for (const TextReadLimits limits :
         {TextReadLimits{.maxRuns = 100}, TextReadLimits{.maxRichBytes = 100}}) {
        LogCapture log;
        const auto text = read(data, limits);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->length(), 1000u);
        EXPECT_TRUE(text->attributesAt(999).empty());
        EXPECT_EQ(log.lines().size(), 1u);
        if (!log.lines().empty()) {
            EXPECT_NE(log.lines()[0].find("plain text"), std::string::npos);
        }
    }
    LogCapture log;
    const auto text = read(data, {});
    ASSERT_TRUE(text);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(text->attributesAt(1).sharesValuesWith(text->attributesAt(3)));
    EXPECT_FALSE(text->attributesAt(1).sharesValuesWith(text->attributesAt(2)));
}

} // namespace platform::testing
