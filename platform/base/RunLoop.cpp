#include "platform/base/RunLoop.h"

#include "platform/base/ThreadedRunLoop.h"
#include "platform/base/Timer.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// Repeating timers fire at most this often, so a zero interval cannot spin a loop (or keep
// ManualRunLoop::advance from ever reaching its end).
constexpr double minimumRepeatInterval = 0.0001;

thread_local RunLoop* currentLoop = nullptr;

std::mutex mainMutex;
// Never destroyed: the end of the program neither joins the default loop's thread (exit()
// may be called from work running on it) nor pulls the loop from under such work.
std::shared_ptr<RunLoop>& mainLoop = *new std::shared_ptr<RunLoop>;

} // namespace

// Every pending item under one lock, ordered by (due time, sequence). The sequence number
// grows with each item scheduled, which gives ties their scheduling order and lets a round
// tell the items it found from those scheduled while it runs.
struct RunLoop::Schedule {
    using Key = std::pair<double, std::uint64_t>;
    // Either posted work or a timer's next firing.
    struct Item {
        std::function<void()> work;
        std::shared_ptr<Timer> timer;
    };

    mutable std::mutex mutex;
    std::map<Key, Item> items;
    std::uint64_t nextSequence = 0;

    // Called with `mutex` held.
    std::uint64_t insert(double due, Item item) {
        const std::uint64_t sequence = nextSequence++;
        items.emplace(Key{due, sequence}, std::move(item));
        return sequence;
    }

    // The first item due by `now` among those scheduled before `sequenceLimit`. Later items
    // are never due before `now` (nothing is scheduled in the past), so the first item
    // decides.
    std::optional<Item> takeDue(double now, std::uint64_t sequenceLimit) {
        std::lock_guard lock(mutex);
        if (items.empty()) return std::nullopt;
        auto first = items.begin();
        if (first->first.first > now || first->first.second >= sequenceLimit) return std::nullopt;
        Item item = std::move(first->second);
        items.erase(first);
        return item;
    }
};

RunLoop::RunLoop(std::shared_ptr<Clock> clock)
    : clock_(std::move(clock)), schedule_(std::make_shared<Schedule>()) {}

RunLoop::~RunLoop() {
    std::map<Schedule::Key, Schedule::Item> items;
    {
        std::lock_guard lock(schedule_->mutex);
        items.swap(schedule_->items);
    }
    for (auto& [key, item] : items) {
        if (item.timer) item.timer->invalidate();
    }
}

RunLoop& RunLoop::main() {
    std::lock_guard lock(mainMutex);
    if (!mainLoop) mainLoop = std::make_shared<ThreadedRunLoop>();
    return *mainLoop;
}

void RunLoop::setMain(std::shared_ptr<RunLoop> loop) {
    std::shared_ptr<RunLoop> previous;
    {
        std::lock_guard lock(mainMutex);
        previous = std::exchange(mainLoop, std::move(loop));
    }
    // Destroyed (a threaded loop joins its thread) outside the lock, so its last work
    // can still reach main().
}

RunLoop* RunLoop::current() {
    return currentLoop;
}

RunLoop::CurrentScope::CurrentScope(RunLoop* loop) : previous_(std::exchange(currentLoop, loop)) {}

RunLoop::CurrentScope::~CurrentScope() {
    currentLoop = previous_;
}

void RunLoop::post(std::function<void()> work) {
    enqueue(now(), std::move(work));
}

void RunLoop::postAfter(double seconds, std::function<void()> work) {
    enqueue(now() + std::max(0.0, seconds), std::move(work));
}

void RunLoop::enqueue(double due, std::function<void()> work) {
    // The wake-up happens under the lock: once the item can be taken, this thread touches
    // the loop no more, so a loop destroyed right after running the item is no hazard.
    std::lock_guard lock(schedule_->mutex);
    schedule_->insert(due, {std::move(work), nullptr});
    wakeUp();
}

std::shared_ptr<Timer> RunLoop::scheduleTimer(double interval, bool repeats,
                                              std::function<void(Timer&)> fire) {
    return scheduleTimerAt(now() + std::max(0.0, interval), interval, repeats, std::move(fire));
}

std::shared_ptr<Timer> RunLoop::scheduleTimerAt(double fireTime, double interval, bool repeats,
                                                std::function<void(Timer&)> fire) {
    interval = std::max(repeats ? minimumRepeatInterval : 0.0, interval);
    std::shared_ptr<Timer> timer(new Timer(interval, repeats, std::move(fire)));
    {
        std::lock_guard timerLock(timer->mutex_);
        timer->fireDate_ = std::max(fireTime, now());
        timer->schedule_ = schedule_;
        std::lock_guard lock(schedule_->mutex);
        timer->sequence_ = schedule_->insert(timer->fireDate_, {{}, timer});
        wakeUp();
    }
    return timer;
}

std::optional<double> RunLoop::nextDueTime() const {
    std::lock_guard lock(schedule_->mutex);
    if (schedule_->items.empty()) return std::nullopt;
    return schedule_->items.begin()->first.first;
}

void RunLoop::runDueWork() {
    CurrentScope scope(this);
    const double now = this->now();
    std::uint64_t sequenceLimit;
    {
        std::lock_guard lock(schedule_->mutex);
        sequenceLimit = schedule_->nextSequence;
    }
    while (auto item = schedule_->takeDue(now, sequenceLimit)) {
        if (item->timer)
            fireTimer(item->timer);
        else
            item->work();
    }
}

void RunLoop::fireTimer(const std::shared_ptr<Timer>& timer) {
    std::shared_ptr<const Timer::Function> function;
    {
        // Lock order: the timer, then the schedule (as in scheduleTimerAt); invalidate()
        // never holds both, so a concurrent invalidate either finds the timer invalid here
        // or finds the new entry to remove.
        std::lock_guard timerLock(timer->mutex_);
        if (!timer->valid_) return;
        timer->sequence_.reset();
        function = timer->fire_;
        if (timer->repeats_) {
            const double now = this->now();
            double next = timer->fireDate_ + timer->interval_;
            if (next <= now) next = now + timer->interval_;
            timer->fireDate_ = next;
            std::lock_guard lock(schedule_->mutex);
            timer->sequence_ = schedule_->insert(next, {{}, timer});
        }
    }
    (*function)(*timer);
    if (!timer->repeats_) timer->invalidate();
}

std::shared_ptr<Timer> RunLoop::unscheduleTimer(Schedule& schedule, double due,
                                                std::uint64_t sequence) {
    std::lock_guard lock(schedule.mutex);
    auto entry = schedule.items.find({due, sequence});
    if (entry == schedule.items.end()) return nullptr;
    std::shared_ptr<Timer> timer = std::move(entry->second.timer);
    schedule.items.erase(entry);
    return timer;
}

} // namespace platform
