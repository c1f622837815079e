#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A set of ASCII characters that may stand unescaped in some part of a URL, and the
// percent-encoding that escapes everything else.
//
// The named sets follow the grammar of RFC 3986; the URL parser checks each part against
// them, and builders escape names and values with them before putting them into a URL:
//
//     std::string segment = percentEncode("a b?.txt", URLCharacterSet::pathAllowed());
//     // "a%20b%3F.txt"
//
// Bytes outside ASCII are never members, so UTF-8 text is always escaped byte by byte.
class URLCharacterSet {
public:
    // The ASCII characters of the text.
    constexpr explicit URLCharacterSet(std::string_view characters) { assign(characters, true); }

    constexpr URLCharacterSet adding(std::string_view characters) const {
        URLCharacterSet result = *this;
        result.assign(characters, true);
        return result;
    }
    constexpr URLCharacterSet removing(std::string_view characters) const {
        URLCharacterSet result = *this;
        result.assign(characters, false);
        return result;
    }
    constexpr bool contains(char c) const {
        auto code = static_cast<unsigned char>(c);
        return code < 128 && (bits_[code / 64] >> (code % 64) & 1) != 0;
    }

    // Letters, digits and "-._~": what needs no escaping anywhere in a URL.
    static const URLCharacterSet& unreservedAllowed();
    // User name and password (":" separates them).
    static const URLCharacterSet& userInfoAllowed();
    // A registered host name.
    static const URLCharacterSet& hostAllowed();
    // A path: segments and the "/" between them.
    static const URLCharacterSet& pathAllowed();
    static const URLCharacterSet& queryAllowed();
    // A name or value inside a query: the query's characters without "&", "=" and "+",
    // which other programs read as separators or as an encoded space.
    static const URLCharacterSet& queryItemAllowed();
    static const URLCharacterSet& fragmentAllowed();

private:
    constexpr void assign(std::string_view characters, bool member) {
        for (char c : characters) {
            auto code = static_cast<unsigned char>(c);
            if (code >= 128) continue;
            std::uint64_t bit = std::uint64_t(1) << (code % 64);
            bits_[code / 64] = member ? bits_[code / 64] | bit : bits_[code / 64] & ~bit;
        }
    }

    std::uint64_t bits_[2] = {0, 0};
};

// Replaces every byte that is not in `allowed` by "%" and two upper-case hexadecimal digits.
// "%" itself is always escaped, so the result decodes back to the text.
std::string percentEncode(std::string_view text, const URLCharacterSet& allowed);

// Replaces every "%XX" escape by the byte it stands for. Nothing when a "%" is not followed
// by two hexadecimal digits. The result holds whatever bytes were escaped, which is UTF-8
// text only when the encoder started from UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

} // namespace platform
