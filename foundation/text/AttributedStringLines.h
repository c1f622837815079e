#pragma once

#include "platform/text/AttributedString.h"

#include <functional>

namespace OV {

// Line-wise work on attributed text: walking its lines, joining them into one, and dropping
// the blank ones (a clipping's title and its one-line preview are made this way). Edits
// keep every remaining character's attributes.
//
// A line ends after "\n", "\r", "\r\n", U+0085, U+2028 or U+2029; its range includes that
// terminator. The last line may have none.

// Calls `block` with the range of each line, first to last. The block may edit the text it
// walks (through its own reference to it) and set the range to say where the line now
// ends: the walk goes on right after the range as the block left it, so a block that
// deletes its line sets the length to 0 and the walk continues at the same place. Setting
// `stop` ends the walk.
//
//     OV::enumerateLines(text, [&](platform::TextRange& line, bool& stop) {
//         if (OV::isEmptyLine(text, line)) { text.deleteCharacters(line); line.length = 0; }
//     });
using LineBlock = std::function<void(platform::TextRange& line, bool& stop)>;
void enumerateLines(const platform::AttributedString& text, const LineBlock& block);

// Whether every character of the range is white space or a line break; an empty range is.
bool isEmptyLine(const platform::AttributedString& text, platform::TextRange range);

// Joins the lines into one: a line break between two words becomes one space, and every
// other line break goes (at either end, beside white space, after a hyphen so that a word
// broken at the line end joins again, or before another line break). The space takes the
// attributes of the line break it replaces.
//
//     "one\ntwo" -> "one two"   "hyph-\nen" -> "hyph-en"   "a\n\n\nb" -> "a b"
void makeSingleLine(platform::AttributedString& text);

// Deletes every line, with its line break, that isEmptyLine() calls empty:
// "a\n \n\nb" -> "a\nb".
void removeEmptyLines(platform::AttributedString& text);

} // namespace OV
