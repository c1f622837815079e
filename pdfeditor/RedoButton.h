#pragma once

#include "pdfeditor/UndoManagerButton.h"

// Redoes the newest undone step of its undo manager; enabled while there is one.
class RedoButton : public UndoManagerButton {
public:
    explicit RedoButton(platform::UndoManager* undoManager, QWidget* parent = nullptr);

protected:
    bool isPossible(const platform::UndoManager& undoManager) const override;
    void perform(platform::UndoManager& undoManager) const override;
};
