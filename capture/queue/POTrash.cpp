/*
 * Moves clippings and lists into and out of the trash and deletes trashed ones permanently, saving
 * through a context taken from the objects concerned. Trashing stamps a trash date and drops the
 * clipping's shortcut; trashing a list or clipping that is already trashed deletes it instead.
 * Permanent deletion of clippings runs in batches on the main queue, each batch saved and the next
 * scheduled after a delay, with a completion once the whole list is walked.
 */
#include "capture/queue/POTrash.h"

#include "capture/pasting/PasteboardContentsShortcutController.h"
#include "foundation/observing/Notificationer.h"
#include "foundation/runtime/DelayedBlocks.h"
#include "model/ContextExtras.h"
#include "platform/store/Context.h"

#include <algorithm>

namespace {

// The context of the first clipping that still has one.
platform::store::Context* contextOfFirst(const POs& clippings) {
    for (const auto& clipping : clippings)
        if (clipping->context()) return clipping->context();
    return nullptr;
}

void saveFirstContext(const POs& clippings, const char* message) {
    if (auto* context = contextOfFirst(clippings)) saveOrError(*context, message);
}

// Whether the batch may delete the clipping now: still in the trash (and, for an expiry,
// trashed before the limit), and not gone already.
bool stillDeletable(PasteboardContents& clipping, const std::optional<platform::Date>& before) {
    if (clipping.isDeleted() || !clipping.context()) return false;
    auto trashed = clipping.trashDate();
    return trashed && (!before || *trashed < *before);
}

// One batch from `start`; schedules the next while clippings remain.
void permanentlyDeletePOs(std::shared_ptr<const POs> clippings, std::size_t start,
                          std::size_t batchSize, std::optional<platform::Date> before,
                          std::function<void()> completion) {
    platform::store::Context* first = nullptr;
    std::size_t deleted = 0, index = start;
    // Only actual deletions count toward batchSize, so one batch may walk past any number of
    // skipped clippings.
    for (; index < clippings->size() && deleted < batchSize; ++index) {
        const auto& clipping = (*clippings)[index];
        if (!stillDeletable(*clipping, before)) continue;
        if (!first) first = clipping->context();
        clipping->context()->deleteObject(clipping);
        ++deleted;
    }
    // Each batch saves only the context of its first deleted clipping, and nothing when it deleted
    // none.
    if (first) saveOrError(*first, "Can't permanently delete item(s)");
    // The completion runs once, in the batch that reaches the end, even if that batch deleted
    // nothing.
    if (index >= clippings->size()) {
        if (completion) completion();
        return;
    }
    // The shared snapshot, the next index and the completion move into the block; the delay grows
    // with the batch, 0.25 for a batch of 5.
    runAfterDelayOnMainQueue(
        [clippings = std::move(clippings), index, batchSize, before,
         completion = std::move(completion)]() mutable {
            permanentlyDeletePOs(std::move(clippings), index, batchSize, before,
                                 std::move(completion));
        },
        double(batchSize) * 0.05);
}

} // namespace

void trashPO(PasteboardContents& clipping) {
    // The shortcut is cleared before the trash date is set, so a trashed clipping keeps no
    // shortcut.
    PasteboardContentsShortcutController::shared().assignShortcut(std::nullopt, clipping);
    clipping.setTrashDate(platform::Date::now());
}

void trashPOs(const POs& clippings, bool save) {
    for (const auto& clipping : clippings)
        trashPO(*clipping);
    if (save) saveFirstContext(clippings, "Can't trash item(s)");
}

void untrashPOs(const POs& clippings, bool save) {
    for (const auto& clipping : clippings) {
        clipping->setTrashDate(std::nullopt);
        // The clipping's list is untrashed too, so the clipping isn't left inside a trashed list.
        if (auto list = clipping->list()) list->setTrashDate(std::nullopt);
    }
    if (save) saveFirstContext(clippings, "Can't untrash POs");
}

