/*
 * Implements the undo and redo toolbar buttons on a shared base. The base watches the undo
 * manager's checkpoint, undo and redo notices and asks the subclass's isPossible whether to enable
 * itself, and a click calls the subclass's perform. Notices reach the button through a shared
 * Relay that the observers hold only weakly.
 */
#include "pdfeditor/UndoManagerButton.h"

#include "pdfeditor/RedoButton.h"
#include "pdfeditor/UndoButton.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UndoManager.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

// Lets a notice from any thread reach the button on the interface thread, and only while
// the button lives: the pointer is read there only.
struct UndoManagerButton::Relay {
    // Becomes null when the button is destroyed, and the queued steps check it before touching the
    // button.
    QPointer<UndoManagerButton> button;
};

UndoManagerButton::UndoManagerButton(platform::UndoManager* undoManager, const char* iconName,
                                     const char* title, QWidget* parent)
    : QToolButton(parent), undoManager_(undoManager), relay_(std::make_shared<Relay>()) {
    relay_->button = this;
    setIcon(QIcon::fromTheme(iconName));
    setText(title);
    setToolTip(title);
    connect(this, &QToolButton::clicked, this, [this] {
        if (undoManager_) perform(*undoManager_);
    });
    if (undoManager_) {
        std::weak_ptr<Relay> weak = relay_;
        // If the relay has gone, the button has been destroyed, so the notice is dropped.
        auto onChange = [weak](const platform::Notification&) {
            auto relay = weak.lock();
            if (!relay) return;
            if (QThread::currentThread() == qApp->thread()) {
                if (relay->button) relay->button->refreshButtonState();
                return;
            }
            // The queued step keeps the relay alive itself, and the QPointer inside it tells the
            // step whether the button still exists when it runs on the interface thread.
            QMetaObject::invokeMethod(
                qApp,
                [relay] {
                    if (relay->button) relay->button->refreshButtonState();
                },
                Qt::QueuedConnection);
        };
        auto& center = platform::NotificationCenter::defaultCenter();
        for (const char* name : {platform::UndoManager::checkpointNotification,
                                 platform::UndoManager::didUndoChangeNotification,
                                 platform::UndoManager::didRedoChangeNotification})
            observations_.push_back(center.addObserver(name, undoManager_, onChange));
    }
    // isPossible is pure virtual and cannot be reached from the base constructor. So the button
    // starts disabled, and each subclass constructor calls refreshButtonState once its override is
    // in place.
    setEnabled(false);
}

UndoManagerButton::~UndoManagerButton() = default;

void UndoManagerButton::refreshButtonState() {
    // Without an undo manager, the button stays disabled.
    on_ = undoManager_ && isPossible(*undoManager_);
    setEnabled(on_);
}

UndoButton::UndoButton(platform::UndoManager* undoManager, QWidget* parent)
    : UndoManagerButton(undoManager, "edit-undo", "Undo", parent) {
    refreshButtonState();
}

bool UndoButton::isPossible(const platform::UndoManager& undoManager) const {
    return undoManager.canUndo();
}

void UndoButton::perform(platform::UndoManager& undoManager) const {
    undoManager.undo();
}

RedoButton::RedoButton(platform::UndoManager* undoManager, QWidget* parent)
    : UndoManagerButton(undoManager, "edit-redo", "Redo", parent) {
    refreshButtonState();
}

bool RedoButton::isPossible(const platform::UndoManager& undoManager) const {
    return undoManager.canRedo();
}

void RedoButton::perform(platform::UndoManager& undoManager) const {
    undoManager.redo();
}
