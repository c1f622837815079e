/*
 * Exercises readHTML, which turns HTML bytes into an AttributedString, and writeHTML, using a
 * fixture file and inline snippets. The read helper wraps a string as Data and can pass an
 * ErrorInfo. fontOf stands in a marker font when none is set, so a missing font shows up as a
 * failed comparison rather than a null dereference. rgb maps 0–255 channels onto Color's 0–1
 * range. The tests cover text and white space, character references, inline CSS, how each
 * element's attributes and styles are computed (including reuse of parsed styles), encodings,
 * embedded pictures, browser quirks, run limits, malformed or deeply nested input, and the memory
 * that long text holds.
 */
#include "platform/text/HTMLFormat.h"

#include "platform/base/ErrorInfo.h"
#include "platform/text/TextFormatError.h"
#include "tests/platform/text/TextFixtures.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using testing::attributesOf;
using testing::fixture;
using testing::paragraphStyleOf;

std::optional<AttributedString> read(std::string_view html, ErrorInfo* error = nullptr) {
    return readHTML(Data::fromString(html), error);
}

Font fontOf(const TextAttributes& attributes) {
    const Font* font = attributes.get<Font>(AttributeName::font);
    // The marker family "(none)" with size -1 marks an absent font, and later expectations compare
    // against that family directly.
    return font ? *font : Font{"(none)", -1, 0};
}

Color rgb(int red, int green, int blue) {
    // The division is done in double, so rgb(255, 255, 0) gives Color(1, 1, 0) with no integer
    // truncation.
    return Color(red / 255.0, green / 255.0, blue / 255.0);
}

TEST(HTMLFormatTest, ReadsABrowserFragment) {
    ErrorInfo error;
    const auto text = readHTML(fixture("browser.html"), &error);
    // logText is printed only when reading fails, so the reader's own message explains the
    // failure.
    ASSERT_TRUE(text) << error.logText();
    // Block elements end in "\n", and each table cell becomes its own line. Text under pre keeps
    // its runs of spaces.
    EXPECT_EQ(text->string(), "A title\n"
                              "Some bold, strong, italic, em, under and struck text with a link.\n"
                              "Centred & entities: <tag> é é 😀 € –\n"
                              "second line\n"
                              "one\ntwo\n"
                              "  keep   this\nline\n"
                              "A1\nB1\nA2\nB2\n");

    const TextAttributes title = attributesOf(*text, "A title");
    EXPECT_EQ(fontOf(title), (Font{"Google Sans", 18, Font::bold}));
    EXPECT_EQ(*title.get<Color>(AttributeName::foregroundColor), rgb(32, 33, 36));

    const TextAttributes some = attributesOf(*text, "Some");
    EXPECT_EQ(fontOf(some), (Font{"Arial", 12, 0}));
    // The expected style starts from the defaults and sets only alignment and spacing, so any
    // other field the reader sets would fail the equality.
    ParagraphStyle paragraph;
    paragraph.alignment = ParagraphStyle::Alignment::left;
    paragraph.paragraphSpacing = 9;
    EXPECT_EQ(*some.get<ParagraphStyle>(AttributeName::paragraphStyle), paragraph);
    EXPECT_EQ(fontOf(attributesOf(*text, "bold")), (Font{"Arial", 12, Font::bold}));
    EXPECT_EQ(fontOf(attributesOf(*text, "strong")), (Font{"Arial", 12, Font::bold}));
    EXPECT_EQ(fontOf(attributesOf(*text, "italic")), (Font{"Arial", 12, Font::italic}));
    EXPECT_EQ(fontOf(attributesOf(*text, "em,")), (Font{"Arial", 12, Font::italic}));
    EXPECT_EQ(*attributesOf(*text, "under").get<std::int64_t>(AttributeName::underlineStyle),
              LineStyle::single);
    EXPECT_EQ(*attributesOf(*text, "struck").get<std::int64_t>(AttributeName::strikethroughStyle),
              LineStyle::single);
    // The text right after "struck" must not carry strikethrough, which shows the end tag stops
    // the run.
    EXPECT_FALSE(attributesOf(*text, " text with").contains(AttributeName::strikethroughStyle));

    const TextAttributes link = attributesOf(*text, "a link");
    EXPECT_EQ(*link.get<URL>(AttributeName::link), *URL::parse("https://example.org/page?x=1&y=2"));
    EXPECT_EQ(*link.get<Color>(AttributeName::foregroundColor), rgb(26, 13, 171));
    // This range starts at the period after the link and runs into the next paragraph, so the link
    // must end with its element.
    EXPECT_FALSE(attributesOf(*text, ".\nCentred").contains(AttributeName::link));

    EXPECT_EQ(attributesOf(*text, "Centred")
                  .get<ParagraphStyle>(AttributeName::paragraphStyle)
                  ->alignment,
              ParagraphStyle::Alignment::center);
    // The centred paragraph carries no font attribute at all, not even a default one.
    EXPECT_FALSE(attributesOf(*text, "Centred").contains(AttributeName::font));
    const TextAttributes two = attributesOf(*text, "two");
    EXPECT_EQ(*two.get<Color>(AttributeName::backgroundColor), rgb(255, 255, 0));
    // An empty family means the markup named none. Monospace comes in as a trait with a size of
    // 10.
    EXPECT_EQ(fontOf(two), (Font{"", 10, Font::monospace}));
    EXPECT_EQ(fontOf(attributesOf(*text, "keep")), (Font{"", 0, Font::monospace}));

    const struct {
        const char* cell;
        std::size_t row, column;
    } cells[] = {{"A1", 0, 0}, {"B1", 0, 1}, {"A2", 1, 0}, {"B2", 1, 1}};
    // Each cell's paragraph must hold exactly one table-cell block, with the row and column listed
    // above.
    for (const auto& cell : cells) {
        const auto style = paragraphStyleOf(*text, cell.cell);
        ASSERT_TRUE(style) << cell.cell;
        EXPECT_EQ(style->textBlocks,
                  std::vector<TextBlock>{TextBlock::tableCell(1, cell.row, cell.column)})
            << cell.cell;
    }
    EXPECT_EQ(fontOf(attributesOf(*text, "B1")), (Font{"", 0, Font::italic}));
}

