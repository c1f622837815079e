#pragma once

#include "capture/pasting/PasteOutcome.h"
#include "platform/base/IndexSet.h"
#include "platform/base/Notification.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

// What the application's commands ask of the queue machinery (the QueueMgr): the rows the
// paste commands take, pasting and deleting by rows, the recording switch and the copy or
// cut into the queue. The program hands the delegate an adapter over its QueueMgr; tests
// hand it a recording fake.
class AppQueue {
public:
    virtual ~AppQueue() = default;

    // Clippings in the queue, and the rows the paste commands take (passing over clippings
    // already pasted and waiting for their deletion).
    virtual std::size_t count() const = 0;
    // Called with the new count after every change of the queue; one block at a time.
    virtual void setOnCountChanged(std::function<void(std::size_t)> block) = 0;
    virtual std::optional<std::size_t> nextRow() const = 0;
    virtual std::optional<std::size_t> lastRow() const = 0;
    virtual platform::IndexSet allRows() const = 0;

    // Pastes the clippings at those rows as one batch; `andDo` (when set) hears how it
    // ended: whether every clipping was pasted, and which weren't and why.
    virtual void
    pasteContentsAtIndexSet(const platform::IndexSet& rows,
                            std::function<void(const PasteOutcome& outcome)> andDo) = 0;
    virtual void deleteContentsAtIndexSet(const platform::IndexSet& rows) = 0;
    virtual void setDisablesQueueChange(bool disables) = 0;

    // The recorder's "recordsNewPasteboardContents".
    virtual bool recordsNewPasteboardContents() const = 0;
    virtual void setRecordsNewPasteboardContents(bool records) = 0;

    // Makes the front application copy (or cut) and records the first clipboard change that
    // follows within `timeout` seconds, and no other; then recording follows what
    // `recordsAfterwards` answers. False when the keys couldn't be pressed.
    virtual bool copyOrCutIntoQueue(bool copy, double timeout,
                                    std::function<bool()> recordsAfterwards) = 0;

    // Hands `tell` what the user must be told about the clipping store (a damaged store
    // recovered at start or in use): at once for what happened at start, then as it comes.
    virtual void setOnNotice(std::function<void(const std::string&)> tell) { (void)tell; }
    // Checks the clipping store for damage off the main thread, when it was opened
    // unchecked; damage found is told through setOnNotice's block.
    virtual void checkStoreInBackground() {}
    // New clippings that could not be saved yet; trying once more answers how many still
    // aren't (they are lost when the program ends).
    virtual std::size_t unsavedCount() const { return 0; }
    virtual std::size_t saveUnsaved() { return 0; }

    // After an "AfterEachPasteNotification": deletes the pasted clippings a moment later
    // (wherever they stand by then) and then runs `afterDeletion`.
    virtual void deletePastedContentsLater(const platform::Notification& afterEachPaste,
                                           std::function<void()> afterDeletion) = 0;
};
