#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Records the inverse of each edit so it can be undone, and the inverse of each undo so it
// can be redone.
//
// Whoever makes an edit registers, while making it, the action that takes it back:
//
//     page.addAnnotation(note);
//     undoManager.registerUndo(view, [=] { page.removeAnnotation(note); /* registers add */ });
//
// undo() runs the newest group of the undo stack; what those actions register while they
// run lands on the redo stack, so redo() can run it. Registering outside undo and redo
// starts a new history: the redo stack is cleared. During redo(), registrations go back
// onto the undo stack and the rest of the redo stack stays.
//
// Groups: every registration outside an explicit group is one step of its own.
// beginUndoGrouping()/endUndoGrouping() (nestable) make the registrations between them one
// step. An empty group leaves no step.
//
// Signals, posted on the default NotificationCenter with this manager as the sender:
//   - checkpointNotification: after each registration, after a group opens or closes, and
//     after actions were removed — whenever canUndo()/canRedo() may have changed outside
//     of undo and redo;
//   - didUndoChangeNotification / didRedoChangeNotification: after undo() / redo().
//
// Not thread-safe: use an undo manager from one thread (the interface thread for the
// editors). Observers may run on that thread only.
class UndoManager {
public:
    using Action = std::function<void()>;

    static constexpr const char* checkpointNotification = "UndoManagerCheckpointNotification";
    static constexpr const char* didUndoChangeNotification = "UndoManagerDidUndoChangeNotification";
    static constexpr const char* didRedoChangeNotification = "UndoManagerDidRedoChangeNotification";

    UndoManager() = default;
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Registers the action that undoes (or, while undoing, redoes) what is being done.
    // `target` only tags the action for removeAllActions(target); it is never dereferenced.
    void registerUndo(const void* target, Action action);

    void beginUndoGrouping();
    void endUndoGrouping();
    std::size_t groupingLevel() const { return openGroups_; }

    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    bool isUndoing() const { return state_ == State::undoing; }
    bool isRedoing() const { return state_ == State::redoing; }

    // Run the newest step; do nothing when there is none. An open group is closed first.
    void undo();
    void redo();

    void removeAllActions();
    // Drops the actions registered for `target`; steps left empty disappear.
    void removeAllActions(const void* target);

private:
    enum class State { normal, undoing, redoing };
    struct Entry {
        const void* target;
        Action action;
    };
    using Group = std::vector<Entry>;

    void run(std::vector<Group>& from, State state, const char* notification);
    void checkpoint() const;

    std::vector<Group> undoStack_;
    std::vector<Group> redoStack_;
    // The step that registrations go to during undo or redo.
    Group collecting_;
    std::size_t openGroups_ = 0;
    bool openGroupHasStep_ = false;
    State state_ = State::normal;
};

} // namespace platform