// Each case pairs markup with the exact plain text expected. Numeric references to 0, a surrogate
// or anything past U+10FFFF give U+FFFD, while &#128; maps to € as browsers map it. "&ampere"
// keeps only the "amp" prefix as a reference. A newline right after <pre> is dropped, empty
// paragraphs add nothing, an unclosed li ends at the next li, head contents and script text never
// appear, and the stray end tags in the last case yield one line break.
TEST(HTMLFormatTest, CollapsesWhiteSpaceAndResolvesReferences) {
    struct Case {
        const char* html;
        const char* expected;
    } cases[] = {
        {"  a \n\t b  ", "a b"},
        {"<p> one </p>  <p>two</p>", "one\ntwo\n"},
        {"a<br>b<br><br>c", "a\nb\n\nc"},
        {"<div>a<div>b</div>c</div>", "a\nb\nc\n"},
        {"<b>a</b> <i>b</i>", "a b"},
        {"x&amp;y &lt;&gt; &quot;&apos; &nbsp;&copy &amp", "x&y <> \"' \u00A0© &"},
        {"&#65;&#x42;&#X43;&#0;&#xD800;&#1114112;&#128;&#", "ABC\uFFFD\uFFFD\uFFFD€&#"},
        {"&unknown; &ampere &thetasym;", "&unknown; &ere ϑ"},
        {"<pre>\n a  b\n\n</pre>", " a  b\n\n"},
        {"<span style=\"white-space: pre-wrap\">  two  spaces\tand tab</span>",
         "  two  spaces\tand tab"},
        {"a\r\nb\rc", "a b c"},
        {"<p>a</p><p></p><p>b</p>", "a\nb\n"},
        {"<ul><li>one<li>two</ul>after", "one\ntwo\nafter"},
        {"<head><title>T</title><meta name=x></head><body>text</body>", "text"},
        {"<!DOCTYPE html><!-- note --><?xml?>a<![CDATA[x]]>b", "ab"},
        {"1 < 2 and 3 <> 4", "1 < 2 and 3 <> 4"},
        {"<script>if (a < b) { x = '</p>'; }</script>after", "after"},
        {"<STYLE>p{}</STYLE><B>Upper</B>", "Upper"},
        {"</p></div></br>x", "\nx"},
    };
    // read is called without an ErrorInfo, so a failure shows only through the failed assertion.
    for (const auto& c : cases) {
        const auto text = read(c.html);
        ASSERT_TRUE(text) << c.html;
        EXPECT_EQ(text->string(), c.expected) << c.html;
    }
}

