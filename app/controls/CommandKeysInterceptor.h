// Not used by the program yet: text fields that take command keys, such as the shortcut rows of the
// settings.
#pragma once

#include <QKeyEvent>
#include <cstdint>

// Turns the usual editing keys of a key press into the editing actions of the widget with
// the focus, for text views whose window has no Edit menu. Each action has its own switch,
// all off at first; the letters follow the current keyboard layout (KeyCodeFromChar.h), so
// under Dvorak the paste key is the one that types v.
//
//     CommandKeysInterceptor keys;
//     keys.setPasteCommand(true);
//     // in keyPressEvent(): if (keys.interceptCommandKeysInEvent(*event)) return;
//
// The command modifier is Control on X11: Ctrl+C copies, Ctrl+Shift+Z redoes. Any other
// modifier held means no match; caps lock doesn't count.
class CommandKeysInterceptor {
public:
    bool copyCommand() const { return copy_; }
    void setCopyCommand(bool on) { copy_ = on; }
    bool pasteCommand() const { return paste_; }
    void setPasteCommand(bool on) { paste_ = on; }
    bool cutCommand() const { return cut_; }
    void setCutCommand(bool on) { cut_ = on; }
    bool undoCommand() const { return undo_; }
    void setUndoCommand(bool on) { undo_ = on; }
    bool redoCommand() const { return redo_; }
    void setRedoCommand(bool on) { redo_ = on; }
    bool selectAllCommand() const { return selectAll_; }
    void setSelectAllCommand(bool on) { selectAll_ = on; }

    // Whether an action was sent and handled.
    bool interceptCommandKeysInEvent(const QKeyEvent& event) const;
    bool interceptCommandKeys(std::uint16_t keyCode, std::uint64_t eventFlags) const;
    // Runs the slot of that name ("copy", "paste", ...) on the widget with the focus;
    // whether it has one.
    static bool executeAction(const char* action);

private:
    bool copy_ = false;
    bool paste_ = false;
    bool cut_ = false;
    bool undo_ = false;
    bool redo_ = false;
    bool selectAll_ = false;
};
