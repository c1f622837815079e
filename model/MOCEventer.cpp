/*
 * Collects actions that must run after a context's next save. createWithMOC subscribes to the
 * context's did-saves, and mocDidSave runs the queued actions. The mutex guards only the queue;
 * actions are always run or destroyed after it is released.
 */
#include "model/MOCEventer.h"

#include "platform/store/Context.h"

std::shared_ptr<MOCEventer> MOCEventer::createWithMOC(platform::store::Context& context) {
    auto eventer = std::shared_ptr<MOCEventer>(new MOCEventer);
    eventer->didSave_ = context.addDidSaveObserver(
        [weak = std::weak_ptr<MOCEventer>(eventer)](const platform::store::ObjectChanges& changes) {
            // Captured weakly because the eventer owns the observer token; a strong capture would
            // make a cycle and the eventer would never be freed.
            if (auto eventer = weak.lock()) eventer->mocDidSave(changes);
        });
    return eventer;
}

void MOCEventer::addOneTimeDidSaveAction(Action action) {
    std::lock_guard lock(mutex_);
    actions_.push_back(std::move(action));
}

void MOCEventer::removeOneTimeDidSaveActions() {
    std::vector<Action> dropped; // released after the lock: actions may hold anything
    std::lock_guard lock(mutex_);
    // The lock guard is declared after `dropped`, so it is destroyed first. The old actions are
    // therefore destroyed after the mutex is released.
    dropped.swap(actions_);
}

void MOCEventer::mocDidSave(const platform::store::ObjectChanges&) {
    std::vector<Action> actions;
    {
        std::lock_guard lock(mutex_);
        // Swapped out under the lock and run outside it. An action may then call
        // addOneTimeDidSaveAction without deadlocking, and its new action waits for the following
        // save.
        actions.swap(actions_);
    }
    for (auto& action : actions)
        action();
}

std::size_t MOCEventer::oneTimeDidSaveActionCount() const {
    std::lock_guard lock(mutex_);
    return actions_.size();
}
