#pragma once

#include "capture/pasting/PasteOutcome.h"
#include "capture/queue/PasteboardContentsQueue.h"
#include "foundation/runtime/LifeWatched.h"
#include "platform/base/IndexSet.h"
#include "platform/base/Notification.h"

#include <boost/signals2/connection.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace OV {
class DesktopClipboard;
}
namespace platform {
struct ErrorInfo;

class Timer;
class UserDefaultsKeyValues;
} // namespace platform
class CopySoundPlayer;
class PODuplicateController;
class POEventer;
class PasteSoundPlayer;
class PasteboardContentsBatchPaster;
class PasteboardDB;
class PasteboardRecorder;
class QueueClearing;

// Capture, queue and paste put together: the clipping store, the clipboard, the queue, the
// recorder, the duplicate controller, the event observer, the copy and paste sounds and the
// batch paster, built in that order and owned here. The application makes one at launch;
// the queue window and the application's commands reach the parts through it and paste or
// delete the queue's clippings by row.
//
//     auto queueMgr = QueueMgr::create();   // null: the store couldn't be loaded (the user
//     if (!queueMgr) return quit();         // has been told)
//     bindKeyPath(*queueMgr->recorder(), "recordsNewPasteboardContents", window, "visible");
//     queueMgr->pasteContentsAtIndexSet(platform::IndexSet(*queueMgr->nextRow()), {});
//
// Each paste is announced on the default notification center (no sender) before and after
// it, with the clippings of that paste under "pastedObjects" (PasteboardContents::Clippings)
// and their rows in the queue when the paste was asked for under "originalLocs"
// (platform::IndexSet).
//
// Pasted clippings leave the queue a little later (pastedContentsDeletionDelay), once the
// front application had time to fetch them: deletePastedContentsLater(). Until then they
// count as gone for the paste commands: nextRow(), lastRow() and allRows() pass over them,
// so a second paste within the delay pastes the following clipping. So do clippings whose
// paste waits for the front application to fetch them; a paste never fetched leaves them in
// the queue, and its completion gets false.
//
// Copy and cut into the queue: copyOrCutIntoQueue() makes the front application copy or cut
// and records the first change that comes within recordingWindow seconds, whatever the
// recording switch says (the window is usually closed, and recording with it), and no
// other.
//
// The store lies in the user's data folder ($XDG_DATA_HOME, else ~/.local/share) under
// "Tovrelle/Pasteboard.storedata"; the clipboard watches platform::Pasteboard::general().
//
// The parts live as long as the manager: the recorder reads through the clipboard, which
// goes with the manager, so nobody keeps the recorder past it.
//
// Main thread only.
class QueueMgr : public std::enable_shared_from_this<QueueMgr>, public OV::LifeWatched<QueueMgr> {
public:
    using Clipping = PasteboardContentsQueue::Clipping;
    using Clippings = PasteboardContentsQueue::Clippings;
    // How the batch ended (PasteboardContentsBatchPaster::Completion): a completion taking
    // `bool pasted` hears whether it was pasted to its end.
    using Completion = std::function<void(const PasteOutcome& outcome)>;

    static constexpr const char* beforeEachPasteNotification = "BeforeEachPasteNotification";
    static constexpr const char* afterEachPasteNotification = "AfterEachPasteNotification";
    static constexpr const char* pastedObjectsKey = "pastedObjects";
    static constexpr const char* originalLocsKey = "originalLocs";
    static constexpr const char* helperURLScheme = "TazmirPasteHelper2.2.1OrAbove://";
    // From a paste to the deletion of what it pasted.
    static constexpr double pastedContentsDeletionDelay = 0.2;
    // How long a copy or cut into the queue waits for the front application's change.
    static constexpr double recordingWindow = 1.0;

    // Builds everything (setup); null when the store can't be loaded.
    static std::shared_ptr<QueueMgr> create();
    ~QueueMgr();
    QueueMgr(const QueueMgr&) = delete;
    QueueMgr& operator=(const QueueMgr&) = delete;

    // MARK: The parts

