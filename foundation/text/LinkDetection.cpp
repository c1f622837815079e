#include "foundation/text/LinkDetection.h"

#include "platform/base/ASCII.h"
#include "platform/text/CharacterSet.h"
#include "platform/text/Utf16.h"

#include <algorithm>
#include <optional>

namespace OV {

using platform::isAsciiAlpha;
using platform::isAsciiAlphanumeric;
using platform::isAsciiHexDigit;
using platform::startsWithIgnoringAsciiCase;

namespace {

bool isSchemeCharacter(char16_t c) {
    return isAsciiAlphanumeric(c) || c == u'+' || c == u'-' || c == u'.';
}
bool isEmailLocalCharacter(char16_t c) {
    return isAsciiAlphanumeric(c) || c == u'.' || c == u'_' || c == u'%' || c == u'+' || c == u'-';
}
bool isHostCharacter(char16_t c) {
    return isAsciiAlphanumeric(c) || c == u'-';
}

// A link may begin here only when the text before it can't be part of an address: this
// keeps "awww.example.com" and the host part of "a.b@c.com" from starting links of their own.
bool isWordStart(std::u16string_view text, std::size_t at) {
    if (at == 0) return true;
    const char16_t before = text[at - 1];
    return !isAsciiAlphanumeric(before) &&
           std::u16string_view(u"-._~%+@/:").find(before) == std::u16string_view::npos;
}

// End of the address that runs from `start`: up to a blank, a control character or a
// character that never stands in an address, then without trailing punctuation and
// unbalanced closing brackets.
std::size_t addressEnd(std::u16string_view text, std::size_t start) {
    static const auto blanks = platform::CharacterSet::whitespaceAndNewlines();
    static constexpr std::u16string_view opening = u"([{", closing = u")]}";
    std::size_t end = start;
    // Per kind of bracket: openings minus closings so far.
    std::ptrdiff_t depth[3] = {0, 0, 0};
    for (; end < text.size(); ++end) {
        const char16_t c = text[end];
        if (c < 0x20 || c == 0x7F || blanks.contains(c) || c == u'<' || c == u'>' || c == u'"')
            break;
        if (const auto kind = opening.find(c); kind != opening.npos) ++depth[kind];
        if (const auto kind = closing.find(c); kind != closing.npos) --depth[kind];
    }
    while (end > start) {
        const char16_t last = text[end - 1];
        const auto kind = closing.find(last);
        if (kind != closing.npos && depth[kind] < 0) {
            ++depth[kind];
        } else if (std::u16string_view(u".,:;!?'").find(last) == std::u16string_view::npos) {
            break;
        }
        --end;
    }
    return end;
}

// End of "name@host.tld" starting at `start`, or nullopt when no mail address starts there.
std::optional<std::size_t> emailEnd(std::u16string_view text, std::size_t start) {
    std::size_t at = start;
    while (at < text.size() && isEmailLocalCharacter(text[at]))
        ++at;
    if (at == start || at == text.size() || text[at] != u'@') return std::nullopt;
    // Host labels separated by single dots; the last one (the top-level domain) is
    // letters only, two at least.
    std::size_t end = at + 1, labels = 0, lastLabelStart = end;
    for (std::size_t i = end;; ++i) {
        const std::size_t labelStart = i;
        while (i < text.size() && isHostCharacter(text[i]))
            ++i;
        if (i == labelStart) break;
        ++labels;
        lastLabelStart = labelStart;
        end = i;
        if (i == text.size() || text[i] != u'.') break;
    }
    if (labels < 2 || end - lastLabelStart < 2) return std::nullopt;
    for (std::size_t i = lastLabelStart; i < end; ++i)
        if (!isAsciiAlpha(text[i])) return std::nullopt;
    return end;
}

// The URL text of an address as written: characters a URL can't hold are percent-encoded,
// and a "%" that starts no escape is escaped itself.
std::optional<platform::URL> urlOf(std::string_view prefix, std::u16string_view address) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const std::string utf8 = platform::utf16ToUtf8(address);
    std::string text(prefix);
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        const bool escapes = byte == '%' && i + 2 < utf8.size() && isAsciiHexDigit(utf8[i + 1]) &&
                             isAsciiHexDigit(utf8[i + 2]);
        const bool allowed =
            byte > 0x20 && byte < 0x7F &&
            std::string_view("\"<>\\^`{|}").find(char(byte)) == std::string_view::npos &&
            (byte != '%' || escapes);
        if (allowed) {
            text += char(byte);
        } else {
            text += '%';
            text += hex[byte >> 4];
            text += hex[byte & 0xF];
        }
    }
    return platform::URL::parse(text);
}

// The address that starts at `start`: its end (`start` when there is none) and its URL
// (none when the address makes no valid URL).
struct Candidate {
    std::size_t end;
    std::optional<platform::URL> url;
};

Candidate candidateAt(std::u16string_view text, std::size_t start) {
    std::size_t schemeEnd = start;
    while (schemeEnd < text.size() && isSchemeCharacter(text[schemeEnd]))
        ++schemeEnd;
    std::string_view prefix;
    std::size_t end = start;
    if (isAsciiAlpha(text[start]) && text.substr(schemeEnd, 3) == u"://") {
        end = addressEnd(text, start);
        if (end <= schemeEnd + 3) return {start, std::nullopt};
    } else if (startsWithIgnoringAsciiCase(text.substr(start), u"mailto:")) {
        end = emailEnd(text, start + 7).value_or(start);
    } else if (startsWithIgnoringAsciiCase(text.substr(start), u"www.")) {
        end = addressEnd(text, start);
        if (end <= start + 4 || !isHostCharacter(text[start + 4])) return {start, std::nullopt};
        prefix = "http://";
    } else {
        end = emailEnd(text, start).value_or(start);
        prefix = "mailto:";
    }
    if (end == start) return {start, std::nullopt};
    return {end, urlOf(prefix, text.substr(start, end - start))};
}

} // namespace

std::vector<DetectedLink> detectLinks(std::u16string_view text) {
    std::vector<DetectedLink> links;
    for (std::size_t i = 0; i < text.size();) {
        if (!isWordStart(text, i)) {
            ++i;
            continue;
        }
        Candidate candidate = candidateAt(text, i);
        if (candidate.url) links.push_back({{i, candidate.end - i}, std::move(*candidate.url)});
        // An address that makes no URL is skipped whole too: looking for links again
        // inside it would read the rest of it once for every word start it holds.
        i = std::max(candidate.end, i + 1);
    }
    return links;
}

} // namespace OV
