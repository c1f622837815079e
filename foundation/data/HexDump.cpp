/*
 * dump() writes hex cells and hands each finished line to finishLine(), which pads a short line
 * and adds the character column; the Bytes overload only forwards pointer and length.
 */
#include "foundation/data/HexDump.h"

#include <algorithm>
#include <locale>

namespace OV {

void HexDump::dump(const std::uint8_t* bytes, std::size_t length, std::size_t maxLength) {
    static constexpr char digits[] = "0123456789abcdef";
    const std::size_t shown = std::min(length, maxLength);
    // One extra cell holds "..." when bytes are cut: length 20, maxLength 16 gives shown 16 and
    // cells 17.
    const std::size_t cells = shown + (length > maxLength ? 1 : 0);

    *out_ << linePrefix_;
    // With no bytes and nothing cut, cells is 0 and only the prefix is written.
    std::size_t lineStart = 0;
    for (std::size_t cell = 0; cell < cells; ++cell) {
        if (cell < shown) {
            const std::uint8_t byte = bytes[cell];
            *out_ << digits[byte >> 4] << digits[byte & 0xf] << ' ';
        } else {
            *out_ << "...";
        }
        const bool lastCell = cell + 1 == cells;
        if (!lastCell && cell + 1 - lineStart < bytesPerLine_) continue;

        const std::size_t lineCells = cell + 1 - lineStart;
        // Counts real bytes only, leaving out the "..." cell: with 16 per line, the second line of
        // the example above gets min(16,17) - min(16,16) = 0.
        const std::size_t lineBytes = std::min(shown, cell + 1) - std::min(shown, lineStart);
        finishLine(bytes + lineStart, lineBytes, lineCells);
        if (!lastCell) *out_ << '\n' << std::flush << linePrefix_;
        lineStart = cell + 1;
    }
}

void HexDump::dump(const Bytes& data, std::size_t maxLength) {
    dump(data.bytes(), data.length(), maxLength);
}

// Pads a short line so the character column lines up, then writes that column.
void HexDump::finishLine(const std::uint8_t* lineBytes, std::size_t byteCells, std::size_t cells) {
    // cells includes a "..." cell, which is as wide as a hex cell, so padding still lines up.
    for (std::size_t missing = cells; missing < bytesPerLine_; ++missing)
        *out_ << "   ";
    if (!showChars_) return;
    *out_ << "  ";
    // The classic locale, whatever the program's global one: a dump must not depend on it.
    const std::locale& classic = std::locale::classic();
    for (std::size_t i = 0; i < byteCells; ++i) {
        const char c = static_cast<char>(lineBytes[i]);
        *out_ << (std::isprint(c, classic) ? c : '.');
    }
}

} // namespace OV
