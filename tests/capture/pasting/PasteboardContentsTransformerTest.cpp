// The paste-time transformer: what each switch does to a text, the fixed order of the steps,
// the switches' ties to the user defaults, and the pasteboard items it makes of a clipping.

#include "capture/pasting/PasteboardContentsTransformer.h"

#include "model/PasteboardContents.h"
#include "model/PasteboardModel.h"
#include "platform/base/FileContents.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "platform/text/Font.h"
#include "platform/text/RichTextFormat.h"
#include "platform/text/TextAttributes.h"
#include "platform/text/UniformTypes.h"
#include "tests/support/ScratchFolder.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Transformer = PasteboardContentsTransformer;

std::string plain(const TextObject& text) {
    // std::get throws if the transformer returned rich text, so this is used only where the input
    // was plain.
    return std::get<std::string>(text);
}

// MARK: Switches and order

struct TextCase {
    const char* what;
    std::function<void(Transformer&)> switches;
    std::string text;
    // The clipping name handed to transformText; it matters only when prepending the name is on.
    std::optional<std::string> name;
    std::string expected;
};

TEST(PasteboardContentsTransformer, SwitchesAndOrderOfAPlainText) {
    // The rows fix the order of steps. The name goes in first on its own line and is case-changed
    // with the text. Lines are joined before white space is removed, so the name's line break goes
    // too. The prefix and suffix go on last, untouched by stripping or case changes. "Straße"
    // grows by one character when upper-cased, because ß becomes SS.
    const std::vector<TextCase> cases{
        {"nothing on", [](Transformer&) {}, " Two\nlines ", {}, " Two\nlines "},
        {"the separator changes no text",
         [](Transformer& t) { t.setInsertsSeparator(true); },
         "a b",
         {},
         "a b"},
        {"name first, on its own line", [](Transformer& t) { t.setPrependsName(true); }, "text",
         "Name", "Name\ntext"},
        {"upper case",
         [](Transformer& t) { t.setMakesUppercase(true); },
         "Straße 1",
         {},
         "STRASSE 1"},
        {"lower case", [](Transformer& t) { t.setMakesLowercase(true); }, "MiXeD", {}, "mixed"},
        {"capitalised words",
         [](Transformer& t) { t.setCapitalizesWords(true); },
         "hello wORLD\nnew line",
         {},
         "Hello World\nNew Line"},
        {"the name is changed with the text", [](Transformer& t) { t.setMakesUppercase(true); },
         "text", "Name", "NAME\nTEXT"},
        {"single line",
         [](Transformer& t) { t.setMakesSingleLine(true); },
         "one\ntwo\n\nthree",
         {},
         "one two three"},
        {"empty lines removed",
         [](Transformer& t) { t.setRemovesEmptyLines(true); },
         "a\n\n \t\nb\n",
         {},
         "a\nb\n"},
        {"all white space removed",
         [](Transformer& t) { t.setStripsAllWhitespaces(true); },
         " a b\tc\nd ",
         {},
         "abcd"},
        {"surrounding white space trimmed",
         [](Transformer& t) { t.setStripsSurroundingWhitespaces(true); },
         "\n  a b \n",
         {},
         "a b"},
        {"lines joined first, then every space removed",
         [](Transformer& t) {
             t.setMakesSingleLine(true);
             t.setStripsAllWhitespaces(true);
         },
         "one two\nthree",
         {},
         "onetwothree"},
        {"stripping all white space takes the name's line break too",
         [](Transformer& t) {
             t.setPrependsName(true);
             t.setStripsAllWhitespaces(true);
         },
         "t x", "N", "Ntx"},
        {"the prefix keeps its trailing space",
         [](Transformer& t) {
             // Trimming runs on the quote alone, before the prefix goes on, so the prefix's
             // trailing space survives.
             t.setPrefix("> ");
             t.setPrependsText(true);
             t.setStripsSurroundingWhitespaces(true);
         },
         "  quote  ",
         {},
         "> quote"},
        {"the suffix keeps its line break",
         [](Transformer& t) {
             // White space is removed before the suffix is added, so the suffix's space and line
             // break stay.
             t.setSuffix(" end\n");
             t.setAppendsText(true);
             t.setStripsAllWhitespaces(true);
         },
         "a b",
         {},
         "ab end\n"},
        {"prefix and suffix are not case-changed",
         [](Transformer& t) {
             t.setPrefix("pre:");
             t.setPrependsText(true);
             t.setSuffix(":post");
             t.setAppendsText(true);
             t.setMakesUppercase(true);
         },
         "abc",
         {},
         "pre:ABC:post"},
        {"a prefix without its switch is not added",
         [](Transformer& t) { t.setPrefix("x"); },
         "abc",
         {},
         "abc"},
        {"an empty prefix adds nothing",
         [](Transformer& t) {
             // An empty prefix with its switch on behaves as if there were no prefix.
             t.setPrefix("");
             t.setPrependsText(true);
         },
         "abc",
         {},
         "abc"},
    };
    for (const auto& row : cases) {
        // Each row gets a new transformer with its own in-memory defaults, so one row's switches
        // never reach the next.
        auto transformer = Transformer::create(platform::UserDefaults::inMemory());
        row.switches(*transformer);
        EXPECT_EQ(plain(transformer->transformText(row.text, row.name)), row.expected) << row.what;
    }
}

