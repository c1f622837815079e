/*
 * Tests how stored clippings turn into clipboard items and back. The tests read a pasteboard into
 * a clipping and wrap a stored PasteboardContents as an OV::StoredClipping, whose items expose
 * their text. They then write those items, or the paste-time transformer's output, back to the
 * pasteboard. The fixture's SetUp opens an in-memory store with the pasteboard model and a
 * main-queue context, and clippingOf creates a PasteboardContents from pasteboard items in that
 * context. The last tests check the lists of types never read and never written, and how stored
 * defaults replace or adjust them.
 */
#include "capture/clipboard/AttributedRichText.h"
#include "capture/clipboard/PasteboardTypeLists.h"
#include "capture/clipboard/StoredClipping.h"
#include "capture/clipboard/StringPlainText.h"
#include "capture/pasting/PasteboardContentsTransformer.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardModel.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/capture/CaptureTestSupport.h"

#include <typeindex>

namespace {

using Types = std::vector<std::string>;

// Builds one pasteboard item with a data entry for each (type, data) pair, in the order given; the
// tests later compare types() against lists in that same order.
platform::PasteboardItem itemWith(const std::vector<std::pair<std::string, std::string>>& entries) {
    platform::PasteboardItem item;
    for (const auto& [type, data] : entries)
        item.setDataForType(platform::Data::fromString(data), type);
    return item;
}

class ClippingClassesTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        store = platform::store::Store::openInMemory(pasteboardModel());
        // ASSERT in SetUp stops the test before any use of a null store.
        ASSERT_TRUE(store);
        context =
            platform::store::Context::create(store, platform::store::ConcurrencyType::mainQueue);
    }

    std::shared_ptr<PasteboardContents>
    clippingOf(const std::vector<platform::PasteboardItem>& items) {
        return PasteboardContents::createWithItems(items, *context);
    }

    std::shared_ptr<platform::store::Store> store;
    std::shared_ptr<platform::store::Context> context;
};

TEST_F(ClippingClassesTest, ReadingGivesTextAndOtherItemsLessTheTypesNeverRead) {
    OV::DesktopClipboard clipboard(pasteboard, 1.0);
    // On an empty pasteboard, reading gives no clipping and no available types.
    EXPECT_EQ(clipboard.readContents(), nullptr);
    std::set<std::type_index> available;
    clipboard.availableDataTypes(available);
    EXPECT_TRUE(available.empty());

    pasteboard->writeAsAnotherApplication(std::vector{
        itemWith({{"public.utf8-plain-text", "hello"}, {"com.microsoft.Link-Source", "link"}}),
        itemWith({{"public.png", "\x89PNG not really"}})});
    clipboard.availableDataTypes(available);
    // The text item offers both OV::Text and OV::ClippingItem; the PNG item adds nothing beyond
    // OV::ClippingItem, so the set holds exactly these two.
    EXPECT_EQ(available, (std::set<std::type_index>{typeid(OV::Text), typeid(OV::ClippingItem)}));

    const auto clipping = clipboard.readContents();
    ASSERT_TRUE(clipping);
    const auto items = clipping->items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    const auto& text = dynamic_cast<const OV::StoredClippingItem&>(*items->at(0));
    EXPECT_TRUE(text.isText());
    // com.microsoft.Link-Source was offered with the text but is missing from the stored item's
    // types.
    EXPECT_EQ(text.nativeObject().types(), Types{"public.utf8-plain-text"});
    const auto plain = text.text();
    ASSERT_TRUE(dynamic_cast<OV::StringPlainText*>(plain.get()));
    EXPECT_EQ(static_cast<OV::StringPlainText&>(*plain).string(), "hello");

    const auto& image = dynamic_cast<const OV::StoredClippingItem&>(*items->at(1));
    EXPECT_FALSE(image.isText());
    // A non-text item has no text object, so text() returns null rather than an empty text.
    EXPECT_EQ(image.text(), nullptr);
    EXPECT_FALSE(clipping->debugDescription().empty());
}

TEST_F(ClippingClassesTest, AClippingWithoutItemsHasNoList) {
    // A clipping created without an items wrapper gives a null list, not an empty one.
    EXPECT_EQ(OV::StoredClipping(PasteboardContents::createInMOC(*context)).items(), nullptr);
}

TEST_F(ClippingClassesTest, ARichTextItemGivesARichText) {
    // The factory supplies an items wrapper, so setContentsFromObject has something to fill.
    auto clipping = PasteboardContents::createInMOC(*context, [](auto& context) {
        return PasteboardContentsItemsWrapper::createInMOC(context);
    });
    setContentsFromObject(platform::AttributedString("rich"), *clipping);
    const auto items = OV::StoredClipping(clipping).items();
    ASSERT_TRUE(items);
    const auto text = dynamic_cast<const OV::ClippingItem&>(*items->at(0)).text();
    const auto* rich = dynamic_cast<OV::AttributedRichText*>(text.get());
    ASSERT_TRUE(rich);
    EXPECT_EQ(rich->attributedString().string(), "rich");
}

