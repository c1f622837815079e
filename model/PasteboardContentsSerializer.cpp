/*
 * Turns an app, a list or a clipping into a flatbuffer record, with a root SerializedObject that
 * carries the current format and the object's kind. It also estimates record sizes, which serve as
 * each builder's starting capacity. serializeObject picks the writer by dynamic type and aborts on
 * any other entity. A clipping's list and app are written as the strings that the
 * referenceFunction given at construction returns. A nil string, nil or empty data, and a missing
 * date are left out or written as 0.
 */
#include "model/PasteboardContentsSerializer.h"

#include "model/ClippingRecord.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardContentsList.h"
#include "model/StoredValues.h"
#include "platform/text/Utf16.h"

#include <cassert>
#include <cstdlib>
#include <vector>

using platform::Data;
using platform::Date;
using platform::Image;
using namespace OV::Record;

namespace {

using Builder = flatbuffers::FlatBufferBuilder;
using StringOffset = flatbuffers::Offset<flatbuffers::String>;
using BytesOffset = flatbuffers::Offset<flatbuffers::Vector<std::uint8_t>>;

// The assert stops debug builds, and abort ends the rest too, so this never returns.
[[noreturn]] void unsupportedEntity() {
    assert(false && "Unsupported user data entity");
    std::abort();
}

// Counts UTF-16 code units, and nil counts 0.
std::uint32_t lengthOf(const std::optional<std::string>& text) {
    return text ? std::uint32_t(platform::utf16Length(*text)) : 0;
}

// Counts bytes, and nil counts 0.
std::uint32_t lengthOf(const std::optional<Data>& data) {
    return data ? std::uint32_t(data->size()) : 0;
}

// Empty data when there is no icon or it can't be written.
Data tiffOfIcon(const Image& icon) {
    // A null icon, or one that fails to encode, gives empty data, which createBytes then leaves
    // out.
    if (icon.isNull()) return {};
    return icon.encode(platform::ImageFormat::tiff).value_or(Data());
}

// A nil text is left out; an empty one is written.
StringOffset createString(Builder& builder, const std::optional<std::string>& text) {
    return text ? builder.CreateString(*text) : StringOffset();
}

// Nil and empty data are left out.
BytesOffset createBytes(Builder& builder, const std::optional<Data>& data) {
    return data && !data->empty() ? builder.CreateVector(data->bytes(), data->size())
                                  : BytesOffset();
}

// 0, which the builder leaves out like every default, for no date.
double secondsOf(const std::optional<Date>& date) {
    return date ? date->secondsSince1970() : 0;
}

std::uint32_t estimateOfApp(PasteboardContentsApp& app, const Data& tiff) {
    // A fixed base plus the text and icon sizes. It only sets the builder's starting capacity,
    // since a flatbuffer builder grows as needed.
    return 209 + lengthOf(optionalString(app, "name")) + lengthOf(app.bundleID()) +
           std::uint32_t(tiff.size());
}

std::uint32_t estimateOfList(PasteboardContentsList& list, const Data& tiff) {
    // The same kind of sum for a list: fixed amounts plus its name, key equivalent and icon bytes.
    return 216 + lengthOf(optionalString(list, "name")) + lengthOf(list.keyEquivalent()) +
           std::uint32_t(tiff.size()) + 16;
}

std::vector<std::shared_ptr<PasteboardContentsItem>> itemsOf(PasteboardContents& clipping) {
    auto wrapper = clipping.itemsWrapper();
    // A clipping without a wrapper has no items, and no record entries come from it.
    return wrapper ? wrapper->items() : std::vector<std::shared_ptr<PasteboardContentsItem>>();
}

std::uint32_t estimateOfContents(PasteboardContents& clipping) {
    // A fixed base plus the clipping's own texts and the names of its list and app. Every item's
    // bookmark, raw types and raw data are added below.
    std::uint32_t estimate =
        556 + lengthOf(clipping.name()) + lengthOf(clipping.desc()) + lengthOf(clipping.shortcut());
    if (auto list = clipping.list()) estimate += lengthOf(optionalString(*list, "name"));
    if (auto app = clipping.application()) estimate += lengthOf(optionalString(*app, "name"));
    for (auto& item : itemsOf(clipping)) {
        estimate += lengthOf(item->bookmarkForFileURL());
        for (auto& entry : item->typesAndData())
            estimate += lengthOf(entry.rawType()) + lengthOf(entry.rawData());
    }
    return estimate;
}

template <class Table>
std::unique_ptr<OV::FlatBuffer> finish(Builder& builder, SerializedObjectKind kind,
                                       flatbuffers::Offset<Table> object) {
    // The kind tells readers which table the entity offset points to, and the object's offset is
    // reused as that entity offset.
    auto root = CreateSerializedObject(builder, currentFormat, kind,
                                       flatbuffers::Offset<SerializedEntity>(object.o));
    builder.Finish(root);
    // Release moves the finished buffer out of the builder into the returned FlatBuffer.
    return std::make_unique<OV::FlatBuffer>(builder.Release());
}

std::unique_ptr<OV::FlatBuffer> serializeApp(PasteboardContentsApp& app) {
    Data tiff = tiffOfIcon(app.icon());
    Builder builder(estimateOfApp(app, tiff));
    // Every string and byte vector is created before the table, because a flatbuffer table can't
    // be started while another object is being built.
    auto name = createString(builder, optionalString(app, "name"));
    auto bundleID = createString(builder, app.bundleID());
    auto icon = createBytes(builder, tiff);
    // The flag is stored as 1 or 0.
    auto table = CreateSerializedApp(builder, name, bundleID, icon, app.blacklisted() ? 1 : 0,
                                     secondsOf(app.trashDate()));
    return finish(builder, SerializedObjectKind::Application, table);
}

std::unique_ptr<OV::FlatBuffer> serializeList(PasteboardContentsList& list) {
    Data tiff = tiffOfIcon(list.icon());
    Builder builder(estimateOfList(list, tiff));
    auto icon = createBytes(builder, tiff);
    auto name = createString(builder, optionalString(list, "name"));
    auto keyEquivalent = createString(builder, list.keyEquivalent());
    auto table =
        CreateSerializedList(builder, secondsOf(optionalDate(list, "creationDate")), icon, name,
                             list.keyEquivalentModifierMask(), keyEquivalent,
                             secondsOf(list.trashDate()), std::uint64_t(list.rankInList()));
    return finish(builder, SerializedObjectKind::List, table);
}

} // namespace

