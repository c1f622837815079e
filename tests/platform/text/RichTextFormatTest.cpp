/*
 * Checks the RTF reader, and in one test the writer, by what they produce: each test loads a
 * fixture or builds RTF text, reads it into an AttributedString, and checks the plain string and
 * then the attributes found by piece of text through the shared fixture helpers. The helpers read,
 * fontOf and colorOf wrap the common lookups, so a missing attribute compares as a value that
 * cannot match instead of being dereferenced. The tests cover code pages, escapes, skipped
 * destinations, fields, attachments, cut and deeply nested input, run limits and memory bounds.
 * Tests share no state, and each LogCapture counts only the log lines of the reads made while it
 * exists.
 */
#include "platform/text/RichTextFormat.h"

#include "platform/base/ErrorInfo.h"
#include "platform/text/PageArray.h"
#include "platform/text/TextFormatError.h"
#include "tests/platform/text/TextFixtures.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using testing::attributesOf;
using testing::fixture;
using testing::paragraphStyleOf;
using testing::rangeOf;

// Lets cases be written as string literals; error defaults to null for tests that only look at the
// result.
std::optional<AttributedString> read(std::string_view rtf, ErrorInfo* error = nullptr) {
    return readRTF(Data::fromString(rtf), error);
}

// A missing font becomes one named "(none)" with size -1, which equals no real font, so EXPECT_EQ
// reports a mismatch rather than crashing; its traits are 0, so isBold is false.
Font fontOf(const TextAttributes& attributes) {
    const Font* font = attributes.get<Font>(AttributeName::font);
    return font ? *font : Font{"(none)", -1, 0};
}

// Returns null when the colour is absent, so callers that dereference it check with ASSERT_NE
// first or expect the colour to be there.
const Color* colorOf(const TextAttributes& attributes,
                     std::string_view name = AttributeName::foregroundColor) {
    return attributes.get<Color>(name);
}

TEST(RichTextFormatTest, ReadsWhatCocoaWrites) {
    ErrorInfo error;
    const auto text = readRTF(fixture("cocoa.rtf"), &error);
    // Every later check dereferences text, so a refusal must stop the test here; the error's log
    // text tells why the reader refused.
    ASSERT_TRUE(text) << error.logText();
    EXPECT_EQ(text->string(), "Café bold and red\ncentred gone € 😀\nlink\n\t•\titem");

    const Font helvetica{"Helvetica", 12, 0};
    EXPECT_EQ(fontOf(attributesOf(*text, "Café")), helvetica);
    EXPECT_EQ(colorOf(attributesOf(*text, "Café")), nullptr); // \cf0 is the automatic colour
    EXPECT_EQ(fontOf(attributesOf(*text, "bold")), (Font{"Helvetica", 12, Font::bold}));
    ASSERT_NE(colorOf(attributesOf(*text, "red")), nullptr);
    // Expected channels are written as 0–255 values over 255, since Color takes fractions from 0
    // to 1.
    EXPECT_EQ(*colorOf(attributesOf(*text, "red")), Color(251 / 255.0, 2 / 255.0, 7 / 255.0));

    const TextAttributes centred = attributesOf(*text, "centred");
    EXPECT_EQ(*centred.get<std::int64_t>(AttributeName::underlineStyle), LineStyle::single);
    // An underline with no colour of its own leaves the underline colour attribute out entirely.
    EXPECT_EQ(colorOf(centred, AttributeName::underlineColor), nullptr);
    EXPECT_EQ(centred.get<ParagraphStyle>(AttributeName::paragraphStyle)->alignment,
              ParagraphStyle::Alignment::center);
    EXPECT_EQ(*attributesOf(*text, "gone").get<std::int64_t>(AttributeName::strikethroughStyle),
              LineStyle::single);
    EXPECT_FALSE(attributesOf(*text, " €").contains(AttributeName::strikethroughStyle));
    // Text in a paragraph with default settings carries no paragraph style attribute at all.
    EXPECT_EQ(attributesOf(*text, "Café").find(AttributeName::paragraphStyle), nullptr);

    const TextAttributes link = attributesOf(*text, "link");
    EXPECT_EQ(*link.get<URL>(AttributeName::link), *URL::parse("https://example.com/a?b=c"));
    EXPECT_EQ(fontOf(link), (Font{"Menlo", 12, Font::monospace}));
    EXPECT_EQ(*colorOf(link), Color(0, 0, 1));
    EXPECT_EQ(text->attributedSubstring(rangeOf(*text, "link")).length(), 4u);
    TextRange linkRange;
    // attributeAt fills linkRange with the extent of the link run at that location, so equality
    // with the word's range shows where the run stops.
    text->attributeAt(AttributeName::link, rangeOf(*text, "link").location, &linkRange);
    EXPECT_EQ(linkRange, rangeOf(*text, "link")); // the line break after it is no link
}

