#include "capture/queue/QueueMgr.h"

#include "capture/clipboard/PasteboardClipboard.h"
#include "capture/pasting/PasteController.h"
#include "capture/pasting/PasteboardContentsBatchPaster.h"
#include "capture/pasting/PasteboardContentsTransformer.h"
#include "capture/queue/PasteboardContentsSortOrders.h"
#include "capture/queue/QueueClearing.h"
#include "capture/recording/PODuplicateController.h"
#include "capture/recording/PasteboardRecorder.h"
#include "capture/sounds/CopySoundPlayer.h"
#include "capture/sounds/PasteSoundPlayer.h"
#include "foundation/observing/ArraySearch.h"
#include "foundation/observing/ValueBinding.h"
#include "foundation/runtime/DelayedBlocks.h"
#include "model/ContextExtras.h"
#include "model/POEventer.h"
#include "model/PasteboardDB.h"
#include "model/PasteboardDBCleanup.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Timer.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/UserDefaultsKeyValues.h"
#include "platform/store/Context.h"
#include "platform/store/FetchRequest.h"

#include <algorithm>
#include <any>

namespace {

constexpr const char* duplicateSwitches[] = {"findsNewDuplicates", "findsOldDuplicates"};

platform::UserInfo pasteInfo(const QueueMgr::Clippings& objects,
                             const std::optional<platform::IndexSet>& locs) {
    return {{QueueMgr::pastedObjectsKey, objects},
            {QueueMgr::originalLocsKey, locs.value_or(platform::IndexSet())}};
}

// Clippings pasted by an earlier run that ended before their deletion.
void deletePastedClippings(platform::store::Context& context) {
    platform::ErrorInfo failure;
    const auto pasted = context.fetch<PasteboardContents>(
        platform::store::FetchRequest::forEntity(PasteboardContents::entityName)
            .where(platform::store::key("pasteDate").isNotNil()),
        &failure);
    for (const auto& clipping : pasted)
        context.deleteObject(clipping);
    if (!pasted.empty()) saveOrError(context, "Can't delete clippings pasted before the last end");
}

} // namespace

std::shared_ptr<QueueMgr> QueueMgr::create() {
    std::shared_ptr<QueueMgr> manager(new QueueMgr());
    if (!manager->setup()) return nullptr;
    return manager;
}

QueueMgr::QueueMgr() = default;

bool QueueMgr::setup() {
    // Checked for damage once the queue shows (checkStoreInBackground), or before anything
    // is written to it, whichever comes first; at once when opening writes to it.
    db_ = PasteboardDB::loadAtURL(clippingsStoreURL("Tovrelle"), true,
                                  platform::store::StoreCheck::beforeWriting);
    if (!db_) return false;
    const auto& context = db_->mainMOC();
    PasteboardDBCleanup::deleteMostRecentlyCreatedItemsInMOC(*context,
                                                             "DeleteRecentlyCreatedAtLaunch");
    deletePastedClippings(*context);

    clipboard_ = std::make_unique<OV::DesktopClipboard>(platform::Pasteboard::general(), 0.0);

    queue_ = PasteboardContentsQueue::create();
    // In the queue's order from its first fetch: fetching a large store twice shows.
    queue_->setSortDescriptors(pasteboardContentsSortDescriptors(POSortTag::manual, true));
    queue_->syncWithMOC(context);

    recorder_ = PasteboardRecorder::create(*clipboard_, context);

    dupController_ = PODuplicateController::createForRecorder(recorder_);
    settings_ = platform::UserDefaultsKeyValues::create(platform::UserDefaults::standardShared());
    for (const char* key : duplicateSwitches)
        bindKeyPath(*dupController_, key, *settings_, "RejectDuplicates");

    recorder_->contentsTransformer()->bindTransformValuesToUserDefaults();

    poEventer_ = std::make_unique<POEventer>();
    poEventer_->beforeAddingPOsBy(nullptr, [this](const POEventer::Payload& objects) {
        Clippings clippings;
        for (const auto& object : objects.value_or(POEventer::Objects{}))
            if (auto clipping = std::dynamic_pointer_cast<PasteboardContents>(object))
                clippings.push_back(std::move(clipping));
        actionBeforeAddingContents(clippings);
    });

    cpySoundPlayer_ = makeCopySoundPlayer(platform::UserDefaults::standardShared());
    pasteSoundPlayer_ = makePasteSoundPlayer(platform::UserDefaults::standardShared());

    paster_ = PasteboardContentsBatchPaster::create();
    paster_->setRecorder(recorder_);
    paster_->setPasteHelperURLScheme(std::string(helperURLScheme));
    // Cleared clippings live until their deletion is merged: never pasted meanwhile.
    paster_->setHasLeftQueue([weakQueue = std::weak_ptr<PasteboardContentsQueue>(queue_)](
                                 const PasteboardContents& clipping) {
        const auto queue = weakQueue.lock();
        return queue && queue->hides(clipping);
    });

    // New clippings are saved as they come; one that isn't is found once the turn that made
    // it is over.
    auto insertions = queue_->observeArrangedObjects();
    insertions->setAfterInsertion([this](const auto&, const platform::IndexSet&) {
        const std::weak_ptr<QueueMgr> weakSelf = weak_from_this();
        runAfterDelayOnMainQueue(
            [weakSelf] {
                if (const auto self = weakSelf.lock()) self->checkUnsaved();
            },
            0);
    });
    insertionObserver_ = insertions;

    // After PRHelper's: the recorder has reacted to the change when this runs.
    polledConnection_ = clipboard_->polled.connect(
        [this](OV::PasteboardClipboard&, bool changed) { polled(changed); });
    return true;
}

