#pragma once

#include "platform/base/ObserverToken.h"

#include <QToolButton>
#include <memory>

namespace platform {
class UndoManager;
}

// A toolbar button that acts on an undo manager and is enabled exactly while its action is
// possible. It follows every change of the manager's stacks (checkpoints, undos and
// redos); notices from other threads are carried over to the interface thread.
class UndoManagerButton : public QToolButton {
public:
    ~UndoManagerButton() override;

    platform::UndoManager* undoManager() const { return undoManager_; }
    bool isOn() const { return on_; }
    void refreshButtonState();

protected:
    UndoManagerButton(platform::UndoManager* undoManager, const char* iconName, const char* title,
                      QWidget* parent);
    virtual bool isPossible(const platform::UndoManager& undoManager) const = 0;
    virtual void perform(platform::UndoManager& undoManager) const = 0;

private:
    struct Relay;

    platform::UndoManager* undoManager_;
    bool on_ = false;
    std::shared_ptr<Relay> relay_;
    std::vector<platform::ObserverToken> observations_;
};
