// Not used by the program yet: the naming of clippings from web page titles.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace OV {

// Character escaping for HTML text: escaping before text goes into markup we write, and
// unescaping of text taken out of web pages (a page title that names a clipping). Texts are
// UTF-8; every function returns a new text and may run on any thread.
//
// The entities are those of XHTML 1.0 (its Latin-1, special and symbol sets, plus "&apos;").
//
//     OV::gtm_stringByEscapingForHTML("a < b")            // "a &lt; b"
//     OV::gtm_stringByEscapingForAsciiHTML("caf\u00e9")   // "caf&eacute;"
//     OV::gtm_stringByUnescapingFromHTML("&lt;&#x26;")    // "<&"

// Escapes the markup characters (" & ' < >) and the characters of the special set (typographic
// quotes and dashes, the euro sign, ...) by their entities; everything else stays as it is.
std::string gtm_stringByEscapingForHTML(std::string_view text);

// Makes the text pure ASCII: characters with an entity get it, every other character from
// U+0080 up becomes a decimal reference to its code point ("&#128512;" for an emoji).
// Ill-formed UTF-8 bytes become "&#65533;", the replacement character.
std::string gtm_stringByEscapingForAsciiHTML(std::string_view text);

// Replaces named entities of the full set (matched case-sensitively) and decimal ("&#38;")
// or hexadecimal ("&#x26;", "&#X26;") references by their characters. A reference is
// replaced only when it names a Unicode scalar value other than U+0000 and U+FFFF and its
// digits fill it to the ";". Anything else, an "&" without ";" included, stays as it
// stands. Each "&" is read once, so "&amp;lt;" gives "&lt;".
std::string gtm_stringByUnescapingFromHTML(std::string_view text);

// The text between two markers found without regard to case, unescaped: a page's title
// between "<title>" and "</title>", say. Some text must come before the start marker (after
// leading blanks) and some between the markers (blanks after the start marker don't count;
// a missing end marker takes the rest of the text); nullopt otherwise.
std::optional<std::string> unescapedHTMLStringBetweenMarkers(std::string_view text,
                                                             std::string_view startMarker,
                                                             std::string_view endMarker);

} // namespace OV
