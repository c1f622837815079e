/*
 * Reads and writes a user list's attributes through the managed object's key-value calls, creates
 * and copies lists, and runs the fetches and counts over lists and their clippings. Optional
 * attributes go through optionalString, optionalDate and setOptional, so an unset value comes back
 * as nullopt and not as an empty default. createWithName takes a single timestamp for both the
 * creation date and the rank. cloneInMOC inserts first and then copies through setPropertiesFrom.
 * The clipping count and the oldest-clippings fetch share one predicate (liveIn): in this list and
 * not trashed.
 */
#include "model/PasteboardContentsList.h"

#include "foundation/text/DateExtras.h"
#include "foundation/ui_support/ImageExtras.h"
#include "model/PasteboardContents.h"
#include "model/StoredValues.h"
#include "platform/base/NotificationCenter.h"
#include "platform/store/Context.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/Predicate.h"

using platform::store::Context;
using platform::store::FetchRequest;
using platform::store::key;
using platform::store::Predicate;

std::string PasteboardContentsList::name() {
    return value("name").asString();
}
void PasteboardContentsList::setName(const std::string& name) {
    setValue("name", name);
}
platform::Image PasteboardContentsList::icon() {
    auto icon = transformable<platform::Image>("icon");
    // A missing or unreadable transformable gives the null Image, so callers never test a pointer.
    return icon ? *icon : platform::Image();
}
void PasteboardContentsList::setIcon(const platform::Image& icon) {
    // A null image is stored as nil and not as encoded bytes, and icon() turns that nil back into
    // the null image.
    setTransformable("icon",
                     icon.isNull() ? nullptr : std::make_shared<const platform::Image>(icon));
}
platform::Date PasteboardContentsList::creationDate() {
    return value("creationDate").asDate();
}
void PasteboardContentsList::setCreationDate(platform::Date date) {
    setValue("creationDate", date);
}
std::optional<std::string> PasteboardContentsList::keyEquivalent() {
    return optionalString(*this, "keyEquivalent");
}
void PasteboardContentsList::setKeyEquivalent(const std::optional<std::string>& key) {
    setOptional(*this, "keyEquivalent", key);
}
std::int64_t PasteboardContentsList::keyEquivalentModifierMask() {
    return integer("keyEquivalentModifierMask");
}
void PasteboardContentsList::setKeyEquivalentModifierMask(std::int64_t mask) {
    setValue("keyEquivalentModifierMask", mask);
}
std::int64_t PasteboardContentsList::rankInList() {
    return integer("rankInList");
}
void PasteboardContentsList::setRankInList(std::int64_t rank) {
    setValue("rankInList", rank);
}
std::optional<platform::Date> PasteboardContentsList::trashDate() {
    return optionalDate(*this, "trashDate");
}
void PasteboardContentsList::setTrashDate(const std::optional<platform::Date>& date) {
    setOptional(*this, "trashDate", date);
}

std::shared_ptr<PasteboardContentsList>
PasteboardContentsList::createWithName(const std::string& name, const platform::Image& icon,
                                       Context& context) {
    auto list = context.insert<PasteboardContentsList>(entityName);
    // The insert can fail, and then nothing is set and the caller gets nullptr.
    if (!list) return nullptr;
    // A single `now` feeds both the creation date and the rank, so the two always match for a new
    // list.
    auto now = platform::Date::now();
    list->setCreationDate(now);
    list->setName(name);
    list->setIcon(icon);
    list->setRankInList(PasteboardContents::rankForCreationDate(now));
    return list;
}

std::shared_ptr<PasteboardContentsList> PasteboardContentsList::cloneInMOC(Context& context) {
    auto clone = context.insert<PasteboardContentsList>(entityName);
    // Properties are copied only when the insert succeeded; a failed insert returns nullptr.
    if (clone) clone->setPropertiesFrom(*this);
    return clone;
}

