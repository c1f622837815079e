#pragma once

#include "platform/text/AttributedString.h"

#include <vector>

namespace platform {

// The paragraphs of an attributed text as the format writers lay them out: each ends after
// its "\n" (the last one may have none) and has the paragraph style of its first
// character, which the readers give every character of a paragraph. `cell` is the table
// cell the paragraph sits in: the innermost text block when that is a cell.
//
//     for (const TextParagraph& paragraph : textParagraphs(text))
//         if (paragraph.cell && !sameTableRow(paragraph.cell, previousCell)) ...
struct TextParagraph {
    TextRange range;
    const ParagraphStyle* style; // null when the paragraph has none
    const TextBlock* cell;       // null outside tables
};

// The pointers point into `text`, which must outlive the result and stay unchanged.
std::vector<TextParagraph> textParagraphs(const AttributedString& text);

// Whether two cells (either may be null) are in the same table, row, or cell.
bool sameTable(const TextBlock* a, const TextBlock* b);
bool sameTableRow(const TextBlock* a, const TextBlock* b);
bool sameTableCell(const TextBlock* a, const TextBlock* b);

} // namespace platform
