#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One "name=value" piece of a URL's query. `value` is absent for a bare "name" and "" for
// "name=". Both texts are decoded.
struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const URLQueryItem&) const = default;
};

// An absolute URL: the addresses of files, of cached data ("local:///F/name"),
// and of web pages.
//
// `parse` accepts exactly the absolute URIs of RFC 3986 (scheme, optional authority with
// user info, host and port, path, query, fragment) and refuses anything else, such as
// spaces, control characters, text outside ASCII, a "%" without two hexadecimal digits or
// a port above 65535. It also refuses what would be unsafe once decoded: a host whose
// escapes stand for control characters, "/", "@" or invalid UTF-8, and a "file" URL whose
// path holds "%00". A parsed URL keeps every part as written, so `absoluteString()`
// gives back the parsed text unchanged.
//
// Accessors named after text that people read (`path()`, `pathComponents()`, `host()`,
// query items) answer decoded text; `query()` and `fragment()` answer the text as it stands
// in the URL. A path never decodes to a NUL: a "%00" that a URL made from a path or a name
// holds stays as written, so no file operation can find the path cut short. Operations that make a
// new URL escape what they put in.
//
//     URL file = URL::fileURL("/tmp/a b.txt");          // file:///tmp/a%20b.txt
//     file.lastPathComponent();                         // "a b.txt"
//     URL cache = URL::parse("local:///")->appendingPathComponent(folder)
//                     .appendingPathComponent(name)
//                     .withQueryItems({{"referrerOwnsParentFolder", "1"}});
class URL {
public:
    static std::optional<URL> parse(std::string_view text);

    // The "file" URL of a path. A relative path is taken from the current directory; a
    // directory's URL ends with "/".
    static URL fileURL(const std::string& path, bool isDirectory = false);

    // As written (schemes are compared without regard to case).
    const std::string& scheme() const { return scheme_; }
    // Present when the URL has user info; the password only after a ":".
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    // Present when the URL has an authority ("//..."), "" for an empty one as in
    // "file:///tmp". An IPv6 address comes without its brackets.
    std::optional<std::string> host() const;
    std::optional<std::uint16_t> port() const;
    // The decoded path, without a trailing "/" unless it is the root.
    std::string path() const;
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    std::string absoluteString() const;

    bool isFileURL() const;

    // The decoded segments of the path; an absolute path starts with "/":
    // "/a/b/" gives "/", "a", "b". Empty segments are left out.
    std::vector<std::string> pathComponents() const;
    // The last of the path components; "" for an empty path.
    std::string lastPathComponent() const;
    // The text after the last "." of the last component; "" when there is none, or when the
    // dot starts or ends the component (".profile", "name.").
    std::string pathExtension() const;

    // A URL whose path goes on with `name`, escaped; a "/" inside `name` stays a separator.
    // Query and fragment are kept.
    URL appendingPathComponent(std::string_view name) const;
    // The URL of the folder holding the last path component, ending with "/". The root
    // stays the root; query and fragment are kept.
    URL deletingLastPathComponent() const;

    // The items of the query in order, split at "&" and at the first "=" of each piece.
    // "+" is a plus sign, not a space. Empty pieces ("a&&b") give no item.
    std::vector<URLQueryItem> queryItems() const;
    // A URL whose query holds exactly these items, escaped; no query at all when empty.
    URL withQueryItems(const std::vector<URLQueryItem>& items) const;

    bool operator==(const URL&) const = default;

private:
    URL() = default;

    // Every part is kept percent-encoded as it stands in the URL text.
    std::string scheme_;
    std::optional<std::string> userInfo_;
    std::optional<std::string> host_; // present exactly when there is an authority
    std::optional<std::string> port_; // digits as written, possibly none ("host:")
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

} // namespace platform
