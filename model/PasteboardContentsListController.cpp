/*
 * Keeps the fetched live lists for a list view, sorted by name and, when the rank default is set,
 * by rank first, and creates new lists in the context it first received.
 */
#include "model/PasteboardContentsListController.h"

#include "platform/base/UserDefaults.h"
#include "platform/store/Context.h"
#include "platform/store/FetchRequest.h"

using platform::store::FetchRequest;
using platform::store::key;

PasteboardContentsListController::PasteboardContentsListController()
    : PasteboardContentsListController(platform::UserDefaults::standard()) {}

void PasteboardContentsListController::syncWithMOC(
    std::shared_ptr<platform::store::Context> context) {
    // Only the first call keeps its context and reads the sort default. Later calls reuse both,
    // and they ignore the context they are passed.
    if (!context_) {
        context_ = std::move(context);
        byRank_ = defaults_.boolForKey("SortListsViewByRank");
    }
    auto request =
        FetchRequest::forEntity(PasteboardContentsList::entityName).where(key("trashDate").isNil());
    // The rank sort goes in before the name, so it decides the order and the name only breaks
    // ties.
    if (byRank_) request.sortedBy("rankInList");
    request.sortedBy("name");
    lists_ = context_->fetch<PasteboardContentsList>(request);
}

std::shared_ptr<PasteboardContentsList>
PasteboardContentsListController::createListNamed(const std::string& name,
                                                  const platform::Image& icon) {
    // No list can be created before the first syncWithMOC, so the call returns nullptr until then.
    if (!context_) return nullptr;
    return PasteboardContentsList::createWithName(name, icon, *context_);
}