void trashOrDeletePOs(const POs& clippings) {
    POs live, trashed;
    for (const auto& clipping : clippings)
        (clipping->trashDate() ? trashed : live).push_back(clipping);
    if (!live.empty()) trashPOs(live, true);
    deletePOsInBackground(trashed, 5);
}

void trashPOList(const std::shared_ptr<PasteboardContentsList>& list) {
    auto entries = list->objects("entries");
    POs clippings;
    for (const auto& entry : entries)
        clippings.push_back(std::static_pointer_cast<PasteboardContents>(entry));
    // For a list not yet trashed, its untrashed entries and the list get a trash date, observers
    // are told it will be deleted, and its context is saved. A list already trashed has its
    // entries deleted in background batches and is itself deleted at once.
    if (!list->trashDate()) {
        for (const auto& clipping : clippings)
            if (!clipping->trashDate()) trashPO(*clipping);
        list->setTrashDate(platform::Date::now());
        Notificationer::notify(PasteboardContentsList::willBeDeletedNotification, list, list.get());
        if (auto* context = list->context())
            saveOrError(*context, "Can't save trashed list and its entries");
        return;
    }
    deletePOsInBackground(clippings, 5);
    permanentlyDeletePOLists({list});
}

void permanentlyDeletePOLists(const PasteboardContentsList::Lists& lists) {
    platform::store::Context* context = nullptr;
    for (const auto& list : lists) {
        // Lists not in the trash, already deleted or without a context are skipped; the last
        // context seen is saved once.
        if (!list->trashDate() || list->isDeleted() || !list->context()) continue;
        context = list->context();
        context->deleteObject(list);
    }
    if (context) saveOrError(*context, "Can't permanently delete trashed and empty PO lists");
}

void deletePOsInBackground(const POs& clippings, std::size_t batchSize,
                           std::optional<platform::Date> trashedBefore,
                           std::function<void()> completion) {
    // An empty list calls the completion at once; a batch size of 0 is raised to 1.
    if (clippings.empty()) {
        if (completion) completion();
        return;
    }
    // The list is copied once into a shared snapshot, so later batches don't depend on the
    // caller's vector.
    permanentlyDeletePOs(std::make_shared<const POs>(clippings), 0,
                         std::max<std::size_t>(batchSize, 1), trashedBefore, std::move(completion));
}

void assignPOsToList(const POs& clippings, const std::shared_ptr<PasteboardContentsList>& list,
                     bool save) {
    platform::store::Context* changed = nullptr;
    for (const auto& clipping : clippings) {
        // Clippings already in the list are skipped; only a change picks a context, and the last
        // changed clipping's context is saved.
        if (clipping->list() == list) continue;
        clipping->setList(list);
        changed = clipping->context();
    }
    if (save && changed) saveOrError(*changed, "List assignment failed");
}

void notePOsUsed(const POs& clippings, platform::Date date, bool save) {
    for (const auto& clipping : clippings) {
        clipping->setLastUseDate(date);
        clipping->setUseCount(clipping->useCount() + 1);
    }
    if (save) saveFirstContext(clippings, "Can't save new use date and count");
}

POs POsWithoutList(const POs& clippings) {
    POs without;
    std::copy_if(clippings.begin(), clippings.end(), std::back_inserter(without),
                 [](const auto& clipping) { return !clipping->list(); });
    return without;
}

bool anyPOWithoutList(const POs& clippings) {
    return std::any_of(clippings.begin(), clippings.end(),
                       [](const auto& clipping) { return !clipping->list(); });
}

void clearInfoOfPOs(platform::store::Context& context) {
    // Every registered PasteboardContents in the context gets empty info; other objects are
    // skipped, and nothing is saved here.
    for (const auto& object : context.registeredObjects())
        if (auto clipping = std::dynamic_pointer_cast<PasteboardContents>(object))
            clipping->setInfo({});
}
