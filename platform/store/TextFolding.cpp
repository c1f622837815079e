/*
 * Produces the form in which strings are compared. It returns the text unchanged when neither
 * option is set, and lowercases it byte by byte when it is plain ASCII. Otherwise it decodes the
 * UTF-8 into ICU, case-folds it and/or decomposes it and drops its non-spacing marks, then encodes
 * it back to UTF-8.
 */
#include "platform/store/TextFolding.h"

#include "platform/base/ASCII.h"

#include <algorithm>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace platform::store {

namespace {

// True when every byte is below 0x80; an empty string counts as ASCII.
bool isPlainAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

} // namespace

std::string foldText(std::string_view text, bool caseInsensitive, bool diacriticInsensitive) {
    if (!caseInsensitive && !diacriticInsensitive) return std::string(text);
    // ASCII has neither marks nor case pairs outside A-Z: the common case stays cheap.
    if (isPlainAscii(text)) {
        std::string folded(text);
        if (caseInsensitive)
            for (char& c : folded)
                c = toAsciiLower(c);
        return folded;
    }
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Full Unicode case folding turns "CRÈME" into "crème".
    if (caseInsensitive) unicode.foldCase();
    if (diacriticInsensitive) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        // If the NFD normalizer or the decomposition fails, the text keeps its marks but stays
        // case folded.
        if (U_SUCCESS(status)) {
            icu::UnicodeString decomposed = nfd->normalize(unicode, status);
            if (U_SUCCESS(status)) {
                icu::UnicodeString kept;
                // Walks code points, stepping one or two UTF-16 units at a time. "è" decomposes to
                // "e" plus U+0300, a non-spacing mark, so only "e" is kept; spacing and enclosing
                // marks are kept too.
                for (int32_t i = 0; i < decomposed.length();) {
                    UChar32 c = decomposed.char32At(i);
                    if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
                    i += U16_LENGTH(c);
                }
                unicode = kept;
            }
        }
    }
    std::string folded;
    unicode.toUTF8String(folded);
    return folded;
}

} // namespace platform::store