    const std::shared_ptr<PasteboardDB>& db() const { return db_; }
    OV::DesktopClipboard& clipboard() const { return *clipboard_; }
    const std::shared_ptr<PasteboardRecorder>& recorder() const { return recorder_; }
    const std::shared_ptr<CopySoundPlayer>& cpySoundPlayer() const { return cpySoundPlayer_; }
    const std::shared_ptr<PasteSoundPlayer>& pasteSoundPlayer() const { return pasteSoundPlayer_; }
    POEventer& poEventer() const { return *poEventer_; }
    const std::shared_ptr<PODuplicateController>& dupController() const { return dupController_; }
    // In the queue's order ("Manual": rank descending, then oldest first) from the start.
    const std::shared_ptr<PasteboardContentsQueue>& queue() const { return queue_; }
    const std::shared_ptr<PasteboardContentsBatchPaster>& paster() const { return paster_; }

    // While true, deletions don't announce a queue change (rows dragged out of the window:
    // the table reloads instead of animating).
    bool disablesQueueChange() const { return disablesQueueChange_; }
    void setDisablesQueueChange(bool disables) { disablesQueueChange_ = disables; }

    // MARK: Pasting

    // Pastes the clippings at those rows of the queue as one batch, announcing each paste;
    // `andDo` (may be empty) gets how the batch ended. Rows past the end are left out. A
    // batch asked for while another is under way starts when that one ended; when that one
    // stopped (not merely passed over clippings the application declined), it stops too
    // (`andDo` gets its clippings as not tried) and its clippings stay.
    void pasteContentsAtIndexSet(const platform::IndexSet& rows, Completion andDo);

    // The rows the paste commands take, passing over clippings being pasted or waiting for
    // their deletion after a paste: the first, the last, all of them.
    std::optional<std::size_t> nextRow() const;
    std::optional<std::size_t> lastRow() const;
    platform::IndexSet allRows() const;
    bool awaitsDeletion(const Clipping& clipping) const;

    // After a paste: pastedContentsDeletionDelay later, deletes those of the clippings still
    // in the queue (found near their rows at the paste) and then runs `afterDeletion` (may
    // be empty). From now until then they are passed over by nextRow() and the others.
    void deletePastedContentsLater(const Clippings& pasted, const platform::IndexSet& originalLocs,
                                   std::function<void()> afterDeletion);
    // The same with what an "AfterEachPasteNotification" carries.
    void deletePastedContentsLater(const platform::Notification& afterEachPaste,
                                   std::function<void()> afterDeletion);

    // MARK: Deleting

    // Deletes the clippings at those rows of the queue (the clippings are taken first, so
    // rows don't shift under the deletion; rows past the end are left out) and saves. Unless
    // disablesQueueChange(), the deletion is announced to the queue first. A failed save is
    // reported (saveOrError: logged, and the user told of a full disk) and answered; the
    // clippings stay deleted in the context, to go with its next save.
    std::optional<platform::ErrorInfo> deleteContentsAtIndexSet(const platform::IndexSet& rows);
    // Deletes one clipping of the queue; nothing for one the queue doesn't show.
    std::optional<platform::ErrorInfo> deleteContents(const Clipping& clipping);
    // Clear Queue: every clipping the queue shows leaves it at once, and is deleted in the
    // background in batches (QueueClearing); clippings that come meanwhile stay. Unsaved
    // clippings are deleted here and now. Clippings whose deletion fails come back.
    void clearQueue();
    // The clearing's worker, made at the first clearing (tests hold and wait for it).
    QueueClearing& clearing();
    // Ends a clearing under way after the batch it is saving (at quit, before sync stops):
    // the clippings not reached stay in the store, and show at the next start.
    void stopClearing();

    // MARK: Copy and cut into the queue

