/*
 * Declares the queue window actions answered by a shared queue manager; each override passes its
 * call on to that manager.
 */
#pragma once

#include "app/queue_window/QueueWindowActions.h"

#include <memory>

class QueueMgr;

// The queue window's calls answered by the application's queue manager.
class QueueMgrActions : public QueueWindowActions {
public:
    explicit QueueMgrActions(std::shared_ptr<QueueMgr> queueMgr);

    void pasteContentsAtIndexSet(const platform::IndexSet& indexes,
                                 std::function<void()> andDo) override;
    void deleteContentsAtIndexSet(const platform::IndexSet& indexes) override;
    void clearQueue() override;
    void setDisablesQueueChange(bool disables) override;

private:
    // Shared ownership keeps the manager alive for as long as these actions exist.
    std::shared_ptr<QueueMgr> queueMgr_;
};
