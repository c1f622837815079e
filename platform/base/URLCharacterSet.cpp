/*
 * Builds the named character sets at compile time, each by adding to or removing from an earlier
 * one, and implements percent-encoding and decoding. Encoding escapes each byte outside the given
 * set; decoding turns every escape back into its byte without checking any set.
 */
#include "platform/base/URLCharacterSet.h"

#include "platform/base/ASCII.h"

namespace platform {

namespace {

constexpr URLCharacterSet unreserved =
    URLCharacterSet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
constexpr URLCharacterSet host = unreserved.adding("!$&'()*+,;=");
constexpr URLCharacterSet userInfo = host.adding(":");
constexpr URLCharacterSet segment = host.adding(":@");
constexpr URLCharacterSet path = segment.adding("/");
constexpr URLCharacterSet query = segment.adding("/?");
constexpr URLCharacterSet queryItem = query.removing("&=+");

} // namespace

const URLCharacterSet& URLCharacterSet::unreservedAllowed() {
    return unreserved;
}
const URLCharacterSet& URLCharacterSet::userInfoAllowed() {
    return userInfo;
}
const URLCharacterSet& URLCharacterSet::hostAllowed() {
    return host;
}
const URLCharacterSet& URLCharacterSet::pathAllowed() {
    return path;
}
const URLCharacterSet& URLCharacterSet::queryAllowed() {
    return query;
}
const URLCharacterSet& URLCharacterSet::queryItemAllowed() {
    return queryItem;
}
// The fragment shares the query's set: segment characters plus "/" and "?".
const URLCharacterSet& URLCharacterSet::fragmentAllowed() {
    return query;
}

std::string percentEncode(std::string_view text, const URLCharacterSet& allowed) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (char c : text) {
        // "%" is escaped even when a set holds it, so "50%" becomes "50%25" and decodes back to
        // "50%".
        if (c != '%' && allowed.contains(c)) {
            encoded += c;
        } else {
            auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            // A space (0x20) gives digits 2 and 0, so "%20"; the byte 0xC3 gives "%C3".
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0x0F];
        }
    }
    return encoded;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // The i + 2 check guards both digit reads: a "%" within two characters of the end sets
        // high to -1, so low is -1 too and the whole decode fails.
        int high = i + 2 < text.size() ? asciiHexValue(text[i + 1]) : -1;
        int low = high >= 0 ? asciiHexValue(text[i + 2]) : -1;
        if (low < 0) return std::nullopt;
        // "%41" gives 4 * 16 + 1 = 65, the letter "A"; "%00" yields a NUL byte.
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

} // namespace platform
