#include "foundation/text/AttributedStringLines.h"

#include "platform/text/CharacterSet.h"

#include <algorithm>

namespace OV {

using platform::AttributedString;
using platform::CharacterSet;
using platform::TextRange;

namespace {

bool isLineTerminator(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// The line holding `index`, with its terminator.
TextRange lineRangeAt(std::u16string_view text, std::size_t index) {
    std::size_t start = std::min(index, text.size());
    // The "\n" of "\r\n" belongs to the line the "\r" ends.
    if (start < text.size() && start > 0 && text[start] == u'\n' && text[start - 1] == u'\r')
        --start;
    while (start > 0 && !isLineTerminator(text[start - 1]))
        --start;
    std::size_t end = std::max(start, std::min(index, text.size()));
    while (end < text.size() && !isLineTerminator(text[end]))
        ++end;
    if (end < text.size()) {
        const bool crlf = text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n';
        end += crlf ? 2 : 1;
    }
    return {start, end - start};
}

} // namespace

void enumerateLines(const AttributedString& text, const LineBlock& block) {
    // The length is read anew each time round: the block may have edited the text.
    for (std::size_t next = 0; next < text.length();) {
        TextRange line = lineRangeAt(text.utf16(), next);
        if (line.length == 0) break;
        bool stop = false;
        block(line, stop);
        if (stop) break;
        next = line.end();
    }
}

bool isEmptyLine(const AttributedString& text, TextRange range) {
    static const auto blanks = CharacterSet::whitespaceAndNewlines();
    range = range.clampedTo(text.length());
    // Every blank is in the Basic Multilingual Plane, so a unit that is half of a surrogate
    // pair is rightly never one.
    for (std::size_t i = range.location; i < range.end(); ++i)
        if (!blanks.contains(text.characterAt(i))) return false;
    return true;
}

void makeSingleLine(AttributedString& text) {
    static const auto newlines = CharacterSet::newlines();
    static const auto whitespace = CharacterSet::whitespace();
    // The joined text is built piece by piece rather than edited in place, so that a text
    // of many lines costs one pass. What stands before a line break is the joined text so
    // far; what stands after it is still the original.
    const std::u16string_view units = text.utf16();
    AttributedString joined;
    std::size_t keptFrom = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (!newlines.contains(units[i])) continue;
        joined.append(text.attributedSubstring({keptFrom, i - keptFrom}));
        keptFrom = i + 1;
        if (joined.empty() || i + 1 == units.size()) continue;
        const char16_t before = joined.characterAt(joined.length() - 1);
        const char16_t after = units[i + 1];
        if (newlines.contains(after) || whitespace.contains(after) || after == u'-' ||
            whitespace.contains(before) || before == u'-')
            continue;
        AttributedString space = text.attributedSubstring({i, 1});
        space.replaceCharacters({0, 1}, " ");
        joined.append(space);
    }
    joined.append(text.attributedSubstring({keptFrom, units.size() - keptFrom}));
    text = std::move(joined);
}

void removeEmptyLines(AttributedString& text) {
    AttributedString kept;
    enumerateLines(text, [&](TextRange& line, bool&) {
        if (!isEmptyLine(text, line)) kept.append(text.attributedSubstring(line));
    });
    text = std::move(kept);
}

} // namespace OV
