#include "platform/base/URL.h"

#include "platform/base/ASCII.h"
#include "platform/base/URLCharacterSet.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace platform {

namespace {

// Whether every character is in the set or belongs to a complete "%XX" escape.
bool isEncodedText(std::string_view text, const URLCharacterSet& allowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size() || !isAsciiHexDigit(text[i + 1]) ||
                !isAsciiHexDigit(text[i + 2]))
                return false;
            i += 2;
        } else if (!allowed.contains(text[i])) {
            return false;
        }
    }
    return true;
}

// Decodes a part that parsing has already checked, so the escapes are known to be complete.
std::string decoded(std::string_view checkedText) {
    return percentDecode(checkedText).value_or(std::string(checkedText));
}

// The decoded text of a path or of one of its segments. A "%00" stays as written: a NUL
// can't be part of a file name, and every system call would cut the path there.
std::string decodedPath(std::string_view checkedText) {
    std::string result;
    for (;;) {
        const std::size_t nul = checkedText.find("%00");
        result += decoded(checkedText.substr(0, nul));
        if (nul == std::string_view::npos) return result;
        result += "%00";
        checkedText.remove_prefix(nul + 3);
    }
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80                    ? 1
                                   : lead >= 0xC2 && lead <= 0xDF ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                  : 0;
        if (length == 0 || i + length > text.size()) return false;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// A host name whose escapes decode to text a host can hold: no control characters, no
// "/" or "@" that would move the boundaries of the URL once decoded, and valid UTF-8.
bool isDecodableHost(std::string_view text) {
    const std::string host = decoded(text);
    for (char c : host)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '/' || c == '@') return false;
    return isValidUtf8(host);
}

bool isScheme(std::string_view text) {
    if (text.empty() || !isAsciiAlpha(text[0])) return false;
    for (char c : text)
        if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// Four decimal numbers 0-255 joined by dots, without leading zeros.
bool isIPv4(std::string_view text) {
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (text.empty() || text[0] != '.') return false;
            text.remove_prefix(1);
        }
        std::size_t digits = 0;
        int value = 0;
        while (digits < text.size() && digits < 3 && isAsciiDigit(text[digits]))
            value = value * 10 + (text[digits++] - '0');
        if (digits == 0 || value > 255 || (digits > 1 && text[0] == '0')) return false;
        text.remove_prefix(digits);
    }
    return text.empty();
}

// Counts the 16-bit groups of a colon-separated run ("1:a:ff"); an IPv4 address may end the
// run where `ipv4TailAllowed` and counts as two groups. Nothing when the run is malformed.
std::optional<int> ipv6GroupCount(std::string_view run, bool ipv4TailAllowed) {
    if (run.empty()) return 0;
    int groups = 0;
    while (true) {
        std::size_t colon = run.find(':');
        std::string_view group = run.substr(0, colon);
        if (colon == std::string_view::npos && ipv4TailAllowed && isIPv4(group)) return groups + 2;
        if (group.empty() || group.size() > 4) return std::nullopt;
        for (char c : group)
            if (!isAsciiHexDigit(c)) return std::nullopt;
        ++groups;
        if (colon == std::string_view::npos) return groups;
        run.remove_prefix(colon + 1);
    }
}

// Eight groups, or fewer with one "::" standing for the missing zero groups.
bool isIPv6(std::string_view text) {
    std::size_t gap = text.find("::");
    if (gap == std::string_view::npos) return ipv6GroupCount(text, true) == 8;
    auto head = ipv6GroupCount(text.substr(0, gap), false);
    auto tail = ipv6GroupCount(text.substr(gap + 2), true);
    return head && tail && *head + *tail <= 7;
}