QueueMgr::~QueueMgr() {
    // A clearing under way ends with its batch's save, before anything else goes.
    clearing_.reset();
    if (unsavedRetryTimer_) unsavedRetryTimer_->invalidate();
    insertionObserver_.reset();
    polledConnection_.disconnect();
    // The recorder (held by the paster and the duplicate controller too) reads the clipboard
    // to its end: it goes first.
    paster_.reset();
    pasteSoundPlayer_.reset();
    cpySoundPlayer_.reset();
    poEventer_.reset();
    if (dupController_)
        for (const char* key : duplicateSwitches)
            unbindKeyPath(*dupController_, key);
    dupController_.reset();
    settings_.reset();
    recorder_.reset();
    clipboard_.reset();
    queue_.reset();
    db_.reset();
}

// MARK: Pasting

// One paste at a time: a paste asked for while another one is under way (the hot key
// pressed again before the front application fetched the last clipping) would write over
// that clipping before it was fetched. So it waits, its clippings passed over by the paste
// commands from the moment it was asked for.
void QueueMgr::pasteContentsAtIndexSet(const platform::IndexSet& rows, Completion andDo) {
    const auto& arranged = queue_->arrangedObjectsArray();
    Paste paste;
    for (const std::size_t row : rows)
        if (row < arranged.size()) {
            paste.batch.push_back(arranged[row]);
            paste.locs.add(row);
        }
    paste.andDo = std::move(andDo);
    beingPasted_.insert(paste.batch.begin(), paste.batch.end());
    pastes_.push_back(std::move(paste));
    if (!pasteUnderWay_) startPaste();
}

void QueueMgr::startPaste() {
    if (pastes_.empty()) return;
    pasteUnderWay_ = true;
    const std::uint64_t number = ++pasteNumber_;
    const std::weak_ptr<QueueMgr> weakSelf = weak_from_this();
    const auto announce = [weakSelf](const char* name) {
        return [weakSelf, name](const Clippings& objects,
                                const std::optional<platform::IndexSet>& locs) {
            if (const auto self = weakSelf.lock()) self->notePasteProgress();
            platform::NotificationCenter::defaultCenter().post(name, nullptr,
                                                               pasteInfo(objects, locs));
        };
    };
    paster_->setBeforeEachPaste(announce(beforeEachPasteNotification));
    paster_->setAfterEachPaste(announce(afterEachPasteNotification));
    notePasteProgress();
    // Copies: a paste that ends at once takes its entry away.
    const Clippings batch = pastes_.front().batch;
    const platform::IndexSet locs = pastes_.front().locs;
    paster_->pasteBatch(batch, locs, [weakSelf, number](const PasteOutcome& outcome) {
        if (const auto self = weakSelf.lock()) self->endPaste(number, outcome, true);
    });
}

