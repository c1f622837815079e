#pragma once

#include "pdfeditor/UndoManagerButton.h"

// Undoes the newest step of its undo manager (the window's); enabled while there is one.
class UndoButton : public UndoManagerButton {
public:
    explicit UndoButton(platform::UndoManager* undoManager, QWidget* parent = nullptr);

protected:
    bool isPossible(const platform::UndoManager& undoManager) const override;
    void perform(platform::UndoManager& undoManager) const override;
};