TEST(PasteboardContentsTransformer, CountsTheSwitchesThatChangeText) {
    struct Case {
        const char* what;
        std::function<void(Transformer&)> switches;
        int text;
        int image;
    };
    // A switch counts only if it can change a text. The separator never does, and prepending or
    // appending counts only once its text is set. The text file counts on the text side and the
    // image file on the image side, and the total is their sum.
    const std::vector<Case> cases{
        {"only the separator", [](Transformer& t) { t.setInsertsSeparator(true); }, 0, 0},
        {"prefix switch without a prefix", [](Transformer& t) { t.setPrependsText(true); }, 0, 0},
        {"suffix and its switch",
         [](Transformer& t) {
             t.setSuffix(".");
             t.setAppendsText(true);
         },
         1, 0},
        {"text file and image file",
         [](Transformer& t) {
             t.setAttachesTextFile(true);
             t.setAttachesImageFile(true);
         },
         1, 1},
        {"name, formats, single line",
         [](Transformer& t) {
             t.setPrependsName(true);
             t.setStripsTextFormats(true);
             t.setMakesSingleLine(true);
         },
         3, 0},
    };
    for (const auto& row : cases) {
        auto transformer = Transformer::create(platform::UserDefaults::inMemory());
        row.switches(*transformer);
        EXPECT_EQ(transformer->textTransformationCount(), row.text) << row.what;
        EXPECT_EQ(transformer->imageTransformationCount(), row.image) << row.what;
        EXPECT_EQ(transformer->transformationCount(), row.text + row.image) << row.what;
    }
}

// MARK: Rich text

platform::AttributedString boldWord() {
    // A bold 12-point font covers the first four characters, the word "bold"; the rest has no
    // attributes.
    platform::AttributedString text("bold plain");
    text.addAttribute(platform::AttributeName::font,
                      platform::Font{"Helvetica", 12, platform::Font::bold}, {0, 4});
    return text;
}

TEST(PasteboardContentsTransformer, RichTextStaysRichAndKeepsItsAttributes) {
    auto transformer = Transformer::create(platform::UserDefaults::inMemory());
    transformer->setMakesUppercase(true);
    transformer->setPrefix("> ");
    transformer->setPrependsText(true);

    // Rich input comes back as an attributed string, so std::get asks for that alternative.
    auto result = std::get<platform::AttributedString>(transformer->transformText(boldWord(), {}));

    EXPECT_EQ(result.string(), "> BOLD PLAIN");
    EXPECT_TRUE(result.attributesAt(0).empty()) << "the prefix carries no attributes";
    // The prefix is two characters long, so each original attribute shifts right by two. Index 2
    // of the result is the original 0, the B of BOLD, and index 7 is the original 5, the p of
    // plain. Upper-casing these letters keeps the length.
    EXPECT_EQ(result.attributesAt(2), boldWord().attributesAt(0));
    EXPECT_EQ(result.attributesAt(7), boldWord().attributesAt(5));
}

