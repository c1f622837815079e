#include "capture/clipboard/PasteboardMonitor.h"

#include "foundation/runtime/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"

#include <algorithm>

namespace {

bool monitorLogging() {
    return platform::UserDefaults::standard().boolForKey("MonitorPasteboard");
}

} // namespace

PasteboardMonitor::~PasteboardMonitor() {
    setOn(false);
}

void PasteboardMonitor::monitorPasteboard(std::shared_ptr<platform::Pasteboard> pasteboard,
                                          double pollInterval, OnPolling onPolling) {
    // The observation ends while its pasteboard surely lives.
    changeObserver_.reset();
    pasteboard_ = std::move(pasteboard);
    {
        std::lock_guard lock(announcedMutex_);
        announced_.clear();
    }
    pollInterval_ = pollInterval;
    onPolling_ = std::move(onPolling);
    if (isOn()) {
        restartPollTimer();
        observeChanges(true);
    } else {
        setOn(true);
    }
    const std::int64_t processed = processedChangeCount();
    const std::int64_t now = pasteboard_->changeCount();
    if (monitorLogging())
        OV::logMessage("Start monitor: processed %ld vs now %ld", long(processed), long(now));
    // The pasteboard started counting anew: a higher stored count would hide its changes.
    if (processed > now) setProcessedChangeCount(now);
}

void PasteboardMonitor::pollPasteboard(platform::Timer&) {
    poll();
}

void PasteboardMonitor::pollNow() {
    if (isOn()) poll();
}

void PasteboardMonitor::poll() {
    const bool changed = detectsNewChange();
    if (changed) {
        const std::int64_t processed = processedChangeCount();
        const std::int64_t now = pasteboard_->changeCount();
        // Contents that came and went while the program was busy are gone for good.
        if (now - processed == 2)
            OV::logMessage("Clipboard change %ld was replaced before it could be read; it is not "
                           "recorded",
                           long(processed + 1));
        else if (now - processed > 2)
            OV::logMessage("Clipboard changes %ld to %ld were replaced before they could be read; "
                           "they are not recorded",
                           long(processed + 1), long(now - 1));
        setProcessedChangeCount(now);
    }
    if (onPolling_) onPolling_(*pasteboard_, changed);
}

bool PasteboardMonitor::detectsNewChange() {
    const std::int64_t processed = processedChangeCount();
    const std::int64_t now = pasteboard_->changeCount();
    const bool ignoring = ignoreChangesTimer_ != nullptr;
    const bool detected = now > processed && !ignoring;
    if (monitorLogging())
        OV::logMessage("processed %ld vs. now %ld%s%s", long(processed), long(now),
                       ignoring ? " (ignored)" : "", detected ? " -> changed" : "");
    return detected;
}

void PasteboardMonitor::ignoreNextChange(std::int64_t ownChangeCount) {
    lastOwnChange_ = std::max(lastOwnChange_, ownChangeCount);
    markHandled(ownChangeCount);
}

void PasteboardMonitor::markHandled(std::int64_t changeCount) {
    setProcessedChangeCount(std::max(processedChangeCount(), changeCount));
}

void PasteboardMonitor::noteAnnouncedChange(std::int64_t change) {
    const double now = platform::RunLoop::main().now();
    std::lock_guard lock(announcedMutex_);
    // Two announcements may find the same count: the first one's time is its change's.
    if (!announced_.empty() && announced_.back().change >= change) return;
    announced_.push_back({change, now});
    if (announced_.size() > keptAnnouncements) announced_.pop_front();
}

std::vector<PasteboardMonitor::AnnouncedChange>
PasteboardMonitor::announcedChangesAfter(std::int64_t change) const {
    std::lock_guard lock(announcedMutex_);
    std::vector<AnnouncedChange> after;
    for (const auto& announced : announced_)
        if (announced.change > change) after.push_back(announced);
    return after;
}

void PasteboardMonitor::ignoreCurrentChange() {
    setProcessedChangeCount(pasteboard_->changeCount());
}

void PasteboardMonitor::treatCurrentAsNewChange() {
    setProcessedChangeCount(pasteboard_->changeCount() - 1);
}

void PasteboardMonitor::ignoreAllChangesWithinDuration(double seconds) {
    ignoreChangesTimer_ = WeakTargetTimer::timerWithTimeInterval(
        seconds, this, &PasteboardMonitor::endIgnoreChangesTimer, false);
}

void PasteboardMonitor::endIgnoreChangesTimer(platform::Timer&) {
    ignoreCurrentChange();
    ignoreChangesTimer_.reset();
}

void PasteboardMonitor::setOn(bool on) {
    if (on == isOn()) return;
    on_ = on;
    if (on)
        restartPollTimer();
    else
        pollTimer_.reset();
    observeChanges(on);
}

void PasteboardMonitor::observeChanges(bool on) {
    changeObserver_.reset();
    if (!on || !pasteboard_) return;
    changeObserver_ = pasteboard_->addChangeObserver([this, pasteboard = pasteboard_.get()] {
        noteAnnouncedChange(pasteboard->changeCount());
        postPoll();
    });
}

// Any thread.
void PasteboardMonitor::postPoll() {
    const std::weak_ptr<std::atomic<bool>> weak = announcedPollPending_;
    const auto pending = weak.lock();
    // One waiting poll sees every change before it.
    if (!pending || pending->exchange(true)) return;
    platform::RunLoop::main().post([this, weak] {
        const auto pending = weak.lock();
        if (!pending) return;
        *pending = false;
        if (isOn()) poll();
    });
}

void PasteboardMonitor::setPollInterval(double seconds) {
    if (seconds == pollInterval_) return;
    pollInterval_ = seconds;
    if (isOn()) restartPollTimer();
}

void PasteboardMonitor::restartPollTimer() {
    if (pasteboard_ && pasteboard_->announcesEveryChange()) {
        pollTimer_.reset();
        // The contents there already count as a change not yet handled, as at a first poll.
        postPoll();
        return;
    }
    pollTimer_ = WeakTargetTimer::timerWithTimeInterval(pollInterval_, this,
                                                        &PasteboardMonitor::pollPasteboard, true);
    pollTimer_->setTolerance(pollInterval_ * 0.5);
}

std::int64_t PasteboardMonitor::processedChangeCount() const {
    return platform::UserDefaults::standard().integerForKey(processedChangeCountKey);
}

void PasteboardMonitor::setProcessedChangeCount(std::int64_t count) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const bool firstChange = count > 0 && defaults.integerForKey(processedChangeCountKey) <= 0;
    defaults.set(processedChangeCountKey, count);
    // The state is written in batches. A first change handled (none stored yet, or the count
    // was lowered to 0 at start) goes to the disk at once: were the program killed before the
    // batch, the next start would find no count, take the contents still on the pasteboard
    // for new and record them a second time. Later counts can wait: a start with any count
    // stored takes the contents already there as handled.
    if (firstChange) defaults.flushState();
}
