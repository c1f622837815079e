/*
 * Carries AppQueue onto the program's QueueMgr, mostly by forwarding to the manager, its queue,
 * recorder or store. Two setters keep registrations: setOnCountChanged holds an observer of the
 * queue's arranged objects, and setOnNotice holds two notification-centre tokens that turn
 * unsaved-clipping and store-recovery notifications into text for the user. Each setter drops its
 * earlier registration first, so only the latest block hears anything, and a null block only
 * unregisters.
 */
#include "app/application/QueueMgrAppQueue.h"

#include "capture/queue/PasteboardContentsQueue.h"
#include "capture/queue/QueueMgr.h"
#include "capture/recording/PasteboardRecorder.h"
#include "model/PasteboardDB.h"
#include "platform/base/NotificationCenter.h"

QueueMgrAppQueue::QueueMgrAppQueue(std::shared_ptr<QueueMgr> queueMgr)
    : queueMgr_(std::move(queueMgr)) {}

std::size_t QueueMgrAppQueue::count() const {
    // The count is the size of the arranged array, that is, the rows as the queue shows them.
    return queueMgr_->queue()->arrangedObjectsArray().size();
}

void QueueMgrAppQueue::setOnCountChanged(std::function<void(std::size_t)> block) {
    // Reset before the early return, so passing a null block removes the earlier observer.
    countObserver_.reset();
    if (!block) return;
    auto observer = queueMgr_->queue()->observeArrangedObjects();
    // One lambda serves all three kinds of change; the changed indexes are ignored and only the
    // resulting size is told, so removing 2 of 5 rows calls block(3).
    auto tell = [block](const auto& array, const platform::IndexSet&) { block(array.size()); };
    observer->setAfterArrayChange(tell);
    observer->setAfterInsertion(tell);
    observer->setAfterRemoval(tell);
    // The observer reports only while it is held here; dropping it stops the calls.
    countObserver_ = std::move(observer);
}

std::optional<std::size_t> QueueMgrAppQueue::nextRow() const {
    return queueMgr_->nextRow();
}

std::optional<std::size_t> QueueMgrAppQueue::lastRow() const {
    return queueMgr_->lastRow();
}

platform::IndexSet QueueMgrAppQueue::allRows() const {
    return queueMgr_->allRows();
}

void QueueMgrAppQueue::pasteContentsAtIndexSet(
    const platform::IndexSet& rows, std::function<void(const PasteOutcome& outcome)> andDo) {
    queueMgr_->pasteContentsAtIndexSet(rows, std::move(andDo));
}

void QueueMgrAppQueue::deleteContentsAtIndexSet(const platform::IndexSet& rows) {
    queueMgr_->deleteContentsAtIndexSet(rows);
}

void QueueMgrAppQueue::setDisablesQueueChange(bool disables) {
    queueMgr_->setDisablesQueueChange(disables);
}

bool QueueMgrAppQueue::recordsNewPasteboardContents() const {
    return queueMgr_->recorder()->recordsNewPasteboardContents();
}

void QueueMgrAppQueue::setRecordsNewPasteboardContents(bool records) {
    // A copy or cut into the queue keeps recording on until its change came; the window's
    // visibility takes over when that ends.
    if (queueMgr_->isRecordingWindowOpen()) return;
    queueMgr_->recorder()->setRecordsNewPasteboardContents(records);
}

bool QueueMgrAppQueue::copyOrCutIntoQueue(bool copy, double timeout,
                                          std::function<bool()> recordsAfterwards) {
    // The manager takes recordsAfterwards before the timeout, the reverse of this interface's
    // order.
    return queueMgr_->copyOrCutIntoQueue(copy, std::move(recordsAfterwards), timeout);
}

void QueueMgrAppQueue::deletePastedContentsLater(const platform::Notification& afterEachPaste,
                                                 std::function<void()> afterDeletion) {
    queueMgr_->deletePastedContentsLater(afterEachPaste, std::move(afterDeletion));
}

std::size_t QueueMgrAppQueue::unsavedCount() const {
    return queueMgr_->unsavedCount();
}

std::size_t QueueMgrAppQueue::saveUnsaved() {
    return queueMgr_->saveUnsaved();
}

void QueueMgrAppQueue::checkStoreInBackground() {
    queueMgr_->db()->checkStoreInBackground();
}

void QueueMgrAppQueue::setOnNotice(std::function<void(const std::string&)> tell) {
    recoveredObserver_.reset();
    unsavedObserver_.reset();
    if (!tell) return;
    // A null sender means notifications of this name are heard from any poster.
    unsavedObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        QueueMgr::unsavedClippingsNotification, nullptr,
        [tell](const platform::Notification& notification) {
            const auto found = notification.userInfo.find(QueueMgr::unsavedTellKey);
            const bool* first = found == notification.userInfo.end()
                                    ? nullptr
                                    : std::any_cast<bool>(&found->second);
            // Only a true bool under unsavedTellKey tells the user; a missing key or a value of
            // another type stays silent.
            if (first && *first)
                tell("Tovrelle can't save new clippings right now (is the disk full?). They "
                     "stay in the queue, marked as unsaved, and Tovrelle keeps trying to save "
                     "them; if you quit before then, they will be lost.");
        });
    // A recovery made when the store opened is told at once; later recoveries arrive through the
    // observer registered next.
    if (const auto& notice = queueMgr_->db()->recoveryNotice()) tell(*notice);
    recoveredObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        PasteboardDB::storeRecoveredNotification, nullptr,
        [tell](const platform::Notification& notification) {
            const auto found = notification.userInfo.find(PasteboardDB::storeRecoveredNoticeKey);
            if (found == notification.userInfo.end()) return;
            // A notice that isn't a std::string is passed over.
            if (const auto* text = std::any_cast<std::string>(&found->second)) tell(*text);
        });
}
