/*
 * Cuts plain and attributed text at a length in UTF-16 units, backing off one unit when the cut
 * would split a surrogate pair.
 */
#include "foundation/text/TextShortening.h"

#include "platform/text/Utf16.h"

namespace OV {

namespace {

constexpr std::string_view ellipsis = "...";

} // namespace

std::string shortenToLength(std::string_view text, std::size_t length, bool addEllipsis) {
    const std::size_t kept = platform::utf8PrefixLength(text, length);
    // A text that fits comes back whole, without an ellipsis even when one was asked for.
    if (kept == text.size()) return std::string(text);
    std::string result(text.substr(0, kept));
    if (addEllipsis) result += ellipsis;
    return result;
}

platform::AttributedString shortenToLength(const platform::AttributedString& text,
                                           std::size_t length, bool addEllipsis) {
    if (text.length() <= length) return text;
    // A cut between the two halves of a surrogate pair leaves the pair out.
    if (length > 0 && platform::codePointAt(text.utf16(), length - 1).length == 2) --length;
    // For "ab😀" with length 3, unit 2 starts the pair, so length drops to 2 and only "ab" is kept.
    platform::AttributedString result = text.attributedSubstring({0, length});
    if (addEllipsis) result.append(ellipsis);
    return result;
}

} // namespace OV
