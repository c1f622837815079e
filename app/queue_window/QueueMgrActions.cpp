/*
 * Forwards each queue window call to the queue manager, keeping the same arguments except the
 * paste completion.
 */
#include "app/queue_window/QueueMgrActions.h"

#include "capture/queue/QueueMgr.h"
#include "platform/base/ErrorInfo.h"

QueueMgrActions::QueueMgrActions(std::shared_ptr<QueueMgr> queueMgr)
    : queueMgr_(std::move(queueMgr)) {}

void QueueMgrActions::pasteContentsAtIndexSet(const platform::IndexSet& indexes,
                                              std::function<void()> andDo) {
    QueueMgr::Completion completion;
    // The completion stays empty when andDo is empty; otherwise it calls andDo and ignores the
    // manager's bool result.
    if (andDo) completion = [andDo = std::move(andDo)](bool) { andDo(); };
    queueMgr_->pasteContentsAtIndexSet(indexes, std::move(completion));
}

void QueueMgrActions::deleteContentsAtIndexSet(const platform::IndexSet& indexes) {
    queueMgr_->deleteContentsAtIndexSet(indexes);
}

void QueueMgrActions::clearQueue() {
    queueMgr_->clearQueue();
}

void QueueMgrActions::setDisablesQueueChange(bool disables) {
    queueMgr_->setDisablesQueueChange(disables);
}