TEST(PasteboardContentsTransformer, StrippingFormatsGivesThePlainTextThatTheCaseChangeWorksOn) {
    auto transformer = Transformer::create(platform::UserDefaults::inMemory());
    transformer->setStripsTextFormats(true);
    transformer->setCapitalizesWords(true);

    // The third argument supplies the item's own plain text. With formats stripped, it replaces
    // the attributed string's characters before the words are capitalised.
    EXPECT_EQ(plain(transformer->transformText(boldWord(), {}, [] { return "from the item"; })),
              "From The Item");
    EXPECT_EQ(plain(transformer->transformText(boldWord(), {}, [] { return std::nullopt; })),
              "Bold Plain")
        << "without the item's plain text, the text's own characters";
    EXPECT_EQ(plain(transformer->transformText(boldWord(), {})), "Bold Plain");
    EXPECT_EQ(plain(transformer->transformText(std::string("plain"), {}, [] { return "other"; })),
              "Plain")
        << "a plain text is not replaced";
}

// MARK: Setters

TEST(PasteboardContentsTransformer, CaseSwitchesExcludeOneAnotherAndReportEachChangeOnce) {
    auto transformer = Transformer::create(platform::UserDefaults::inMemory());
    int changes = 0;
    transformer->setOnChange([&] { ++changes; });

    // A setter that turns one case switch on turns the other two off. It still reports a single
    // change, so three calls give three changes.
    transformer->setMakesUppercase(true);
    transformer->setMakesLowercase(true);
    EXPECT_FALSE(transformer->makesUppercase());
    transformer->setCapitalizesWords(true);
    EXPECT_FALSE(transformer->makesLowercase());
    EXPECT_TRUE(transformer->capitalizesWords());
    EXPECT_EQ(changes, 3);

    transformer->setCapitalizesWords(true);
    EXPECT_EQ(changes, 3) << "the same value changes nothing";
}

TEST(PasteboardContentsTransformer, TextSettersReportAChangeOnlyWhileTheirSwitchIsOn) {
    auto transformer = Transformer::create(platform::UserDefaults::inMemory());
    int changes = 0;
    transformer->setOnChange([&] { ++changes; });

    // All four texts change while their switches are off, and none of them reports.
    transformer->setPrefix("a");
    transformer->setSuffix("b");
    transformer->setSeparatorText("\t");
    transformer->setAttachImageFileUTI("public.png");
    EXPECT_EQ(changes, 0);

    transformer->setPrependsText(true);
    transformer->setInsertsSeparator(true);
    changes = 0;
    // With their switches on, the prefix and separator changes report. The repeated identical
    // separator reports only once, so two in all.
    transformer->setPrefix("c");
    transformer->setSeparatorText("\n");
    transformer->setSeparatorText("\n");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(transformer->separatorTextToInsert(), "\n");
    transformer->setInsertsSeparator(false);
    // The separator text stays set; only the switch decides whether it is offered.
    EXPECT_EQ(transformer->separatorTextToInsert(), std::nullopt);
}

TEST(PasteboardContentsTransformer, AddSuffixFollowsTheSuffixOnlyWhileAppending) {
    struct Case {
        bool appending;
        std::optional<std::string> suffix;
        std::string expected;
    };
    // addSuffix appends to the current suffix while appending and otherwise replaces it, turning
    // appending on either way. "." plus "\n" gives ".\n"; with appending off the "." is dropped;
    // with no suffix the addition stands alone.
    const std::vector<Case> cases{
        {true, ".", ".\n"},
        {false, ".", "\n"},
        {true, std::nullopt, "\n"},
    };
    for (const auto& row : cases) {
        auto transformer = Transformer::create(platform::UserDefaults::inMemory());
        transformer->setSuffix(row.suffix);
        transformer->setAppendsText(row.appending);
        transformer->addSuffix("\n");
        EXPECT_EQ(transformer->suffix(), row.expected) << row.expected;
        EXPECT_TRUE(transformer->appendsText());
        EXPECT_EQ(plain(transformer->transformText(std::string("x"), {})), "x" + row.expected);
    }
}

TEST(PasteboardContentsTransformer, TurningOffTransformationsTurnsEverySwitchOffWithOneChange) {
    auto transformer = Transformer::create(platform::UserDefaults::inMemory());
    int changes = 0;
    transformer->setOnChange([&] { ++changes; });
    // Every switch is already off, so nothing changes and no change is reported.
    transformer->turnOffTransformations();
    EXPECT_EQ(changes, 0) << "nothing was on";

    transformer->setInsertsSeparator(true);
    transformer->setSeparatorText("\n");
    transformer->setMakesLowercase(true);
    transformer->setAttachesImageFile(true);
    transformer->setSuffix("!");
    transformer->setAppendsText(true);
    changes = 0;
    // Many switches go off together, yet only one change is reported. Texts such as the suffix
    // stay, and so does the onChange handler.
    transformer->turnOffTransformations();

    EXPECT_EQ(changes, 1);
    EXPECT_EQ(transformer->transformationCount(), 0);
    EXPECT_FALSE(transformer->insertsSeparator());
    EXPECT_FALSE(transformer->appendsText());
    EXPECT_EQ(transformer->suffix(), "!") << "texts stay for the next time";
    EXPECT_TRUE(transformer->onChange());
}