// A paste declined with an alert ends without its completion: one that makes no progress
// for longer than a fetch may take counts as ended.
void QueueMgr::notePasteProgress() {
    const std::uint64_t progress = ++pasteProgress_;
    const std::uint64_t number = pasteNumber_;
    const std::weak_ptr<QueueMgr> weakSelf = weak_from_this();
    runAfterDelayOnMainQueue(
        [weakSelf, number, progress] {
            const auto self = weakSelf.lock();
            if (self && self->pasteProgress_ == progress) self->endPaste(number, true, false);
        },
        PasteboardContentsBatchPaster::fetchTimeout() + 1);
}

void QueueMgr::endPaste(std::uint64_t number, const PasteOutcome& outcome, bool tell) {
    if (!pasteUnderWay_ || number != pasteNumber_ || pastes_.empty()) return;
    pasteUnderWay_ = false;
    ++pasteProgress_;
    std::vector<Paste> ended{std::move(pastes_.front())};
    pastes_.pop_front();
    // After a paste that stopped, those asked for after it stop too: pasted now, they would
    // come before the clipping that wasn't. Clippings the application declined don't hold
    // the others up: it would take them no later.
    const bool stopped =
        !outcome.pasted &&
        (outcome.notPasted.empty() ||
         std::any_of(outcome.notPasted.begin(), outcome.notPasted.end(), [](const auto& kept) {
             return kept.reason != PasteOutcome::Reason::declined;
         }));
    if (stopped)
        while (!pastes_.empty()) {
            ended.push_back(std::move(pastes_.front()));
            pastes_.pop_front();
        }
    for (const Paste& paste : ended)
        for (const auto& clipping : paste.batch)
            beingPasted_.erase(clipping);
    if (tell && ended.front().andDo) ended.front().andDo(outcome);
    for (std::size_t index = 1; index < ended.size(); ++index) {
        if (!ended[index].andDo) continue;
        PasteOutcome notTried(false);
        for (const auto& clipping : ended[index].batch)
            notTried.notPasted.push_back({clipping, PasteOutcome::Reason::notTried});
        notTried.application = outcome.application;
        ended[index].andDo(notTried);
    }
    startPaste();
}

bool QueueMgr::awaitsDeletion(const Clipping& clipping) const {
    return awaitingDeletion_.count(clipping) > 0 || beingPasted_.count(clipping) > 0;
}

platform::IndexSet QueueMgr::allRows() const {
    platform::IndexSet rows;
    const auto& arranged = queue_->arrangedObjectsArray();
    for (std::size_t row = 0; row < arranged.size(); ++row)
        if (!awaitsDeletion(arranged[row])) rows.add(row);
    return rows;
}

// The first and the last row of allRows(), found without walking the whole queue.
std::optional<std::size_t> QueueMgr::nextRow() const {
    const auto& arranged = queue_->arrangedObjectsArray();
    for (std::size_t row = 0; row < arranged.size(); ++row)
        if (!awaitsDeletion(arranged[row])) return row;
    return std::nullopt;
}

std::optional<std::size_t> QueueMgr::lastRow() const {
    const auto& arranged = queue_->arrangedObjectsArray();
    for (std::size_t row = arranged.size(); row-- > 0;)
        if (!awaitsDeletion(arranged[row])) return row;
    return std::nullopt;
}

