/*
 * Tests the two OV::Text kinds, plain StringPlainText and attributed AttributedRichText. Mixing
 * the two keeps the receiver's kind, each text transform gives the same string for both kinds, and
 * nativeObject gives the pasteboard item that each kind writes.
 */
#include "capture/clipboard/AttributedRichText.h"
#include "capture/clipboard/StringPlainText.h"
#include "platform/text/Font.h"
#include "platform/text/RichTextFormat.h"
#include "platform/text/TextAttributes.h"

#include <gtest/gtest.h>

namespace {

using platform::AttributeName::font;

// Sets a bold 12-point Helvetica font over the whole text, so every character carries a font
// attribute to check.
platform::AttributedString bold(const std::string& text) {
    platform::TextAttributes attributes;
    attributes.set(font, platform::Font{"Helvetica", 12, platform::Font::bold});
    return platform::AttributedString(text, attributes);
}

TEST(TextTest, MixingKindsKeepsTheReceiversKind) {
    OV::StringPlainText plain("ab");
    // Prepending rich text to plain text gives plain text, "xab", carrying none of the rich
    // attributes.
    plain.prepend(OV::AttributedRichText(bold("x")));
    EXPECT_EQ(plain.string(), "xab");

    OV::AttributedRichText rich(bold("ab"));
    rich.append(OV::StringPlainText("x"));
    EXPECT_EQ(rich.attributedString().string(), "abx");
    EXPECT_TRUE(rich.attributedString().attributesAt(0).get<platform::Font>(font));
    // Index 0 comes from the bold "ab" and keeps its font; index 2 is the appended plain "x" and
    // has none.
    EXPECT_FALSE(rich.attributedString().attributesAt(2).get<platform::Font>(font));
}

TEST(TextTest, BothKindsTransformAlike) {
    using Transform = void (OV::Text::*)();
    struct Case {
        const char* name;
        Transform transform;
        std::string input;
        std::string output;
    };
    const Case cases[] = {
        {"lowercase", &OV::Text::lowercase, "ÄBC Def", "äbc def"},
        {"uppercase", &OV::Text::uppercase, "straße", "STRASSE"},
        {"capitalize", &OV::Text::capitalize, "hello wORLD", "Hello World"},
        {"single line", &OV::Text::makeSingleLine, "one\ntwo\r\nthree", "one two three"},
        {"remove whitespace", &OV::Text::removeWhitespace, " a b\tc\n", "abc"},
        {"trim", &OV::Text::trim, " \n a b \t", "a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OV::StringPlainText plain(c.input);
        (plain.*c.transform)();
        OV::AttributedRichText rich(bold(c.input));
        (rich.*c.transform)();
        EXPECT_EQ(plain.string(), rich.attributedString().string());
        EXPECT_EQ(plain.string(), c.output);
    }
}

TEST(TextTest, NativeObjectsAreWhatThePasteboardWrites) {
    const auto plainItem = OV::StringPlainText("plain").nativeObject();
    EXPECT_EQ(plainItem.types(), std::vector<std::string>{"public.utf8-plain-text"});
    EXPECT_EQ(plainItem.dataForType("public.utf8-plain-text"), platform::Data::fromString("plain"));

    const auto richItem = OV::AttributedRichText(bold("rich")).nativeObject();
    // Rich text writes RTF first and plain text second; the RTF read back holds the same string.
    EXPECT_EQ(richItem.types(), (std::vector<std::string>{"public.rtf", "public.utf8-plain-text"}));
    const auto read = platform::readRTF(*richItem.dataForType("public.rtf"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->string(), "rich");
}

} // namespace
