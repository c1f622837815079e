#include "capture/recording/PasteboardContentsReader.h"

#include "capture/recording/PasteboardContentsExtraction.h"
#include "foundation/data/CRC64.h"
#include "foundation/runtime/Log.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "platform/text/UniformTypes.h"

#include <algorithm>

namespace {

std::uint64_t dataLengthOf(const PasteboardContentsReader::Contents& contents) {
    if (!contents) return 0;
    const auto wrapper = contents->itemsWrapper();
    return wrapper ? wrapper->readDataLength() : 0;
}

std::uint64_t crc64Of(const PasteboardContentsReader::Contents& contents) {
    const auto wrapper = contents->itemsWrapper();
    return wrapper ? wrapper->crc64() : 0;
}

// A checksum of the items' types and data: a re-read that finds the same one found nothing
// new.
std::uint64_t checksumOf(const std::vector<platform::PasteboardItem>& items) {
    std::uint64_t crc = 0;
    for (const auto& item : items)
        for (const auto& type : item.types()) {
            crc = OV::crc64Update(crc, type.data(), type.size() + 1);
            const auto data = item.dataForType(type);
            const std::uint64_t size = data ? data->size() : 0;
            crc = OV::crc64Update(crc, &size, sizeof size);
            if (data) crc = OV::crc64Update(crc, data->bytes(), data->size());
        }
    return crc;
}

// Contents with data that goes to a cache file: making their clipping is work for a worker.
bool isLarge(const std::vector<platform::PasteboardItem>& items) {
    for (const auto& item : items)
        for (const auto& type : item.types())
            if (const auto data = item.dataForType(type);
                data && data->size() > maxBytesOfDataInStore)
                return true;
    return false;
}

// The plain text of the first item, as an item of its own; nothing when it has none.
std::optional<platform::PasteboardItem>
mainTextOf(const std::vector<platform::PasteboardItem>& items) {
    if (items.empty()) return std::nullopt;
    for (const auto type : {platform::kUTTypeUTF8PlainText, platform::kUTTypePlainText})
        if (const auto data = items.front().dataForType(std::string(type))) {
            platform::PasteboardItem text;
            text.setDataForType(*data, std::string(type));
            return text;
        }
    return std::nullopt;
}

// Sets the pasteboard's read limits from the settings.
void applyReadLimits(platform::Pasteboard& pasteboard) {
    auto& defaults = platform::UserDefaults::standard();
    // Below a tenth of a second no owner could answer; a file list needs one item at least.
    pasteboard.setReadTimeLimit(
        std::max(0.1, defaults.doubleForKey(PasteboardContentsReader::readTimeoutKey)));
    pasteboard.setReadItemLimit(std::size_t(std::max<std::int64_t>(
        1, defaults.integerForKey(PasteboardContentsReader::readItemLimitKey))));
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
    rereadTimeInterval_ = 0.3;
    platform::UserDefaults::standard().registerDefaults(
        {{readTimeoutKey, platform::Pasteboard::defaultReadTimeLimit},
         {readItemLimitKey, std::int64_t(platform::Pasteboard::defaultReadItemLimit)}});
    applyReadLimits(*pasteboard_);
}

void PasteboardContentsReader::readCurrentContentsAndOnUpdate(OnUpdate onUpdate, OnStop onStop) {
    readContentsOfChangeAndOnUpdate(pasteboard_->changeCount(), std::move(onUpdate),
                                    std::move(onStop));
}

void PasteboardContentsReader::readContentsOfChangeAndOnUpdate(std::int64_t changeCount,
                                                               OnUpdate onUpdate, OnStop onStop) {
    if (extracting_) {
        if (waitingRead_)
            OV::logMessage("Clipboard change %ld was replaced before it could be read; it is "
                           "not recorded",
                           long(waitingRead_->changeCount));
        waitingRead_ = WaitingRead{changeCount, std::move(onUpdate), std::move(onStop)};
        return;
    }
    if (waitingRead_) {
        OV::logMessage("Clipboard change %ld was replaced before it could be read; it is not "
                       "recorded",
                       long(waitingRead_->changeCount));
        waitingRead_.reset();
    }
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
    applyReadLimits(*pasteboard_);
    // The answer comes later on this loop; one for a read that ended meanwhile is dropped.
    const std::uint64_t read = ++readNumber_;
    pasteboard_->readAtChangeCount(changeCount, platform::Pasteboard::ReadScope::items,
                                   [this, alive = std::weak_ptr(alive_), read,
                                    changeCount](platform::Pasteboard::Reading reading) {
                                       if (alive.expired() || read != readNumber_ ||
                                           !readingInProgress_)
                                           return;
                                       readingCame(changeCount, std::move(reading));
                                   });
}

void PasteboardContentsReader::readingCame(std::int64_t changeCount,
                                           platform::Pasteboard::Reading reading) {
    const auto& error = reading.error;
    if (error.domain == platform::Pasteboard::errorDomain &&
        error.code == platform::Pasteboard::superseded) {
        // What an earlier read of the change found stays; the newer contents are read as
        // their own change.
        stopReading();
        return;
    }
    // A read that didn't finish holds any part of the contents: an application's private
    // data without the text that shows it, say. Only the plain text, where it came whole,
    // stands for them; an earlier read's contents stay as they are.
    bool last = false;
    if (!error.domain.empty()) {
        if (contentsSoFar_) {
            OV::logMessage("Clipboard change %ld could not be read again (%s); what its first read "
                           "found is kept",
                           long(changeCount), error.logText().c_str());
            readingInProgress_ = false;
            stopReading();
            return;
        }
        auto text = mainTextOf(reading.items);
        if (!text) {
            failure_ = error.logText();
            readingInProgress_ = false;
            stopReading();
            return;
        }
        OV::logMessage("Clipboard change %ld could not be read whole (%s); only its text is "
                       "recorded",
                       long(changeCount), error.logText().c_str());
        reading.items = {std::move(*text)};
        last = true;
    }
    if (isLarge(reading.items)) {
        extractInBackground(changeCount, std::move(reading.items), last);
        return;
    }
    // The same items again make no clipping of their own: no second copy of large data in
    // the disk cache, in memory or through the checksum of the contents.
    const std::uint64_t checksum = checksumOf(reading.items);
    if (contentsSoFar_ && !reading.items.empty() && checksum == itemsChecksum_) {
        readingInProgress_ = false;
        stopReading();
        return;
    }
    itemsChecksum_ = checksum;
    took(changeCount, extractContentsOfItemsIntoMOC(reading.items, *moc_), last);
}

void PasteboardContentsReader::extractInBackground(std::int64_t changeCount,
                                                   std::vector<platform::PasteboardItem> items,
                                                   bool last) {
    // The checksum, the cache files and the text of large contents take long: they are made
    // on a worker, and only the rows on this loop. A read of a newer change waits for them;
    // stopReading() drops them with their files.
    const std::uint64_t read = readNumber_;
    const std::optional<std::uint64_t> earlierChecksum =
        contentsSoFar_ ? std::optional(itemsChecksum_) : std::nullopt;
    auto store = moc_->store().shared_from_this();
    ++extractionsInBackground_;
    extracting_ = true;
    auto& queue = extractionQueue_ ? *extractionQueue_ : platform::DispatchQueue::global();
    queue.async([this, alive = std::weak_ptr(alive_), read, changeCount, last, earlierChecksum,
                 store, items = std::move(items)]() mutable {
        const std::uint64_t checksum = checksumOf(items);
        auto prepared = std::make_shared<PreparedContents>();
        const bool same = earlierChecksum == checksum;
        // The bytes read go here, not on the main loop.
        if (!same) *prepared = prepareContentsOfItems(std::move(items), store);
        items.clear();
        items.shrink_to_fit();
        platform::RunLoop::main().post(
            [this, alive, read, changeCount, last, checksum, same, store, prepared] {
                const bool current = !alive.expired() && read == readNumber_ && readingInProgress_;
                if (!current) {
                    // Nobody takes these contents: their files go.
                    if (const auto cache = diskCache(*store)) prepared->discard(*cache);
                    if (alive.expired()) return;
                    --extractionsInBackground_;
                    startWaitingRead();
                    return;
                }
                --extractionsInBackground_;
                extracting_ = false;
                if (same) {
                    readingInProgress_ = false;
                    stopReading();
                } else {
                    itemsChecksum_ = checksum;
                    took(changeCount, contentsOfPreparedIntoMOC(*prepared, *moc_), last);
                }
                startWaitingRead();
            });
    });
}

void PasteboardContentsReader::startWaitingRead() {
    if (!waitingRead_ || extracting_) return;
    WaitingRead waiting = std::move(*waitingRead_);
    waitingRead_.reset();
    readContentsOfChangeAndOnUpdate(waiting.changeCount, std::move(waiting.onUpdate),
                                    std::move(waiting.onStop));
}

void PasteboardContentsReader::took(std::int64_t changeCount, const Contents& fresh, bool last) {
    if (!fresh) ++noContentsReadCount_;
    // Judged before merging, against what was there before this read.
    const bool sufficient = sufficientContents(fresh);
    mayUpdateContentsSoFarWith(fresh);
    if (!readingInProgress_) return;
    if (!sufficient && !timedOut() && !last) {
        // The block holds the reader plainly: the reader owns the timer, and dropping it
        // stops it.
        rereadTimer_ = WeakTargetTimer::timerWithTimeInterval(
            rereadTimeInterval_, false, [this, changeCount](platform::Timer&) {
                if (readingInProgress_) readContentsAtChangeCount(changeCount);
            });
        rereadTimer_->setTolerance(rereadTimeInterval_ * 0.5);
    } else {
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
        contentsSoFar_->receiveItemsFromContents(*fresh);
        moc_->deleteObject(fresh);
    }
    itemsSoFar_.clear();
    if (const auto wrapper = contentsSoFar_->itemsWrapper()) {
        itemsSoFar_.push_back(wrapper);
        for (auto& item : wrapper->items())
            itemsSoFar_.push_back(std::move(item));
    }
    if (onUpdate_) onUpdate_(contentsSoFar_);
}

bool PasteboardContentsReader::sufficientContents(const Contents& fresh) {
    if (!contentsSoFar_) return false;
    return dataLengthOf(fresh) <= dataLengthOf(contentsSoFar_);
}

void PasteboardContentsReader::stopReading() {
    // Cleared before the block runs, so that a block starting a new read keeps it.
    OnStop onStop = std::move(onStop_);
    const Contents contents = std::move(contentsSoFar_);
    const bool interrupted = readingInProgress_;
    // Every copy that goes unrecorded is logged, however it was lost.
    if (changeBeingRead_ && !contents) {
        if (failure_)
            OV::logMessage("Clipboard change %ld could not be read whole (%s); it is not recorded",
                           long(*changeBeingRead_), failure_->c_str());
        else
            OV::logMessage(interrupted ? "Clipboard change %ld was replaced before it could be "
                                         "read; it is not recorded"
                                       : "Clipboard change %ld held nothing that could be read; "
                                         "it is not recorded",
                           long(*changeBeingRead_));
    }
    changeBeingRead_.reset();
    failure_.reset();
    extracting_ = false;
    readingInProgress_ = false;
    contentsSoFar_.reset();
    noContentsReadCount_ = 0;
    onStop_ = nullptr;
    onUpdate_ = nullptr;
    rereadTimer_.reset();
    ++readNumber_;
    // Held until the stop block has run (it turns them into faults).
    const auto items = std::move(itemsSoFar_);
    itemsSoFar_.clear();
    if (onStop) onStop(contents, interrupted);
}