TEST(RichTextFormatTest, ReadsWhatLibreOfficePutsOnTheClipboard) {
    ErrorInfo error;
    const auto text = readRTF(fixture("libreoffice.rtf"), &error);
    ASSERT_TRUE(text) << error.logText();
    EXPECT_EQ(text->string(), "Plain text, bold, italic and red.\n"
                              "Straße € marked\n"
                              "LibreOffice mono\n"
                              "A1\nB1\n"
                              "Привет\n");

    const Font serif{"Liberation Serif", 12, 0};
    EXPECT_EQ(fontOf(attributesOf(*text, "Plain")), serif); // \deff4
    EXPECT_EQ(fontOf(attributesOf(*text, "bold")), (Font{"Liberation Serif", 12, Font::bold}));
    EXPECT_EQ(fontOf(attributesOf(*text, "italic")), (Font{"Liberation Serif", 12, Font::italic}));
    EXPECT_EQ(*colorOf(attributesOf(*text, "red")), Color(1, 0, 0));
    EXPECT_EQ(*colorOf(attributesOf(*text, "marked"), AttributeName::backgroundColor),
              Color(1, 1, 0));
    EXPECT_EQ(fontOf(attributesOf(*text, "mono")), (Font{"Liberation Mono", 10, Font::monospace}));
    // The Cyrillic text must come in a font other than the document's default font.
    EXPECT_EQ(fontOf(attributesOf(*text, "Привет")), (Font{"Liberation Sans", 12, 0}));

    const TextAttributes link = attributesOf(*text, "LibreOffice");
    EXPECT_EQ(*link.get<URL>(AttributeName::link), *URL::parse("https://www.libreoffice.org/"));
    EXPECT_EQ(*colorOf(link), Color(0, 0, 128 / 255.0));
    EXPECT_FALSE(attributesOf(*text, " mono").contains(AttributeName::link));

    ParagraphStyle indented;
    indented.alignment = ParagraphStyle::Alignment::center;
    indented.headIndent = 36;
    indented.firstLineHeadIndent = 18;
    // Only alignment and the two indents are set; every other paragraph setting must stay at its
    // default for the styles to compare equal.
    EXPECT_EQ(*attributesOf(*text, "Straße").get<ParagraphStyle>(AttributeName::paragraphStyle),
              indented);
    const auto a1 = paragraphStyleOf(*text, "A1");
    const auto b1 = paragraphStyleOf(*text, "B1");
    ASSERT_TRUE(a1 && b1);
    // tableCell's second and third arguments are row and column, so A1 and B1 are cells 0 and 1 of
    // row 0.
    EXPECT_EQ(a1->textBlocks, std::vector<TextBlock>{TextBlock::tableCell(1, 0, 0)});
    EXPECT_EQ(b1->textBlocks, std::vector<TextBlock>{TextBlock::tableCell(1, 0, 1)});
    // The paragraph after the table still has a style, but with no table block left over from the
    // cells.
    EXPECT_TRUE(attributesOf(*text, "Привет")
                    .get<ParagraphStyle>(AttributeName::paragraphStyle)
                    ->textBlocks.empty());
}