TEST(HTMLFormatTest, ReadsInlineStyles) {
    struct Case {
        const char* css;
        std::string_view attribute;
        AttributeValue expected;
    } cases[] = {
        {"color: #f00", AttributeName::foregroundColor, Color(1, 0, 0)},
        {"color: #00ff0080", AttributeName::foregroundColor, Color(0, 1, 0, 128 / 255.0)},
        {"color: rgba(0, 0, 255, 0.5)", AttributeName::foregroundColor, Color(0, 0, 1, 0.5)},
        {"color: rgb(100% 0% 0% / 25%)", AttributeName::foregroundColor, Color(1, 0, 0, 0.25)},
        {"color: Navy !important", AttributeName::foregroundColor, rgb(0, 0, 128)},
        {"background: yellow", AttributeName::backgroundColor, rgb(255, 255, 0)},
        {"font: 12px serif; font-size: 2em", AttributeName::font, Font{"", 24, 0}},
        {"font-size: 150%", AttributeName::font, Font{"", 18, 0}},
        {"font-size: large", AttributeName::font, Font{"", 13.5, 0}},
        {"font-family: 'Courier New', monospace; font-weight: 700", AttributeName::font,
         Font{"Courier New", 0, Font::bold | Font::monospace}},
        {"font-family: Helvetica-Oblique", AttributeName::font, Font{"Helvetica", 0, Font::italic}},
        {"font-style: oblique 10deg", AttributeName::font, Font{"", 0, Font::italic}},
        {"text-decoration: underline line-through; text-decoration-color: red",
         AttributeName::underlineColor, Color(1, 0, 0)},
        {"text-decoration-line: line-through", AttributeName::strikethroughStyle,
         LineStyle::single},
    };
    for (const auto& c : cases) {
        // Each declaration wraps a single "x", so the attribute is read at offset 0.
        const auto text = read(std::string("<span style=\"") + c.css + "\">x</span>");
        ASSERT_TRUE(text) << c.css;
        const AttributeValue* value = text->attributeAt(c.attribute, 0);
        ASSERT_NE(value, nullptr) << c.css;
        EXPECT_EQ(*value, c.expected) << c.css;
    }
    // Values a reader can't use leave the attribute as it was.
    const auto text = read("<span style=\"color: red\"><span style=\"color: initial; "
                           "color: rgb(1,2); font-size: -3px; ; :; color\">x</span></span>");
    EXPECT_EQ(*text->attributeAt<Color>(AttributeName::foregroundColor, 0), Color(1, 0, 0));
    EXPECT_EQ(text->attributeAt(AttributeName::font, 0), nullptr);
}

// Each tag's attributes are its own, however many its neighbours had or how their values were
// written (quoted, bare, empty, with references).
TEST(HTMLFormatTest, ATagsAttributesAreItsOwn) {
    const auto text =
        read("<a href=\"https://a.example/\" style=\"color: red\" title=\"t\">A</a>"
             "<span style=\"color: red\">B</span>"
             "<span style>C</span>"
             "<font color=\"&#x23;00f\" face=\"Courier\">D</font>"
             "<font>E</font>"
             "<span style=\"font-weight: bold\"><em><span title=x>F</span></em></span>"
             "<a href=\"https://c.example/?a=1&amp;b=2\">G</a>"
             "<a href=https://h.example/>H</a>"
             "<a>I</a>");
    ASSERT_TRUE(text);
    ASSERT_EQ(text->string(), "ABCDEFGHI");
    // A missing link comes back as "(none)", so it can be compared as a string.
    const auto linkAt = [&](std::size_t i) {
        const URL* link = text->attributeAt<URL>(AttributeName::link, i);
        return link ? link->absoluteString() : std::string("(none)");
    };
    const auto colorAt = [&](std::size_t i) {
        const Color* color = text->attributeAt<Color>(AttributeName::foregroundColor, i);
        return color ? std::optional<Color>(*color) : std::nullopt;
    };
    EXPECT_EQ(linkAt(0), "https://a.example/");
    EXPECT_EQ(colorAt(0), Color(1, 0, 0));
    EXPECT_EQ(linkAt(1), "(none)");
    EXPECT_EQ(colorAt(1), Color(1, 0, 0));
    EXPECT_EQ(linkAt(2), "(none)");
    // C's bare style attribute sets nothing, and B's red does not carry over to it.
    EXPECT_EQ(colorAt(2), std::nullopt);
    EXPECT_EQ(colorAt(3), Color(0, 0, 1));
    EXPECT_EQ(fontOf(text->attributesAt(3)).family, "Courier");
    EXPECT_EQ(colorAt(4), std::nullopt);
    EXPECT_EQ(text->attributeAt(AttributeName::font, 4), nullptr);
    // Nested elements: the outer span's weight and the em's slant reach the inner span.
    EXPECT_EQ(fontOf(text->attributesAt(5)).traits, Font::bold | Font::italic);
    EXPECT_EQ(linkAt(6), "https://c.example/?a=1&b=2");
    EXPECT_EQ(linkAt(7), "https://h.example/");
    EXPECT_EQ(linkAt(8), "(none)");
}

