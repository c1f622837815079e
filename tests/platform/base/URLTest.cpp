#include "platform/base/URL.h"

#include "platform/base/URLCharacterSet.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace platform {
// Lets failing expectations show the URL text instead of its bytes.
void PrintTo(const URL& url, std::ostream* out) {
    *out << url.absoluteString();
}
} // namespace platform

namespace {

using platform::URL;
using platform::URLQueryItem;
using std::nullopt;
using Strings = std::vector<std::string>;

URL parsed(std::string_view text) {
    std::optional<URL> url = URL::parse(text);
    EXPECT_TRUE(url) << "does not parse: " << text;
    return url.value_or(URL::fileURL("/"));
}

TEST(URL, ParsesEveryPartAndGivesBackTheSameText) {
    struct Case {
        std::string text;
        std::string scheme;
        std::optional<std::string> user, password, host;
        std::optional<std::uint16_t> port;
        std::string path;
        std::optional<std::string> query, fragment;
    };
    const Case cases[] = {
        {"http://example.com", "http", nullopt, nullopt, "example.com", nullopt, "", nullopt,
         nullopt},
        {"https://us%20er:p%3Ass@Example.COM:8080/a/b%20c?x=1&y#top", "https", "us er", "p:ss",
         "Example.COM", 8080, "/a/b c", "x=1&y", "top"},
        {"ftp://anonymous@ftp.example.org/", "ftp", "anonymous", nullopt, "ftp.example.org",
         nullopt, "/", nullopt, nullopt},
        {"file:///tmp/a%20b", "file", nullopt, nullopt, "", nullopt, "/tmp/a b", nullopt, nullopt},
        {"file:/etc/hosts", "file", nullopt, nullopt, nullopt, nullopt, "/etc/hosts", nullopt,
         nullopt},
        {"local:///0F8A3C2E-6B1D-4E57-9A0C-2D4B6E8F1A3C/b.png?referrerOwnsParentFolder=1", "local",
         nullopt, nullopt, "", nullopt, "/0F8A3C2E-6B1D-4E57-9A0C-2D4B6E8F1A3C/b.png",
         "referrerOwnsParentFolder=1", nullopt},
        {"http://[::1]:80/", "http", nullopt, nullopt, "::1", 80, "/", nullopt, nullopt},
        {"ldap://[2001:db8::7]/c=GB?objectClass?one", "ldap", nullopt, nullopt, "2001:db8::7",
         nullopt, "/c=GB", "objectClass?one", nullopt},
        {"http://[::ffff:192.0.2.1]/", "http", nullopt, nullopt, "::ffff:192.0.2.1", nullopt, "/",
         nullopt, nullopt},
        {"http://[1:2:3:4:5:6:7:8]/", "http", nullopt, nullopt, "1:2:3:4:5:6:7:8", nullopt, "/",
         nullopt, nullopt},
        {"http://[v7.fe80::a+en1]/", "http", nullopt, nullopt, "v7.fe80::a+en1", nullopt, "/",
         nullopt, nullopt},
        {"http://192.168.0.1:65535", "http", nullopt, nullopt, "192.168.0.1", 65535, "", nullopt,
         nullopt},
        {"http://h:080/p", "http", nullopt, nullopt, "h", 80, "/p", nullopt, nullopt},
        {"http://h:/p", "http", nullopt, nullopt, "h", nullopt, "/p", nullopt, nullopt},
        {"http://h/dir/?#", "http", nullopt, nullopt, "h", nullopt, "/dir", "", ""},
        {"foo://info.example.com?fred", "foo", nullopt, nullopt, "info.example.com", nullopt, "",
         "fred", nullopt},
        {"mailto:John.Doe@example.com", "mailto", nullopt, nullopt, nullopt, nullopt,
         "John.Doe@example.com", nullopt, nullopt},
        {"urn:isbn:0-451-45052-3", "urn", nullopt, nullopt, nullopt, nullopt, "isbn:0-451-45052-3",
         nullopt, nullopt},
        {"tel:+1-816-555-1212", "tel", nullopt, nullopt, nullopt, nullopt, "+1-816-555-1212",
         nullopt, nullopt},
        {"x-Scheme+1.0:", "x-Scheme+1.0", nullopt, nullopt, nullopt, nullopt, "", nullopt, nullopt},
        {"http://h/%E2%82%AC?q=%2f#a/b?c", "http", nullopt, nullopt, "h", nullopt, "/\u20ac",
         "q=%2f", "a/b?c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<URL> url = URL::parse(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->user(), c.user);
        EXPECT_EQ(url->password(), c.password);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
    }
}

TEST(URL, RefusesMalformedText) {
    const std::string cases[] = {
        "",
        "example.com/path",
        ":no-scheme",
        "1http://h/",
        "ht tp://h/",
        "http://exa mple.com/",
        "http://h/a b",
        "http://h/a?b c",
        "http://h/a#b c",
        "http://h/%",
        "http://h/%4",
        "http://h/%zz",
        "http://h/a?%G1",
        "http://us er@h/",
        "http://h/\x01",
        "http://h/\x7f",
        "http://h/\n",
        std::string("http://h/\0a", 11),
        "http://h/\xc3\xa9",
        "http://h/a\\b",
        "http://h/<tag>",
        "http://h/a#b#c",
        "http://h:99999/",
        "http://h:65536/",
        "http://h:8a/",
        "http://h:-1/",
        "http://h:1:2/",
        "http://a@b@c/",
        "http://[::1/",
        "http://[::1]x/",
        "http://[::1]:x/",
        "http://[1:2:3:4:5:6:7:8:9]/",
        "http://[1:2:3:4:5:6:7]/",
        "http://[1::2::3]/",
        "http://[1:2:3:4::5:6:7:8]/",
        "http://[::1:2:3:4:5:6:1.2.3.4]/",
        "http://[1:::2]/",
        "http://[:1::]/",
        "http://[12345::]/",
        "http://[::g]/",
        "http://[::256.0.0.1]/",
        "http://[::01.2.3.4]/",
        "http://[::1.2.3]/",
        "http://[1.2.3.4::]/",
        "http://[v.x]/",
        "http://[vz.x]/",
        "http://[]/",
        "http://[::1]%41/",
        // Safe only until decoded: a NUL in a file path, a host holding controls, the
        // boundaries of a URL, or bytes that are no UTF-8.
        "file:///etc/passwd%00.png",
        "FILE://host/a%00",
        "http://ho%00st/",
        "http://ho%0Ast/",
        "http://ho%7Fst/",
        "http://ho%2Fst/",
        "http://ho%2fst/",
        "http://ho%40st/",
        "http://ho%FFst/",
        "http://ho%C3st/",
        "http://ho%C0%AFst/",
        "http://%ED%A0%80/",
    };
    for (const std::string& text : cases)
        EXPECT_FALSE(URL::parse(text)) << text;
}

TEST(URL, FileURLsEscapeThePathAndReadBackAsIt) {
    struct Case {
        std::string path;
        bool isDirectory;
        std::string text;
        std::string decodedPath;
    };
    const Case cases[] = {
        {"/tmp/a b", false, "file:///tmp/a%20b", "/tmp/a b"},
        {"/tmp/dir", true, "file:///tmp/dir/", "/tmp/dir"},
        {"/tmp/dir/", true, "file:///tmp/dir/", "/tmp/dir"},
        {"/", true, "file:///", "/"},
        {"/a/100%.txt", false, "file:///a/100%25.txt", "/a/100%.txt"},
        {"/a/q?#x[1]", false, "file:///a/q%3F%23x%5B1%5D", "/a/q?#x[1]"},
        {"/a/b:c@d;e=f&g+h", false, "file:///a/b:c@d;e=f&g+h", "/a/b:c@d;e=f&g+h"},
        {"/tmp/\xc3\xa9t\xc3\xa9", false, "file:///tmp/%C3%A9t%C3%A9", "/tmp/\xc3\xa9t\xc3\xa9"},
        {"/tmp/\xff\n", false, "file:///tmp/%FF%0A", "/tmp/\xff\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        URL url = URL::fileURL(c.path, c.isDirectory);
        EXPECT_EQ(url.absoluteString(), c.text);
        EXPECT_EQ(url.path(), c.decodedPath);
        EXPECT_TRUE(url.isFileURL());
        EXPECT_EQ(URL::parse(c.text), url);
    }
}

// A NUL would cut the path at every system call ("/etc/passwd%00.png" opened /etc/passwd);
// a path never decodes to one, while other URLs keep their escapes.
TEST(URL, PathsNeverDecodeToANul) {
    const URL made = URL::fileURL(std::string("/etc/passwd\0.png", 16));
    EXPECT_EQ(made.path(), "/etc/passwd%00.png");
    EXPECT_EQ(made.lastPathComponent(), "passwd%00.png");
    const URL appended = URL::fileURL("/tmp", true).appendingPathComponent(std::string("a\0b", 3));
    EXPECT_EQ(appended.path(), "/tmp/a%00b");
    EXPECT_EQ(appended.path().find('\0'), std::string::npos);

    const auto web = URL::parse("http://h/a%00b?q=%00");
    ASSERT_TRUE(web);
    EXPECT_EQ(web->path(), "/a%00b");
    EXPECT_EQ(web->queryItems()[0].value, std::string(1, '\0'));
    const auto unicodeHost = URL::parse("http://%C3%A9t%C3%A9.fr/");
    ASSERT_TRUE(unicodeHost);
    EXPECT_EQ(unicodeHost->host(), "\xc3\xa9t\xc3\xa9.fr");
}

TEST(URL, FileURLOfARelativePathStartsAtTheCurrentDirectory) {
    URL url = URL::fileURL("some dir/x.txt");
    EXPECT_EQ(url.path(), (std::filesystem::current_path() / "some dir/x.txt").string());
    EXPECT_EQ(url.host(), "");
}

TEST(URL, FileSchemeIsRecognisedInAnyCase) {
    EXPECT_TRUE(parsed("FILE:///tmp").isFileURL());
    EXPECT_FALSE(parsed("files:///tmp").isFileURL());
    EXPECT_FALSE(parsed("fil:///tmp").isFileURL());
}

TEST(URL, PathComponents) {
    struct Case {
        std::string text;
        Strings components;
        std::string last;
        std::string extension;
    };
    const Case cases[] = {
        {"file:///a/b", {"/", "a", "b"}, "b", ""},
        {"file:///a/b/", {"/", "a", "b"}, "b", ""},
        {"file:///", {"/"}, "/", ""},
        {"http://h", {}, "", ""},
        {"file:///a//b.tar.gz", {"/", "a", "b.tar.gz"}, "b.tar.gz", "gz"},
        {"file:///a/.profile", {"/", "a", ".profile"}, ".profile", ""},
        {"file:///a/name.", {"/", "a", "name."}, "name.", ""},
        {"file:///a%2Fb/c%20d.txt?x.y#z.w", {"/", "a/b", "c d.txt"}, "c d.txt", "txt"},
        {"mailto:x@y.org", {"x@y.org"}, "x@y.org", "org"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        URL url = parsed(c.text);
        EXPECT_EQ(url.pathComponents(), c.components);
        EXPECT_EQ(url.lastPathComponent(), c.last);
        EXPECT_EQ(url.pathExtension(), c.extension);
    }
}

TEST(URL, AppendingPathComponentEscapesAndKeepsTheRest) {
    struct Case {
        std::string base;
        std::string name;
        std::string result;
    };
    const Case cases[] = {
        {"file:///tmp", "a b", "file:///tmp/a%20b"},
        {"file:///tmp/", "x", "file:///tmp/x"},
        {"file:///", "x", "file:///x"},
        {"local://", "F", "local:///F"},
        {"file:///tmp", "/x", "file:///tmp/x"},
        {"file:///tmp", "a/b/", "file:///tmp/a/b/"},
        {"file:///tmp", "q?#%", "file:///tmp/q%3F%23%25"},
        {"file:///tmp", "", "file:///tmp/"},
        {"local:///A?referrerOwnsParentFolder=1#f", "b.png",
         "local:///A/b.png?referrerOwnsParentFolder=1#f"},
        {"x:", "a", "x:/a"},
        {"x:/", "//a", "x:/a"},
        {"x:a", "b:c", "x:a/b:c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base + " + " + c.name);
        URL url = parsed(c.base).appendingPathComponent(c.name);
        EXPECT_EQ(url.absoluteString(), c.result);
        EXPECT_EQ(URL::parse(url.absoluteString()), url);
    }
    EXPECT_EQ(URL::fileURL("/tmp").appendingPathComponent("a b?").lastPathComponent(), "a b?");
}

TEST(URL, DeletingLastPathComponentLeavesTheFolder) {
    struct Case {
        std::string text;
        std::string result;
    };
    const Case cases[] = {
        {"file:///tmp/a", "file:///tmp/"},
        {"file:///tmp/a/", "file:///tmp/"},
        {"file:///tmp/a//", "file:///tmp/"},
        {"file:///a", "file:///"},
        {"file:///", "file:///"},
        {"http://h", "http://h"},
        {"http://h/a/b?q=1#f", "http://h/a/?q=1#f"},
        {"x:a/b", "x:a/"},
        {"x:a", "x:"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parsed(c.text).deletingLastPathComponent().absoluteString(), c.result) << c.text;
}

TEST(URL, QueryItemsAreSplitAndDecoded) {
    struct Case {
        std::string text;
        std::vector<URLQueryItem> items;
    };
    const Case cases[] = {
        {"http://h/?a=1&b&c=", {{"a", "1"}, {"b", nullopt}, {"c", ""}}},
        {"http://h/?a+b=c+d", {{"a+b", "c+d"}}},
        {"http://h/?n%20m=v%26w%3D", {{"n m", "v&w="}}},
        {"http://h/?a=b=c", {{"a", "b=c"}}},
        {"http://h/?=v", {{"", "v"}}},
        {"http://h/?a&&b&", {{"a", nullopt}, {"b", nullopt}}},
        {"http://h/?x=%C3%A9#a=b", {{"x", "\xc3\xa9"}}},
        {"http://h/?", {}},
        {"http://h/", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parsed(c.text).queryItems(), c.items) << c.text;
}

TEST(URL, WithQueryItemsReplacesTheQueryAndEscapesSeparators) {
    URL base = parsed("http://h/p?old=1#f");
    EXPECT_EQ(base.withQueryItems({{"a", "1"}, {"b", nullopt}, {"c", ""}}).absoluteString(),
              "http://h/p?a=1&b&c=#f");
    EXPECT_EQ(base.withQueryItems({}).absoluteString(), "http://h/p#f");

    const std::vector<URLQueryItem> awkward = {{"a b&=+", "x?=&+%/#"}, {"\xc3\xa9", nullopt}};
    URL url = base.withQueryItems(awkward);
    EXPECT_EQ(url.query(), "a%20b%26%3D%2B=x?%3D%26%2B%25/%23&%C3%A9");
    EXPECT_EQ(url.queryItems(), awkward);
    EXPECT_EQ(URL::parse(url.absoluteString()), url);
}

TEST(URL, EqualityFollowsTheText) {
    EXPECT_EQ(parsed("http://h/a"), parsed("http://h/a"));
    EXPECT_NE(parsed("http://h/a"), parsed("http://h/b"));
    EXPECT_NE(parsed("http://h/a"), parsed("http://h/a?"));
    EXPECT_NE(parsed("http://h/a"), parsed("HTTP://h/a"));
    EXPECT_EQ(URL::fileURL("/tmp/x y"), parsed("file:///tmp/x%20y"));
}

TEST(PercentEncoding, EncodesWhatTheSetLeavesOutAndDecodesBack) {
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte += static_cast<char>(byte);
    for (const auto* set :
         {&platform::URLCharacterSet::pathAllowed(), &platform::URLCharacterSet::queryItemAllowed(),
          &platform::URLCharacterSet::hostAllowed()}) {
        std::string encoded = platform::percentEncode(everyByte, *set);
        EXPECT_EQ(platform::percentDecode(encoded), everyByte);
        for (char c : encoded)
            EXPECT_TRUE(c == '%' || set->contains(c)) << int(static_cast<unsigned char>(c));
    }
    EXPECT_EQ(platform::percentEncode("a b%/", platform::URLCharacterSet::pathAllowed()),
              "a%20b%25/");
    // "%" stays escaped even in a set that names it.
    EXPECT_EQ(platform::percentEncode("%", platform::URLCharacterSet("%")), "%25");
}

TEST(PercentEncoding, DecodingRefusesIncompleteEscapes) {
    EXPECT_EQ(platform::percentDecode("%4a%4B+%20"), "JK+ ");
    for (const char* bad : {"%", "%4", "a%2", "%g0", "%0g", "%%41"})
        EXPECT_EQ(platform::percentDecode(bad), nullopt) << bad;
}

} // namespace