// MARK: User defaults

TEST(PasteboardContentsTransformer, BoundSettingsFollowTheUserDefaults) {
    auto defaults = platform::UserDefaults::inMemory();
    // Binding picks up both registered defaults and values set before create.
    defaults->registerDefaults({{"InsertSeparator", true}, {"InsertSeparatorText", "\n"}});
    defaults->set("MakeUppercase", true);
    auto transformer = Transformer::create(defaults);
    transformer->bindTransformValuesToUserDefaults();

    EXPECT_TRUE(transformer->insertsSeparator());
    EXPECT_EQ(transformer->separatorText(), "\n");
    EXPECT_TRUE(transformer->makesUppercase());

    int changes = 0;
    transformer->setOnChange([&] { ++changes; });
    // The prefix arrives while PrependText is still off, so it reports nothing. PrependText and
    // the string "YES" for trimming each report once, two in all. Worked: " a " is trimmed to "a",
    // upper-cased by the earlier MakeUppercase, then prefixed, giving "# A".
    defaults->set("PrependTextPrefix", "# ");
    defaults->set("PrependText", true);
    defaults->set("StripSurroundingWhitespaces", "YES");
    EXPECT_EQ(plain(transformer->transformText(std::string(" a "), {})), "# A");
    EXPECT_EQ(changes, 2) << "the prefix came while its switch was off";

    // Removing a bound key returns the switch to off and the prefix to nullopt, so binding follows
    // removals as well as sets.
    defaults->removeObject("PrependText");
    defaults->removeObject("PrependTextPrefix");
    EXPECT_FALSE(transformer->prependsText());
    EXPECT_EQ(transformer->prefix(), std::nullopt);
    defaults->set("InsertSeparatorText", "\t");
    EXPECT_EQ(transformer->separatorTextToInsert(), "\t");

    // The binding holds eighteen property-to-key pairs, in a fixed order whose first pair is
    // checked.
    ASSERT_EQ(Transformer::userDefaultsMapping().size(), 18u);
    const std::pair<std::string, std::string> first{"insertsSeparator", "InsertSeparator"};
    EXPECT_EQ(Transformer::userDefaultsMapping().front(), first);
}

TEST(PasteboardContentsTransformer, ACaseKeyTurnedOnTurnsTheOtherCaseKeysOffInTheDefaults) {
    auto defaults = platform::UserDefaults::inMemory();
    auto transformer = Transformer::create(defaults);
    transformer->bindTransformValuesToUserDefaults();

    // Turning on one case key through the defaults clears the others in the defaults themselves,
    // not only in the transformer.
    defaults->set("MakeUppercase", true);
    defaults->set("MakeLowercase", true);
    EXPECT_FALSE(defaults->boolForKey("MakeUppercase"));
    EXPECT_TRUE(transformer->makesLowercase());
    EXPECT_FALSE(transformer->makesUppercase());

    defaults->set("CapitalizeWords", true);
    EXPECT_FALSE(defaults->boolForKey("MakeLowercase"));
    EXPECT_TRUE(transformer->capitalizesWords());

    defaults->set("CapitalizeWords", false);
    EXPECT_FALSE(transformer->capitalizesWords());
    EXPECT_FALSE(defaults->boolForKey("MakeUppercase")) << "turning one off turns nothing on";
}