    // Makes the front application copy (or cut) and records the first pasteboard change
    // that comes within recordingWindow seconds, then sets recording back to what
    // `recordsAfterwards` answers at that moment (the window's visibility; false when
    // empty). A change that came before the keys is handled first, as recording was; a
    // change that comes late in the window is still looked for at its end. A later command
    // opens a new window in place of the running one. False when the keys couldn't be
    // pressed: then nothing is recorded.
    // `timeout` replaces recordingWindow (the application reads it from its settings).
    bool copyOrCutIntoQueue(bool copy, std::function<bool()> recordsAfterwards,
                            double timeout = recordingWindow);
    bool isRecordingWindowOpen() const { return recordingWindowOpen_; }

    // MARK: Clippings that could not be saved

    // While saves fail (a full disk, failing writes), new clippings stay in the queue
    // unsaved. Each change of their number is posted as unsavedClippingsNotification (no
    // sender; "count": std::size_t, and "tell": true on the first of a run of failures, when
    // the user is to be told once). Every unsavedRetryInterval seconds the store is saved
    // again until they are in it.
    static constexpr const char* unsavedClippingsNotification = "UnsavedClippingsNotification";
    static constexpr const char* unsavedCountKey = "count";
    static constexpr const char* unsavedTellKey = "tell";
    static constexpr double unsavedRetryInterval = 10.0;
    // How many of the queue's clippings are not saved yet; whether one of them is.
    std::size_t unsavedCount() const;
    static bool isUnsaved(const Clipping& clipping);
    // Tries once more to save them (at quit); answers how many are still unsaved.
    std::size_t saveUnsaved();

    // "BeforeAddingPOs": announces the coming insertion to the queue, the rows of the new
    // clippings to be found once it has rearranged.
    void actionBeforeAddingContents(const Clippings& clippings);

private:
    QueueMgr();
    bool setup();
    // The first paste asked for, if any; its end (`tell`: its completion came) starts the next.
    void startPaste();
    void notePasteProgress();
    void endPaste(std::uint64_t number, const PasteOutcome& outcome, bool tell);
    // One poll of the clipboard now, outside the poll timer.
    void pollClipboardNow();
    void endRecordingWindow();
    void polled(bool changed);
    // Counts the unsaved clippings after a change of the queue or a retry, and announces,
    // retries or stops retrying as the count says.
    void checkUnsaved();

    bool disablesQueueChange_ = false;
    std::shared_ptr<PasteboardDB> db_;
    std::unique_ptr<OV::DesktopClipboard> clipboard_;
    std::shared_ptr<PasteboardContentsQueue> queue_;
    std::shared_ptr<PasteboardRecorder> recorder_;
    std::shared_ptr<PODuplicateController> dupController_;
    std::shared_ptr<platform::UserDefaultsKeyValues> settings_;
    std::unique_ptr<POEventer> poEventer_;
    std::shared_ptr<CopySoundPlayer> cpySoundPlayer_;
    std::shared_ptr<PasteSoundPlayer> pasteSoundPlayer_;
    std::shared_ptr<PasteboardContentsBatchPaster> paster_;

    // Pasted, deletion pending.
    std::set<Clipping> awaitingDeletion_;
    // The clippings of pastes the front application hasn't fetched yet, from the moment
    // they were asked for.
    std::set<Clipping> beingPasted_;
    // The paste under way (first, while pasteUnderWay_) and those asked for after it.
    struct Paste {
        Clippings batch;
        platform::IndexSet locs;
        Completion andDo;
    };
    std::deque<Paste> pastes_;
    bool pasteUnderWay_ = false;
    // Counts the pastes started, and the steps of the one under way.
    std::uint64_t pasteNumber_ = 0;
    std::uint64_t pasteProgress_ = 0;
    // Declared after the store: goes first, ending the clearing's batch under way.
    std::unique_ptr<QueueClearing> clearing_;

    bool recordingWindowOpen_ = false;
    std::size_t recordingWindowCount_ = 0;
    std::function<bool()> recordsAfterwards_;
    boost::signals2::scoped_connection polledConnection_;

    std::shared_ptr<void> insertionObserver_;
    std::size_t unsavedAnnounced_ = 0;
    std::shared_ptr<platform::Timer> unsavedRetryTimer_;
};
