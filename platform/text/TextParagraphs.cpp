/*
 * Splits a text after each "\n" into paragraph ranges, attaching to each the paragraph style of
 * its first character and its innermost table cell. It also compares cells by table, row and
 * column.
 */
#include "platform/text/TextParagraphs.h"

namespace platform {

std::vector<TextParagraph> textParagraphs(const AttributedString& text) {
    std::vector<TextParagraph> result;
    const std::u16string_view units = text.utf16();
    // Each range is non-empty: a text with no "\n" gives one paragraph, and an empty text gives
    // none.
    for (std::size_t start = 0; start < units.size();) {
        const std::size_t lineBreak = units.find(u'\n', start);
        const std::size_t end =
            lineBreak == std::u16string_view::npos ? units.size() : lineBreak + 1;
        const auto* style = text.attributeAt<ParagraphStyle>(AttributeName::paragraphStyle, start);
        const TextBlock* cell = nullptr;
        // Only the innermost block counts. A cell inside a quoted block is a cell; a plain block
        // inside a cell is not.
        if (style && !style->textBlocks.empty() &&
            style->textBlocks.back().kind == TextBlock::Kind::tableCell)
            cell = &style->textBlocks.back();
        result.push_back({{start, end - start}, style, cell});
        start = end;
    }
    return result;
}

bool sameTable(const TextBlock* a, const TextBlock* b) {
    // A null on either side never matches, so a paragraph outside tables is never in the same row
    // as anything.
    return a && b && a->table == b->table;
}

bool sameTableRow(const TextBlock* a, const TextBlock* b) {
    return sameTable(a, b) && a->row == b->row;
}

bool sameTableCell(const TextBlock* a, const TextBlock* b) {
    return sameTableRow(a, b) && a->column == b->column;
}

} // namespace platform