TEST_F(ClippingClassesTest, WritingBackLeavesOutTheTypesNeverWritten) {
    const auto stored = clippingOf({itemWith({{"public.utf8-plain-text", "kept"},
                                              {"com.microsoft.DataObject", "private"},
                                              {"com.microsoft.ole.source.more", "private"}})});
    OV::DesktopClipboard clipboard(pasteboard, 1.0);
    const auto list = OV::StoredClipping(stored).items();
    ASSERT_TRUE(list);
    ASSERT_TRUE(clipboard.write(*list));

    const auto written = pasteboard->pasteboardItems();
    ASSERT_EQ(written.size(), 1u);
    // Both Microsoft types are dropped on writing, so the single item carries only the plain text,
    // with its data unchanged.
    EXPECT_EQ(written[0].types(), Types{"public.utf8-plain-text"});
    EXPECT_EQ(written[0].dataForType("public.utf8-plain-text"), platform::Data::fromString("kept"));

    // The paste-time transformer leaves them out too, with or without a filter of its own.
    const auto transformer = PasteboardContentsTransformer::create(defaults);
    for (const auto& item : transformer->pasteboardItemsTransformedFromContents(*stored))
        EXPECT_EQ(item.types(), Types{"public.utf8-plain-text"});
    const auto image = clippingOf({itemWith(
        {{"public.png", "png"}, {"public.tiff", "tiff"}, {"com.microsoft.DataObject", "x"}})});
    const auto items = transformer->pasteboardItemsTransformedFromContents(
        *image, [](const std::string& type) { return type == "public.tiff"; });
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].types(), Types{"public.png"});
}

// Both rich forms of a text are kept: neither list leaves out RTF or HTML, and a clipping
// offered with both goes back with both (a receiver may take only one of them).
TEST_F(ClippingClassesTest, BothRichFormsOfATextAreKeptAndWrittenBack) {
    for (const char* type : {"public.rtf", "public.html"}) {
        // Neither list may hold these two types; otherwise one rich form would be dropped on
        // reading or on writing.
        EXPECT_FALSE(OV::readDataTypesToAvoidReading(*defaults).contains(type)) << type;
        EXPECT_FALSE(OV::DataTypesToAvoidWriting::read(*defaults).contains(type)) << type;
    }
    const auto stored = clippingOf({itemWith({{"public.rtf", "{\\rtf1 rich}"},
                                              {"public.html", "<b>rich</b>"},
                                              {"public.utf8-plain-text", "rich"}})});
    OV::DesktopClipboard clipboard(pasteboard, 1.0);
    const auto list = OV::StoredClipping(stored).items();
    ASSERT_TRUE(list);
    ASSERT_TRUE(clipboard.write(*list));
    const auto written = pasteboard->pasteboardItems();
    ASSERT_EQ(written.size(), 1u);
    // The written item keeps all three types in the order they were stored.
    EXPECT_EQ(written[0].types(), (Types{"public.rtf", "public.html", "public.utf8-plain-text"}));
    const auto transformer = PasteboardContentsTransformer::create(defaults);
    for (const auto& item : transformer->pasteboardItemsTransformedFromContents(*stored))
        EXPECT_EQ(item.types(), (Types{"public.rtf", "public.html", "public.utf8-plain-text"}));
}

TEST_F(ClippingClassesTest, TypesNeverReadComeFromTheirListWhichAStoredListReplaces) {
    const auto builtIn = OV::readDataTypesToAvoidReading(*defaults);
    // With nothing stored, the built-in list of types never read has 5 entries.
    EXPECT_EQ(builtIn.size(), 5u);
    EXPECT_TRUE(builtIn.contains("com.microsoft.Moozle"));
    // The stored array holds a non-string value, 42. The result holds only "public.html", so the
    // 42 is dropped, and the stored list replaces the built-in one instead of adding to it.
    defaults->set("TypesToIgnoreInNSPasteboardItem", platform::Value::Array{"public.html", 42});
    EXPECT_EQ(OV::readDataTypesToAvoidReading(*defaults), std::set<std::string>{"public.html"});
}

TEST_F(ClippingClassesTest, TypesNeverWrittenAreAdjustedByTheirDefaults) {
    // An entry with a leading "-" keeps that type out of the set, and a plain entry adds it. Parts
    // are matched anywhere in a type, as the cases below show for "secret" and for
    // com.microsoft.ole.source with prefixes and suffixes.
    defaults->set("PasteboardTypesToAvoidWriting",
                  platform::Value::Array{"-com.onenote.internal", "public.rtf"});
    defaults->set("PasteboardTypePartsToAvoidWriting", platform::Value::Array{"secret"});
    const auto avoided = OV::DataTypesToAvoidWriting::read(*defaults);
    const std::vector<std::pair<std::string, bool>> cases = {
        {"com.microsoft.DataObject", true},
        {"com.onenote.internal", false},
        {"public.rtf", true},
        {"com.microsoft.ole.source", true},
        {"com.microsoft.ole.source.link", true},
        {"x.com.microsoft.ole.source", true},
        {"my.secret.type", true},
        {"com.microsoft.ole", false},
        {"public.utf8-plain-text", false},
    };
    for (const auto& [type, never] : cases)
        EXPECT_EQ(avoided.contains(type), never) << type;
}

} // namespace
