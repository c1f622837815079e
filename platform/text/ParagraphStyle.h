#pragma once

#include "platform/text/TextBlock.h"

#include <vector>

namespace platform {

// How a paragraph of attributed text is laid out: alignment, indents and spacing (in
// points), and the text blocks (table cells, framed blocks) it is nested in.
//
// The style applies to whole paragraphs; like every other attribute it is stored per run,
// and the readers give every character of a paragraph, its line break included, the same
// style.
//
//     ParagraphStyle quote;
//     quote.headIndent = quote.firstLineHeadIndent = 36;
//     text.addAttribute(AttributeName::paragraphStyle, quote, range);
struct ParagraphStyle {
    enum class Alignment { natural, left, right, center, justified };

    Alignment alignment = Alignment::natural;
    double firstLineHeadIndent = 0;
    double headIndent = 0;
    // Distance of the trailing edge from the trailing margin; 0 means no tail indent.
    double tailIndent = 0;
    // Extra space between the lines of the paragraph.
    double lineSpacing = 0;
    double paragraphSpacingBefore = 0;
    double paragraphSpacing = 0;
    std::vector<TextBlock> textBlocks;

    bool operator==(const ParagraphStyle&) const = default;
};

} // namespace platform
