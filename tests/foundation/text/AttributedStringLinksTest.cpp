/*
 * Tests link detection in plain UTF-16 text, and the functions that add, recolour, restyle and
 * restore link attributes in attributed text. detectLinks returns ranges into the text it was
 * given, each with the URL built from it. The attributed-string tests then check which runs gain
 * or lose link, underline and colour attributes. Restoring the link attribute and then the fonts
 * and colours must return the original exactly.
 */
#include "foundation/text/AttributedStringLinks.h"

#include "AttributedTextPieces.h"
#include "foundation/text/AttributedStringAttributes.h"
#include "foundation/text/AttributedStringDisplay.h"
#include "foundation/text/LinkDetection.h"
#include "platform/text/Utf16.h"

namespace {

using platform::AttributedString;
using platform::Color;
using platform::TextRange;
using platform::URL;
namespace Name = platform::AttributeName;

const Color gray{0.5, 0.5, 0.5};

URL url(std::string_view text) {
    // Dereferences without checking, so only addresses that parse may be passed.
    return *URL::parse(text);
}

TEST(LinkDetection, FindsAddressesAndLeavesTheSentenceAroundThem) {
    // Pairs the detected characters with the URL string so that each row can check both at once.
    struct Found {
        std::string text; // the characters of the range
        std::string url;
        bool operator==(const Found&) const = default;
    };
    const struct {
        std::string_view text;
        std::vector<Found> expected;
    } cases[] = {
        {"See www.example.com.", {{"www.example.com", "http://www.example.com"}}},
        {"https://example.com/a?b=c#d",
         {{"https://example.com/a?b=c#d", "https://example.com/a?b=c#d"}}},
        {"(https://en.wikipedia.org/wiki/A_(b))",
         {{"https://en.wikipedia.org/wiki/A_(b)", "https://en.wikipedia.org/wiki/A_(b)"}}},
        {"mail me@example.org, please", {{"me@example.org", "mailto:me@example.org"}}},
        {"MAILTO:x@y.io", {{"MAILTO:x@y.io", "MAILTO:x@y.io"}}},
        {"ftp://host/path.", {{"ftp://host/path", "ftp://host/path"}}},
        {"\"https://q.org\" and <http://r.org>",
         {{"https://q.org", "https://q.org"}, {"http://r.org", "http://r.org"}}},
        {"\U0001F600 https://x.org/Stra\u00dfe?",
         {{"https://x.org/Stra\u00dfe", "https://x.org/Stra%C3%9Fe"}}},
        {"https://x.org/100% https://x.org/a%20b",
         {{"https://x.org/100%", "https://x.org/100%25"},
          {"https://x.org/a%20b", "https://x.org/a%20b"}}},
        {"awww.example.com http:// a.b@c file.txt e.g. x@y.z1 http://a:99999/", {}},
        {"www.", {}},
        {"www..", {}},
        {"", {}},
    };
    // Rows show trailing sentence punctuation, enclosing quotes, angle brackets and an unbalanced
    // closing parenthesis left out of a range, while a balanced pair inside the path stays. A bare
    // www address gains an http scheme and a mail address a mailto scheme. Characters outside
    // ASCII and a lone percent sign are percent-encoded in the URL, while an existing escape stays
    // as it is.
    for (const auto& c : cases) {
        const std::u16string text = platform::utf8ToUtf16(c.text);
        std::vector<Found> found;
        // Ranges index the UTF-16 text, so the matched units are converted back to UTF-8 for
        // comparison.
        for (const auto& link : OV::detectLinks(text))
            found.push_back(
                {platform::utf16ToUtf8(text.substr(link.range.location, link.range.length)),
                 link.url.absoluteString()});
        EXPECT_EQ(found.size(), c.expected.size()) << c.text;
        // Compares only the common prefix, so a count mismatch still reports which entries differ
        // without reading past either vector.
        for (std::size_t i = 0; i < std::min(found.size(), c.expected.size()); ++i) {
            EXPECT_EQ(found[i].text, c.expected[i].text) << c.text;
            EXPECT_EQ(found[i].url, c.expected[i].url) << c.text;
        }
    }
}

// Texts from the clipboard can be large and odd; each of these must be read in one pass.
TEST(LinkDetection, LongRunsOfNearAddressesStayLinear) {
    std::u16string invalid;
    // One hundred thousand copies, each of which looks like an address until its out-of-range
    // port, and none of which may be detected.
    for (int i = 0; i < 100000; ++i)
        invalid += u"http://a:99999/,";
    EXPECT_TRUE(OV::detectLinks(invalid).empty());

    // None of the 200000 closing brackets has a partner, so all are trimmed and the link is the
    // bare address.
    const std::u16string brackets = u"http://x.org/" + std::u16string(200000, u')');
    const auto links = OV::detectLinks(brackets);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].url.absoluteString(), "http://x.org/");
}

