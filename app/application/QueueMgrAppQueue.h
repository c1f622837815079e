/*
 * Declares the AppQueue adapter over a shared QueueMgr, holding the observers its count and notice
 * setters register so that they keep reporting until replaced or the adapter goes.
 */
#pragma once

#include "app/application/AppQueue.h"
#include "platform/base/ObserverToken.h"

#include <memory>

class QueueMgr;

// The application's commands on the program's QueueMgr.
class QueueMgrAppQueue final : public AppQueue {
public:
    explicit QueueMgrAppQueue(std::shared_ptr<QueueMgr> queueMgr);

    // Gives the shared manager to code that needs more than AppQueue offers.
    const std::shared_ptr<QueueMgr>& queueMgr() const { return queueMgr_; }

    std::size_t count() const override;
    void setOnCountChanged(std::function<void(std::size_t)> block) override;
    std::optional<std::size_t> nextRow() const override;
    std::optional<std::size_t> lastRow() const override;
    platform::IndexSet allRows() const override;
    void pasteContentsAtIndexSet(const platform::IndexSet& rows,
                                 std::function<void(const PasteOutcome& outcome)> andDo) override;
    void deleteContentsAtIndexSet(const platform::IndexSet& rows) override;
    void setDisablesQueueChange(bool disables) override;
    bool recordsNewPasteboardContents() const override;
    void setRecordsNewPasteboardContents(bool records) override;
    bool copyOrCutIntoQueue(bool copy, double timeout,
                            std::function<bool()> recordsAfterwards) override;
    void setOnNotice(std::function<void(const std::string&)> tell) override;
    void checkStoreInBackground() override;
    std::size_t unsavedCount() const override;
    std::size_t saveUnsaved() override;
    void deletePastedContentsLater(const platform::Notification& afterEachPaste,
                                   std::function<void()> afterDeletion) override;

private:
    std::shared_ptr<QueueMgr> queueMgr_;
    // Type-erased holder of the queue's arranged-objects observer; the count block is called only
    // while this holds it.
    std::shared_ptr<void> countObserver_;
    // Tokens from the default notification centre; resetting them in setOnNotice removes the
    // earlier observers before new ones are added.
    platform::ObserverToken recoveredObserver_;
    platform::ObserverToken unsavedObserver_;
};