// A style attribute is parsed once per document, yet what it computes to depends on where it
// stands: each element still gets the style its own parents give it.
TEST(HTMLFormatTest, ARepeatedStyleComputesAfreshUnderEachParent) {
    // The same style strings recur under different parents, so a reused parse must still be
    // computed against each parent.
    const auto text =
        read("<span style=\"font-size: 2em\">a</span>"
             "<span style=\"font-size: 10px\"><span style=\"font-size: 2em\">b</span></span>"
             "<span style=\"font-size: 2em\">c</span>"
             "<a href=\"https://one.example/\">d</a><a href=\"https://two.example/\">e</a>"
             "<font color=red>f</font><font color=blue>g</font>"
             "<div style=\"margin-left: 10pt\">h</div>"
             "<div style=\"margin-left: 5pt\"><div style=\"margin-left: 10pt\">i</div></div>"
             "<div style=\"margin-left: 10pt\">j</div>");
    ASSERT_TRUE(text);
    ASSERT_EQ(text->string(), "abcdefg\nh\ni\nj\n");
    EXPECT_EQ(fontOf(text->attributesAt(0)).pointSize, 24);
    // b's 2em doubles its parent's 10px to 20px, which is 15 points at 0.75 pt per px. a and c
    // have no sized parent and get 2 × 12 = 24.
    EXPECT_EQ(fontOf(text->attributesAt(1)).pointSize, 15);
    EXPECT_EQ(fontOf(text->attributesAt(2)).pointSize, 24);
    // c has the same style and parent as a, so it reuses a's computed values rather than only
    // equal ones.
    EXPECT_TRUE(text->attributesAt(0).sharesValuesWith(text->attributesAt(2)));
    EXPECT_EQ(*text->attributeAt<URL>(AttributeName::link, 3), *URL::parse("https://one.example/"));
    EXPECT_EQ(*text->attributeAt<URL>(AttributeName::link, 4), *URL::parse("https://two.example/"));
    EXPECT_EQ(*text->attributeAt<Color>(AttributeName::foregroundColor, 5), Color(1, 0, 0));
    EXPECT_EQ(*text->attributeAt<Color>(AttributeName::foregroundColor, 6), Color(0, 0, 1));
    EXPECT_EQ(paragraphStyleOf(*text, "h")->headIndent, 10);
    // Margins add up through nesting: 5pt plus 10pt gives i a head indent of 15.
    EXPECT_EQ(paragraphStyleOf(*text, "i")->headIndent, 15);
    EXPECT_EQ(paragraphStyleOf(*text, "j")->headIndent, 10);

    // More distinct styles than are kept: an early one read again is still right.
    std::string many;
    // Span i gets red i % 256 and green i / 256; for i = 2999 that is rgb(183, 11, 0). The final
    // span repeats the style string of span 1 after 2999 other styles, so it checks that a style
    // pushed out of reuse is parsed again correctly.
    for (int i = 0; i < 3000; ++i)
        many += "<span style=\"color: rgb(" + std::to_string(i % 256) + ", " +
                std::to_string(i / 256) + ", 0)\">x</span>";
    many += "<span style=\"color: rgb(1, 0, 0)\">y</span>";
    const auto colours = read(many);
    ASSERT_TRUE(colours);
    for (const std::size_t at : {std::size_t(1), std::size_t(2999), std::size_t(3000)})
        EXPECT_EQ(*colours->attributeAt<Color>(AttributeName::foregroundColor, at),
                  rgb(at == 3000 ? 1 : int(at % 256), at == 3000 ? 0 : int(at / 256), 0))
            << at;
}

