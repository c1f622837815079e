#pragma once

#include "foundation/runtime/WeakTargetTimer.h"
#include "platform/base/DispatchQueue.h"
#include "platform/desktop/Pasteboard.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::store {
class Context;
class ManagedObject;
} // namespace platform::store
class PasteboardContents;

// Reads the pasteboard at one change count into a clipping, and again every
// rereadTimeInterval() seconds until the contents stop growing: some applications fill the
// clipboard in steps, or hand out data that arrives late. What grew replaces the items of
// the clipping read first.
//
//     reader.setupWithPasteboard(pasteboard, context);
//     reader.readCurrentContentsAndOnUpdate(
//         [](const auto& clipping) { save(clipping); },
//         [](const auto& clipping, bool interrupted) { done(clipping); });
//
// Each read asks the pasteboard without waiting (Pasteboard::readAtChangeCount), within the
// limits the settings "PasteboardReadTimeout" (seconds a read may last) and
// "PasteboardReadItemLimit" (items one content may have) give; its answer comes later on the
// main run loop. Every read of one run
// takes the contents of the change it started at, and only those:
// contents that replaced them before or while they were read are left to their own change.
//
// A read ends normally after the first re-read whose data length doesn't grow (at least two
// reads), or after three reads without items (the stop block then gets null). A read that
// failed (the owner ran out of time, offered too much, broke the transfer) ends the run: its
// part of the contents is not taken, except the plain text where that came whole, which then
// makes the clipping; a failed re-read leaves the clipping as it was. Both are logged. It ends
// interrupted when the pasteboard changed meanwhile (logged when nothing of the change could
// be read), on stopReading(), on a new read and when the reader goes. The stop block runs exactly
// once per read. Both blocks run on the main run loop, when a read's answer came or the read
// stopped; the update block may stop the read.
//
// Clippings are made in the context given at set-up and stay there as inserted objects:
// saving them, or not, is the caller's business; superseded reads are deleted from it.
class PasteboardContentsReader {
public:
    static constexpr const char* readTimeoutKey = "PasteboardReadTimeout";
    static constexpr const char* readItemLimitKey = "PasteboardReadItemLimit";

    using Contents = std::shared_ptr<PasteboardContents>;
    using OnUpdate = std::function<void(const Contents& contentsSoFar)>;
    using OnStop = std::function<void(const Contents& contentsSoFar, bool interrupted)>;

    PasteboardContentsReader() = default;
    ~PasteboardContentsReader();
    PasteboardContentsReader(const PasteboardContentsReader&) = delete;
    PasteboardContentsReader& operator=(const PasteboardContentsReader&) = delete;

    void setupWithPasteboard(std::shared_ptr<platform::Pasteboard> pasteboard,
                             std::shared_ptr<platform::store::Context> context);
    // Starts a read of the pasteboard's current change, ending any read still running (when
    // that read's contents came whole and are being made into a clipping on a worker, once
    // they are taken).
    void readCurrentContentsAndOnUpdate(OnUpdate onUpdate, OnStop onStop);
    // The same for change `changeCount`, which a newer one may already have replaced.
    void readContentsOfChangeAndOnUpdate(std::int64_t changeCount, OnUpdate onUpdate,
                                         OnStop onStop);
    // Starts one read, when the pasteboard is still at change count `changeCount`.
    void readContentsAtChangeCount(std::int64_t changeCount);
    // Takes `fresh` into the clipping so far when it differs, and reports it.
    void mayUpdateContentsSoFarWith(const Contents& fresh);
    // Whether `fresh` holds no more data than the clipping so far (null counts as nothing).
    bool sufficientContents(const Contents& fresh);
    bool timedOut() const { return noContentsReadCount_ >= 3; }
    void stopReading();

    double rereadTimeInterval() const { return rereadTimeInterval_; }
    void setRereadTimeInterval(double seconds) { rereadTimeInterval_ = seconds; }
    bool isReadingInProgress() const { return readingInProgress_; }
    // Contents with data too large to stay in the store (it goes to a cache file) are made
    // into a clipping on a worker: the checksum, the cache files and the text. Only the
    // rows are made on the main loop. This many are being made now.
    unsigned extractionsInBackground() const { return extractionsInBackground_; }
    // Where that work runs; DispatchQueue::global() unless set.
    void setExtractionQueue(std::shared_ptr<platform::DispatchQueue> queue) {
        extractionQueue_ = std::move(queue);
    }
    const Contents& contentsSoFar() const { return contentsSoFar_; }
    unsigned noContentsReadCount() const { return noContentsReadCount_; }

private:
    void readingCame(std::int64_t changeCount, platform::Pasteboard::Reading reading);
    // Starts the read that waited for the running one's clipping, if any.
    void startWaitingRead();
    // Makes the clipping of large contents on a worker and takes it here.
    void extractInBackground(std::int64_t changeCount, std::vector<platform::PasteboardItem> items,
                             bool last);
    // Goes on with the clipping one read made (null: it had no items).
    void took(std::int64_t changeCount, const Contents& fresh, bool last);

    std::shared_ptr<platform::Pasteboard> pasteboard_;
    std::shared_ptr<platform::store::Context> moc_;
    double rereadTimeInterval_ = 0.3;
    bool readingInProgress_ = false;
    // The change being read, until its read stops; one that ends with nothing read is
    // logged as not recorded.
    std::optional<std::int64_t> changeBeingRead_;
    // Why its read failed, when it did.
    std::optional<std::string> failure_;
    Contents contentsSoFar_;
    // The objects of contentsSoFar_'s items, kept while its read goes on: the store lets
    // go of saved objects nobody holds, and the queue reads them (to draw the new row)
    // right after the save, as does the read's end.
    std::vector<std::shared_ptr<platform::store::ManagedObject>> itemsSoFar_;
    unsigned noContentsReadCount_ = 0;
    OnUpdate onUpdate_;
    OnStop onStop_;
    std::shared_ptr<WeakTargetTimer> rereadTimer_;
    // The checksum of the last read's items.
    std::uint64_t itemsChecksum_ = 0;
    unsigned extractionsInBackground_ = 0;
    // The running read's contents came whole and are being made on a worker: a read of a
    // newer change waits for them (waitingRead_), so that a copy soon replaced by another
    // is still taken.
    bool extracting_ = false;
    struct WaitingRead {
        std::int64_t changeCount;
        OnUpdate onUpdate;
        OnStop onStop;
    };
    std::optional<WaitingRead> waitingRead_;
    std::shared_ptr<platform::DispatchQueue> extractionQueue_;
    // Numbers the reads: only the answer of the latest one that is still running counts.
    std::uint64_t readNumber_ = 0;
    // Answers that come after the reader went find it expired.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