namespace OV {

PasteboardContentsSerializer::PasteboardContentsSerializer(ReferenceFunction referenceFunction)
    : referenceFunction_(std::move(referenceFunction)) {}

std::unique_ptr<FlatBuffer>
PasteboardContentsSerializer::serializeObject(platform::store::ManagedObject& object) {
    // Apps are tried first, then lists, then clippings.
    if (auto* app = dynamic_cast<PasteboardContentsApp*>(&object)) return serializeApp(*app);
    if (auto* list = dynamic_cast<PasteboardContentsList*>(&object)) return serializeList(*list);
    auto* clipping = dynamic_cast<PasteboardContents*>(&object);
    if (!clipping) unsupportedEntity();

    std::unique_ptr<FlatBuffer> record;
    // Reading the contents leaves no items in memory that were not there before.
    clipping->preserveAnyFaultsOfItemsDuring([&] {
        std::string listReference, appReference;
        // The references are made before any items are read, and an empty string means no
        // reference.
        if (auto list = clipping->list()) listReference = referenceFunction_(*list);
        if (auto app = clipping->application()) appReference = referenceFunction_(*app);
        // The wrapper's own values first: filling its fault after its items were read would
        // drop them, and putting the items back into faults below would read them again.
        auto wrapper = clipping->itemsWrapper();
        const std::uint64_t crc64 = wrapper ? wrapper->crc64() : 0;
        // A clipping without a wrapper is written with crc64 and kinds of 0.
        const auto kinds = wrapper ? wrapper->kinds() : 0;

        Builder builder(estimateOfContents(*clipping));
        std::vector<flatbuffers::Offset<SerializedItem>> items;
        for (auto& item : itemsOf(*clipping)) {
            std::vector<flatbuffers::Offset<SerializedTypeAndData>> entries;
            for (auto& entry : item->typesAndData()) {
                // The raw type is always written, even when it is empty, while empty data is left
                // out.
                auto rawType = builder.CreateString(entry.rawType());
                auto rawData = createBytes(builder, entry.rawData());
                entries.push_back(CreateSerializedTypeAndData(builder, rawType, rawData));
            }
            auto bookmark = createBytes(builder, item->bookmarkForFileURL());
            // An item without entries gets a null offset, so the field is left out instead of
            // holding an empty vector.
            auto typesAndData = entries.empty() ? decltype(builder.CreateVector(entries))()
                                                : builder.CreateVector(entries);
            items.push_back(CreateSerializedItem(builder, bookmark, typesAndData));
        }
        auto itemVector =
            items.empty() ? decltype(builder.CreateVector(items))() : builder.CreateVector(items);
        auto name = createString(builder, clipping->name());
        auto desc = createString(builder, clipping->desc());
        auto shortcut = createString(builder, clipping->shortcut());
        // An empty reference names nothing.
        auto list = listReference.empty() ? StringOffset() : builder.CreateString(listReference);
        auto application =
            appReference.empty() ? StringOffset() : builder.CreateString(appReference);

        // Every child offset already exists at this point, so the table builder runs with no other
        // creations in between.
        SerializedContentsBuilder table(builder);
        table.add_name(name);
        // A missing creation date is written as 0.
        table.add_creationDate(secondsOf(optionalDate(*clipping, "creationDate")));
        table.add_lastUseDate(secondsOf(clipping->lastUseDate()));
        table.add_useCount(clipping->useCount());
        table.add_desc(desc);
        table.add_shortcut(shortcut);
        // The signed rank's bit pattern; readers take it back as signed.
        table.add_rankInList(std::uint64_t(clipping->rankInList().value_or(0)));
        table.add_list(list);
        table.add_application(application);
        table.add_crc64(crc64);
        table.add_kinds(kinds);
        table.add_items(itemVector);
        table.add_trashDate(secondsOf(clipping->trashDate()));
        // The record is set inside the callback, and serializeObject returns it after
        // preserveAnyFaultsOfItemsDuring ends.
        record = finish(builder, SerializedObjectKind::Contents, table.Finish());
    });
    return record;
}

std::uint32_t
PasteboardContentsSerializer::estimateSizeOfObject(platform::store::ManagedObject& object) {
    // Each estimate encodes the icon as TIFF again, so estimating costs about as much as writing
    // the icon.
    if (auto* app = dynamic_cast<PasteboardContentsApp*>(&object))
        return estimateOfApp(*app, tiffOfIcon(app->icon()));
    if (auto* list = dynamic_cast<PasteboardContentsList*>(&object))
        return estimateOfList(*list, tiffOfIcon(list->icon()));
    auto* clipping = dynamic_cast<PasteboardContents*>(&object);
    if (!clipping) unsupportedEntity();
    std::uint32_t estimate = 0;
    // The clipping's estimate is read inside preserveAnyFaultsOfItemsDuring, the same way
    // serializeObject reads it.
    clipping->preserveAnyFaultsOfItemsDuring([&] { estimate = estimateOfContents(*clipping); });
    return estimate;
}

} // namespace OV