// Elements that look alike to the style look-up but differ where it counts, and elements that
// differ only where it doesn't: each gets the style its own tag and parents give it.
TEST(HTMLFormatTest, LookalikeElementsGetTheirOwnStyles) {
    // Each letter is one character, so letter n sits at offset n - 'a'.
    const auto text = read(
        // a-e: a style left and come back to, under the same parent and another.
        "<b>a<i>b</i>c<i>d</i></b><i>e</i>"
        // f-g: one value in different attributes.
        "<font color=red>f</font><font face=red>g</font>"
        // h-k: the same attributes in another order; a repeated attribute, whose first counts.
        "<font color=blue face=Courier>h</font><font face=Courier color=blue>i</font>"
        "<font color=red color=blue>j</font><font color=blue color=red>k</font>"
        // l-n: the same declarations in another order and spacing; attributes styles don't read.
        "<span style=\"color:red;font-weight:bold\">l</span>"
        "<span style=\" font-weight : bold ;  color: red ; \">m</span>"
        "<span class=x title=y style=\"color:red;font-weight:bold\">n</span>"
        // o-r: one style on different tags; an empty attribute and a missing one.
        "<B style=\"color:blue\">o</B><i style=\"color:blue\">p</i>"
        "<font color=\"\">q</font><font>r</font>");
    ASSERT_TRUE(text);
    ASSERT_EQ(text->string(), "abcdefghijklmnopqr");
    // none is an empty optional, the expected value where no colour may be set.
    const std::optional<Color> red = Color(1, 0, 0), blue = Color(0, 0, 1), none;
    struct Expected {
        char letter;
        unsigned traits;
        std::optional<Color> color;
        std::string family;
    } cases[] = {
        {'a', Font::bold, none, ""},
        {'b', Font::bold | Font::italic, none, ""},
        {'c', Font::bold, none, ""},
        {'d', Font::bold | Font::italic, none, ""},
        {'e', Font::italic, none, ""},
        {'f', 0, red, "(none)"},
        {'g', 0, none, "red"},
        {'h', Font::monospace, blue, "Courier"},
        {'i', Font::monospace, blue, "Courier"},
        {'j', 0, red, "(none)"},
        {'k', 0, blue, "(none)"},
        {'l', Font::bold, red, ""},
        {'m', Font::bold, red, ""},
        {'n', Font::bold, red, ""},
        {'o', Font::bold, blue, ""},
        {'p', Font::italic, blue, ""},
        {'q', 0, none, "(none)"},
        {'r', 0, none, "(none)"},
    };
    for (const auto& c : cases) {
        const std::size_t at = std::size_t(c.letter - 'a');
        const TextAttributes attributes = text->attributesAt(at);
        const Color* color = attributes.get<Color>(AttributeName::foregroundColor);
        EXPECT_EQ(color ? std::optional<Color>(*color) : std::nullopt, c.color) << c.letter;
        EXPECT_EQ(fontOf(attributes).family, c.family) << c.letter;
        EXPECT_EQ(fontOf(attributes).traits, c.traits) << c.letter;
    }
    // What came back to an earlier style shares its values.
    EXPECT_TRUE(text->attributesAt(1).sharesValuesWith(text->attributesAt(3)));
    EXPECT_TRUE(text->attributesAt(0).sharesValuesWith(text->attributesAt(2)));
    EXPECT_TRUE(text->attributesAt(11).sharesValuesWith(text->attributesAt(13)));
    // l and m differ only in declaration order and spacing, so their attributes must be equal.
    EXPECT_EQ(text->attributesAt(11), text->attributesAt(12));
}

