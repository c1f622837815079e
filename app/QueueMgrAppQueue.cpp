/*
 * Adapts a shared QueueMgr to the queue calls the application makes, and nearly every method
 * forwards to the manager, its queue or its recorder. The count is read from the queue's arranged
 * objects. Count changes are heard through one observer kept in countObserver_, which each
 * setOnCountChanged call replaces. Recording can be switched only while no copy-or-cut recording
 * window is open.
 */
#include "app/QueueMgrAppQueue.h"

#include "capture/PasteboardContentsQueue.h"
#include "capture/PasteboardRecorder.h"
#include "capture/QueueMgr.h"

QueueMgrAppQueue::QueueMgrAppQueue(std::shared_ptr<QueueMgr> queueMgr)
    : queueMgr_(std::move(queueMgr)) {}

std::size_t QueueMgrAppQueue::count() const {
    return queueMgr_->queue()->arrangedObjectsArray().size();
}

void QueueMgrAppQueue::setOnCountChanged(std::function<void(std::size_t)> block) {
    // The old observer goes first, so at most one block ever hears changes, and a null block
    // leaves none installed.
    countObserver_.reset();
    if (!block) return;
    auto observer = queueMgr_->queue()->observeArrangedObjects();
    // One lambda serves replacements, insertions and removals alike. Each passes the size of the
    // array the observer hands over, so the block always gets a count and never an index set.
    auto tell = [block](const auto& array, const platform::IndexSet&) { block(array.size()); };
    observer->setAfterArrayChange(tell);
    observer->setAfterInsertion(tell);
    observer->setAfterRemoval(tell);
    // The observer stays alive only while held here, and dropping it ends the notifications.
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

void QueueMgrAppQueue::pasteContentsAtIndexSet(const platform::IndexSet& rows,
                                               std::function<void(bool pasted)> andDo) {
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
    // The manager takes the callback before the timeout, the reverse of this method's order.
    return queueMgr_->copyOrCutIntoQueue(copy, std::move(recordsAfterwards), timeout);
}

void QueueMgrAppQueue::deletePastedContentsLater(const platform::Notification& afterEachPaste,
                                                 std::function<void()> afterDeletion) {
    queueMgr_->deletePastedContentsLater(afterEachPaste, std::move(afterDeletion));
}
