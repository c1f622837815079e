#pragma once

#include "platform/base/IndexSet.h"

#include <functional>

// What the queue window asks of the queue manager: paste or delete the clippings at rows of
// the queue's arranged objects (resolved to clippings when the call is made), clear the
// queue, and whether
// a deletion announces a queue change. The application gives the window a thin adapter over
// its QueueMgr; tests give it a recording fake.
class QueueWindowActions {
public:
    virtual ~QueueWindowActions() = default;
    virtual void pasteContentsAtIndexSet(const platform::IndexSet& indexes,
                                         std::function<void()> andDo) = 0;
    virtual void deleteContentsAtIndexSet(const platform::IndexSet& indexes) = 0;
    // Empties the queue at once; the clippings' deletion may end later.
    virtual void clearQueue() = 0;
    virtual void setDisablesQueueChange(bool disables) = 0;
};