// The UTF-16 inputs hold NUL bytes, so they are built with explicit lengths: 2 BOM bytes plus 4
// two-byte characters make 10. The ISO-8859-1 label is read as windows-1252, as browsers do, so
// 0x80 gives €. An unknown charset falls back to UTF-8, and an invalid byte becomes U+FFFD.
TEST(HTMLFormatTest, FindsTheEncoding) {
    struct Case {
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"caf\xC3\xA9", "café"},
        {"\xEF\xBB\xBF"
         "caf\xC3\xA9",
         "café"},
        {std::string("\xFF\xFE"
                     "c\0a\0f\0\xE9\0",
                     10),
         "café"},
        {std::string("\xFE\xFF"
                     "\0c\0a\0f\0\xE9",
                     10),
         "café"},
        {"<meta charset=windows-1251>\xCF\xF0\xE8", "При"},
        {"<META http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">\x80\xE9",
         "€é"},
        {"<meta charset=\"no-such-charset\">caf\xC3\xA9", "café"},
        {"bad \xFF bytes", "bad \uFFFD bytes"},
        // The reader tokenizes the bytes and widens only text: a mark wins over a <meta>,
        // a sequence cut by a tag or a reference is one U+FFFD, line breaks are "\n".
        {"\xEF\xBB\xBF<meta charset=windows-1251>caf\xC3\xA9", "café"},
        {"x\xE2\x82<b title=\"\xFF\">y</b>\xC3&amp;\xE2\x82\xAC", "x\uFFFDy\uFFFD&€"},
        {std::string("\xFF\xFE<\0b\0>\0\xE9\0<\0/\0b\0>\0", 18), "é"},
        {"<pre>a\r\nb\rc</pre>", "a\nb\nc\n"},
    };
    for (const auto& c : cases) {
        const auto text = read(c.bytes);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->string(), c.expected) << c.bytes;
    }
}

TEST(HTMLFormatTest, TakesOnlyPicturesTheDocumentCarries) {
    // The picture bytes are written as base64 so they can go into data: URLs.
    const std::string png = Data::fromString("\x89PNG\r\n").base64Encoded();
    const auto text = read("a<img src=\"data:image/png;base64," + png +
                           "\" alt=\"shot.png\">"
                           "b<img src=\"https://example.com/x.png\">"
                           "c<img src=\"data:image/jpeg;base64, " +
                           png +
                           "\" alt=\"A cat\">"
                           "d<img src=\"data:image/png;base64,!!!\">");
    ASSERT_TRUE(text);
    // Only the two data: pictures that decode become U+FFFC, at offsets 1 and 4. The remote URL
    // and the invalid base64 leave nothing between their neighbours.
    EXPECT_EQ(text->string(), "a\uFFFCbc\uFFFCd");
    // The alt text "shot.png" is taken as the attachment's file name, and the decoded bytes are
    // kept.
    EXPECT_EQ(*text->attributeAt<TextAttachment>(AttributeName::attachment, 1),
              (TextAttachment{"shot.png", Data::fromString("\x89PNG\r\n")}));
    // The base64 after the comma starts with a space and still decodes. The alt "A cat" is not
    // used as the name; a name from the JPEG type is expected instead.
    EXPECT_EQ(text->attributeAt<TextAttachment>(AttributeName::attachment, 4)->fileName,
              "image.jpg");
}

TEST(HTMLFormatTest, WritesACompleteDocument) {
    const std::string html(writeHTML(AttributedString("x")).view());
    // rfind at position 0 matches only at the start, so this checks that the output begins with
    // exactly this header.
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">", 0), 0u);
    EXPECT_NE(html.find("</body>\n</html>\n"), std::string::npos);
}