TEST(PasteboardContentsTransformer, UnboundCopiesAndGoneTransformersNoLongerFollowTheDefaults) {
    auto defaults = platform::UserDefaults::inMemory();
    auto transformer = Transformer::create(defaults);
    transformer->bindTransformValuesToUserDefaults();
    defaults->set("MakeSingleLine", true);

    // The copy takes the bound values as they are now, with single line on, but it isn't bound:
    // addSuffix on it leaves the original's appending off.
    auto copy = transformer->unboundCopy();
    EXPECT_TRUE(copy->makesSingleLine());
    copy->addSuffix("\n");
    EXPECT_FALSE(transformer->appendsText());

    // Once the bound transformer is destroyed, nothing ties the copy to the defaults: it keeps
    // single line on and upper case off, while the defaults keep what was set.
    transformer.reset();
    defaults->set("MakeSingleLine", false);
    defaults->set("MakeUppercase", true);
    EXPECT_TRUE(copy->makesSingleLine());
    EXPECT_FALSE(copy->makesUppercase());
    EXPECT_TRUE(defaults->boolForKey("MakeUppercase"));
}

// MARK: Pasteboard items of a clipping

class PasteboardContentsTransformerItems : public testing::Test {
protected:
    std::shared_ptr<PasteboardContents> clipping(const std::vector<platform::PasteboardItem>& items,
                                                 const std::optional<std::string>& name = {}) {
        // Contents are made in the fixture's in-memory store; the name set here is what only the
        // first item's text receives.
        auto contents = PasteboardContents::createWithItems(items, *context);
        contents->setName(name);
        return contents;
    }

    static platform::PasteboardItem
    item(std::initializer_list<std::pair<std::string_view, std::string>> entries) {
        // Each entry becomes the data of one type on a single item, stored as the string's bytes.
        platform::PasteboardItem made;
        for (const auto& [type, data] : entries)
            made.setDataForType(platform::Data::fromString(data), type);
        return made;
    }

    static std::optional<std::string> stringOf(const platform::PasteboardItem& item,
                                               std::string_view type) {
        // Returns nullopt when the item lacks the type, so a missing type and an empty string can
        // be told apart.
        auto data = item.dataForType(type);
        return data ? std::optional(std::string(data->view())) : std::nullopt;
    }

    // An in-memory store built on the pasteboard model, so clippings need no file on disk.
    std::shared_ptr<platform::store::Context> context =
        platform::store::Context::create(platform::store::Store::openInMemory(pasteboardModel()),
                                         platform::store::ConcurrencyType::confined);
    // Every switch starts off; each test turns on only what it checks.
    std::shared_ptr<Transformer> transformer =
        Transformer::create(platform::UserDefaults::inMemory());
};

TEST_F(PasteboardContentsTransformerItems, WithoutTextSwitchesTextItemsGoOutUntouched) {
    const auto rich = item({{platform::kUTTypeUTF8PlainText, "text"},
                            {"public.html", "<b>text</b>"},
                            {platform::kUTTypeRTF, "{\\rtf1 {\\b text}}"}});
    // The separator isn't a text switch, so the item must come back equal to the input, every type
    // untouched.
    transformer->setInsertsSeparator(true);
    transformer->setSeparatorText("\n");

    auto written = transformer->pasteboardItemsTransformedFromContents(*clipping({rich}));

    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], rich);
}

// HTML without RTF beside it (a browser's copy) goes out with the RTF its HTML makes beside
// it, as word processors that read RTF before HTML (AbiWord) take it: a heading stays a
// bold, large heading there.
TEST_F(PasteboardContentsTransformerItems, HTMLGoesOutWithItsRTF) {
    const std::string heading =
        "<h1 style=\"color: rgb(0, 0, 0); font-family: &quot;Times New Roman&quot;;\">A heading "
        "here</h1><br class=\"Apple-interchange-newline\">";
    const auto html =
        item({{platform::kUTTypeUTF8PlainText, "A heading here"}, {"public.html", heading}});

    auto written = transformer->pasteboardItemsTransformedFromContents(*clipping({html}));

    ASSERT_EQ(written.size(), 1u);
    // The HTML and plain text stay as they were, and RTF made from the HTML is added. Read back,
    // its first character carries a bold 24-point font.
    EXPECT_EQ(stringOf(written[0], "public.html"), heading);
    EXPECT_EQ(stringOf(written[0], platform::kUTTypeUTF8PlainText), "A heading here");
    const auto rtf = written[0].dataForType(platform::kUTTypeRTF);
    ASSERT_TRUE(rtf);
    const auto text = platform::readRTF(*rtf);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->string().starts_with("A heading here")) << text->string();
    const auto* font = text->attributesAt(0).get<platform::Font>(platform::AttributeName::font);
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->isBold());
    EXPECT_EQ(font->pointSize, 24);
}

