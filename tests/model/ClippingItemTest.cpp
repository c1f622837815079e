/*
 * Tests PasteboardContentsItem objects built from lists of type and data entries in an opened
 * store. The tests cover which kind bits and presentation type the entries produce, and how the
 * readers interpret PDF, rich text, plain text and file URLs. They also cover how a link is picked
 * from titles, web locations and text, and which entries count toward the CRC64 checksum and the
 * approximate-subset test. Further tests cover entries spilled to cache files, writing items back
 * while dropping some types, and where empty CodeRunner editor items end up. Every item is made
 * through the fixture's item helper, in the context of the store that OpenStoreTest opened.
 */
#include "ModelTestSupport.h"
#include "foundation/data/CRC64.h"
#include "model/Kinds.h"
#include "model/PresentationType.h"
#include "platform/image/QtImage.h"
#include "platform/text/RichTextFormat.h"
#include "platform/text/UniformTypes.h"
#include "tests/support/PDFMaker.h"

#include <QImage>
#include <fstream>
#include <iterator>

using platform::Data;
using TAD = PasteboardContentsItemTypeAndData;

namespace {

// Encodes a solid red 4 by 3 ARGB image as PNG, so the image cases carry bytes that really decode.
Data pngData() {
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return *platform::QtImage::image(image).encode(platform::ImageFormat::png);
}

// Seed-0 CRC64 of raw bytes. The checksum tests expect an item's checksum to be the seed plus one
// such value per significant entry, with uint64 arithmetic wrapping.
std::uint64_t crcOf(const std::string& bytes) {
    return OV::crc64Update(0, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

class ClippingItemTest : public OpenStoreTest {
protected:
    // Items are created in the opened store's context, so checks that go through the store see
    // them.
    std::shared_ptr<PasteboardContentsItem> item(const TADs& entries) {
        return PasteboardContentsItem::createWithTypesAndData(entries, *opened.context);
    }
};

// Each case pairs entries with the kind bits readKinds must report and the presentation type
// derived from those bits. In the plain-text cases, text counts as a link only when the whole
// string is an address. A leading blank, a trailing line end, a quote or surrounding words leave
// it plain text. An address of over 200,000 characters with a non-ASCII letter is still a link.
TEST_F(ClippingItemTest, KindsOfItems) {
    std::string rtf = std::string(platform::writeRTF(platform::AttributedString("rich")).view());
    std::string png(pngData().view());
    std::string pdf(makePDF("Report").view());
    // One row of the table: a label for failure messages, the entries, the expected kind bits and
    // the expected presentation.
    struct Case {
        const char* name;
        TADs entries;
        std::uint64_t kinds;
        PresentationType presentation;
    } cases[] = {
        {"text", {entryOf("public.utf8-plain-text", "hello")}, Kinds::text, PresentationType::text},
        {"rich text", {entryOf("public.rtf", rtf)}, Kinds::text, PresentationType::text},
        {"image", {entryOf("public.png", png)}, Kinds::image, PresentationType::image},
        {"file URL",
         {entryOf("public.file-url", "file:///tmp/report.txt")},
         Kinds::fileURL,
         PresentationType::file},
        {"link",
         {entryOf("public.utf8-plain-text", "https://example.com/a")},
         Kinds::text | Kinds::link,
         PresentationType::link},
        {"address inside text",
         {entryOf("public.utf8-plain-text", "see https://example.com/a")},
         Kinds::text,
         PresentationType::text},
        {"blank before an address",
         {entryOf("public.utf8-plain-text", " https://example.com")},
         Kinds::text,
         PresentationType::text},
        {"address and a line end",
         {entryOf("public.utf8-plain-text", "https://example.com/a\n")},
         Kinds::text,
         PresentationType::text},
        {"address and a quote",
         {entryOf("public.utf8-plain-text", "https://example.com/a\"b")},
         Kinds::text,
         PresentationType::text},
        {"long address with non-ASCII letters",
         {entryOf("public.utf8-plain-text",
                  "https://example.com/caf\u00E9/" + std::string(200'000, 'p'))},
         Kinds::text | Kinds::link,
         PresentationType::link},
        {"web location",
         {entryOf("public.url", "https://example.com")},
         Kinds::link,
         PresentationType::link},
        {"PDF", {entryOf("com.adobe.pdf", pdf)}, Kinds::pdf, PresentationType::pdf},
        {"PDF behind text",
         {entryOf("public.utf8-plain-text", "t"), entryOf("com.adobe.pdf", pdf)},
         Kinds::text | Kinds::pdf | Kinds::image,
         PresentationType::image},
        {"empty PDF behind text",
         {entryOf("public.utf8-plain-text", "t"), entryOf("com.adobe.pdf", "")},
         Kinds::text | Kinds::image,
         PresentationType::image},
        {"PICT first",
         {entryOf("com.apple.pict", "pict")},
         Kinds::quasiImage,
         PresentationType::image},
        {"PICT later",
         {entryOf("public.utf8-plain-text", "t"), entryOf("com.apple.pict", "pict")},
         Kinds::text,
         PresentationType::text},
        {"transient marker only",
         {entryOf("org.nspasteboard.TransientType", "")},
         0,
         PresentationType::otherTypes},
    };
    // The case name is streamed into every failure, so a failing row can be told apart in the
    // output.
    for (const auto& c : cases) {
        auto made = item(c.entries);
        EXPECT_EQ(made->readKinds(), c.kinds) << c.name;
        EXPECT_EQ(presentationTypeOfKinds(made->readKinds()), c.presentation) << c.name;
    }
}

// The made PDF has one page titled "Quarterly Report". Its page image is fitted into 500 by 500
// keeping proportions, so a page twice as wide as high comes out 500 by 250.
TEST_F(ClippingItemTest, ReadersInterpretTheEntries) {
    auto pdf = item({entryOf("com.adobe.pdf", std::string(makePDF("Quarterly Report").view()))});
    auto document = pdf->readTADWithType("com.adobe.pdf")->loadPDF(opened.cache.get());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->title(), "Quarterly Report");
    EXPECT_EQ(document->pageCount(), 1);
    auto page = pdf->readTADWithType("com.adobe.pdf")->loadImageOrPDFImage(opened.cache.get());
    EXPECT_EQ(page.size(), (platform::Size{500, 250})) << "fits 500 by 500, keeping proportions";

    // With RTF beside plain text, each reader takes its own entry. readAttributedString and
    // readText give the styled text, while readString gives the plain entry.
    auto rich =
        item({entryOf("public.rtf",
                      std::string(platform::writeRTF(platform::AttributedString("styled")).view())),
              entryOf("public.utf8-plain-text", "plain")});
    EXPECT_EQ(rich->readAttributedString()->string(), "styled");
    EXPECT_EQ(rich->readString(), "plain");
    EXPECT_EQ(plainStringOfObject(*rich->readText()), "styled");

    // The percent escape in the URL is decoded in the path ("%20" becomes a blank). An item with
    // no file URL entry reads as empty.
    auto file = item({entryOf("public.file-url", "file:///tmp/a%20b.txt")});
    EXPECT_EQ(file->readFileURL()->path(), "/tmp/a b.txt");
    EXPECT_FALSE(rich->readFileURL());
}

TEST_F(ClippingItemTest, LinksOfLocationsTitlesAndText) {
    struct Case {
        const char* name;
        TADs entries;
        std::optional<std::string> link;
        bool rich;
    } cases[] = {
        {"title and address",
         {entryOf("public.url-name", "Home"), entryOf("public.url", "https://h.example")},
         "https://h.example",
         true},
        {"blank title",
         {entryOf("public.url-name", "   "), entryOf("public.url", "https://h.example")},
         "https://h.example",
         false},
        {"title and text",
         {entryOf("public.url-name", "Home"),
          entryOf("public.utf8-plain-text", "https://t.example")},
         "https://t.example",
         true},
        {"whole text",
         {entryOf("public.utf8-plain-text", "www.example.com")},
         "www.example.com",
         false},
        {"text after the address",
         {entryOf("public.utf8-plain-text", "www.example.com and more")},
         std::nullopt,
         false},
    };
    for (const auto& c : cases) {
        auto link = item(c.entries)->readLink();
        // A missing link is compared as nullopt, so the "no link" case is checked by the same
        // expectation.
        EXPECT_EQ(link ? linkStringOfObject(*link) : std::nullopt, c.link) << c.name;
        if (link) {
            EXPECT_EQ(std::holds_alternative<platform::AttributedString>(*link), c.rich) << c.name;
        }
    }
}

// The traditional Mac plain-text twin holding the same bytes adds nothing, so the sum is
// crcOf("abc") alone. With two distinct types, seed 5 gives 5 + crcOf("abc") + crcOf("<b>").
TEST_F(ClippingItemTest, ChecksumSumsTheSignificantEntries) {
    auto plainTwin = item({entryOf("public.utf8-plain-text", "abc"),
                           entryOf("com.apple.traditional-mac-plain-text", "abc")});
    EXPECT_EQ(plainTwin->computeCRC64WithSeed(0), crcOf("abc"));
    auto twoTypes = item({entryOf("public.utf8-plain-text", "abc"), entryOf("public.html", "<b>")});
    EXPECT_EQ(twoTypes->computeCRC64WithSeed(5), 5 + crcOf("abc") + crcOf("<b>"));

    // A transient marker, an empty PNG and an RTF type with no data add nothing, so seed 42 comes
    // back unchanged. An item with no significant entries counts as an approximate subset of
    // another item.
    auto markers = item({entryOf("org.nspasteboard.TransientType", "x"), entryOf("public.png", ""),
                         TAD::pasteboardEntry("public.rtf", std::nullopt)});
    EXPECT_EQ(markers->computeCRC64WithSeed(42), 42u);
    EXPECT_TRUE(markers->readIfApproxSubsetOf(*plainTwin));

    // Being a subset needs every significant entry of the first item, with equal bytes, in the
    // second. HTML missing from plainTwin, or "abd" against "abc", fails.
    EXPECT_TRUE(item({entryOf("public.utf8-plain-text", "abc")})->readIfApproxSubsetOf(*twoTypes));
    EXPECT_FALSE(twoTypes->readIfApproxSubsetOf(*plainTwin));
    EXPECT_FALSE(item({entryOf("public.utf8-plain-text", "abd")})->readIfApproxSubsetOf(*twoTypes));
}

// Programs add to each copy a type of their own that differs every time: GTK's text buffer
// address (Mousepad), the ODF package with its own dates (AbiWord). The same selection copied
// twice is the same contents all the same; other words are not; and an item that holds
// nothing but such a type is still told apart by it.
TEST_F(ClippingItemTest, TypesPrivateToTheOwnerOrStampedMakeNoContentsNew) {
    const auto offer = [&](const std::string& copy,
                           const std::vector<std::pair<std::string, std::string>>& targets) {
        TADs entries;
        for (const auto& [target, file] : targets) {
            std::ifstream in(std::string(MODEL_FIXTURES) + "/offers/" + copy + "/" + file,
                             std::ios::binary);
            EXPECT_TRUE(in) << copy << "/" << file;
            // Reads the whole file as binary bytes through stream iterators.
            const std::string bytes((std::istreambuf_iterator<char>(in)), {});
            entries.push_back(entryOf(platform::typeForClipboardTarget(target), bytes));
        }
        return item(entries)->computeCRC64WithSeed(0);
    };
    // program names both the trace and the fixture folders; targets pairs each clipboard target
    // with its fixture file name; stamped is the target whose bytes differ between copies.
    struct Case {
        const char* program;
        std::vector<std::pair<std::string, std::string>> targets;
        std::string stamped;
    };
    const Case cases[] = {
        {"mousepad",
         {{"GTK_TEXT_BUFFER_CONTENTS", "GTK_TEXT_BUFFER_CONTENTS"},
          {"application/x-gtk-text-buffer-rich-text", "application_x-gtk-text-buffer-rich-text"},
          {"UTF8_STRING", "UTF8_STRING"}},
         "GTK_TEXT_BUFFER_CONTENTS"},
        {"abiword",
         {{"text/rtf", "text_rtf"},
          {"UTF8_STRING", "UTF8_STRING"},
          {"text/html", "text_html"},
          {"application/vnd.oasis.opendocument.text", "application_vnd.oasis.opendocument.text"}},
         "application/vnd.oasis.opendocument.text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        // "<program>-1" and "<program>-2" hold the same selection copied twice.
        const std::string first = std::string(c.program) + "-1",
                          second = std::string(c.program) + "-2";
        // The two copies differ only in the stamped type, and their checksums must be equal.
        EXPECT_EQ(offer(first, c.targets), offer(second, c.targets));
        // Other words beside the same stamped type.
        const auto withWords = [&](const std::string& words) {
            TADs entries = {entryOf("public.utf8-plain-text", words)};
            for (const auto& [target, file] : c.targets)
                if (target == c.stamped) {
                    std::ifstream in(std::string(MODEL_FIXTURES) + "/offers/" + first + "/" + file,
                                     std::ios::binary);
                    entries.push_back(
                        entryOf(platform::typeForClipboardTarget(target),
                                std::string((std::istreambuf_iterator<char>(in)), {})));
                }
            return item(entries)->computeCRC64WithSeed(0);
        };
        // The stamped type must not hide other contents: different words give different checksums.
        EXPECT_NE(withWords("one text"), withWords("another text"));
        // The stamped type alone.
        const auto alone = [&](const std::string& copy) {
            for (const auto& [target, file] : c.targets)
                if (target == c.stamped) return offer(copy, {{target, file}});
            return std::uint64_t(0);
        };
        // With nothing else present, the stamped bytes do count, so the two copies differ.
        EXPECT_NE(alone(first), alone(second));
    }
}

// One byte past maxBytesOfDataInStore makes createWithItem keep the text in a file entry. The
// checksum is then taken over the file's bytes, not the URL, and readString gives back the bytes.
TEST_F(ClippingItemTest, DataInFileEntriesChecksumAsTheirBytes) {
    std::string large(maxBytesOfDataInStore + 1, 'L');
    platform::PasteboardItem pasteboardItem;
    pasteboardItem.setDataForType(Data::fromString(large), "public.utf8-plain-text");
    auto stored = PasteboardContentsItem::createWithItem(pasteboardItem, *opened.context);
    ASSERT_TRUE(stored->typesAndData().front().isDataInFileURL());
    EXPECT_EQ(stored->computeCRC64WithSeed(0), crcOf(large));
    EXPECT_EQ(stored->readString(), large);
    EXPECT_GE(stored->readDataLength(), large.size());
}

// The "@NEWER x" entry and the "secret" type the predicate rejects are dropped. The HTML type
// without data is kept with empty data. The remaining types keep their order.
TEST_F(ClippingItemTest, EntriesForWritingLeaveOutUnknownCommandsAndAvoidedTypes) {
    auto made = item({entryOf("public.utf8-plain-text", "t"), entryOf("@NEWER x", "?"),
                      TAD::pasteboardEntry("public.html", std::nullopt), entryOf("secret", "s")});
    auto written = made->pasteboardItemWithoutSomeTypes(
        [](const std::string& type) { return type == "secret"; });
    EXPECT_EQ(written.types(), (std::vector<std::string>{"public.utf8-plain-text", "public.html"}));
    EXPECT_EQ(written.dataForType("public.html"), Data());
}

// The empty CodeRunner item, though given second, must come last among the three stored items.
// Writing with an empty transformer leaves it out, giving two pasteboard items.
TEST_F(ClippingItemTest, EmptyCodeEditorItemsGoLastAndAreNeverWritten) {
    platform::PasteboardItem first, codeRunner, third;
    first.setDataForType(Data::fromString("1"), "public.utf8-plain-text");
    codeRunner.setDataForType(Data(), "com.coderunnerapp.CodeRunner.EditorPasteboardType");
    third.setDataForType(Data::fromString("3"), "public.utf8-plain-text");
    auto clipping =
        PasteboardContents::createWithItems({first, codeRunner, third}, *opened.context, {});
    auto items = clipping->itemsWrapper()->items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->readString(), "1");
    EXPECT_EQ(items[1]->readString(), "3");
    EXPECT_TRUE(items[2]->isEmptyCodeRunnerItem());
    EXPECT_EQ(clipping->pasteboardItemsByTransformer({}).size(), 2u);
}

} // namespace