// "v" hexdigits "." and then text, for address kinds that RFC 3986 leaves to the future.
bool isIPvFuture(std::string_view text) {
    if (text.size() < 4 || (text[0] != 'v' && text[0] != 'V')) return false;
    std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || dot < 2 || dot + 1 == text.size()) return false;
    for (std::size_t i = 1; i < dot; ++i)
        if (!isAsciiHexDigit(text[i])) return false;
    for (char c : text.substr(dot + 1))
        if (!URLCharacterSet::userInfoAllowed().contains(c)) return false;
    return true;
}

bool isHost(std::string_view text) {
    if (text.starts_with('[')) {
        if (text.size() < 2 || !text.ends_with(']')) return false;
        std::string_view address = text.substr(1, text.size() - 2);
        return isIPv6(address) || isIPvFuture(address);
    }
    return isEncodedText(text, URLCharacterSet::hostAllowed()) && isDecodableHost(text);
}

// Digits only, as many as written (RFC 3986 allows none), with a value a port can have.
bool isPort(std::string_view text) {
    unsigned value = 0;
    for (char c : text) {
        if (!isAsciiDigit(c)) return false;
        value = value * 10 + unsigned(c - '0');
        if (value > 65535) return false;
    }
    return true;
}

} // namespace

std::optional<URL> URL::parse(std::string_view text) {
    URL url;
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || !isScheme(text.substr(0, colon))) return std::nullopt;
    url.scheme_ = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);

    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment_ = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (std::size_t question = rest.find('?'); question != std::string_view::npos) {
        url.query_ = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        std::size_t slash = rest.find('/', 2);
        std::string_view authority = rest.substr(2, slash - 2);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (std::size_t at = authority.find('@'); at != std::string_view::npos) {
            url.userInfo_ = authority.substr(0, at);
            authority.remove_prefix(at + 1);
        }
        // The port follows the last ":" that is not inside an IPv6 literal.
        std::size_t portColon = authority.rfind(':');
        if (portColon != std::string_view::npos &&
            authority.find(']', portColon) == std::string_view::npos) {
            url.port_ = authority.substr(portColon + 1);
            authority = authority.substr(0, portColon);
        }
        url.host_ = authority;
    }
    url.path_ = rest;

    bool valid =
        isEncodedText(url.path_, URLCharacterSet::pathAllowed()) &&
        (!url.userInfo_ || isEncodedText(*url.userInfo_, URLCharacterSet::userInfoAllowed())) &&
        (!url.host_ || isHost(*url.host_)) && (!url.port_ || isPort(*url.port_)) &&
        (!url.query_ || isEncodedText(*url.query_, URLCharacterSet::queryAllowed())) &&
        (!url.fragment_ || isEncodedText(*url.fragment_, URLCharacterSet::fragmentAllowed()));
    // A file URL names a path, and a path can't hold a NUL.
    if (!valid || (url.isFileURL() && url.path_.find("%00") != std::string::npos))
        return std::nullopt;
    return url;
}

URL URL::fileURL(const std::string& path, bool isDirectory) {
    std::string full = path;
    if (!full.starts_with('/')) {
        std::error_code ignored;
        full = (std::filesystem::current_path(ignored) / path).string();
        // Without a current directory the path still has to be absolute, or its first
        // segment would read as the host.
        if (!full.starts_with('/')) full.insert(0, 1, '/');
    }
    if (isDirectory && !full.ends_with('/')) full += '/';
    URL url;
    url.scheme_ = "file";
    url.host_ = "";
    url.path_ = percentEncode(full, URLCharacterSet::pathAllowed());
    return url;
}

std::optional<std::string> URL::user() const {
    if (!userInfo_) return std::nullopt;
    return decoded(std::string_view(*userInfo_).substr(0, userInfo_->find(':')));
}

std::optional<std::string> URL::password() const {
    std::size_t colon = userInfo_ ? userInfo_->find(':') : std::string::npos;
    if (colon == std::string::npos) return std::nullopt;
    return decoded(std::string_view(*userInfo_).substr(colon + 1));
}

