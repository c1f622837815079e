/*
 * Tests the record format that carries clippings, lists and applications between stores.
 * PasteboardContentsSerializer turns a managed object of the "Source" store into flatbuffer bytes,
 * asking its reference function for names of linked lists and applications.
 * PasteboardContentsDeserializer reads the bytes into the "Target" store, resolving names through
 * appFinder and listFinder. The tests check round-tripped fields, fields left out of the bytes,
 * size estimates, refusal of newer formats, unknown kinds and damaged bytes with the target
 * unchanged, merging into an existing local object, and handling of cache files.
 */
#include "model/ClippingRecord.h"

#include "ModelTestSupport.h"
#include "foundation/runtime/Error.h"
#include "model/Kinds.h"
#include "model/ManagedObjectExtras.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsDeserializer.h"
#include "model/PasteboardContentsSerializer.h"
#include "model/StoredValues.h"
#include "platform/image/QtImage.h"
#include "platform/text/RichTextFormat.h"
#include "tests/foundation/WaitUntilRemoved.h"

#include <QImage>
#include <algorithm>
#include <any>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <vector>

using platform::Data;
using platform::Date;
using platform::Image;
using namespace OV::Record;

namespace {

// Record bytes as another machine would hand them over.
class VectorBytes : public OV::Bytes {
public:
    // An empty vector hands over a null pointer with length 0, which the empty-record case feeds
    // to the reader.
    explicit VectorBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    const std::uint8_t* bytes() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
    std::size_t length() const override { return bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Copies a record into a vector, so it can be cut short or altered byte by byte.
std::vector<std::uint8_t> bytesOf(const OV::Bytes& record) {
    return {record.bytes(), record.bytes() + record.length()};
}

Image solidImage(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    return platform::QtImage::image(image);
}

// A single plain-text entry. Tests also use it as the expected value when comparing items.
TADs textEntries(const std::string& text) {
    return {PasteboardContentsItemTypeAndData::pasteboardEntry("public.utf8-plain-text",
                                                               Data::fromString(text))};
}

class ClippingRecordTest : public ModelTest {
protected:
    // Two separate stores, so every record crosses between distinct contexts and caches.
    void SetUp() override {
        ModelTest::SetUp();
        source = openStore("Source");
        target = openStore("Target");
    }

    // References "APP_<name>" and "LIST_<name>", noted in the order asked.
    OV::PasteboardContentsSerializer serializer() {
        // Every object that is not an application is named as a list. A missing name gives just
        // the prefix. Each name asked for is appended to references, so tests can check the order
        // and check that estimates ask for none.
        return OV::PasteboardContentsSerializer([this](platform::store::ManagedObject& object) {
            std::string reference = object.entity().name() == PasteboardContentsApp::entityName
                                        ? "APP_" + optionalString(object, "name").value_or("")
                                        : "LIST_" + optionalString(object, "name").value_or("");
            references.push_back(reference);
            return reference;
        });
    }

    // Finders of the target store that, like the sync engine's, make a placeholder for a
    // reference they don't know yet.
    OV::PasteboardContentsDeserializer deserializer() {
        // Placeholders are kept in apps and lists by reference, so a reference read twice yields
        // the same object. Tests compare a copy's links against these maps. The placeholder names
        // are not empty, so the target can still save.
        OV::PasteboardContentsDeserializer reader(*target.context);
        reader.appFinder = [this](const std::string& reference) {
            auto& app = apps[reference];
            if (!app)
                app = PasteboardContentsApp::createWithName("(App...)", std::nullopt, Image(),
                                                            *target.context);
            return app;
        };
        reader.listFinder = [this](const std::string& reference) {
            auto& list = lists[reference];
            if (!list)
                list =
                    PasteboardContentsList::createWithName("(List...)", Image(), *target.context);
            return list;
        };
        return reader;
    }

    // Without into, the reader makes a new object; with into, it overwrites that one. A record of
    // another type fails the EXPECT and returns null.
    template <class T>
    std::shared_ptr<T> read(const OV::Bytes& record,
                            std::shared_ptr<platform::store::ManagedObject> into = nullptr) {
        auto object = deserializer().deserializeObject(record, std::move(into));
        auto typed = std::dynamic_pointer_cast<T>(object);
        EXPECT_TRUE(typed);
        return typed;
    }

    // The creation date has half a second, so the round trip checks fractional seconds.
    std::shared_ptr<PasteboardContentsList> insertList(const std::string& name) {
        auto list =
            source.context->insert<PasteboardContentsList>(PasteboardContentsList::entityName);
        list->setName(name);
        list->setCreationDate(Date::fromSecondsSince1970(1'600'000'000.5));
        return list;
    }

    std::shared_ptr<PasteboardContentsApp> insertApp(const std::string& name) {
        auto app = source.context->insert<PasteboardContentsApp>(PasteboardContentsApp::entityName);
        app->setName(name);
        return app;
    }

    // The item is inserted in the source context and appended to the wrapper's "items" relation,
    // after the items already there.
    std::shared_ptr<PasteboardContentsItem> appendItem(PasteboardContentsItemsWrapper& wrapper,
                                                       TADs entries) {
        auto item =
            source.context->insert<PasteboardContentsItem>(PasteboardContentsItem::entityName);
        item->setTypesAndData(std::move(entries));
        wrapper.insertObject("items", item);
        return item;
    }

    OpenStore source, target;
    std::vector<std::string> references;
    std::map<std::string, std::shared_ptr<PasteboardContentsApp>> apps;
    std::map<std::string, std::shared_ptr<PasteboardContentsList>> lists;
};

// A 512-point icon comes back at 20 by 20, while a 16-point one is kept as is. Applications link
// to nothing, so no reference is asked for.
TEST_F(ClippingRecordTest, ApplicationsComeBackWithTheirFieldsAndAnIconOfAtMost20Points) {
    auto app = insertApp("Text Editor");
    app->setBundleID("org.gnome.TextEditor");
    app->setIcon(solidImage(512, 512));
    app->setBlacklisted(true);
    app->setTrashDate(Date::fromSecondsSince1970(1'650'000'000.25));
    auto small = insertApp("Terminal");
    small->setIcon(solidImage(16, 16));

    auto copy = read<PasteboardContentsApp>(*serializer().serializeObject(*app));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name(), "Text Editor");
    EXPECT_EQ(copy->bundleID(), "org.gnome.TextEditor");
    EXPECT_EQ(copy->icon().size(), (platform::Size{20, 20}));
    EXPECT_TRUE(copy->blacklisted());
    EXPECT_EQ(copy->trashDate(), Date::fromSecondsSince1970(1'650'000'000.25));
    EXPECT_EQ(read<PasteboardContentsApp>(*serializer().serializeObject(*small))->icon().size(),
              (platform::Size{16, 16}));
    EXPECT_FALSE(saveOrError(*target.context, "test"));
    EXPECT_TRUE(references.empty());
}

// The 40 by 20 icon comes back 16 by 16. The empty key equivalent, the modifier mask and the
// negative rank all survive unchanged.
TEST_F(ClippingRecordTest, ListsComeBackWithTheirFieldsAndANegativeRank) {
    auto list = insertList("Snippets ✂");
    list->setIcon(solidImage(40, 20));
    list->setKeyEquivalent("");
    list->setKeyEquivalentModifierMask(0x100000);
    list->setRankInList(-1'600'000'000);
    list->setTrashDate(Date::fromSecondsSince1970(1'700'000'000));

    auto copy = read<PasteboardContentsList>(*serializer().serializeObject(*list));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name(), "Snippets ✂");
    EXPECT_EQ(copy->creationDate(), Date::fromSecondsSince1970(1'600'000'000.5));
    EXPECT_EQ(copy->icon().size(), (platform::Size{16, 16}));
    EXPECT_EQ(copy->keyEquivalent(), "") << "an empty key equivalent stays empty, not nil";
    EXPECT_EQ(copy->keyEquivalentModifierMask(), 0x100000);
    EXPECT_EQ(copy->rankInList(), -1'600'000'000);
    EXPECT_EQ(copy->trashDate(), Date::fromSecondsSince1970(1'700'000'000));
    EXPECT_FALSE(saveOrError(*target.context, "test"));
}

// A 300,000-byte pattern (index times 7, truncated to a byte) is moved to a cache file so it
// travels as a file entry. The second item carries a type without data and an "@odd" entry, and
// the third has no entries. The checksum and kinds are set by hand and must come back as set.
TEST_F(ClippingRecordTest, ClippingsComeBackWithEveryItemTheirReferencesAndACacheEntry) {
    std::vector<std::uint8_t> large(300'000);
    for (std::size_t index = 0; index < large.size(); ++index)
        large[index] = std::uint8_t(index * 7);
    auto moved = saveLargeDataInTADsToFiles(
        {PasteboardContentsItemTypeAndData::pasteboardEntry("public.png", Data(large))},
        *source.cache);
    ASSERT_TRUE(moved);
    TADs second = textEntries("Grüße");
    second.push_back(
        PasteboardContentsItemTypeAndData::pasteboardEntry("public.html", std::nullopt));
    second.push_back(
        PasteboardContentsItemTypeAndData::pasteboardEntry("@odd", Data::fromString("x")));

    auto clipping = insertClipping(*source.context, *moved);
    auto wrapper = clipping->itemsWrapper();
    appendItem(*wrapper, second)->setBookmarkForFileURL(Data::fromString("bookmark"));
    appendItem(*wrapper, {});
    wrapper->setCrc64(0xFEDCBA9876543210);
    wrapper->setKinds(3);
    clipping->setName("Greeting");
    clipping->setDesc("");
    clipping->setShortcut("g");
    clipping->setLastUseDate(Date::fromSecondsSince1970(1'700'000'100.75));
    clipping->setUseCount(42);
    clipping->setRankInList(-1'700'000'000);
    clipping->setList(insertList("Work"));
    clipping->setApplication(insertApp("Mail"));
    ASSERT_FALSE(saveOrError(*source.context, "test"));

    auto record = serializer().serializeObject(*clipping);
    // Serializing asks for the list first, then the application.
    EXPECT_EQ(references, (std::vector<std::string>{"LIST_Work", "APP_Mail"}));
    auto copy = read<PasteboardContents>(*record);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name(), "Greeting");
    EXPECT_EQ(copy->desc(), "");
    EXPECT_EQ(copy->shortcut(), "g");
    EXPECT_EQ(copy->creationDate(), clipping->creationDate());
    EXPECT_EQ(copy->lastUseDate(), Date::fromSecondsSince1970(1'700'000'100.75));
    EXPECT_EQ(copy->useCount(), 42u);
    EXPECT_EQ(copy->rankInList(), -1'700'000'000);
    EXPECT_EQ(copy->trashDate(), std::nullopt);
    EXPECT_EQ(copy->list(), lists["LIST_Work"]);
    EXPECT_EQ(copy->application(), apps["APP_Mail"]);
    auto copiedWrapper = copy->itemsWrapper();
    ASSERT_TRUE(copiedWrapper);
    EXPECT_EQ(copiedWrapper->crc64(), 0xFEDCBA9876543210);
    EXPECT_EQ(copiedWrapper->kinds(), 3u);
    // The wrapper's string comes from the second item's text, since the first item holds only PNG
    // data.
    EXPECT_EQ(copiedWrapper->string(), "Grüße");
    auto items = copiedWrapper->items();
    auto originals = wrapper->items();
    ASSERT_EQ(items.size(), 3u);
    for (std::size_t index = 0; index < items.size(); ++index) {
        EXPECT_EQ(items[index]->typesAndData(), originals[index]->typesAndData()) << index;
        EXPECT_EQ(items[index]->bookmarkForFileURL(), originals[index]->bookmarkForFileURL());
    }
    EXPECT_TRUE(items[0]->typesAndData()[0].isDataInFileURL());
    EXPECT_EQ(items[1]->typesAndData()[1].rawData(), std::nullopt);
    EXPECT_FALSE(saveOrError(*target.context, "test"));
}

// Whether the table stores field `id` (its vtable slot is 4 + 2 * id).
bool stores(const void* table, int id) {
    return static_cast<const flatbuffers::Table*>(table)->CheckField(
        flatbuffers::voffset_t(4 + 2 * id));
}

// Reads the root without verifying it, so it is used only on records this test has just
// serialized.
const SerializedObject& rootOf(const OV::Bytes& record) {
    return *GetSerializedObject(record.bytes());
}

// The root's object field is typed SerializedEntity and is cast to the concrete table that matches
// the record's kind.
template <class Table> const Table& objectOf(const OV::Bytes& record) {
    return *reinterpret_cast<const Table*>(rootOf(record).object());
}

// Only the name (field 0) is stored for the app: a nil blacklisted flag and a trash date of 0 are
// left out. Records carry format 1 and no "SOBJ" file identifier. An empty name is still stored,
// as a zero-length string.
TEST_F(ClippingRecordTest, NilAndZeroValuesAreLeftOutOfTheBytesAndEmptyStringsKept) {
    auto bare = insertApp("");
    auto app = insertApp("Mail");
    app->setValue("blacklisted", platform::Value());
    app->setTrashDate(Date::fromSecondsSince1970(0));
    auto appRecord = serializer().serializeObject(*app);
    const auto& appTable = objectOf<SerializedApp>(*appRecord);
    EXPECT_EQ(rootOf(*appRecord).format(), 1);
    EXPECT_EQ(rootOf(*appRecord).kind(), SerializedObjectKind::Application);
    EXPECT_FALSE(flatbuffers::BufferHasIdentifier(appRecord->bytes(), "SOBJ"));
    EXPECT_TRUE(stores(&appTable, 0));
    for (int absent : {1, 2, 3, 4})
        EXPECT_FALSE(stores(&appTable, absent)) << "app field " << absent;
    auto bareRecord = serializer().serializeObject(*bare);
    EXPECT_TRUE(stores(&objectOf<SerializedApp>(*bareRecord), 0)) << "an empty name is stored";
    EXPECT_EQ(objectOf<SerializedApp>(*bareRecord).name()->size(), 0u);

    // A creation date of 0 is left out of the list record, so only field 2, the name, remains.
    auto list = insertList("Work");
    list->setCreationDate(Date::fromSecondsSince1970(0));
    auto listRecord = serializer().serializeObject(*list);
    const auto& listTable = objectOf<SerializedList>(*listRecord);
    EXPECT_TRUE(stores(&listTable, 2));
    for (int absent : {0, 1, 3, 4, 5, 6})
        EXPECT_FALSE(stores(&listTable, absent)) << "list field " << absent;

    // An empty list reference, a creation date of 0 and the other unset fields are all absent.
    // Only fields 6 and 11 are expected, 11 being the item vector. The rank of -5 is stored as its
    // 64-bit pattern, 2^64 − 5.
    auto clipping = insertClipping(*source.context);
    clipping->setCreationDate(Date::fromSecondsSince1970(0));
    clipping->setRankInList(-5);
    auto wrapper = clipping->itemsWrapper();
    wrapper->items()[0]->setTypesAndData(
        {PasteboardContentsItemTypeAndData::pasteboardEntry("public.html", Data())});
    appendItem(*wrapper, {});
    clipping->setList(insertList("Work"));
    auto emptyReferences = OV::PasteboardContentsSerializer([](auto&) { return std::string(); });
    auto record = emptyReferences.serializeObject(*clipping);
    const auto& table = objectOf<SerializedContents>(*record);
    for (int absent : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12})
        EXPECT_FALSE(stores(&table, absent)) << "clipping field " << absent;
    EXPECT_EQ(table.rankInList(), std::uint64_t(-5)) << "the rank's bit pattern";
    ASSERT_TRUE(table.items() && table.items()->size() == 2);
    const auto* entry = table.items()->Get(0)->typesAndData()->Get(0);
    EXPECT_TRUE(stores(entry, 0));
    EXPECT_FALSE(stores(entry, 1)) << "empty data is left out";
    EXPECT_FALSE(stores(table.items()->Get(1), 1)) << "an item without entries has no vector";
    EXPECT_FALSE(stores(table.items()->Get(1), 0));

    // A clipping inserted without items writes no item vector.
    auto empty = source.context->insert<PasteboardContents>(PasteboardContents::entityName);
    EXPECT_FALSE(stores(&objectOf<SerializedContents>(*serializer().serializeObject(*empty)), 11))
        << "a clipping without items has no vector";
}

// Baselines: 209 for a nameless app, 232 for a nameless list and 556 for an empty clipping.
// Strings count in UTF-16 units, so "Grüße 😀" adds 8 rather than its 12 bytes and "a.b" adds 3. An
// icon adds its TIFF size.
TEST_F(ClippingRecordTest, EstimatesCountStringsInUtf16UnitsAndDataInBytes) {
    auto serializer = this->serializer();
    auto app = insertApp("");
    app->setValue("name", platform::Value());
    EXPECT_EQ(serializer.estimateSizeOfObject(*app), 209u);
    auto list = insertList("");
    list->setValue("name", platform::Value());
    EXPECT_EQ(serializer.estimateSizeOfObject(*list), 232u);
    auto empty = source.context->insert<PasteboardContents>(PasteboardContents::entityName);
    EXPECT_EQ(serializer.estimateSizeOfObject(*empty), 556u);

    // "Grüße 😀" is 12 bytes of UTF-8 and 8 UTF-16 units.
    const std::string named = "Grüße 😀";
    app->setName(named);
    app->setBundleID("a.b");
    EXPECT_EQ(serializer.estimateSizeOfObject(*app), 209u + 8 + 3);
    app->setIcon(solidImage(4, 4));
    auto tiff = solidImage(4, 4).encode(platform::ImageFormat::tiff);
    ASSERT_TRUE(tiff);
    EXPECT_EQ(serializer.estimateSizeOfObject(*app), 209u + 8 + 3 + tiff->size());
    list->setName(named);
    list->setKeyEquivalent("é");
    list->setIcon(solidImage(4, 4));
    // Here 216 + 16 is the 232 baseline, plus 8 for the name, 1 unit for "é", and the icon's TIFF
    // size.
    EXPECT_EQ(serializer.estimateSizeOfObject(*list), 216u + 8 + 1 + tiff->size() + 16);

    auto clipping = insertClipping(*source.context, textEntries(named));
    clipping->setName(named);
    clipping->setDesc("d");
    clipping->setShortcut("s");
    clipping->setList(list);
    clipping->setApplication(app);
    appendItem(*clipping->itemsWrapper(), {})->setBookmarkForFileURL(Data::fromString("12345"));
    // The item's type name and text data count in bytes, here 12 for the text. The bookmark adds
    // 5. Name, description and shortcut add 8, 1 and 1.
    EXPECT_EQ(serializer.estimateSizeOfObject(*clipping),
              556u + 8 + 1 + 1 + 8 + 8 + 5 + std::string("public.utf8-plain-text").size() +
                  named.size());
    EXPECT_TRUE(references.empty()) << "estimates ask for no references";

    // The record ends up with more UTF-8 bytes than the estimate counted; the name must still
    // arrive whole.
    auto record = serializer.serializeObject(*clipping);
    EXPECT_EQ(objectOf<SerializedContents>(*record).name()->str(), named)
        << "the builder grows past an estimate that UTF-8 outruns";
}

// No reference is asked for while the clipping has neither link. With only the app set, just
// "APP_Mail" is asked for. With both set, the list comes before the app.
TEST_F(ClippingRecordTest, ReferencesAreAskedForTheListThenTheApplicationOnlyWhenThereAreSome) {
    auto clipping = insertClipping(*source.context, textEntries("x"));
    serializer().serializeObject(*clipping);
    EXPECT_TRUE(references.empty());
    clipping->setApplication(insertApp("Mail"));
    serializer().serializeObject(*clipping);
    clipping->setList(insertList("Work"));
    auto record = serializer().serializeObject(*clipping);
    EXPECT_EQ(references, (std::vector<std::string>{"APP_Mail", "LIST_Work", "APP_Mail"}));
    EXPECT_EQ(objectOf<SerializedContents>(*record).list()->str(), "LIST_Work");
    EXPECT_EQ(objectOf<SerializedContents>(*record).application()->str(), "APP_Mail");

    // Once references are needed, a serializer built with no function throws
    // std::bad_function_call.
    OV::PasteboardContentsSerializer withoutFunction(nullptr);
    EXPECT_THROW(withoutFunction.serializeObject(*clipping), std::bad_function_call);
}

// refresh with false turns the saved item and wrapper back into faults. Serializing must read
// their data without leaving either of them filled in.
TEST_F(ClippingRecordTest, SerializingLeavesItemsThatWereFaultsAsFaults) {
    auto clipping = insertClipping(*source.context, textEntries("x"));
    ASSERT_FALSE(saveOrError(*source.context, "test"));
    auto wrapper = clipping->itemsWrapper();
    auto item = wrapper->items()[0];
    source.context->refresh(*item, false);
    source.context->refresh(*wrapper, false);
    ASSERT_TRUE(item->isFault());
    serializer().serializeObject(*clipping);
    EXPECT_TRUE(item->isFault());
    EXPECT_TRUE(wrapper->isFault());
}

// A record written by hand: an application named "X" with the given root fields.
std::vector<std::uint8_t> handMadeRecord(std::optional<std::uint16_t> format,
                                         SerializedObjectKind kind, bool withObject = true) {
    // Leaving format out tests how a record with no format field is read. The app offset is recast
    // because the root's object field is typed SerializedEntity.
    flatbuffers::FlatBufferBuilder builder;
    auto app = CreateSerializedApp(builder, builder.CreateString("X"));
    SerializedObjectBuilder root(builder);
    if (format) root.add_format(*format);
    root.add_kind(kind);
    if (withObject) root.add_object(flatbuffers::Offset<SerializedEntity>(app.o));
    builder.Finish(root.Finish());
    return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
}

// The bytes one past an 8-byte boundary.
class MisalignedBytes : public OV::Bytes {
public:
    // uint64 storage is 8-byte aligned, so offset 1 is misaligned. size/8 + 2 words always leave
    // room for the shifted copy: 100 bytes get 14 words, 112 bytes, enough for 101.
    explicit MisalignedBytes(const std::vector<std::uint8_t>& bytes)
        : storage_(bytes.size() / 8 + 2) {
        std::memcpy(reinterpret_cast<std::uint8_t*>(storage_.data()) + 1, bytes.data(),
                    bytes.size());
        length_ = bytes.size();
    }
    const std::uint8_t* bytes() const override {
        return reinterpret_cast<const std::uint8_t*>(storage_.data()) + 1;
    }
    std::size_t length() const override { return length_; }

private:
    std::vector<std::uint64_t> storage_;
    std::size_t length_ = 0;
};

// No format, format 0 and format 1 are all read, as are bytes at a misaligned address. Formats 2
// and 300 throw NewClippingFormatError, reporting the format found and the supported 1. The target
// context is left with no changes, so the check comes before anything is made.
TEST_F(ClippingRecordTest, FormatsUpToOneAreReadAndNewerOnesRefusedBeforeAnythingIsMade) {
    for (std::optional<std::uint16_t> format :
         {std::optional<std::uint16_t>(), std::optional<std::uint16_t>(0),
          std::optional<std::uint16_t>(1)}) {
        auto app = read<PasteboardContentsApp>(
            VectorBytes(handMadeRecord(format, SerializedObjectKind::Application)));
        ASSERT_TRUE(app);
        EXPECT_EQ(app->name(), "X");
    }
    auto misaligned = read<PasteboardContentsApp>(
        MisalignedBytes(handMadeRecord(1, SerializedObjectKind::Application)));
    ASSERT_TRUE(misaligned);
    EXPECT_EQ(misaligned->name(), "X");
    ASSERT_FALSE(saveOrError(*target.context, "test"));

    for (std::uint16_t format : {2, 300}) {
        try {
            deserializer().deserializeObject(
                VectorBytes(handMadeRecord(format, SerializedObjectKind::Application)), nullptr);
            ADD_FAILURE() << "format " << format << " was read";
        } catch (const OV::NewClippingFormatError& error) {
            EXPECT_EQ(error.found(), format);
            EXPECT_EQ(error.supported(), 1u);
        }
        EXPECT_FALSE(target.context->hasChanges());
    }
}

// Kinds None, 4 and 255, a missing object and empty bytes are each refused with an OV::Error.
// rfind(prefix, 0) == 0 checks that the message starts with "Can't read clipping record: ". The
// target context must stay unchanged.
TEST_F(ClippingRecordTest, RecordsWithoutObjectOrOfUnknownKindAreRefused) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"no kind", handMadeRecord(1, SerializedObjectKind::None)},
        {"kind 4", handMadeRecord(1, SerializedObjectKind(4))},
        {"kind 255", handMadeRecord(1, SerializedObjectKind(255))},
        {"no object", handMadeRecord(1, SerializedObjectKind::Application, false)},
        {"empty", {}},
    };
    for (const auto& each : cases) {
        try {
            deserializer().deserializeObject(VectorBytes(each.bytes), nullptr);
            ADD_FAILURE() << each.what << " was read";
        } catch (const OV::Error& error) {
            EXPECT_EQ(error.message().rfind("Can't read clipping record: ", 0), 0u)
                << error.message();
        }
        EXPECT_FALSE(target.context->hasChanges()) << each.what;
    }
}

// The record holds a named clipping with text and the list "Work". The local clipping is saved in
// the target first, so any change a refused read leaves behind shows up in hasChanges.
class DamagedRecordTest : public ClippingRecordTest {
protected:
    void SetUp() override {
        ClippingRecordTest::SetUp();
        auto clipping = insertClipping(*source.context, textEntries("Original text"));
        clipping->setName("Named");
        clipping->setList(insertList("Work"));
        record = bytesOf(*serializer().serializeObject(*clipping));
        local = insertClipping(*target.context, textEntries("Local"));
        local->setName("Local");
        ASSERT_FALSE(saveOrError(*target.context, "test"));
    }

    // Reads the bytes into the local clipping; false when they are refused, after checking
    // that the refusal changed nothing.
    bool readIntoLocal(const std::vector<std::uint8_t>& bytes) {
        try {
            deserializer().deserializeObject(VectorBytes(bytes), local);
            return true;
        } catch (const OV::Error&) {
        }
        // Only refusals reach these checks; a read that succeeds returns before them.
        EXPECT_FALSE(target.context->hasChanges());
        EXPECT_EQ(local->name(), "Local");
        EXPECT_EQ(local->itemsWrapper()->items()[0]->typesAndData(), textEntries("Local"));
        return false;
    }

    std::vector<std::uint8_t> record;
    std::shared_ptr<PasteboardContents> local;
};

// Each prefix, from 0 bytes up to eight short of the whole, must be refused; at 0 bytes
// VectorBytes hands over a null pointer.
TEST_F(DamagedRecordTest, TruncatedRecordsAreRefusedWithTheStoreUnchanged) {
    // The last bytes may be padding after the first string written, which no reader needs.
    for (std::size_t length = 0; length + 8 <= record.size(); ++length)
        EXPECT_FALSE(readIntoLocal({record.begin(), record.begin() + std::ptrdiff_t(length)}))
            << length << " of " << record.size() << " bytes";
}

// A flatbuffer string is preceded by its 4-byte little-endian length, so the byte before the text
// is that length's high byte. Byte 3 is the high byte of the root offset at the start of the
// buffer. Setting the 0x80 bit in either one points far past the end of the record.
TEST_F(DamagedRecordTest, RecordsWithBrokenOffsetsOrLengthsAreRefusedWithTheStoreUnchanged) {
    auto text = std::string_view("Original text");
    auto found = std::search(record.begin(), record.end(), text.begin(), text.end());
    ASSERT_NE(found, record.end());
    std::size_t lengthByte = std::size_t(found - record.begin()) - 1; // high byte of its length
    for (std::size_t position : {std::size_t(3), lengthByte}) {
        auto damaged = record;
        damaged[position] ^= 0x80;
        EXPECT_FALSE(readIntoLocal(damaged)) << "byte " << position;
    }
}

// Each single-bit flip is either refused with the store untouched, which readIntoLocal checks, or
// read. At least one flip must be refused.
TEST_F(DamagedRecordTest, EveryFlippedBitIsRefusedWithTheStoreUnchangedOrReadWhole) {
    std::size_t refused = 0;
    for (std::size_t bit = 0; bit < record.size() * 8; ++bit) {
        auto damaged = record;
        damaged[bit / 8] ^= std::uint8_t(1 << (bit % 8));
        if (readIntoLocal(damaged)) {
            // Damage the verifier can't tell from sound contents: start again from the store.
            target.context = platform::store::Context::create(
                target.store, platform::store::ConcurrencyType::mainQueue);
            local = std::dynamic_pointer_cast<PasteboardContents>(
                target.context->objectWithID(local->objectID()));
            // Placeholder lists belonged to the discarded context, so they are dropped before the
            // next read makes new ones.
            lists.clear();
            continue;
        }
        ++refused;
    }
    EXPECT_GT(refused, 0u);
}

// Without listFinder the read throws before touching the local clipping. Without appFinder it
// throws before the list finder has run, although the list comes first, so both finders are
// checked before either is called.
TEST_F(DamagedRecordTest, AMissingFinderIsFoundBeforeAnythingIsSet) {
    auto reader = deserializer();
    reader.listFinder = nullptr;
    EXPECT_THROW(reader.deserializeObject(VectorBytes(record), local), std::bad_function_call);
    EXPECT_FALSE(target.context->hasChanges());
    EXPECT_EQ(local->name(), "Local");

    auto withApp = insertClipping(*source.context, textEntries("x"));
    withApp->setList(insertList("Work"));
    withApp->setApplication(insertApp("Mail"));
    auto withoutAppFinder = deserializer();
    withoutAppFinder.appFinder = nullptr;
    EXPECT_THROW(withoutAppFinder.deserializeObject(*serializer().serializeObject(*withApp), local),
                 std::bad_function_call);
    EXPECT_FALSE(target.context->hasChanges()) << "the list finder made no placeholder";
}

// A list record read into a local clipping is refused, with no change to the target.
TEST_F(DamagedRecordTest, ARecordOfAnotherEntityThanTheLocalObjectIsRefused) {
    auto list = serializer().serializeObject(*insertList("Work"));
    EXPECT_THROW(deserializer().deserializeObject(*list, local), OV::Error);
    EXPECT_FALSE(target.context->hasChanges());
}

// Name is required for the store to save, so records of a nameless app or list are refused before
// anything is inserted.
TEST_F(ClippingRecordTest, ApplicationsAndListsWithoutNameAreRefusedSinceTheyCouldNeverBeSaved) {
    auto app = insertApp("");
    app->setValue("name", platform::Value());
    auto list = insertList("");
    list->setValue("name", platform::Value());
    for (auto* object : {static_cast<platform::store::ManagedObject*>(app.get()),
                         static_cast<platform::store::ManagedObject*>(list.get())})
        EXPECT_THROW(
            deserializer().deserializeObject(*serializer().serializeObject(*object), nullptr),
            OV::Error);
    EXPECT_FALSE(target.context->hasChanges());
}

// Reading records without a trash date into trashed local objects brings back the clipping and the
// list, while the application stays trashed. A later trash date in the record is taken by the
// clipping and the list.
TEST_F(ClippingRecordTest, ARecordWithoutTrashDateRestoresClippingsAndListsButNotApplications) {
    auto trashedAt = Date::fromSecondsSince1970(1'700'000'500);
    auto clipping = insertClipping(*source.context, textEntries("x"));
    auto list = insertList("Work");
    auto app = insertApp("Mail");
    auto localClipping = insertClipping(*target.context, textEntries("x"));
    auto localList =
        target.context->insert<PasteboardContentsList>(PasteboardContentsList::entityName);
    auto localApp =
        target.context->insert<PasteboardContentsApp>(PasteboardContentsApp::entityName);
    for (auto* local : {static_cast<platform::store::ManagedObject*>(localClipping.get()),
                        static_cast<platform::store::ManagedObject*>(localList.get()),
                        static_cast<platform::store::ManagedObject*>(localApp.get())})
        local->setValue("trashDate", trashedAt);

    read<PasteboardContents>(*serializer().serializeObject(*clipping), localClipping);
    read<PasteboardContentsList>(*serializer().serializeObject(*list), localList);
    read<PasteboardContentsApp>(*serializer().serializeObject(*app), localApp);
    EXPECT_EQ(localClipping->trashDate(), std::nullopt);
    EXPECT_EQ(localList->trashDate(), std::nullopt);
    EXPECT_EQ(localApp->trashDate(), trashedAt);

    auto later = Date::fromSecondsSince1970(1'700'000'900);
    clipping->setTrashDate(later);
    list->setTrashDate(later);
    read<PasteboardContents>(*serializer().serializeObject(*clipping), localClipping);
    read<PasteboardContentsList>(*serializer().serializeObject(*list), localList);
    EXPECT_EQ(localClipping->trashDate(), later);
    EXPECT_EQ(localList->trashDate(), later);
}

// The local clipping's first item is reused and rewritten, and its two extra items are deleted. An
// equal creation date leaves the key unchanged. The source has no last use date, so the local one
// becomes date 0.
TEST_F(ClippingRecordTest, ALocalClippingKeepsItsFirstItemsLosesTheOthersAndKeepsAnEqualDate) {
    auto clipping = insertClipping(*source.context, textEntries("new"));
    clipping->setCreationDate(Date::fromSecondsSince1970(1'700'000'000.5));
    auto local = insertClipping(*target.context, textEntries("old"));
    local->setCreationDate(Date::fromSecondsSince1970(1'700'000'000.5));
    local->setLastUseDate(Date::fromSecondsSince1970(5));
    auto wrapper = local->itemsWrapper();
    for (int extra = 0; extra < 2; ++extra) {
        auto item =
            target.context->insert<PasteboardContentsItem>(PasteboardContentsItem::entityName);
        item->setTypesAndData(textEntries("extra"));
        wrapper->insertObject("items", item);
    }
    ASSERT_FALSE(saveOrError(*target.context, "test"));
    auto items = wrapper->items();

    read<PasteboardContents>(*serializer().serializeObject(*clipping), local);
    EXPECT_FALSE(hasChangesInAnyOfKeys(*local, {"creationDate"}));
    EXPECT_EQ(local->lastUseDate(), Date::fromSecondsSince1970(0)) << "no date travels as 0";
    ASSERT_EQ(wrapper->items().size(), 1u);
    EXPECT_EQ(wrapper->items()[0], items[0]);
    EXPECT_EQ(items[0]->typesAndData(), textEntries("new"));
    EXPECT_TRUE(items[1]->isDeleted() && items[2]->isDeleted());
    EXPECT_EQ(wrapper->string(), "new");

    // A record with no items empties the local clipping and writes its creation date of 0. A
    // clipping made fresh from that record still gets the date.
    for (auto& item : clipping->itemsWrapper()->items())
        clipping->itemsWrapper()->removeObject("items", item);
    clipping->setValue("creationDate", Date::fromSecondsSince1970(0));
    read<PasteboardContents>(*serializer().serializeObject(*clipping), local);
    EXPECT_TRUE(wrapper->items().empty());
    EXPECT_EQ(local->creationDate(), Date::fromSecondsSince1970(0));
    auto fresh = read<PasteboardContents>(*serializer().serializeObject(*clipping));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(optionalDate(*fresh, "creationDate"), Date::fromSecondsSince1970(0))
        << "a new clipping gets its required date even at 0";
    EXPECT_FALSE(saveOrError(*target.context, "test"));
}

// The wrapper's string is rebuilt from the record's contents rather than kept from the local
// clipping.
TEST_F(ClippingRecordTest, TheStringFollowsTheWrappersTextAndLinkRuleAndInfoIsCleared) {
    auto local = insertClipping(*target.context, textEntries("old"));
    local->itemsWrapper()->setString("stale");
    ASSERT_FALSE(saveOrError(*target.context, "test"));
    // Info is set again before each read, so its clearing is checked every time.
    auto readWithInfo = [&](PasteboardContents& clipping) {
        local->setInfo(std::string("row of the old contents"));
        read<PasteboardContents>(*serializer().serializeObject(clipping), local);
        EXPECT_FALSE(local->info().has_value());
        return local->itemsWrapper()->string();
    };

    // Rich text wins over the plain text beside it.
    std::string rtf(platform::writeRTF(platform::AttributedString("rich")).view());
    auto rich = insertClipping(*source.context, {entryOf("public.utf8-plain-text", "plain twin"),
                                                 entryOf("public.rtf", rtf)});
    EXPECT_EQ(readWithInfo(*rich), "rich");

    // With the record's link bit, a link other than the text goes first.
    auto link = insertClipping(*source.context, {entryOf("public.url", "https://a.example"),
                                                 entryOf("public.utf8-plain-text", "note")});
    // Kinds are set by hand on the source so the record carries the link bit. The address then
    // comes first, joined to the text by a line end.
    link->itemsWrapper()->setKinds(Kinds::link | Kinds::text);
    EXPECT_EQ(readWithInfo(*link), "https://a.example\nnote");

    // Contents without text lose the string of the old contents.
    auto image = insertClipping(*source.context, {entryOf("public.png", "png")});
    EXPECT_EQ(readWithInfo(*image), std::nullopt);
    EXPECT_FALSE(saveOrError(*target.context, "test"));
}

// The local clipping's PNG lives in files under "Target-Asset". Replacing its entries keeps those
// files until the target saves; only after that are they expected to go, checked with
// waitUntilRemoved.
TEST_F(ClippingRecordTest, CacheFilesOfReplacedEntriesGoOnlyOnceTheTargetHasSaved) {
    std::vector<std::uint8_t> large(300'000, 0x5A);
    auto moved = saveLargeDataInTADsToFiles(
        {PasteboardContentsItemTypeAndData::pasteboardEntry("public.png", Data(large))},
        *target.cache);
    ASSERT_TRUE(moved);
    auto local = insertClipping(*target.context, *moved);
    ASSERT_FALSE(saveOrError(*target.context, "test"));
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "Target-Asset"))
        files.push_back(entry.path());
    ASSERT_FALSE(files.empty());

    auto clipping = insertClipping(*source.context, textEntries("new"));
    read<PasteboardContents>(*serializer().serializeObject(*clipping), local);
    EXPECT_EQ(local->itemsWrapper()->items()[0]->typesAndData(), textEntries("new"));
    for (const auto& file : files)
        EXPECT_TRUE(exists(file)) << "kept until the save: " << file;
    ASSERT_FALSE(saveOrError(*target.context, "test"));
    for (const auto& file : files)
        EXPECT_TRUE(waitUntilRemoved(file)) << file;
}

// A record from another machine names the cache file of a clipping here: the new clipping
// gets a copy of its own, so that deleting it leaves the other's file. Names that are no
// item of the cache are left out.
TEST_F(ClippingRecordTest, ARecordNeverAdoptsAnotherClippingsCacheFile) {
    std::vector<std::uint8_t> large(300'000, 0x3C);
    auto moved = saveLargeDataInTADsToFiles(
        {PasteboardContentsItemTypeAndData::pasteboardEntry("public.png", Data(large))},
        *target.cache);
    ASSERT_TRUE(moved);
    auto local = insertClipping(*target.context, *moved);
    ASSERT_FALSE(saveOrError(*target.context, "test"));
    const auto localURL = (*moved)[0].dataInFileURL();
    ASSERT_TRUE(localURL);
    const auto localFile = target.cache->cacheItemFileURL(*localURL);
    ASSERT_TRUE(localFile);

    // The added names lead outside the cache through relative parts, a file scheme, or an absolute
    // path with a query. The copy must drop all of them, keeping only the cache entry.
    TADs named = *moved;
    for (const char* outside :
         {"local:///../../secret", "local:///0F8A3C2E-6B1D-4E57-9A0C-2D4B6E8F1A3C/../x",
          "file:///etc/passwd", "local:////etc/passwd?referrerOwnsParentFolder=1"}) {
        PasteboardContentsItemTypeAndData entry;
        entry.setType("public.tiff", *platform::URL::parse(outside));
        named.push_back(entry);
    }
    auto remote = insertClipping(*source.context, named);
    auto copy = read<PasteboardContents>(*serializer().serializeObject(*remote));
    ASSERT_TRUE(copy);
    const TADs entries = copy->itemsWrapper()->items()[0]->typesAndData();
    EXPECT_EQ(entries.size(), 1u) << "names outside the cache are left out";
    const auto copyURL = entries[0].dataInFileURL();
    ASSERT_TRUE(copyURL);
    // The copy gets a file of its own with the same bytes, so deleting it removes only its own
    // file. The local clipping's file stays and still resolves.
    EXPECT_NE(copyURL->absoluteString(), localURL->absoluteString());
    EXPECT_EQ(entries[0].resolveData(target.cache.get()), Data(large));
    ASSERT_FALSE(saveOrError(*target.context, "test"));

    target.context->deleteObject(copy);
    ASSERT_FALSE(saveOrError(*target.context, "test"));
    const auto copyFile = target.cache->cacheItemFileURL(*copyURL);
    ASSERT_TRUE(copyFile);
    EXPECT_TRUE(waitUntilRemoved(copyFile->path()));
    EXPECT_TRUE(std::filesystem::exists(localFile->path()));
    EXPECT_EQ(local->itemsWrapper()->items()[0]->typesAndData()[0].resolveData(target.cache.get()),
              Data(large));
}

// The list and the clipping each carry a NaN creation date. Both are refused with OV::Error, and
// the target stays unchanged.
TEST_F(ClippingRecordTest, CreationDatesThatAreNoNumberAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    flatbuffers::FlatBufferBuilder listBuilder;
    auto list = CreateSerializedList(listBuilder, nan, 0, listBuilder.CreateString("Work"));
    listBuilder.Finish(CreateSerializedObject(listBuilder, 1, SerializedObjectKind::List,
                                              flatbuffers::Offset<SerializedEntity>(list.o)));
    flatbuffers::FlatBufferBuilder clippingBuilder;
    auto clipping = CreateSerializedContents(clippingBuilder, 0, nan);
    clippingBuilder.Finish(
        CreateSerializedObject(clippingBuilder, 1, SerializedObjectKind::Contents,
                               flatbuffers::Offset<SerializedEntity>(clipping.o)));
    for (auto* builder : {&listBuilder, &clippingBuilder}) {
        VectorBytes record(
            {builder->GetBufferPointer(), builder->GetBufferPointer() + builder->GetSize()});
        EXPECT_THROW(deserializer().deserializeObject(record, nullptr), OV::Error);
    }
    EXPECT_FALSE(target.context->hasChanges());
}

} // namespace