// A copy of HTML alone (a browser or `xclip -t text/html` may offer nothing else) is text all
// the same: a receiver that takes only plain text (a text editor, a terminal) gets the text
// the queue row shows of it, with the switches applied as to any rich text.
TEST_F(PasteboardContentsTransformerItems, HTMLAloneGoesOutWithThePlainTextItsRowShows) {
    const std::string html = "<p>Hello <b>bold</b> &amp; plain</p>";
    struct Case {
        const char* name;
        std::function<void(Transformer&)> switches;
        std::optional<std::string> clippingName;
        std::optional<std::string> plain; // nothing: no plain text goes out
        bool keepsHTML;
    };
    // With no switch, the HTML goes out as it was, beside plain text from its markup with entities
    // decoded. Any text switch drops the HTML and sends plain text plus RTF instead. With formats
    // stripped, no RTF goes out either.
    const Case cases[] = {
        {"no switch", [](Transformer&) {}, std::nullopt, "Hello bold & plain", true},
        {"upper case", [](Transformer& t) { t.setMakesUppercase(true); }, std::nullopt,
         "HELLO BOLD & PLAIN", false},
        {"its name first", [](Transformer& t) { t.setPrependsName(true); }, "Greeting",
         "Greeting\nHello bold & plain", false},
        {"formats stripped", [](Transformer& t) { t.setStripsTextFormats(true); }, std::nullopt,
         "Hello bold & plain", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new transformer per case keeps switches from carrying over; the fixture's transformer,
        // with none on, is used after the loop.
        const auto made = Transformer::create(platform::UserDefaults::inMemory());
        c.switches(*made);
        auto written = made->pasteboardItemsTransformedFromContents(
            *clipping({item({{"public.html", html}})}, c.clippingName));
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(stringOf(written[0], platform::kUTTypeUTF8PlainText), c.plain);
        EXPECT_EQ(stringOf(written[0], "public.html"),
                  c.keepsHTML ? std::optional<std::string>(html) : std::nullopt);
        // When RTF is present its text must equal the plain text; its absence is allowed only when
        // formats are stripped.
        if (const auto rtf = written[0].dataForType(platform::kUTTypeRTF)) {
            const auto text = platform::readRTF(*rtf);
            ASSERT_TRUE(text);
            EXPECT_EQ(text->string(), c.plain) << "the rich text says the same";
        } else {
            EXPECT_TRUE(made->stripsTextFormats()) << "rich text goes out as RTF too";
        }
    }

    // HTML that reads as no text (a picture fetched from the web) gets no text.
    auto written = transformer->pasteboardItemsTransformedFromContents(
        *clipping({item({{"public.html", "<img src=\"https://example.org/a.png\">"}})}));
    // Markup holding only an image reads as no text, so no plain type is added, though the item is
    // still written.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(stringOf(written[0], platform::kUTTypeUTF8PlainText), std::nullopt);
}

// Rich text alone (a word processor that offers only RTF): a receiver of plain text gets its
// words too, beside the RTF as stored.
TEST_F(PasteboardContentsTransformerItems, RTFAloneGoesOutWithItsPlainTextBeside) {
    platform::PasteboardItem rich;
    rich.setDataForType(platform::writeRTF(boldWord()), platform::kUTTypeRTF);

    // The RTF data goes out byte for byte, and the characters of the attributed string it holds
    // become the plain text beside it.
    auto written = transformer->pasteboardItemsTransformedFromContents(*clipping({rich}));

    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].dataForType(platform::kUTTypeRTF), rich.dataForType(platform::kUTTypeRTF));
    EXPECT_EQ(stringOf(written[0], platform::kUTTypeUTF8PlainText), "bold plain");
}

TEST_F(PasteboardContentsTransformerItems, OnlyTheFirstItemGetsTheName) {
    transformer->setPrependsName(true);
    auto contents = clipping({item({{platform::kUTTypeUTF8PlainText, "one"}}),
                              item({{platform::kUTTypeUTF8PlainText, "two"}})},
                             "Name");

    // The name goes only before the first item's text, so of two items only the first gets
    // "Name\n".
    auto written = transformer->pasteboardItemsTransformedFromContents(*contents);

    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(stringOf(written[0], platform::kUTTypeUTF8PlainText), "Name\none");
    EXPECT_EQ(stringOf(written[1], platform::kUTTypeUTF8PlainText), "two");
}

