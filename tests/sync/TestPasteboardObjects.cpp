/*
 * Converts the clipping store's clippings, lists and applications to records of length-prefixed
 * fields and back, for a LocalCoreData-based engine data set. record picks a "CLIP", "LIST" or
 * "APP" field list and recordOf encodes it. moFromBytes splits the fields with fieldsOf, checks
 * the kind and the field count, and then updates the existing object or inserts a new one. It
 * resolves a clipping's list and application through objectForGlobalDataID and supplies named
 * placeholders for them. moWithGlobalDataID finds an object by recomputing globalIDOf on
 * candidates, and any malformed field throws OV::Error.
 */
#include "tests/sync/TestPasteboardObjects.h"

#include "foundation/ByteBuffer.h"
#include "foundation/Error.h"
#include "model/ContextExtras.h"
#include "model/DataIDMap.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardContentsList.h"
#include "platform/store/Context.h"
#include "platform/store/Expression.h"
#include "sync/GlobalDataID.h"
#include "sync/SyncEngine.h"

#include <charconv>
#include <cstdio>

using platform::store::Context;
using platform::store::ManagedObject;

namespace {

// "%.17g" gives enough significant digits for a double to read back through number unchanged, so
// dates round-trip; for example 1700000000.5 prints as "1700000000.5".
std::string dateText(platform::Date date) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", date.secondsSince1970());
    return text;
}

// The whole text must parse. An empty field or one like "12abc" throws, so callers handle optional
// fields as empty before calling this.
double number(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        throw OV::Error("Can't read record: '" + text + "' is not a number", 0);
    }
    return value;
}

// Parses base 16 with no prefix. "ff" gives 255, while "0xff" stops at 'x' and throws because the
// whole text was not consumed.
std::uint64_t hexNumber(const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw OV::Error("Can't read record: '" + text + "' is not a hexadecimal number", 0);
    }
    return value;
}

// Each field is a decimal byte count, a colon, then that many bytes, so "4:CLIP0:" gives {"CLIP",
// ""}. Data with no bytes pointer reads as empty text and yields no fields.
std::vector<std::string> fieldsOf(const OV::Bytes& data) {
    const auto* bytes = reinterpret_cast<const char*>(data.bytes());
    const std::string_view text(bytes ? bytes : "", bytes ? data.length() : 0);
    std::vector<std::string> fields;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t length = 0;
        const auto [stop, error] =
            std::from_chars(text.data() + position, text.data() + text.size(), length);
        // Checking for the end of the text before reading *stop keeps that read inside the buffer;
        // a length with no colon after it throws.
        if (error != std::errc() || stop == text.data() + text.size() || *stop != ':') {
            throw OV::Error("Can't read record: bad field length", 0);
        }
        position = static_cast<std::size_t>(stop - text.data()) + 1;
        // The length is compared with the bytes that remain, not added to the position, so a huge
        // declared length cannot overflow the sum and slip past the check.
        if (length > text.size() - position) throw OV::Error("Can't read record: short field", 0);
        fields.emplace_back(text.substr(position, length));
        position += length;
    }
    return fields;
}

void expectFields(const std::vector<std::string>& fields, std::size_t count) {
    if (fields.size() != count) throw OV::Error("Can't read record: wrong field count", 0);
}

// An empty field means no date; any other text must be a whole number, or it throws.
std::optional<platform::Date> optionalDate(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return platform::Date::fromSecondsSince1970(number(text));
}

std::string optionalDateText(const std::optional<platform::Date>& date) {
    return date ? dateText(*date) : std::string();
}

} // namespace

TestPasteboardObjects::TestPasteboardObjects(OV::Sync::SyncEngine& engine,
                                             std::shared_ptr<platform::store::Store> store)
    : LocalCoreData(engine, std::move(store)) {
    // Integrated deletions remove no application on their own: that application's own
    // tombstone does, and nothing here would log one.
    syncMOC().performAndWait(
        [&] { PasteboardContents::setMayDeleteAppOnDeletion(syncMOC(), false); });
}

// Objects are visited inside performAndWait on a private context of their own, clippings first,
// then lists, then applications.
void TestPasteboardObjects::forEachObject(const std::shared_ptr<platform::store::Store>& store,
                                          const std::function<void(ManagedObject&)>& visit) {
    auto context = createPrivate(store);
    context->performAndWait([&] {
        for (const char* entity :
             {PasteboardContents::entityName, PasteboardContentsList::entityName,
              PasteboardContentsApp::entityName}) {
            for (auto& object : allOfEntity(*context, entity))
                visit(*object);
        }
    });
}

// A clipping's ID comes from its items wrapper's crc64 (0 when it has no wrapper) and its creation
// date. A list's ID comes from its name and creation date, and an application's from its bundle ID
// and name.
std::string TestPasteboardObjects::globalIDOf(ManagedObject& object) {
    if (auto* clipping = dynamic_cast<PasteboardContents*>(&object)) {
        auto wrapper = clipping->itemsWrapper();
        return OV::Sync::deriveGlobalIDFromClipping(wrapper ? wrapper->crc64() : 0,
                                                    clipping->creationDate());
    }
    if (auto* list = dynamic_cast<PasteboardContentsList*>(&object)) {
        return OV::Sync::deriveGlobalIDFromList(list->name(), list->creationDate());
    }
    if (auto* app = dynamic_cast<PasteboardContentsApp*>(&object)) {
        return OV::Sync::deriveGlobalIDFromApp(app->bundleID(), app->name());
    }
    return {};
}

