#pragma once

// The CSS of the HTML reader (HTMLReader.cpp): the computed style of an element and the
// declarations of style attributes that change it. Only what a pasted document's look
// needs is read: colors, font, decoration, white space, and on blocks alignment, indents
// and margins; everything else is ignored.

#include "platform/base/Color.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextAttributes.h"
#include "platform/text/TextBlock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The computed style of an element: what it gives its text and its paragraphs.
struct CSSStyle {
    static constexpr double defaultPointSize = 12;

    std::optional<std::string> family;
    bool fixedPitch = false;
    double pointSize = 0;
    bool bold = false;
    bool italic = false;
    std::int64_t underline = LineStyle::none;
    std::int64_t strikethrough = LineStyle::none;
    std::optional<Color> foreground;
    std::optional<Color> background;
    std::optional<Color> underlineColor;
    std::optional<Color> strokeColor;
    std::optional<AttributeValue> link;

    ParagraphStyle::Alignment alignment = ParagraphStyle::Alignment::natural;
    double leftIndent = 0;
    double rightIndent = 0;
    double textIndent = 0;
    double spaceBefore = 0;
    double spaceAfter = 0;
    std::optional<TextBlock> cell;
    bool preservesWhitespace = false;

    double fontSizeForUnits() const { return pointSize > 0 ? pointSize : defaultPointSize; }
};

struct CSSColor {
    std::optional<Color> color; // nullopt: transparent
};

// A CSS color: a name of CSS 2, "transparent", #rgb, #rgba, #rrggbb, #rrggbbaa, rgb() or
// rgba(); nothing for anything else.
std::optional<CSSColor> parseCSSColor(std::string_view value);

// Applies the declarations of a style attribute ("color: red; margin: 0 1em") to `style`,
// whose inherited values came from `parent`. Paragraph properties count on block elements
// only, where CSS gives them meaning.
void applyCSSDeclarations(CSSStyle& style, const CSSStyle& parent, std::string_view css,
                          bool block);

} // namespace platform