void PasteboardContentsList::setPropertiesFrom(PasteboardContentsList& other) {
    setCreationDate(other.creationDate());
    setName(other.name());
    setKeyEquivalentModifierMask(other.keyEquivalentModifierMask());
    setKeyEquivalent(other.keyEquivalent());
    setTrashDate(other.trashDate());
    setRankInList(other.rankInList());
    // The icons are compared by their TIFF data, so an icon with the same pixels is not set again;
    // every other attribute is always copied.
    if (!OV::hasSameTIFFDataAs(icon(), other.icon())) setIcon(other.icon());
}

bool PasteboardContentsList::hasSyncRelevantChanges() {
    auto changed = changedKeys();
    // Zero changed keys give false, two or more give true, and exactly one gives true unless that
    // key is "entries". For example, {"entries"} gives false and {"name"} gives true.
    if (changed.size() != 1) return changed.size() > 1;
    return changed.front() != "entries";
}

std::string PasteboardContentsList::userDescription() {
    std::string description = "List object";
    // The name may be unset, and then the quoted part is left out, giving "List object created on
    // …".
    if (auto stored = value("name"); stored.isString())
        description += " '" + stored.asString() + "'";
    return description + " created on " + OV::simpleDateAndTimeFormat(creationDate());
}

void PasteboardContentsList::prepareForDeletion() {
    // The notification carries the list twice: as a raw sender, and as a shared pointer under
    // "object", which keeps it alive for observers while they handle it.
    auto self = std::static_pointer_cast<PasteboardContentsList>(shared_from_this());
    platform::NotificationCenter::defaultCenter().post(willBeDeletedNotification, this,
                                                       {{"object", self}});
}

namespace {

Predicate liveIn(PasteboardContentsList& list) {
    // Matches the list by object ID, so the predicate works in any context that holds the list.
    return key("list") == list.objectID() && key("trashDate").isNil();
}

std::size_t countOf(const Predicate& predicate, Context& context) {
    // A failed count reads as 0, so callers can't tell a failure from an empty list.
    return context.count(FetchRequest::forEntity(PasteboardContents::entityName).where(predicate))
        .value_or(0);
}

} // namespace

PasteboardContentsList::Lists PasteboardContentsList::listsNamed(const std::string& name,
                                                                 Context& context) {
    // The name must match exactly; all matches come back, and a failed fetch gives an empty
    // vector.
    return context.fetch<PasteboardContentsList>(
        FetchRequest::forEntity(entityName).where(key("name") == name));
}

std::shared_ptr<PasteboardContentsList> PasteboardContentsList::oldestAliveInMOC(Context& context) {
    auto found = context.fetch<PasteboardContentsList>(FetchRequest::forEntity(entityName)
                                                           .where(key("trashDate").isNil())
                                                           .sortedBy("creationDate")
                                                           .limit(1));
    // Ascending creation date with a limit of 1 gives the oldest untrashed list; with none, the
    // result is nullptr.
    return found.empty() ? nullptr : found.front();
}

std::size_t PasteboardContentsList::liveCountInList(PasteboardContentsList& list,
                                                    Context& context) {
    return countOf(liveIn(list), context);
}

std::size_t PasteboardContentsList::liveCountInAllStarredListsInMOC(Context& context) {
    // Counts the untrashed clippings that belong to any list at all.
    return countOf(key("list").isNotNil() && key("trashDate").isNil(), context);
}

PasteboardContentsList::Clippings
PasteboardContentsList::oldestLiveCount(std::size_t count, const std::string& dateKey,
                                        PasteboardContentsList& list, Context& context) {
    // The result has at most `count` clippings, fewer when the list has fewer live ones.
    return context.fetch<PasteboardContents>(FetchRequest::forEntity(PasteboardContents::entityName)
                                                 .where(liveIn(list))
                                                 .sortedBy(dateKey)
                                                 .limit(count));
}
