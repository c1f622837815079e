#include "platform/base/UndoManager.h"

#include "platform/base/NotificationCenter.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace platform {

namespace {
// A saved state no edits lead to any more.
constexpr std::uint64_t unreachable = std::numeric_limits<std::uint64_t>::max();
} // namespace

void UndoManager::registerUndo(const void* target, Action action) {
    if (state_ != State::normal) {
        collecting_.push_back({target, std::move(action)});
        return;
    }
    if (openGroups_ > 0 && openGroupHasStep_) {
        // One more edit in the open step: a state of its own.
        undoStack_.back().entries.push_back({target, std::move(action)});
        undoStack_.back().edits = ++lastEdits_;
    } else {
        undoStack_.push_back({{{target, std::move(action)}}, ++lastEdits_});
        openGroupHasStep_ = openGroups_ > 0;
    }
    redoStack_.clear();
    checkpoint();
}

void UndoManager::beginUndoGrouping() {
    if (openGroups_++ == 0) openGroupHasStep_ = false;
    checkpoint();
}

void UndoManager::endUndoGrouping() {
    if (openGroups_ == 0) return;
    --openGroups_;
    checkpoint();
}

void UndoManager::undo() {
    while (openGroups_ > 0)
        endUndoGrouping();
    run(undoStack_, State::undoing, didUndoChangeNotification);
}

void UndoManager::redo() {
    while (openGroups_ > 0)
        endUndoGrouping();
    run(redoStack_, State::redoing, didRedoChangeNotification);
}

// Runs the newest step of `from`, newest action first, and files what the actions register
// as one step on the other stack, for the same state of the edits: redoing an undone step
// leads back to where it was undone.
void UndoManager::run(std::vector<Group>& from, State state, const char* notification) {
    if (from.empty() || state_ != State::normal) return;
    Group step = std::move(from.back());
    from.pop_back();
    state_ = state;
    collecting_.clear();
    for (auto entry = step.entries.rbegin(); entry != step.entries.rend(); ++entry)
        entry->action();
    state_ = State::normal;
    if (!collecting_.empty())
        (state == State::undoing ? redoStack_ : undoStack_)
            .push_back({std::move(collecting_), step.edits});
    collecting_.clear();
    NotificationCenter::defaultCenter().post(notification, this);
}

void UndoManager::removeAllActions() {
    const bool wasSaved = isAtSavedState();
    undoStack_.clear();
    redoStack_.clear();
    openGroupHasStep_ = false;
    keepSavedStateAfterDropping(wasSaved);
    checkpoint();
}

void UndoManager::removeAllActions(const void* target) {
    const bool wasSaved = isAtSavedState();
    const std::size_t undoSteps = undoStack_.size();
    const auto strip = [target](std::vector<Group>& stack) {
        for (Group& group : stack)
            std::erase_if(group.entries,
                          [target](const Entry& entry) { return entry.target == target; });
        std::erase_if(stack, [](const Group& group) { return group.entries.empty(); });
    };
    // The open group's step disappears when every action in it was the target's.
    if (openGroups_ > 0 && openGroupHasStep_ && !undoStack_.empty() &&
        std::all_of(undoStack_.back().entries.begin(), undoStack_.back().entries.end(),
                    [target](const Entry& entry) { return entry.target == target; }))
        openGroupHasStep_ = false;
    strip(undoStack_);
    strip(redoStack_);
    std::erase_if(collecting_, [target](const Entry& entry) { return entry.target == target; });
    if (undoStack_.size() != undoSteps) keepSavedStateAfterDropping(wasSaved);
    checkpoint();
}

void UndoManager::keepSavedStateAfterDropping(bool wasSaved) {
    savedEdits_ = wasSaved ? currentEdits() : unreachable;
}

void UndoManager::checkpoint() const {
    NotificationCenter::defaultCenter().post(checkpointNotification, this);
}

} // namespace platform