void QueueMgr::deletePastedContentsLater(const Clippings& pasted,
                                         const platform::IndexSet& originalLocs,
                                         std::function<void()> afterDeletion) {
    awaitingDeletion_.insert(pasted.begin(), pasted.end());
    // The paste is saved at once: should the program end before the deletion, the next start
    // deletes them (deletePastedClippings) instead of offering them for pasting again.
    const platform::Date now = platform::Date::now();
    for (const auto& clipping : pasted)
        if (!clipping->isDeleted()) clipping->setPasteDate(now);
    if (!pasted.empty())
        saveOrError(*queue_->managedObjectContext(), "Can't save the paste of clippings");
    const std::weak_ptr<QueueMgr> weakSelf = weak_from_this();
    runAfterDelayOnMainQueue(
        [weakSelf, pasted, originalLocs, afterDeletion = std::move(afterDeletion)] {
            const auto self = weakSelf.lock();
            if (!self) return;
            for (const auto& clipping : pasted)
                self->awaitingDeletion_.erase(clipping);
            const auto rows =
                OV::indexSetOfObjects(self->queue_->arrangedObjectsArray(), pasted, originalLocs);
            if (rows.count() > 0) self->deleteContentsAtIndexSet(rows);
            if (afterDeletion) afterDeletion();
        },
        pastedContentsDeletionDelay);
}

void QueueMgr::deletePastedContentsLater(const platform::Notification& afterEachPaste,
                                         std::function<void()> afterDeletion) {
    Clippings pasted;
    platform::IndexSet locs;
    const auto& info = afterEachPaste.userInfo;
    if (const auto found = info.find(pastedObjectsKey); found != info.end())
        if (const auto* objects = std::any_cast<Clippings>(&found->second)) pasted = *objects;
    if (const auto found = info.find(originalLocsKey); found != info.end())
        if (const auto* rows = std::any_cast<platform::IndexSet>(&found->second)) locs = *rows;
    deletePastedContentsLater(pasted, locs, std::move(afterDeletion));
}

// MARK: Deleting

std::optional<platform::ErrorInfo>
QueueMgr::deleteContentsAtIndexSet(const platform::IndexSet& rows) {
    // The clippings first: deleting one may take its row out of the arranged objects at once.
    const auto& arranged = queue_->arrangedObjectsArray();
    Clippings doomed;
    platform::IndexSet doomedRows;
    for (const std::size_t row : rows)
        if (row < arranged.size()) {
            doomed.push_back(arranged[row]);
            doomedRows.add(row);
        }
    // Nothing to delete: no change to announce (it would be taken for the next one).
    if (doomed.empty()) return std::nullopt;
    if (!disablesQueueChange_)
        queue_->setQueueChange(
            PasteboardContentsQueue::QueueChange::create(ChangeKind::removal, doomedRows));
    auto& context = *queue_->managedObjectContext();
    for (const auto& clipping : doomed)
        context.deleteObject(clipping);
    return saveOrError(context, "Can't save the deletion of clippings");
}

std::optional<platform::ErrorInfo> QueueMgr::deleteContents(const Clipping& clipping) {
    const std::size_t row = OV::indexOfObject(queue_->arrangedObjectsArray(), clipping, true);
    if (row == platform::NotFound) return std::nullopt;
    return deleteContentsAtIndexSet(platform::IndexSet(row));
}

void QueueMgr::clearQueue() {
    Clippings unsaved;
    Clippings saved;
    for (const auto& clipping : queue_->arrangedObjectsArray())
        (isUnsaved(clipping) ? unsaved : saved).push_back(clipping);
    if (unsaved.empty() && saved.empty()) return;
    queue_->hideContents(saved);
    auto& context = *queue_->managedObjectContext();
    if (!unsaved.empty()) {
        if (!disablesQueueChange_) {
            platform::IndexSet rows;
            for (std::size_t row = 0; row < unsaved.size(); ++row)
                rows.add(row);
            queue_->setQueueChange(
                PasteboardContentsQueue::QueueChange::create(ChangeKind::removal, rows));
        }
        for (const auto& clipping : unsaved)
            context.deleteObject(clipping);
        saveOrError(context, "Can't save the deletion of clippings");
    }
    if (saved.empty()) return;
    QueueClearing::IDs ids;
    ids.reserve(saved.size());
    for (const auto& clipping : saved)
        ids.push_back(clipping->objectID());
    saved.clear(); // the main context's objects may go before their rows do
    const std::weak_ptr<QueueMgr> weakSelf = weak_from_this();
    clearing().start(std::move(ids), [weakSelf](QueueClearing::IDs kept) {
        if (const auto self = weakSelf.lock(); self && !kept.empty())
            self->queue_->showContentsAgain(kept);
    });
}

void QueueMgr::stopClearing() {
    clearing_.reset();
}

