#include "model/PasteboardContents.h"

#include "model/ObjectAttachments.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardContentsList.h"
#include "model/StoredValues.h"
#include "platform/base/NotificationCenter.h"
#include "platform/store/Context.h"

#include <atomic>

using platform::Date;
using platform::Value;

namespace {

// Contexts whose switch is off; a context without an entry may delete applications.
ObjectAttachments<platform::store::Context, std::atomic<bool>>& appDeletionSwitches() {
    static ObjectAttachments<platform::store::Context, std::atomic<bool>> switches;
    return switches;
}

} // namespace

std::optional<std::string> PasteboardContents::name() {
    return optionalString(*this, "name");
}
void PasteboardContents::setName(const std::optional<std::string>& name) {
    setOptional(*this, "name", name);
}
Date PasteboardContents::creationDate() {
    return value("creationDate").asDate();
}
void PasteboardContents::setCreationDate(Date date) {
    setValue("creationDate", date);
}
std::optional<Date> PasteboardContents::lastUseDate() {
    return optionalDate(*this, "lastUseDate");
}
void PasteboardContents::setLastUseDate(const std::optional<Date>& date) {
    setOptional(*this, "lastUseDate", date);
}
std::uint64_t PasteboardContents::useCount() {
    return unsignedInteger("useCount");
}
void PasteboardContents::setUseCount(std::uint64_t count) {
    setUnsignedInteger("useCount", count);
}
std::optional<double> PasteboardContents::rowHeight() {
    Value height = value("rowHeight");
    if (!height.isNumber()) return std::nullopt;
    return height.asDouble();
}
void PasteboardContents::setRowHeight(const std::optional<double>& height) {
    setOptional(*this, "rowHeight", height);
}
std::optional<std::string> PasteboardContents::desc() {
    return optionalString(*this, "desc");
}
void PasteboardContents::setDesc(const std::optional<std::string>& desc) {
    setOptional(*this, "desc", desc);
}
std::optional<std::int64_t> PasteboardContents::rankInList() {
    Value rank = value("rankInList");
    if (!rank.isInteger()) return std::nullopt;
    return rank.asInteger();
}
void PasteboardContents::setRankInList(const std::optional<std::int64_t>& rank) {
    setOptional(*this, "rankInList", rank);
}
std::optional<std::string> PasteboardContents::shortcut() {
    return optionalString(*this, "shortcut");
}
void PasteboardContents::setShortcut(const std::optional<std::string>& shortcut) {
    setOptional(*this, "shortcut", shortcut);
}
std::optional<Date> PasteboardContents::trashDate() {
    return optionalDate(*this, "trashDate");
}
void PasteboardContents::setTrashDate(const std::optional<Date>& date) {
    setOptional(*this, "trashDate", date);
}

std::shared_ptr<PasteboardContentsItemsWrapper> PasteboardContents::itemsWrapper() {
    return objectAs<PasteboardContentsItemsWrapper>("itemsWrapper");
}
bool PasteboardContents::setItemsWrapper(
    const std::shared_ptr<PasteboardContentsItemsWrapper>& wrapper) {
    return setObject("itemsWrapper", wrapper);
}
std::shared_ptr<PasteboardContentsList> PasteboardContents::list() {
    return objectAs<PasteboardContentsList>("list");
}
bool PasteboardContents::setList(const std::shared_ptr<PasteboardContentsList>& list) {
    return setObject("list", list);
}
std::shared_ptr<PasteboardContentsApp> PasteboardContents::application() {
    return objectAs<PasteboardContentsApp>("application");
}
bool PasteboardContents::setApplication(const std::shared_ptr<PasteboardContentsApp>& application) {
    return setObject("application", application);
}

bool PasteboardContents::mayDeleteAppOnDeletion(const platform::store::Context& context) {
    auto off = appDeletionSwitches().find(context);
    return !off || !*off;
}

void PasteboardContents::setMayDeleteAppOnDeletion(const platform::store::Context& context,
                                                   bool may) {
    appDeletionSwitches()
        .findOrMake(context, [] { return std::make_shared<std::atomic<bool>>(false); })
        ->store(!may);
}

void PasteboardContents::prepareForDeletion() {
    auto self = std::static_pointer_cast<PasteboardContents>(shared_from_this());
    platform::NotificationCenter::defaultCenter().post(willBeDeletedNotification, this,
                                                       {{"object", self}});
    auto app = application();
    if (!app) return;
    setApplication(nullptr);
    if (context() && mayDeleteAppOnDeletion(*context()) && app->objectCount("entries") == 0 &&
        !app->blacklisted() && !app->isDeleted())
        context()->deleteObject(app);
}
