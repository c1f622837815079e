#pragma once

#include "foundation/runtime/WeakTargetTimer.h"
#include "platform/base/ObserverToken.h"
#include "platform/desktop/Pasteboard.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Watches a pasteboard by polling its change count on the main run loop, and says at each
// poll whether a change came that hasn't been handled yet. A pasteboard that announces every
// change (X11's) is polled at its announcements only: nothing wakes the program while the
// clipboard stays as it is.
//
//     monitor.monitorPasteboard(platform::Pasteboard::general(), 0.33,
//                               [](platform::Pasteboard& pasteboard, bool changed) {
//                                   if (changed) record(pasteboard);
//                               });
//
// The change count last handled is kept in the user defaults ("ProcessedChangeCount"), read
// and written at each use, so it outlives the program. At start a stored count above the
// pasteboard's count (its counting started anew) is lowered to it; one at or below it is
// kept, so contents the pasteboard counts as new since then are reported at the first poll.
// Any number of changes between two polls make one change (logged: the contents of all but
// the newest are gone). While polling is on, a change the pasteboard announces (another
// application's new contents) brings a poll at once on the main run loop, besides the
// regular ones: the contents are read while their owner still holds them, before a quick
// next copy replaces them.
//
// The program's own writes: after it cleared and wrote the pasteboard, ignoreNextChange()
// with the change count its clearContents() answered marks everything up to its own write
// as handled. A write that failed marks nothing, so the next change of another application
// is never hidden by it.
//
// When each change came: the pasteboard tells of another application's change on its own
// thread, as soon as it hears of it, and the monitor notes the time then, on the main run
// loop's clock (announcedChangesAfter()). So a change handled late, when the main loop was
// busy, is still known by the time its owner made it.
class PasteboardMonitor {
public:
    using OnPolling = std::function<void(platform::Pasteboard& pasteboard, bool changed)>;

    static constexpr const char* processedChangeCountKey = "ProcessedChangeCount";
    static constexpr double defaultPollInterval = 0.33;

    PasteboardMonitor() = default;
    ~PasteboardMonitor();
    PasteboardMonitor(const PasteboardMonitor&) = delete;
    PasteboardMonitor& operator=(const PasteboardMonitor&) = delete;

    // Sets the pasteboard, interval and block, switches polling on, then reconciles the
    // stored count with the pasteboard's.
    void monitorPasteboard(std::shared_ptr<platform::Pasteboard> pasteboard, double pollInterval,
                           OnPolling onPolling);

    // One poll (the poll timer's action).
    void pollPasteboard(platform::Timer& timer);
    // One poll now, timer or not; nothing while polling is off.
    void pollNow();
    // A change count above the handled one, while no ignoring window is open.
    bool detectsNewChange();

    // Marks the program's own write as handled: every change up to `ownChangeCount` (the
    // count its clearContents() answered). Never lowers the handled count.
    void ignoreNextChange(std::int64_t ownChangeCount);
    // Marks every change up to `changeCount` as handled: another application's, taken now.
    void markHandled(std::int64_t changeCount);
    // The change count of the program's last own write (ignoreNextChange); 0 before one.
    std::int64_t lastOwnChange() const { return lastOwnChange_; }

    // A change the pasteboard announced, and when (the main run loop's clock).
    struct AnnouncedChange {
        std::int64_t change;
        double time;
    };
    // The changes after `change` the pasteboard announced, in order, of the last
    // keptAnnouncements; a change of this program's own, or one of a pasteboard that doesn't
    // announce, is not among them.
    std::vector<AnnouncedChange> announcedChangesAfter(std::int64_t change) const;
    static constexpr std::size_t keptAnnouncements = 256;
    void ignoreCurrentChange();
    void treatCurrentAsNewChange();
    // Hides every change for that long; when the window closes, the changes made in it are
    // taken as handled.
    void ignoreAllChangesWithinDuration(double seconds);
    void endIgnoreChangesTimer(platform::Timer& timer);

    bool isOn() const { return on_; }
    void setOn(bool on);
    double pollInterval() const { return pollInterval_; }
    void setPollInterval(double seconds);
    void restartPollTimer();

    std::int64_t processedChangeCount() const;
    void setProcessedChangeCount(std::int64_t count);

    const std::shared_ptr<platform::Pasteboard>& pasteboard() const { return pasteboard_; }
    // Nothing while off, or when the pasteboard announces every change.
    const std::shared_ptr<WeakTargetTimer>& pollTimer() const { return pollTimer_; }
    const std::shared_ptr<WeakTargetTimer>& ignoreChangesTimer() const {
        return ignoreChangesTimer_;
    }

private:
    void poll();
    void postPoll();
    void observeChanges(bool on);
    // Any thread.
    void noteAnnouncedChange(std::int64_t change);

    std::shared_ptr<platform::Pasteboard> pasteboard_;
    OnPolling onPolling_;
    // Whether a poll for an announced change waits on the main run loop; the posted poll
    // holds it weakly and finds it gone with the monitor.
    std::shared_ptr<std::atomic<bool>> announcedPollPending_ =
        std::make_shared<std::atomic<bool>>(false);
    platform::ObserverToken changeObserver_;
    double pollInterval_ = 0;
    bool on_ = false;
    std::shared_ptr<WeakTargetTimer> pollTimer_;
    std::shared_ptr<WeakTargetTimer> ignoreChangesTimer_;
    std::int64_t lastOwnChange_ = 0;
    mutable std::mutex announcedMutex_;
    std::deque<AnnouncedChange> announced_;
};