TEST_F(PasteboardContentsTransformerItems, RichTextItemsAreWrittenAsRTFWithTheirPlainText) {
    transformer->setMakesUppercase(true);
    platform::PasteboardItem rich;
    rich.setDataForType(platform::writeRTF(boldWord()), platform::kUTTypeRTF);
    rich.setDataForType(platform::Data::fromString("bold plain"), platform::kUTTypeUTF8PlainText);

    // Upper case applies to both the plain text and the RTF. Attributes are compared with a
    // write-and-read round trip of boldWord, since those are what reading RTF yields.
    auto written = transformer->pasteboardItemsTransformedFromContents(*clipping({rich}));

    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(stringOf(written[0], platform::kUTTypeUTF8PlainText), "BOLD PLAIN");
    auto rtf = written[0].dataForType(platform::kUTTypeRTF);
    ASSERT_TRUE(rtf);
    auto text = platform::readRTF(*rtf);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->string(), "BOLD PLAIN");
    EXPECT_EQ(text->attributesAt(0),
              platform::readRTF(platform::writeRTF(boldWord()))->attributesAt(0));
}

TEST_F(PasteboardContentsTransformerItems, ImageItemsAreNotTextTransformed) {
    transformer->setMakesUppercase(true);
    const auto image = item({{"public.png", "\x89PNG"}});

    // An item holding only PNG data has no text for upper case to change, so it comes back equal.
    auto written = transformer->pasteboardItemsTransformedFromContents(*clipping({image}));

    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], image);
}

TEST_F(PasteboardContentsTransformerItems, TextFilesAreAttachedOnlyWhenAskedFor) {
    ScratchFolder folder;
    transformer->setFileAttacher(std::make_shared<PasteboardContentsFileAttacher>(
        platform::URL::fileURL(folder.path(), true)));
    transformer->setMakesUppercase(true);
    auto contents = clipping({item({{platform::kUTTypeUTF8PlainText, "text"}})}, "Name");

    // With attaching off, no file URL is added, even though a text switch is on.
    auto written = transformer->pasteboardItemsTransformedFromContents(*contents);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_FALSE(written[0].dataForType(platform::kUTTypeFileURL));

    transformer->setAttachesTextFile(true);
    written = transformer->pasteboardItemsTransformedFromContents(*contents);
    ASSERT_EQ(written.size(), 1u);
    // value_or("") turns a missing file URL type into a failure at ASSERT_TRUE(url) instead of a
    // throw. The file is named after the clipping, "Name.txt", and holds the upper-cased "TEXT".
    auto url = platform::URL::parse(stringOf(written[0], platform::kUTTypeFileURL).value_or(""));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->lastPathComponent(), "Name.txt");
    EXPECT_EQ(std::string(platform::readFileContents(url->path())->view()), "TEXT")
        << "the file holds the transformed text";
}

TEST_F(PasteboardContentsTransformerItems, ImageFilesTakeTheChosenFormat) {
    ScratchFolder folder;
    transformer->setFileAttacher(std::make_shared<PasteboardContentsFileAttacher>(
        platform::URL::fileURL(folder.path(), true)));
    // GIF is requested for data that can't be decoded, so no conversion is possible and no file is
    // attached.
    transformer->setAttachImageFileUTI(std::string(platform::kUTTypeGIF));
    transformer->setAttachesImageFile(true);
    const auto image = item({{"public.png", "not decodable"}});

    auto written = transformer->pasteboardItemsTransformedFromContents(*clipping({image}));

    ASSERT_EQ(written.size(), 1u);
    EXPECT_FALSE(written[0].dataForType(platform::kUTTypeFileURL))
        << "an image that can't be converted gets no file";
    EXPECT_EQ(written[0].dataForType("public.png"), image.dataForType("public.png"));

    // PNG is requested, which is the item's own type, so the bytes are written as they are,
    // without decoding.
    transformer->setAttachImageFileUTI(std::string(platform::kUTTypePNG));
    written = transformer->pasteboardItemsTransformedFromContents(*clipping({image}));
    ASSERT_EQ(written.size(), 1u);
    auto url = platform::URL::parse(stringOf(written[0], platform::kUTTypeFileURL).value_or(""));
    ASSERT_TRUE(url);
    EXPECT_EQ(std::string(platform::readFileContents(url->path())->view()), "not decodable")
        << "the image's own format needs no conversion";
}

} // namespace
