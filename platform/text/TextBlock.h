#pragma once

#include "platform/base/Color.h"

#include <cstddef>
#include <optional>

namespace platform {

// A box that paragraphs of attributed text sit in: a table cell or a plain block (a quoted
// or framed section). A paragraph style lists the blocks its paragraph is nested in, the
// outermost first; consecutive paragraphs that list equal blocks share the box.
//
// Cells name the table they belong to by `table`, a number that is the same for every cell
// of one table within one text, and their place in it by row and column:
//
//     TextBlock cell = TextBlock::tableCell(1, 0, 2);   // table 1, row 0, column 2
struct TextBlock {
    enum class Kind { block, tableCell };

    Kind kind = Kind::block;
    std::size_t table = 0;
    std::size_t row = 0;
    std::size_t column = 0;
    std::size_t rowSpan = 1;
    std::size_t columnSpan = 1;
    std::optional<Color> backgroundColor;

    static TextBlock tableCell(std::size_t table, std::size_t row, std::size_t column) {
        TextBlock cell;
        cell.kind = Kind::tableCell;
        cell.table = table;
        cell.row = row;
        cell.column = column;
        return cell;
    }

    bool operator==(const TextBlock&) const = default;
};

} // namespace platform
