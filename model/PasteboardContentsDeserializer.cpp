#include "model/PasteboardContentsDeserializer.h"

#include "foundation/runtime/Error.h"
#include "foundation/runtime/Log.h"
#include "model/ClippingRecord.h"
#include "model/ContextExtras.h"
#include "model/DiskCache.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemTypeAndData.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardContentsList.h"
#include "model/StoredValues.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/Context.h"
#include "platform/store/Entity.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string_view>
#include <vector>

using platform::Data;
using platform::Date;
using platform::Image;
using platform::Value;
using platform::store::Context;
using platform::store::ManagedObject;
using namespace OV::Record;

namespace {

using ByteVector = flatbuffers::Vector<std::uint8_t>;

constexpr double appIconLimit = 20;
constexpr double listIconLimit = 16;

[[noreturn]] void refuse(const std::string& cause) {
    throw OV::Error("Can't read clipping record: " + cause, 0);
}

std::optional<Data> dataOf(const ByteVector* field) {
    if (!field || field->size() == 0) return std::nullopt;
    return Data(field->data(), field->size());
}

// Setting an equal value would still count as a change of the object.
void update(ManagedObject& object, const std::string& key, const Value& value) {
    if (!(object.value(key) == value)) object.setValue(key, value);
}

void updateText(ManagedObject& object, const std::string& key, const flatbuffers::String* field) {
    update(object, key, field ? Value(field->str()) : Value());
}

// A date that already lies at `seconds` (no date counting as 0) stays. A required date
// gets one even at 0, or its object could never be saved.
void updateDate(ManagedObject& object, const std::string& key, double seconds,
                bool required = false) {
    auto current = optionalDate(object, key);
    if ((current ? current->secondsSince1970() : 0) == seconds && (current || !required)) return;
    object.setValue(key, Date::fromSecondsSince1970(seconds));
}

// A clipping or list in the trash here comes out when the record has no trash date, so
// that a restore made on one machine reaches the others.
void updateTrashDate(ManagedObject& object, double seconds) {
    if (seconds == 0)
        update(object, "trashDate", Value());
    else
        updateDate(object, "trashDate", seconds);
}

// Larger icons are shown at `limit` by `limit` points.
Image iconOf(const ByteVector* field, double limit) {
    if (!field || field->size() == 0) return {};
    Image image = Image::decode(Data(field->data(), field->size()));
    if (!image.isNull() && (image.size().width > limit || image.size().height > limit))
        image = image.scaledToSize({limit, limit});
    return image;
}

// The entity table `object` of a verified root, itself verified as the table of `kind`.
template <class Table>
const Table& verifiedObject(const SerializedObject& root, const std::uint8_t* bytes,
                            std::size_t length) {
    auto* object = reinterpret_cast<const Table*>(root.object());
    flatbuffers::Verifier verifier(bytes, length);
    if (!verifier.VerifyTable(object)) refuse("its object is damaged");
    return *object;
}

// A record read into a local object must be of the object's entity.
template <class Entity> void requireEntity(const std::shared_ptr<ManagedObject>& object) {
    if (object && !std::dynamic_pointer_cast<Entity>(object))
        refuse("it is of a " + std::string(Entity::entityName) + ", the local object of a " +
               object->entity().name());
}

// The local object to fill (of the entity, see requireEntity), or the one `create` makes.
template <class Entity, class Create>
std::shared_ptr<Entity> targetObject(const std::shared_ptr<ManagedObject>& object, Create create) {
    if (!object) return create();
    return std::static_pointer_cast<Entity>(object);
}

// Names are required in the store: a record without one could never be saved.
void requireName(const flatbuffers::String* name, const char* what) {
    if (!name) refuse(std::string(what) + " has no name");
}

std::shared_ptr<ManagedObject> readApp(const SerializedApp& record,
                                       const std::shared_ptr<ManagedObject>& object,
                                       Context& context) {
    requireEntity<PasteboardContentsApp>(object);
    requireName(record.name(), "the application");
    // Made without name, bundle identifier or icon: the record's fields follow.
    auto app = targetObject<PasteboardContentsApp>(object, [&] {
        return PasteboardContentsApp::createWithName({}, std::nullopt, Image(), context);
    });
    updateText(*app, "name", record.name());
    updateText(*app, "bundleID", record.bundleID());
    app->setIcon(iconOf(record.icon(), appIconLimit));
    update(*app, "blacklisted", record.blacklisted() != 0);
    // Applications keep a trash date of their own when the record has none.
    if (record.trashDate() != 0) updateDate(*app, "trashDate", record.trashDate());
    return app;
}

std::shared_ptr<ManagedObject> readList(const SerializedList& record,
                                        const std::shared_ptr<ManagedObject>& object,
                                        Context& context) {
    requireEntity<PasteboardContentsList>(object);
    requireName(record.name(), "the list");
    if (std::isnan(record.creationDate())) refuse("the list's creation date is no number");
    auto list = targetObject<PasteboardContentsList>(
        object, [&] { return PasteboardContentsList::createWithName({}, Image(), context); });
    updateDate(*list, "creationDate", record.creationDate(), true);
    list->setIcon(iconOf(record.icon(), listIconLimit));
    updateText(*list, "name", record.name());
    update(*list, "keyEquivalentModifierMask", record.keyEquivalentModifierMask());
    updateText(*list, "keyEquivalent", record.keyEquivalent());
    updateTrashDate(*list, record.trashDate());
    // The field holds the signed rank's bit pattern.
    update(*list, "rankInList", std::int64_t(record.rankInList()));
    return list;
}

// The cache files a clipping's entries name now (resolved paths): those a record of the same
// clipping may name again.
std::set<std::string> cacheFilesOf(PasteboardContentsItemsWrapper* wrapper,
                                   const DiskCache& cache) {
    std::set<std::string> files;
    if (!wrapper) return files;
    for (const auto& item : wrapper->items())
        for (const auto& entry : item->typesAndData())
            if (auto url = entry.dataInFileURL())
                if (auto file = cache.cacheItemFileURL(*url)) files.insert(file->path());
    return files;
}

// A record's data-in-file entry must name an item of the cache, and one that no other
// object here owns: deleting this clipping later deletes the files its entries own. A file
// already there that the clipping did not have is copied into a folder of its own.
bool acceptCacheEntry(PasteboardContentsItemTypeAndData& entry, const DiskCache& cache,
                      const std::set<std::string>& own) {
    auto url = entry.dataInFileURL();
    if (!url) return true;
    auto file = cache.cacheItemFileURL(*url);
    if (!file) {
        OV::logMessage("A received clipping names no cache file: '%s' left out",
                       url->absoluteString().c_str());
        return false;
    }
    std::error_code failure;
    if (own.contains(file->path()) ||
        !std::filesystem::exists(std::filesystem::symlink_status(file->path(), failure)))
        return true;
    platform::ErrorInfo error;
    auto copy = cache.acquireExternalItemAtURL(platform::URL::fileURL(file->path()), true,
                                               std::nullopt, &error);
    if (!copy) {
        OV::logMessage("A received clipping names another's cache file, which could not be "
                       "copied: %s",
                       error.logText().c_str());
        return false;
    }
    entry.setType(entry.type(), *copy);
    return true;
}

void fillItem(PasteboardContentsItem& item, const SerializedItem& record, const DiskCache* cache,
              const std::set<std::string>& ownFiles) {
    TADs entries;
    if (auto* typesAndData = record.typesAndData())
        for (auto* entry : *typesAndData) {
            std::string_view rawType = entry->rawType() ? entry->rawType()->string_view() : "";
            auto read = typeAndDataFromRawType(rawType, dataOf(entry->rawData()));
            if (!cache || acceptCacheEntry(read, *cache, ownFiles)) entries.push_back(read);
        }
    item.setWithTypesAndData(std::move(entries));
    // After the entries, so the record's bookmark wins over one derived from them.
    item.setBookmarkForFileURL(dataOf(record.bookmarkForFileURL()));
}

std::shared_ptr<ManagedObject>
readContents(const SerializedContents& record, const std::shared_ptr<ManagedObject>& object,
             Context& context, const OV::PasteboardContentsDeserializer::ListFinder& listFinder,
             const OV::PasteboardContentsDeserializer::AppFinder& appFinder) {
    if (std::isnan(record.creationDate())) refuse("the clipping's creation date is no number");
    requireEntity<PasteboardContents>(object);
    // The finders run before anything is set, so that a missing or failing one leaves no
    // half-filled clipping.
    if ((record.list() && !listFinder) || (record.application() && !appFinder))
        throw std::bad_function_call();
    std::shared_ptr<PasteboardContentsList> list;
    std::shared_ptr<PasteboardContentsApp> app;
    if (record.list()) list = listFinder(record.list()->str());
    if (record.application()) app = appFinder(record.application()->str());
    auto clipping = targetObject<PasteboardContents>(
        object, [&] { return PasteboardContents::createInMOC(context); });

    updateText(*clipping, "name", record.name());
    updateDate(*clipping, "creationDate", record.creationDate(), true);
    updateDate(*clipping, "lastUseDate", record.lastUseDate());
    update(*clipping, "useCount", std::int64_t(record.useCount()));
    updateText(*clipping, "desc", record.desc());
    updateText(*clipping, "shortcut", record.shortcut());
    update(*clipping, "rankInList", std::int64_t(record.rankInList()));
    if (clipping->list() != list) clipping->setList(list);
    if (clipping->application() != app) clipping->setApplication(app);

    auto wrapper = clipping->itemsWrapper();
    if (!wrapper) {
        wrapper = PasteboardContentsItemsWrapper::createInMOC(
            clipping->context() ? *clipping->context() : context);
        clipping->setItemsWrapper(wrapper);
    }
    auto cache = diskCache(context.store());
    const auto ownFiles = cache ? cacheFilesOf(wrapper.get(), *cache) : std::set<std::string>();
    update(*wrapper, "crc64", std::int64_t(record.crc64()));
    update(*wrapper, "kinds", std::int64_t(record.kinds()));
    auto* items = record.items();
    wrapper->adjustItemsCount(items ? items->size() : 0);
    if (items) {
        // The wrapper has the record's count of items now; the bound only guards the reads.
        auto local = wrapper->items();
        for (std::size_t index = 0; index < items->size() && index < local.size(); ++index)
            fillItem(*local[index], *items->Get(flatbuffers::uoffset_t(index)), cache.get(),
                     ownFiles);
    }
    wrapper->refreshString();
    // What the interface derived from the old contents no longer holds.
    clipping->setInfo({});
    updateTrashDate(*clipping, record.trashDate());
    return clipping;
}

} // namespace