TEST(AttributedStringLinks, AddsLinksOnlyWhereNoneIsYet) {
    AttributedString text("visit www.a.org or https://b.org/x now");
    // Part of the second address is linked already: that address keeps what it has.
    text.addAttribute(Name::link, url("https://elsewhere.org/"), {19, 5});
    // Because "https" already carries a link, the whole second address is skipped, not just its
    // linked part, and only the first address gains a link.
    OV::addLinkAttributesToUnattributedLinks(text);
    EXPECT_EQ(piecesOf(text, Name::link), (Pieces{{"visit ", std::nullopt},
                                                  {"www.a.org", url("http://www.a.org")},
                                                  {" or ", std::nullopt},
                                                  {"https", url("https://elsewhere.org/")},
                                                  {"://b.org/x now", std::nullopt}}));

    AttributedString plain("nothing to see here");
    // With nothing to detect the text must come back equal, with no link attribute added anywhere.
    OV::addLinkAttributesToUnattributedLinks(plain);
    EXPECT_EQ(plain, AttributedString("nothing to see here"));
}

TEST(AttributedStringLinks, LinksBecomeColouredTextAndComeBack) {
    AttributedString original("go ");
    original.append("here", {{Name::link, url("https://example.com/")},
                             {Name::underlineColor, red},
                             {Name::underlineStyle, platform::LineStyle::single}});
    original.append(" now");

    AttributedString text = original;
    // The link attribute goes from the whole text, and the former link text is coloured gray under
    // every foreground colour attribute.
    OV::replaceLinksWithColor(text, gray);
    EXPECT_EQ(piecesOf(text, Name::link), (Pieces{{"go here now", std::nullopt}}));
    for (const std::string_view name : OV::allForegroundColorAttributes())
        EXPECT_EQ(piecesOf(text, name),
                  (Pieces{{"go ", std::nullopt}, {"here", gray}, {" now", std::nullopt}}))
            << name;

    // Both restores are needed: the link attribute has its own saved copy, and the gray added in
    // its place is undone by the font-and-colour restore, which also brings back the red underline
    // colour.
    OV::restoreOriginalAttribute(text, Name::link);
    OV::restoreOriginalFontsAndColorsAndParagraphStyles(text);
    EXPECT_EQ(text, original);
}

TEST(AttributedStringLinks, UnderlineColourChangesOnlyWithinLinksThatHaveOne) {
    AttributedString text("a", {{Name::link, url("https://a.org/")}, {Name::underlineColor, red}});
    text.append("b", {{Name::link, url("https://b.org/")}});
    text.append("c", {{Name::underlineColor, red}});
    // Only "a" is both a link and underlined in a colour. "b" gains no underline colour, "c" keeps
    // red because it lies outside any link, and the links themselves are untouched.
    OV::changeLinkUnderlinesToColor(text, gray);
    EXPECT_EQ(piecesOf(text, Name::underlineColor),
              (Pieces{{"a", gray}, {"b", std::nullopt}, {"c", red}}));
    EXPECT_EQ(
        piecesOf(text, Name::link),
        (Pieces{{"a", url("https://a.org/")}, {"b", url("https://b.org/")}, {"c", std::nullopt}}));
}

TEST(AttributedStringLinks, HyperlinkStyleColoursAndOptionallyUnderlines) {
    const Color linkBlue(0, 0.5, 1);
    const AttributedString title("Learn more", {{Name::font, platform::Font::system(13)}});
    // The result keeps the title's font and adds only the link colour when no underline is asked
    // for.
    const AttributedString plain = OV::hyperlinkStyleWithUnderline(title, false);
    EXPECT_EQ(plain.attributesAt(0),
              (platform::TextAttributes{{Name::font, platform::Font::system(13)},
                                        {Name::foregroundColor, linkBlue}}));
    const AttributedString underlined = OV::hyperlinkStyleWithUnderline(title, true);
    EXPECT_EQ(piecesOf(underlined, Name::underlineStyle),
              (Pieces{{"Learn more", platform::LineStyle::single}}));
    EXPECT_EQ(piecesOf(underlined, Name::underlineColor), (Pieces{{"Learn more", linkBlue}}));
    // The title still has just its font, so the style is applied to a new string, not to the one
    // passed in.
    EXPECT_EQ(title.attributesAt(0).size(), 1u);
}

} // namespace