// Each field is written as its byte length, a colon, then its bytes. For example {"APP", "X", "",
// "0"} becomes "3:APP1:X0:1:0".
std::shared_ptr<OV::Bytes> TestPasteboardObjects::recordOf(const std::vector<std::string>& fields) {
    std::string text;
    for (const std::string& field : fields)
        text += std::to_string(field.size()) + ":" + field;
    return std::make_shared<OV::ByteBuffer>(text.data(), text.size());
}

// A clipping's nine fields are kind, name, creation date, trash date, rank, string, crc in hex,
// list ID and application ID. Absent values are written as empty fields. Links are written as the
// linked objects' global IDs, so the reader can look them up on another site.
std::shared_ptr<OV::Bytes> TestPasteboardObjects::record(ManagedObject& object) {
    if (auto* clipping = dynamic_cast<PasteboardContents*>(&object)) {
        auto wrapper = clipping->itemsWrapper();
        auto list = clipping->list();
        auto app = clipping->application();
        // 20 bytes hold the up to 16 hex digits of a 64-bit crc plus the terminator.
        char crc[20];
        std::snprintf(crc, sizeof crc, "%llx",
                      static_cast<unsigned long long>(wrapper ? wrapper->crc64() : 0));
        const auto rank = clipping->rankInList();
        return recordOf({"CLIP", clipping->name().value_or(""), dateText(clipping->creationDate()),
                         optionalDateText(clipping->trashDate()), rank ? std::to_string(*rank) : "",
                         wrapper ? wrapper->string().value_or("") : "", crc,
                         list ? globalIDOf(*list) : "", app ? globalIDOf(*app) : ""});
    }
    if (auto* list = dynamic_cast<PasteboardContentsList*>(&object)) {
        return recordOf({"LIST", list->name(), dateText(list->creationDate()),
                         std::to_string(list->rankInList()), optionalDateText(list->trashDate())});
    }
    if (auto* app = dynamic_cast<PasteboardContentsApp*>(&object)) {
        return recordOf(
            {"APP", app->name(), app->bundleID().value_or(""), app->blacklisted() ? "1" : "0"});
    }
    throw OV::Error("Can't make a record of entity '" + object.entity().name() + "'", 0);
}

// A placeholder an integration saved before it died, before its log committed: the
// clipping found again still links to it, and no log entry names it.
bool TestPasteboardObjects::isOrphanPlaceholder(const MO& object) {
    // An object with a temporary ID has not been saved yet, so it cannot be a leftover from an
    // earlier integration.
    if (!object || object->objectID().isTemporary()) return false;
    auto list = std::dynamic_pointer_cast<PasteboardContentsList>(object);
    auto app = std::dynamic_pointer_cast<PasteboardContentsApp>(object);
    const bool placeholder =
        (list && list->name() == "(List...)") || (app && app->name() == "(App...)");
    // A placeholder is known by its name alone; it counts as an orphan only when the data ID map
    // has no global ID for its local ID.
    return placeholder && syncEngine().dataIDMap().globalIDFromLocalID(object->localID()).empty();
}