TEST(RichTextFormatTest, DecodesCodePagesAndUnicodeEscapes) {
    struct Case {
        const char* rtf;
        const char* expected;
    } cases[] = {
        {R"({\rtf1\ansi Caf\'e9 \'80})", "Café €"},
        {R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8})", "При"},
        {R"({\rtf1\mac \'8e})", "é"},
        {R"({\rtf1{\fonttbl{\f0\fcharset128 MS Gothic;}}\f0 \'82\'a0})", "あ"},
        {R"({\rtf1{\fonttbl{\f0\fcharset204 A;}{\f1 B;}}\f0\'e0{\f1\'e0}\'e0})", "аàа"},
        {R"({\rtf1 a\u8364?b})", "a€b"}, // \uc1 is the default
        {R"({\rtf1\uc2 a\u8364\'80\'80b})", "a€b"},
        {R"({\rtf1\uc0 a\u-10179\u-8704 b})", "a😀b"}, // negative values, surrogates
        {R"({\rtf1 \u8220\ldblquote x})", "“x"},      // a control word as fallback
        {R"({\rtf1 {\uc3\u8364 }ab})", "€ab"},        // fallback skipping ends with the group
        {R"({\rtf1 a\tab b\line c\~d\-e\_f\emdash\{\}\\})",
         "a\tb\u2028c\u00A0d\u00ADe\u2011f—{}\\"},
        {"{\\rtf1 one\\\ntwo\\par three\r\n\\par}", "one\ntwo\nthree\n"},
    };
    for (const auto& c : cases) {
        ErrorInfo error;
        const auto text = read(c.rtf, &error);
        ASSERT_TRUE(text) << c.rtf << ": " << error.logText();
        EXPECT_EQ(text->string(), c.expected) << c.rtf;
    }
}

TEST(RichTextFormatTest, SkipsDestinationsItDoesNotKeep) {
    // Document info, stylesheet, header, bookmarks, \* groups known or unknown (even with nested
    // groups), and pictures the reader does not keep all give no text, so only the four body
    // letters remain.
    const auto text =
        read(R"({\rtf1{\info{\title T}{\author A}}{\stylesheet{\s1 Heading;}})"
             R"({\*\generator Writer}{\*\unknown{nested}text}{\header H}a)"
             R"({\*\bkmkstart b}b{\pict\wmetafile8 0102}c{\nonshppict{\pict\pngblip 00}}d})");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->string(), "abcd");
}