// What browsers put on the clipboard, read as browsers read it.
TEST(HTMLFormatTest, ReadsCommentsReferencesAndEndTagsAsBrowsersDo) {
    const struct {
        const char* what;
        std::string html;
        const char* expected;
    } cases[] = {
        {"abruptly closed comment", "FOO<!-->BAZ", "FOOBAZ"},
        {"abruptly closed comment with a dash", "FOO<!--->BAZ", "FOOBAZ"},
        {"comment closed by --!>", "FOO<!-- x --!>BAZ", "FOOBAZ"},
        {"dashes inside a comment", "a<!-- x -- y --->b", "ab"},
        {"abrupt comment in a fragment", "<!--StartFragment-->FOO<!-->BAZ<!--EndFragment-->outside",
         "FOOBAZ"},
        {"HTML5 names", "&check; &NotEqualTilde; &fjlig; &Afr;",
         "\u2713 \u2242\u0338 fj \U0001D504"},
        {"old names without ;", "&notin &notit; &copy2 &ltx &amp;",
         "\u00ACin \u00ACit; \u00A92 <x &"},
        {"attribute values keep run-on old names", "<a href=\"?a=1&copy=2&notit;&amp\">l</a>", "l"},
        {"NUL characters", std::string("a\0b&#0;c", 8), "ab\uFFFDc"},
        {"noscript", "<noscript><iframe></noscript>after", "after"},
        {"end tag with a space", "a</ x>b</>c", "abc"},
        {"end tag cut short", "a</", "a</"},
    };
    for (const auto& c : cases) {
        const auto text = read(c.html);
        ASSERT_TRUE(text) << c.what;
        EXPECT_EQ(text->string(), c.expected) << c.what;
    }
    // A relative href is stored as a std::string, not a URL. In an attribute value a legacy name
    // followed by '=' stays literal, while a trailing "&amp" without ';' still decodes.
    const auto link = read("<a href=\"?a=1&copy=2&notit;&amp\">l</a>");
    ASSERT_TRUE(link);
    const auto* target = link->attributeAt<std::string>(AttributeName::link, 0);
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, "?a=1&copy=2&notit;&");
}

TEST(HTMLFormatTest, ManyRunsAreReadAsPlainTextPastTheLimit) {
    std::string html;
    // 1000 alternating bold and italic runs give the reader many runs to count against the limits.
    for (int i = 0; i < 1000; ++i)
        html += i % 2 ? "<b>x</b>" : "<i>y</i>";
    testing::expectPlainTextPastTheLimits(
        [](const Data& data, const TextReadLimits& limits) {
            return readHTML(data, nullptr, limits);
        },
        Data::fromString(html));
}

TEST(HTMLFormatTest, StaysSafeOnHostileInput) {
    ErrorInfo error;
    // The input is 600 open span tags followed by 3600 spaces. That depth makes reading fail with
    // nestedTooDeeply in the TextFormatError domain.
    EXPECT_FALSE(read(std::string(600 * 6, ' ')
                          .replace(0, 0,
                                   [] {
                                       std::string tags;
                                       for (int i = 0; i < 600; ++i)
                                           tags += "<span>";
                                       return tags;
                                   }()),
                      &error));
    EXPECT_EQ(error.code, TextFormatError::nestedTooDeeply);
    EXPECT_EQ(error.domain, TextFormatError::domain);

    // Elements that close themselves never pile up, however many there are.
    std::string many;
    // p, li and td are each closed by the next one of their kind, so 6000 elements never nest
    // deeply and reading succeeds.
    for (int i = 0; i < 2000; ++i)
        many += "<p>x<li>y<td>z";
    EXPECT_TRUE(read(many));

    // Each input stops in the middle of a tag, attribute, comment, reference, script or data: URL,
    // and each must still read.
    const char* unfinished[] = {"<",
                                "<b",
                                "<b style=\"color: red",
                                "<!--",
                                "<!-- x",
                                "&",
                                "&#",
                                "&#x",
                                "<script>",
                                "<a href='x",
                                "</",
                                "</b",
                                "<img src=data:"};
    for (const char* html : unfinished)
        EXPECT_TRUE(read(html)) << html;

    const std::string whole(fixture("browser.html").view());
    // Every prefix of the fixture is read, from the empty one to the whole file, so truncation at
    // any byte is covered.
    for (std::size_t length = 0; length <= whole.size(); ++length)
        EXPECT_TRUE(read(std::string_view(whole).substr(0, length))) << "cut at " << length;
}

// Long text of more than 2 MB in characters: what they hold stays within 5/2 of the document.
TEST(HTMLFormatTest, LongTextHoldsLittleMoreThanItself) {
    std::string html = "<html><body>";
    // The loop appends paragraphs until the document reaches 3 << 19 = 1,572,864 bytes.
    while (html.size() < (std::size_t(3) << 19))
        html += "<p>the queue keeps every copy of a text as it was</p>\n";
    html += "</body></html>";
    const auto text = read(html);
    ASSERT_TRUE(text);
    // The text may hold at most 5/2 of the document's byte count; the division comes first, so the
    // bound is rounded down to an even count before scaling.
    EXPECT_LE(text->backedBytes(), html.size() / 2 * 5);
}

} // namespace
} // namespace platform
