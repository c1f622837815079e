/*
 * Reads one pasteboard change into a clipping, rereading it on a timer until a read brings no more
 * data or the reader times out, and merges reads of differing contents into the first clipping
 * found. A read begins with readContentsOfChangeAndOnUpdate, which ends any earlier read first.
 * Each read that finds contents reports the merged clipping through onUpdate. stopReading ends the
 * read, clears all state, and hands onStop the result and whether the read was interrupted.
 */
#include "capture/PasteboardContentsReader.h"

#include "capture/PasteboardContentsExtraction.h"
#include "foundation/Log.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/store/Context.h"

namespace {

std::uint64_t dataLengthOf(const PasteboardContentsReader::Contents& contents) {
    if (!contents) return 0;
    const auto wrapper = contents->itemsWrapper();
    // Missing contents or a missing wrapper count as zero bytes.
    return wrapper ? wrapper->readDataLength() : 0;
}

std::uint64_t crc64Of(const PasteboardContentsReader::Contents& contents) {
    const auto wrapper = contents->itemsWrapper();
    return wrapper ? wrapper->crc64() : 0;
}

} // namespace

PasteboardContentsReader::~PasteboardContentsReader() {
    stopReading();
}

void PasteboardContentsReader::setupWithPasteboard(
    std::shared_ptr<platform::Pasteboard> pasteboard,
    std::shared_ptr<platform::store::Context> context) {
    pasteboard_ = std::move(pasteboard);
    moc_ = std::move(context);
    // Interval between rereads; the timer below allows half of it as tolerance.
    rereadTimeInterval_ = 0.3;
}

void PasteboardContentsReader::readCurrentContentsAndOnUpdate(OnUpdate onUpdate, OnStop onStop) {
    readContentsOfChangeAndOnUpdate(pasteboard_->changeCount(), std::move(onUpdate),
                                    std::move(onStop));
}

void PasteboardContentsReader::readContentsOfChangeAndOnUpdate(std::int64_t changeCount,
                                                               OnUpdate onUpdate, OnStop onStop) {
    // Ends any read still in progress, so its onStop runs before the new callbacks are stored.
    stopReading();
    readingInProgress_ = true;
    changeBeingRead_ = changeCount;
    contentsSoFar_.reset();
    noContentsReadCount_ = 0;
    onUpdate_ = std::move(onUpdate);
    onStop_ = std::move(onStop);
    readContentsAtChangeCount(changeCount);
}

void PasteboardContentsReader::readContentsAtChangeCount(std::int64_t changeCount) {
    if (pasteboard_->changeCount() != changeCount) {
        // A newer change: its own read is coming.
        stopReading();
        return;
    }
    platform::ErrorInfo error;
    // Reads only this change's items; if a newer change has replaced them, the superseded error is
    // set instead.
    const Contents fresh = extractContentsOfChangeIntoMOC(*pasteboard_, changeCount, *moc_, &error);
    if (error.domain == platform::Pasteboard::errorDomain &&
        error.code == platform::Pasteboard::superseded) {
        // What an earlier read of the change found stays; the newer contents are read as
        // their own change.
        stopReading();
        return;
    }
    if (!fresh) ++noContentsReadCount_;
    // Judged before merging, against what was there before this read.
    const bool sufficient = sufficientContents(fresh);
    mayUpdateContentsSoFarWith(fresh);
    // A first read of 100 bytes is never sufficient, since nothing came before it, so a reread is
    // scheduled; a second read of at most 100 bytes then ends the reading.
    if (!sufficient && !timedOut()) {
        // The block holds the reader plainly: the reader owns the timer, and dropping it
        // stops it.
        rereadTimer_ = WeakTargetTimer::timerWithTimeInterval(
            rereadTimeInterval_, false, [this, changeCount](platform::Timer&) {
                if (readingInProgress_) readContentsAtChangeCount(changeCount);
            });
        rereadTimer_->setTolerance(rereadTimeInterval_ * 0.5);
    } else {
        // Cleared before stopReading, so onStop is told the read was not interrupted.
        readingInProgress_ = false;
        stopReading();
    }
}

void PasteboardContentsReader::mayUpdateContentsSoFarWith(const Contents& fresh) {
    if (!fresh) return;
    if (!contentsSoFar_) {
        contentsSoFar_ = fresh;
    } else if (crc64Of(fresh) == crc64Of(contentsSoFar_)) {
        moc_->deleteObject(fresh);
        return;
    } else {
        // Differing contents are merged into the first clipping, and the fresh one is deleted, so
        // a change leaves one clipping.
        contentsSoFar_->receiveItemsFromContents(*fresh);
        moc_->deleteObject(fresh);
    }
    if (onUpdate_) onUpdate_(contentsSoFar_);
}

bool PasteboardContentsReader::sufficientContents(const Contents& fresh) {
    if (!contentsSoFar_) return false;
    // Sufficient once a read brings no more data than what is already held.
    return dataLengthOf(fresh) <= dataLengthOf(contentsSoFar_);
}

void PasteboardContentsReader::stopReading() {
    // Cleared before the block runs, so that a block starting a new read keeps it.
    OnStop onStop = std::move(onStop_);
    // The result is moved out before the state is reset, so onStop still receives it.
    const Contents contents = std::move(contentsSoFar_);
    const bool interrupted = readingInProgress_;
    // Every copy that goes unrecorded is logged, however it was lost.
    if (changeBeingRead_ && !contents)
        OV::logMessage(interrupted ? "Clipboard change %ld was replaced before it could be read; "
                                     "it is not recorded"
                                   : "Clipboard change %ld held nothing that could be read; it "
                                     "is not recorded",
                       long(*changeBeingRead_));
    changeBeingRead_.reset();
    readingInProgress_ = false;
    contentsSoFar_.reset();
    noContentsReadCount_ = 0;
    onStop_ = nullptr;
    onUpdate_ = nullptr;
    rereadTimer_.reset();
    if (onStop) onStop(contents, interrupted);
}