TEST(RichTextFormatTest, ReadsHyperlinkFieldsInTheirForms) {
    struct Case {
        const char* instruction;
        // The expected link: a URL when the target parses as one, otherwise the target as a string
        // (with \l giving a "#" fragment), or no link for a field that is not a hyperlink.
        std::optional<AttributeValue> link;
    } cases[] = {
        {R"(HYPERLINK "https://a.example/")", *URL::parse("https://a.example/")},
        {R"( HYPERLINK https://b.example/x )", *URL::parse("https://b.example/x")},
        {R"(HYPERLINK "https://c.example/" \\o "tip" \\t "_blank")",
         *URL::parse("https://c.example/")},
        {R"(HYPERLINK \\l "part2")", std::string("#part2")},
        {R"(HYPERLINK "not a url")", std::string("not a url")},
        {R"(PAGE \* MERGEFORMAT)", std::nullopt},
    };
    for (const auto& c : cases) {
        // Raw strings keep "\\" as written, which is RTF's escape for one backslash, so the
        // instruction holds the \o, \t and \l switches; the result "here" starts at index 0 and
        // index 5 lies in " after", outside the field.
        const std::string rtf = std::string(R"({\rtf1 {\field{\*\fldinst{)") + c.instruction +
                                R"(}}{\fldrslt here}} after})";
        const auto text = read(rtf);
        ASSERT_TRUE(text) << rtf;
        EXPECT_EQ(text->string(), "here after");
        const AttributeValue* link = text->attributeAt(AttributeName::link, 0);
        // Wrapping the value in an optional lets a missing link compare equal to nullopt in the
        // table.
        EXPECT_EQ(link ? std::optional<AttributeValue>(*link) : std::nullopt, c.link) << rtf;
        EXPECT_EQ(text->attributeAt(AttributeName::link, 5), nullptr);
    }
}

// Documents link every paragraph through a field of its own: fields end with their groups,
// and text linking to one target shares one set of attributes however many fields lead there.
TEST(RichTextFormatTest, ManyFieldsToOneTargetShareTheirAttributes) {
    const auto field = [](const char* target, const char* result) {
        return std::string(R"({\field{\*\fldinst{HYPERLINK ")") + target + R"("}}{\fldrslt )" +
               result + "}}";
    };
    // Result "a b c def g": a, b and c are fields of their own; d and f are the outer field's
    // result around the inner field e.
    const auto text =
        read(std::string(R"({\rtf1 )") + field("https://a.example/", "a") + " " +
             field("https://b.example/", "b") + " " + field("https://a.example/", "c") + " " +
             // A field inside another's result: the outer link again once the inner one ends.
             R"({\field{\*\fldinst{HYPERLINK "https://b.example/"}}{\fldrslt d)" +
             field("https://c.example/", "e") + R"(f}} g})");
    ASSERT_TRUE(text);
    ASSERT_EQ(text->string(), "a b c def g");
    const auto linkAt = [&](std::size_t index) {
        const URL* link = text->attributeAt<URL>(AttributeName::link, index);
        return link ? link->absoluteString() : std::string("(none)");
    };
    // Index 1 and 10 are the space after "a" and the "g" outside every field; index 8 is "f",
    // after the inner field has ended.
    const std::pair<std::size_t, const char*> expected[] = {
        {0, "https://a.example/"}, {1, "(none)"},
        {2, "https://b.example/"}, {4, "https://a.example/"},
        {6, "https://b.example/"}, {7, "https://c.example/"},
        {8, "https://b.example/"}, {10, "(none)"},
    };
    for (const auto& [index, link] : expected)
        EXPECT_EQ(linkAt(index), link) << index;
    // Runs linking to one target share one attribute set, for fields apart (a and c) and for the
    // outer link coming back after a nested one (b and f).
    EXPECT_TRUE(text->attributesAt(0).sharesValuesWith(text->attributesAt(4)));
    EXPECT_TRUE(text->attributesAt(2).sharesValuesWith(text->attributesAt(8)));
}

TEST(RichTextFormatTest, PicturesAndGraphicsBecomeAttachments) {
    // The shppict picture gives one attachment named image.png whose data are its hex pairs read
    // as bytes, and its nonshppict fallback is skipped; the NeXTGraphic group gives a file-name
    // attachment with no data, with \'e9 decoded in the name, and the escape after that group is
    // not kept as text.
    const auto text = read(
        R"({\rtf1 a{\*\shppict{\pict\pngblip\picw1\pich1 89504e47}}{\nonshppict{\pict\wmetafile8 00}})"
        R"(b{{\NeXTGraphic photo \'e9.tiff \width20 \height20}\'ac}c})");
    ASSERT_TRUE(text);
    // Each attachment stands in the text as one U+FFFC character, at indexes 1 and 3.
    EXPECT_EQ(text->string(), "a\uFFFCb\uFFFCc");
    EXPECT_EQ(*text->attributeAt<TextAttachment>(AttributeName::attachment, 1),
              (TextAttachment{"image.png", Data::fromString("\x89PNG")}));
    EXPECT_EQ(*text->attributeAt<TextAttachment>(AttributeName::attachment, 3),
              (TextAttachment{"photo é.tiff", Data()}));
}

TEST(RichTextFormatTest, WritesFileReferencesForPackages) {
    const AttributedString text =
        AttributedString::withAttachment({"image.png", Data::fromString("png")});
    const std::string embedded(writeRTF(text).view());
    // By default the picture data are embedded as \pngblip; with fileReferences only the file name
    // is written, so reading it back gives an attachment with empty data.
    const std::string referenced(writeRTF(text, RTFAttachments::fileReferences).view());
    EXPECT_NE(embedded.find("\\pngblip"), std::string::npos);
    EXPECT_NE(referenced.find("\\NeXTGraphic image.png"), std::string::npos);
    EXPECT_EQ(*readRTF(Data::fromString(referenced)),
              AttributedString::withAttachment({"image.png", Data()}));
}

TEST(RichTextFormatTest, RefusesWhatIsNotRTF) {
    // An empty document, text with no group and a misspelled header are all refused with
    // notThisFormat in the TextFormatError domain.
    for (const char* data : {"", "plain text", "{\\rtx1 }"}) {
        ErrorInfo error;
        EXPECT_FALSE(read(data, &error)) << data;
        EXPECT_EQ(error.domain, TextFormatError::domain);
        EXPECT_EQ(error.code, TextFormatError::notThisFormat) << data;
    }
    // Leading whitespace is accepted, and whatever follows the document's closing brace is
    // ignored.
    EXPECT_EQ(read("  {\\rtf1 x}}}\\par junk")->string(), "x"); // what trails the document
}

// Data on the clipboard can be cut short: what was read is kept, with one log line.
TEST(RichTextFormatTest, DataCutShortGivesWhatWasRead) {
    // Each case ends in the middle of something: text, a group, a control word, a hex escape, \bin
    // data longer than what is left, or picture data; the text read before the cut must be kept,
    // with exactly one log line.
    const struct {
        std::string rtf;
        const char* text;
    } cases[] = {
        {"{\\rtf1 unfinished", "unfinished"},
        {"{\\rtf1 {\\b bold}", "bold"},
        {"{\\rtf1 a\\", "a"},
        {"{\\rtf1 a\\'", "a"},
        {"{\\rtf1 a\\bin99999999 abc}", "a"},
        {"{\\rtf1 a{\\pict\\pngblip 8950", "a"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        const auto text = read(c.rtf);
        ASSERT_TRUE(text) << c.rtf;
        EXPECT_EQ(text->string(), c.text);
        EXPECT_EQ(log.lines().size(), 1u) << c.rtf;
    }
}

// Every cut from 5 bytes up to just before the document's last closing brace leaves the document
// unfinished, and the text read must be a beginning of the full text.
TEST(RichTextFormatTest, EveryCutOfAFixtureGivesAPrefixOfItsText) {
    for (const char* name : {"cocoa.rtf", "libreoffice.rtf"}) {
        const std::string whole(fixture(name).view());
        // Compared in UTF-16, since length() counts UTF-16 code units; a cut inside a multibyte
        // character must still give a prefix.
        const std::u16string text(readRTF(fixture(name))->utf16());
        for (std::size_t length = 5; length < whole.rfind('}'); ++length) {
            LogCapture log;
            const auto cut = read(std::string_view(whole).substr(0, length));
            ASSERT_TRUE(cut) << name << " cut at " << length;
            EXPECT_EQ(text.substr(0, cut->length()), cut->utf16()) << name << " cut at " << length;
        }
    }
}

// Mail programs store HTML bodies in RTF that nests thousands of groups deep. Past the
// groups the reader keeps states for, text is still read, and destinations still skip.
TEST(RichTextFormatTest, AnyDepthGivesItsText) {
    // Every depth gives "abc": the text inside the groups and the text after all of them close
    // must both be read.
    for (const std::size_t depth : {2'700, 20'000, 1'000'000}) {
        std::string rtf = "{\\rtf1 a";
        for (std::size_t i = 0; i < depth; ++i)
            rtf += i % 100 == 0 ? "{\\*\\htmltag4 <p>}{" : "{";
        rtf += "b";
        rtf += std::string(depth, '}');
        rtf += "c}";
        const auto text = read(rtf);
        ASSERT_TRUE(text) << depth;
        EXPECT_EQ(text->string(), "abc") << depth;
    }
}

// What word processors and mail programs write that the reader once got wrong.
TEST(RichTextFormatTest, ReadsHiddenTextShapesNestedTablesAndUnicodeForms) {
    const struct {
        const char* what;
        const char* rtf;
        const char* text;
    } cases[] = {
        {"hidden text", R"({\rtf1 visible {\v secret} text})", "visible text"},
        {"hidden text ended by \\v0", R"({\rtf1 a\v b\v0 c})", "ac"},
        {"a nested table's fallback",
         R"({\rtf1 \intbl outer\cell{\*\nesttableprops\trowd\nestrow}{\nonesttables inner text\par}\row})",
         "outer\n"},
        {"Unicode form of \\upr", R"({\rtf1 {\upr{caf\'e9 ansi}{\*\ud{caf\u233? unicode}}} end})",
         "caf\u00e9 unicode end"},
        {"capitals", R"({\rtf1 {\caps small caps} and {\caps\caps0 none}})", "SMALL CAPS and none"},
    };
    for (const auto& c : cases) {
        const auto text = read(c.rtf);
        ASSERT_TRUE(text) << c.what;
        EXPECT_EQ(text->string(), c.text) << c.what;
    }
}

TEST(RichTextFormatTest, FloatingShapesGiveTheirPicture) {
    // The shape's picture comes from its pib property, and the picture in its \shprslt fallback is
    // skipped, so one attachment stands at index 7, just after "before ".
    const auto text =
        read(R"({\rtf1 before {\shp{\*\shpinst\shpleft0\shpwr2{\sp{\sn shapeType}{\sv 75}})"
             R"({\sp{\sn pib}{\sv {\pict\pngblip\picw1\pich1 89504e47}}}{\sp{\sn fLine}{\sv 0}}})"
             R"({\shprslt{\*\do\dobxcolumn}{\pict\wmetafile8 0102}}} after})");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->string(), "before \uFFFC after");
    EXPECT_EQ(*text->attributeAt<TextAttachment>(AttributeName::attachment, 7),
              (TextAttachment{"image.png", Data::fromString("\x89PNG")}));
}

// Control words are found by their exact spelling: one spelled close to a known word (a
// letter more or less, another case) is an unknown word, which is dropped while the text
// around it is kept, unless it begins a "\*" destination.
TEST(RichTextFormatTest, ControlWordsSpelledCloseToKnownOnesAreUnknown) {
    // bold is whether the first character reads as bold; fontOf makes a missing font count as not
    // bold.
    const struct {
        const char* rtf;
        const char* text;
        bool bold;
    } cases[] = {
        {R"({\rtf1 {\b x}y})", "xy", true},
        {R"({\rtf1 {\bb x}y})", "xy", false},
        {R"({\rtf1 {\B x}y})", "xy", false},
        {R"({\rtf1 {\b0 x}y})", "xy", false},
        {R"({\rtf1 a\pa b\parr c\PAR d})", "abcd", false},
        {R"({\rtf1 a\par b})", "a\nb", false},
        {R"({\rtf1 {\info x}y})", "y", false},
        {R"({\rtf1 {\infox x}y})", "xy", false},
        {R"({\rtf1 {\Info x}y})", "xy", false},
        {R"({\rtf1 {\*\infox x}y})", "y", false},
        {R"({\rtf1 {\nextgraphic x}y})", "xy", false},
        {R"({\rtf1 a\emdashx b\endash c})", "ab\u2013c", false},
        {R"({\rtf1 a\zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz5 b})", "ab", false},
    };
    for (const auto& c : cases) {
        const auto text = read(c.rtf);
        ASSERT_TRUE(text) << c.rtf;
        EXPECT_EQ(text->string(), c.text) << c.rtf;
        EXPECT_EQ(fontOf(text->attributesAt(0)).isBold(), c.bold) << c.rtf;
    }
}

TEST(RichTextFormatTest, EveryUnderlineStyleIsKept) {
    // Each underline control word maps onto one of three kept styles: single, doubleLine or thick.
    const struct {
        const char* word;
        std::int64_t style;
    } cases[] = {
        {"ul", LineStyle::single},       {"uld", LineStyle::single},
        {"uldash", LineStyle::single},   {"uldashd", LineStyle::single},
        {"uldashdd", LineStyle::single}, {"ulldash", LineStyle::single},
        {"ulw", LineStyle::single},      {"ulwave", LineStyle::single},
        {"uldb", LineStyle::doubleLine}, {"ululdbwave", LineStyle::doubleLine},
        {"ulth", LineStyle::thick},      {"ulthd", LineStyle::thick},
        {"ulthdash", LineStyle::thick},  {"ulthldash", LineStyle::thick},
        {"ulthdashd", LineStyle::thick}, {"ulthdashdd", LineStyle::thick},
        {"ulhwave", LineStyle::thick},
    };
    for (const auto& c : cases) {
        const auto text = read(std::string("{\\rtf1 {\\") + c.word + " x}y}");
        ASSERT_TRUE(text) << c.word;
        // -1 stands for no underline, so a missing attribute fails the comparison instead of being
        // dereferenced.
        EXPECT_EQ(text->attributeAt<std::int64_t>(AttributeName::underlineStyle, 0)
                      ? *text->attributeAt<std::int64_t>(AttributeName::underlineStyle, 0)
                      : -1,
                  c.style)
            << c.word;
        // The group ends the underline, so the "y" after it has none.
        EXPECT_EQ(text->attributeAt(AttributeName::underlineStyle, 1), nullptr) << c.word;
    }
}

// Past the run limit the text comes without attributes, with a log line; within it, runs
// that repeat a format share one set of attributes.
// The runs of a text as "text|text", a run in bold marked "*", an underlined one "_".
std::string runsOf(const AttributedString& text) {
    std::string runs;
    // enumerateAttributes calls back once per run of equal attributes over the whole text; the
    // callback never sets the stop flag.
    text.enumerateAttributes({0, text.length()},
                             [&](const TextAttributes& attributes, TextRange range, bool&) {
                                 if (!runs.empty()) runs += "|";
                                 // Bold is read through the font's traits, and a missing font has
                                 // traits 0.
                                 if (fontOf(attributes).traits & Font::bold) runs += "*";
                                 if (attributes.contains(AttributeName::underlineStyle))
                                     runs += "_";
                                 runs += text.substring(range);
                             });
    return runs;
}

// Text between controls is taken a stretch at a time: the stretch ends at every control,
// group and line break, and what it holds must not depend on where it was cut.
TEST(RichTextFormatTest, TextKeepsItsRunsAndSkipsWhereverItIsCut) {
    const std::string longText(150, 'x'); // past the stretch the reader widens at once
    const struct {
        const char* what;
        std::string rtf;
        std::string runs;
    } cases[] = {
        {"runs split by groups", R"({\rtf1 a{\b b}c{\b d}{\b e}f{\ul g}{\ul\b h}})",
         "a|*b|c|*de|f|_g|*_h"},
        {"a format that comes back after a group", R"({\rtf1 {\b a}{\b\b0 b}{\b c}\b d\b0 e})",
         "*a|b|*cd|e"},
        {"a group that changes nothing", R"({\rtf1 \b a{b}{\b0\b c}d})", "*abcd"},
        {"\\uc fallbacks taken from the next text", R"({\rtf1\uc2 x\u8364ab cd})", "x\u20AC cd"},
        {"fallbacks across a line break", "{\\rtf1\\uc2 \\u8364a\r\nbc}", "\u20ACc"},
        {"an escape as one fallback character", R"({\rtf1\uc2 \u8364\'80xy})", "\u20ACy"},
        {"fallbacks longer than the text", R"({\rtf1 {\uc4\u8364 ab}cd})", "\u20ACcd"},
        {"surrogates in two escapes", R"({\rtf1 a\u-10179?\u-8704?b})", "a\U0001F600b"},
        {"surrogates split by groups of one format", R"({\rtf1 {\b \u-10179?}{\b \u-8704?}})",
         "*\U0001F600"},
        {"an escape between ASCII", R"({\rtf1\ansi ab\'e9cd{\b e\'e9}f})", "ab\u00E9cd|*e\u00E9|f"},
        {"a double-byte character whose second byte is ASCII",
         R"({\rtf1{\fonttbl{\f0\fcharset128 Gothic;}}\f0 x\'83Ay})", "x\u30A2y"},
        {"capitals over an escape", R"({\rtf1 {\caps ab\'e9cd}e})", "AB\u00C9CDe"},
        {"destinations skipped",
         R"({\rtf1 a{\*\foo long text}b{\fonttbl{\f0 Arial;}}c{\info{\title t}}d{\*\generator g;}e})",
         "abcde"},
        {"long text", "{\\rtf1 " + longText + "{\\b " + longText + "}" + longText + "}",
         longText + "|*" + longText + "|" + longText},
        {"hidden text between long text", "{\\rtf1 " + longText + " {\\v secret} " + longText + "}",
         longText + " " + longText},
    };
    for (const auto& c : cases) {
        const auto text = read(c.rtf);
        ASSERT_TRUE(text) << c.what;
        EXPECT_EQ(runsOf(*text), c.runs) << c.what;
    }
}

TEST(RichTextFormatTest, ManyRunsAreReadAsPlainTextPastTheLimit) {
    std::string rtf = "{\\rtf1 ";
    for (int i = 0; i < 1000; ++i)
        rtf += i % 2 ? "{\\b x}" : "{\\i y}";
    rtf += "}";
    testing::expectPlainTextPastTheLimits(
        [](const Data& data, const TextReadLimits& limits) {
            // No ErrorInfo is passed: the helper checks only the text returned and the log lines.
            return readRTF(data, nullptr, limits);
        },
        Data::fromString(rtf));
}

// Large documents: what the text's characters and runs hold stays within 5/2 of the document,
// long text of more than 2 MB included, and a document that formats every character apart
// has its runs and characters in one huge page.
TEST(RichTextFormatTest, LargeDocumentsHoldLittleMoreThanTheirText) {
    // bytes is the size the document grows to; inOneHugePage says the text must take exactly one
    // huge page.
    struct Case {
        const char* name;
        std::string_view piece;
        std::size_t bytes;
        bool inOneHugePage;
    };
    // The first document grows to at least 1 << 20 = 1,048,576 bytes, a piece at a time.
    const Case cases[] = {
        {"every character formatted",
         "{\\fs24\\b a}\n{\\fs24\\i b}\n{\\cf1 c}\n{\\fs24\\ul d}\n{e}\n", 1 << 20, true},
        {"long text", "the queue keeps every copy of a text as it was\\par\n", 3 << 19, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string rtf = "{\\rtf1\\ansi ";
        // Pieces are appended whole, so the document ends up slightly larger than bytes.
        while (rtf.size() < c.bytes)
            rtf += c.piece;
        rtf += "}";
        const auto text = read(rtf);
        ASSERT_TRUE(text);
        // The size is halved before the multiplication: a 1,048,600-byte document allows 1,048,600
        // / 2 * 5 = 2,621,500 backed bytes.
        EXPECT_LE(text->backedBytes(), rtf.size() / 2 * 5);
        if (c.inOneHugePage) {
            EXPECT_EQ(text->backedBytes(), pages::hugePage);
        }
    }
}

} // namespace
} // namespace platform
