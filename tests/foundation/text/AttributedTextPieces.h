#pragma once

// Builds attributed texts from pieces and reads them back as pieces, so that tests state a
// text and its runs of one attribute in one line:
//
//     auto text = withPieces(AttributeName::foregroundColor, {{"red", red}, {"plain", {}}});
//     EXPECT_EQ(piecesOf(result, AttributeName::foregroundColor), (Pieces{...}));

#include "platform/text/AttributedString.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The colours the tests paint their pieces with.
inline const platform::Color red{1, 0, 0};
inline const platform::Color green{0, 1, 0};
inline const platform::Color blue{0, 0, 1};

struct Piece {
    std::string text;
    std::optional<platform::AttributeValue> value;
    bool operator==(const Piece&) const = default;
};
using Pieces = std::vector<Piece>;

inline platform::AttributedString withPieces(std::string_view name, const Pieces& pieces) {
    platform::AttributedString text;
    for (const auto& piece : pieces) {
        platform::TextAttributes attributes;
        if (piece.value) attributes.set(name, *piece.value);
        text.append(piece.text, attributes);
    }
    return text;
}

// The stretches over which the attribute keeps one value (or is absent).
inline Pieces piecesOf(const platform::AttributedString& text, std::string_view name) {
    Pieces pieces;
    text.enumerateAttribute(
        name, {0, text.length()},
        [&](const platform::AttributeValue* value, platform::TextRange range, bool&) {
            pieces.push_back({text.substring(range), value ? std::optional(*value) : std::nullopt});
        });
    return pieces;
}

namespace platform {
inline void PrintTo(const AttributeValue& value, std::ostream* out) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Color>)
                *out << "rgba(" << v.red() << ", " << v.green() << ", " << v.blue() << ", "
                     << v.alpha() << ")";
            else if constexpr (std::is_same_v<T, Font>)
                *out << "font '" << v.family << "' " << v.pointSize << " traits " << v.traits;
            else if constexpr (std::is_same_v<T, URL>)
                *out << "<" << v.absoluteString() << ">";
            else if constexpr (std::is_same_v<T, ParagraphStyle>)
                *out << "paragraph style (indents " << v.firstLineHeadIndent << ", " << v.headIndent
                     << ", " << v.tailIndent << "; " << v.textBlocks.size() << " blocks)";
            else if constexpr (std::is_same_v<T, TextAttachment>)
                *out << "attachment " << v.fileName;
            else if constexpr (std::is_same_v<T, std::string>)
                *out << '"' << v << '"';
            else
                *out << v;
        },
        value);
}
} // namespace platform

inline void PrintTo(const Piece& piece, std::ostream* out) {
    *out << '"' << piece.text << "\": ";
    if (piece.value)
        PrintTo(*piece.value, out);
    else
        *out << "none";
}