TestPasteboardObjects::MO TestPasteboardObjects::moFromBytes(const std::string& globalDataID,
                                                             const std::shared_ptr<OV::Bytes>& data,
                                                             Context& context, const MO& existing) {
    // Null data yields no object rather than an error.
    if (!data) return nullptr;
    const auto fields = fieldsOf(*data);
    if (fields.empty()) throw OV::Error("Can't read record: no fields", 0);
    const std::string& kind = fields[0];
    if (kind == "CLIP") {
        expectFields(fields, 9);
        // The crc and creation date are parsed before anything is inserted, so a bad value in
        // either throws with the context unchanged.
        const std::uint64_t crc = hexNumber(fields[6]);
        const auto creationDate = platform::Date::fromSecondsSince1970(number(fields[2]));
        auto clipping = std::dynamic_pointer_cast<PasteboardContents>(existing);
        if (!clipping) {
            clipping = context.insert<PasteboardContents>(PasteboardContents::entityName);
            // A new clipping gets its own items wrapper because the string and crc are set through
            // itemsWrapper() just below.
            clipping->setItemsWrapper(context.insert<PasteboardContentsItemsWrapper>(
                PasteboardContentsItemsWrapper::entityName));
        }
        clipping->setName(fields[1].empty() ? std::nullopt : std::optional(fields[1]));
        clipping->setCreationDate(creationDate);
        clipping->setTrashDate(optionalDate(fields[3]));
        clipping->setRankInList(fields[4].empty()
                                    ? std::nullopt
                                    : std::optional(static_cast<std::int64_t>(number(fields[4]))));
        clipping->itemsWrapper()->setString(fields[5]);
        clipping->itemsWrapper()->setCrc64(crc);
        std::shared_ptr<PasteboardContentsList> list;
        // An empty list field leaves the link null, so the setList call below unlinks any list the
        // clipping had.
        if (!fields[7].empty()) {
            list = std::dynamic_pointer_cast<PasteboardContentsList>(
                objectForGlobalDataID(fields[7], [&]() -> MO {
                    // Reusing an orphan placeholder that the clipping already links to keeps a
                    // clipping found again after a crash from gaining a second placeholder.
                    if (isOrphanPlaceholder(clipping->list())) return clipping->list();
                    auto placeholder =
                        context.insert<PasteboardContentsList>(PasteboardContentsList::entityName);
                    placeholder->setName("(List...)");
                    // The placeholder's creation date is set to 0, and its name marks it for
                    // isOrphanPlaceholder.
                    placeholder->setCreationDate(platform::Date::fromSecondsSince1970(0));
                    return placeholder;
                }));
        }
        clipping->setList(list);
        std::shared_ptr<PasteboardContentsApp> app;
        if (!fields[8].empty()) {
            app = std::dynamic_pointer_cast<PasteboardContentsApp>(
                objectForGlobalDataID(fields[8], [&]() -> MO {
                    // Works the same way as the list link: an orphan "(App...)" placeholder
                    // already linked is reused, and an empty field unlinks the application.
                    if (isOrphanPlaceholder(clipping->application())) {
                        return clipping->application();
                    }
                    auto placeholder =
                        context.insert<PasteboardContentsApp>(PasteboardContentsApp::entityName);
                    placeholder->setName("(App...)");
                    return placeholder;
                }));
        }
        clipping->setApplication(app);
        return clipping;
    }
    // A list's rank is required and goes through number, so an empty rank field throws; only the
    // trash date may be empty.
    if (kind == "LIST") {
        expectFields(fields, 5);
        auto list = std::dynamic_pointer_cast<PasteboardContentsList>(existing);
        if (!list)
            list = context.insert<PasteboardContentsList>(PasteboardContentsList::entityName);
        list->setName(fields[1]);
        list->setCreationDate(platform::Date::fromSecondsSince1970(number(fields[2])));
        list->setRankInList(static_cast<std::int64_t>(number(fields[3])));
        list->setTrashDate(optionalDate(fields[4]));
        return list;
    }
    if (kind == "APP") {
        expectFields(fields, 4);
        auto app = std::dynamic_pointer_cast<PasteboardContentsApp>(existing);
        if (!app) app = context.insert<PasteboardContentsApp>(PasteboardContentsApp::entityName);
        app->setName(fields[1]);
        app->setBundleID(fields[2].empty() ? std::nullopt : std::optional(fields[2]));
        // Only the exact text "1" marks the application as blacklisted; any other text clears it.
        app->setBlacklisted(fields[3] == "1");
        return app;
    }
    // An unknown kind throws with both the kind and the ID in the message.
    throw OV::Error("Can't read record of kind '" + kind + "' for '" + globalDataID + "'", 0);
}

// The object must not be null, because it is dereferenced to build its record.
std::shared_ptr<OV::Bytes> TestPasteboardObjects::bytesFromMO(const MO& object) {
    return record(*object);
}

// The estimate is the full encoded length; the APP record "3:APP1:X0:1:0" counts 13 bytes.
std::uint64_t TestPasteboardObjects::estimatedSizeOfMO(const MO& object) {
    return record(*object)->length();
}

// Narrowed by a fetch on what the ID is made of, then compared whole.
TestPasteboardObjects::MO TestPasteboardObjects::moWithGlobalDataID(const std::string& globalDataID,
                                                                    Context& context) {
    using platform::store::key;
    std::vector<MO> candidates;
    if (globalDataID.starts_with("CLIP_")) {
        // The crc is the hex text between "CLIP_" and the next underscore. With no underscore the
        // substring is empty, hexNumber throws, and the ID is treated as not found.
        const std::size_t end = globalDataID.find('_', 5);
        std::uint64_t crc = 0;
        try {
            crc = hexNumber(globalDataID.substr(5, end == std::string::npos ? 0 : end - 5));
        } catch (const OV::Error&) {
            return nullptr;
        }
        // The crc fetch narrows the clippings; two clippings with the same crc and different
        // creation dates are told apart by the full-ID comparison below.
        candidates = objectsWithEntityName(context, PasteboardContents::entityName,
                                           key("itemsWrapper.crc64") == crc);
    } else if (globalDataID.starts_with("LIST_")) {
        // Lists and applications have no fetchable part to narrow on, so every object of the
        // entity is compared.
        candidates = allOfEntity(context, PasteboardContentsList::entityName);
    } else if (globalDataID.starts_with("APP_")) {
        candidates = allOfEntity(context, PasteboardContentsApp::entityName);
    }
    // An ID with no known prefix has no candidates and yields null.
    for (auto& object : candidates) {
        if (globalIDOf(*object) == globalDataID) return object;
    }
    return nullptr;
}