QueueClearing& QueueMgr::clearing() {
    if (!clearing_) clearing_ = std::make_unique<QueueClearing>(queue_->managedObjectContext());
    return *clearing_;
}

// MARK: Copy and cut into the queue

void QueueMgr::pollClipboardNow() {
    clipboard_->monitor().pollNow();
}

bool QueueMgr::copyOrCutIntoQueue(bool copy, std::function<bool()> recordsAfterwards,
                                  double timeout) {
    // A change made before the keys belongs to the user's earlier copy: handled as recording
    // was set for it.
    if (!recordingWindowOpen_) pollClipboardNow();
    recordsAfterwards_ = std::move(recordsAfterwards);
    recordingWindowOpen_ = true;
    const std::size_t window = ++recordingWindowCount_;
    recorder_->setRecordsNewPasteboardContents(true);
    if (!KeyPressCopyOp::issueCopyOrCutCommandToFrontmostApp(copy)) {
        endRecordingWindow();
        return false;
    }
    const std::weak_ptr<QueueMgr> weakSelf = weak_from_this();
    runAfterDelayOnMainQueue(
        [weakSelf, window] {
            const auto self = weakSelf.lock();
            if (!self || !self->recordingWindowOpen_ || self->recordingWindowCount_ != window)
                return;
            // An application that wrote since the last poll is still in time.
            self->pollClipboardNow();
            if (self->recordingWindowOpen_ && self->recordingWindowCount_ == window)
                self->endRecordingWindow();
        },
        timeout);
    return true;
}

void QueueMgr::polled(bool changed) {
    if (changed && recordingWindowOpen_) endRecordingWindow();
}

void QueueMgr::endRecordingWindow() {
    recordingWindowOpen_ = false;
    const bool records = recordsAfterwards_ && recordsAfterwards_();
    recordsAfterwards_ = nullptr;
    recorder_->setRecordsNewPasteboardContents(records);
}

// MARK: Clippings that could not be saved

bool QueueMgr::isUnsaved(const Clipping& clipping) {
    return clipping && clipping->objectID().isTemporary();
}

std::size_t QueueMgr::unsavedCount() const {
    // Only a clipping inserted and not saved yet has a temporary ID: with no insertion
    // pending, the clippings of a long queue need not be looked at one by one.
    if (queue_->managedObjectContext()->insertedObjects().empty()) return 0;
    const auto& arranged = queue_->arrangedObjectsArray();
    return std::size_t(std::count_if(arranged.begin(), arranged.end(), isUnsaved));
}

std::size_t QueueMgr::saveUnsaved() {
    auto& context = *queue_->managedObjectContext();
    if (unsavedCount() > 0 && context.hasChanges()) context.save();
    checkUnsaved();
    return unsavedCount();
}

void QueueMgr::checkUnsaved() {
    const std::size_t count = unsavedCount();
    if (count > 0 && !unsavedRetryTimer_) {
        const std::weak_ptr<QueueMgr> weakSelf = weak_from_this();
        // A failing retry says nothing more: the user knows, and the log has the first.
        unsavedRetryTimer_ = platform::RunLoop::main().scheduleTimer(
            unsavedRetryInterval, true, [weakSelf](platform::Timer&) {
                if (const auto self = weakSelf.lock()) self->saveUnsaved();
            });
    } else if (count == 0 && unsavedRetryTimer_) {
        unsavedRetryTimer_->invalidate();
        unsavedRetryTimer_.reset();
    }
    if (count == unsavedAnnounced_) return;
    const bool tell = unsavedAnnounced_ == 0;
    unsavedAnnounced_ = count;
    platform::NotificationCenter::defaultCenter().post(
        unsavedClippingsNotification, nullptr,
        {{unsavedCountKey, count}, {unsavedTellKey, tell && count > 0}});
}

// MARK: Events

void QueueMgr::actionBeforeAddingContents(const Clippings& clippings) {
    auto change =
        PasteboardContentsQueue::QueueChange::create(ChangeKind::insertion, platform::IndexSet());
    change->willFindIndexSetOfObjects(clippings, false, false);
    queue_->setQueueChange(std::move(change));
}
