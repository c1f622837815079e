#pragma once

#include <cstddef>
#include <cstdint>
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
// The saved state: markSaved() takes the state the edits are in now as the one written out;
// isAtSavedState() says whether they are there, also when undoing or redoing came back to it.
// A new edit after undoing past the save makes the saved state unreachable, as does dropping
// the undo of an edit not saved.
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

    void markSaved() { savedEdits_ = currentEdits(); }
    bool isAtSavedState() const { return currentEdits() == savedEdits_; }

private:
    enum class State { normal, undoing, redoing };
    struct Entry {
        const void* target;
        Action action;
    };
    // One step, and the state of the edits (a number) that running it leads back to: an
    // undo step leads to the state it was registered in, and its redo step back again.
    struct Group {
        std::vector<Entry> entries;
        std::uint64_t edits = 0;
    };

    // The state of the edits: that of the newest undo step, 0 before any.
    std::uint64_t currentEdits() const { return undoStack_.empty() ? 0 : undoStack_.back().edits; }
    // After actions were dropped: where the edits were at the saved state they still are
    // (under another number when their step went); elsewhere it can't be reached again.
    void keepSavedStateAfterDropping(bool wasSaved);

    void run(std::vector<Group>& from, State state, const char* notification);
    void checkpoint() const;

    std::vector<Group> undoStack_;
    std::vector<Group> redoStack_;
    // The actions registered during undo or redo.
    std::vector<Entry> collecting_;
    // The last number given to a state of the edits, and the saved one.
    std::uint64_t lastEdits_ = 0;
    std::uint64_t savedEdits_ = 0;
    std::size_t openGroups_ = 0;
    bool openGroupHasStep_ = false;
    State state_ = State::normal;
};

} // namespace platform