std::optional<std::string> URL::host() const {
    if (!host_) return std::nullopt;
    if (host_->starts_with('[')) return host_->substr(1, host_->size() - 2);
    return decoded(*host_);
}

std::optional<std::uint16_t> URL::port() const {
    if (!port_ || port_->empty()) return std::nullopt;
    unsigned value = 0;
    std::from_chars(port_->data(), port_->data() + port_->size(), value);
    return static_cast<std::uint16_t>(value);
}

std::string URL::path() const {
    std::string_view encoded = path_;
    if (encoded.size() > 1 && encoded.ends_with('/')) encoded.remove_suffix(1);
    return decodedPath(encoded);
}

std::string URL::absoluteString() const {
    std::string text = scheme_ + ':';
    if (host_) {
        text += "//";
        if (userInfo_) text += *userInfo_ + '@';
        text += *host_;
        if (port_) text += ':' + *port_;
    }
    text += path_;
    if (query_) text += '?' + *query_;
    if (fragment_) text += '#' + *fragment_;
    return text;
}

bool URL::isFileURL() const {
    constexpr std::string_view file = "file";
    return equalsIgnoringAsciiCase(scheme_, file);
}

std::vector<std::string> URL::pathComponents() const {
    std::vector<std::string> components;
    if (path_.starts_with('/')) components.emplace_back("/");
    std::size_t start = 0;
    while (start <= path_.size()) {
        std::size_t slash = std::min(path_.find('/', start), path_.size());
        if (slash > start) components.push_back(decodedPath(path_.substr(start, slash - start)));
        start = slash + 1;
    }
    return components;
}

std::string URL::lastPathComponent() const {
    std::vector<std::string> components = pathComponents();
    return components.empty() ? std::string() : components.back();
}

std::string URL::pathExtension() const {
    std::string name = lastPathComponent();
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

URL URL::appendingPathComponent(std::string_view name) const {
    std::string encoded = percentEncode(name, URLCharacterSet::pathAllowed());
    // Exactly one "/" between the old path and the new part: a doubled one would make an
    // empty segment, or read as an authority in a URL that has none.
    std::size_t leadingSlashes = std::min(encoded.find_first_not_of('/'), encoded.size());
    URL url = *this;
    if (!url.path_.ends_with('/')) url.path_ += '/';
    url.path_ += std::string_view(encoded).substr(leadingSlashes);
    return url;
}

URL URL::deletingLastPathComponent() const {
    std::string_view kept = path_;
    while (kept.size() > 1 && kept.ends_with('/'))
        kept.remove_suffix(1);
    std::size_t slash = kept.rfind('/');
    kept = slash == std::string_view::npos ? std::string_view() : kept.substr(0, slash + 1);
    URL url = *this;
    url.path_ = kept;
    return url;
}

std::vector<URLQueryItem> URL::queryItems() const {
    std::vector<URLQueryItem> items;
    if (!query_) return items;
    std::string_view query = *query_;
    while (!query.empty()) {
        std::size_t ampersand = query.find('&');
        std::string_view piece = query.substr(0, ampersand);
        query =
            ampersand == std::string_view::npos ? std::string_view() : query.substr(ampersand + 1);
        if (piece.empty()) continue;
        std::size_t equals = piece.find('=');
        URLQueryItem item{decoded(piece.substr(0, equals)), std::nullopt};
        if (equals != std::string_view::npos) item.value = decoded(piece.substr(equals + 1));
        items.push_back(std::move(item));
    }
    return items;
}

URL URL::withQueryItems(const std::vector<URLQueryItem>& items) const {
    URL url = *this;
    url.query_.reset();
    for (const URLQueryItem& item : items) {
        std::string piece = percentEncode(item.name, URLCharacterSet::queryItemAllowed());
        if (item.value)
            piece += '=' + percentEncode(*item.value, URLCharacterSet::queryItemAllowed());
        url.query_ = url.query_ ? *url.query_ + '&' + piece : piece;
    }
    return url;
}

} // namespace platform