namespace OV {

PasteboardContentsDeserializer::PasteboardContentsDeserializer(Context& context)
    : context_(context) {}

std::shared_ptr<ManagedObject>
PasteboardContentsDeserializer::deserializeObject(const Bytes& bytes,
                                                  std::shared_ptr<ManagedObject> object) {
    const std::uint8_t* start = bytes.bytes();
    std::size_t length = start ? bytes.length() : 0;
    if (length == 0) refuse("it is empty");
    if (length >= FLATBUFFERS_MAX_BUFFER_SIZE) refuse("it is too large");
    // Numbers are read in place, so the record must start where a 64-bit number may.
    std::vector<std::uint64_t> aligned;
    if (reinterpret_cast<std::uintptr_t>(start) % alignof(std::uint64_t) != 0) {
        aligned.resize((length + 7) / 8);
        std::memcpy(aligned.data(), start, length);
        start = reinterpret_cast<const std::uint8_t*>(aligned.data());
    }

    flatbuffers::Verifier verifier(start, length);
    if (!VerifySerializedObjectBuffer(verifier)) refuse("it is damaged");
    const SerializedObject& root = *GetSerializedObject(start);
    if (root.format() > currentFormat) throw NewClippingFormatError(root.format(), currentFormat);
    if (!root.object()) refuse("it holds no object");
    switch (root.kind()) {
    case SerializedObjectKind::Application:
        return readApp(verifiedObject<SerializedApp>(root, start, length), object, context_);
    case SerializedObjectKind::List:
        return readList(verifiedObject<SerializedList>(root, start, length), object, context_);
    case SerializedObjectKind::Contents:
        return readContents(verifiedObject<SerializedContents>(root, start, length), object,
                            context_, listFinder, appFinder);
    default:
        refuse("its kind " + std::to_string(int(root.kind())) + " is unknown");
    }
}

} // namespace OV
