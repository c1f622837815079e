/*
 * Hands case mapping to the platform. attributedStringReplacedWithString lays the new UTF-16 units
 * over the old text's attribute runs by position.
 */
#include "foundation/text/AttributedStringCase.h"

#include "platform/text/CaseMapping.h"
#include "platform/text/Utf16.h"

namespace OV {

using platform::AttributedString;
using platform::TextRange;

AttributedString uppercaseAttributedString(const AttributedString& text) {
    return platform::uppercased(text);
}

AttributedString lowercaseAttributedString(const AttributedString& text) {
    return platform::lowercased(text);
}

AttributedString capitalizedAttributedString(const AttributedString& text) {
    return platform::capitalized(text);
}

AttributedString attributedStringReplacedWithString(const AttributedString& text,
                                                    std::string_view newText) {
    const std::u16string units = platform::utf8ToUtf16(newText);
    AttributedString result;
    platform::TextAttributes last;
    text.enumerateAttributes(
        {0, text.length()}, [&](const platform::TextAttributes& attributes, TextRange run, bool&) {
            last = attributes;
            // Runs that start past the new text's end are skipped. substr clips a run that crosses
            // the end, so a shorter replacement keeps only the leading runs.
            if (run.location >= units.size()) return;
            result.append(
                AttributedString::fromUtf16(units.substr(run.location, run.length), attributes));
        });
    // The extra units take the last visited run's attributes, or default-constructed ones when no
    // run was visited.
    if (units.size() > text.length())
        result.append(AttributedString::fromUtf16(units.substr(text.length()), last));
    return result;
}

} // namespace OV
