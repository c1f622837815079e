#pragma once

#include "app/preferences/PreferencesTabVC.h"
#include "shortcuts/KeyboardShortcutViewController.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>

class KeyboardShortcutView;
class QLabel;
class ShortcutFeedbackLabel;

// The shortcuts page of the preferences: one recording field and one feedback label for
// each of the seven global commands, attached to the application delegate's shortcut
// controllers only while the page is on screen, so that a closed page is no longer
// updated. A shortcut recorded here is stored and installed at once by its controller.
//
//     preferences->insertTab(1, ShortcutsPrefsTabVC::makeTab(delegate->shortcutControllers()),
//                            "Shortcuts");
//
// The controllers come in the order main window, copy into queue, cut into queue, paste
// next, paste last, paste all, clear all; a missing one leaves its row without a field.
class ShortcutsPrefsTabVC : public QWidget {
public:
    static constexpr std::size_t commandCount = 7;
    using Controllers = std::array<std::shared_ptr<KeyboardShortcutViewController>, commandCount>;

    explicit ShortcutsPrefsTabVC(Controllers controllers, QWidget* parent = nullptr);
    // The page as a tab of the preferences window (PreferencesWC).
    static std::unique_ptr<PreferencesTabVC> makeTab(Controllers controllers);
    ~ShortcutsPrefsTabVC() override;

    // The row titles, in the controllers' order.
    static const std::array<const char*, commandCount>& titles();

    KeyboardShortcutView* shortcutView(std::size_t command) const {
        return shortcuts_[command].view;
    }
    QLabel* feedbackLabel(std::size_t command) const { return shortcuts_[command].label; }
    bool isAttached() const { return attached_; }

protected:
    bool event(QEvent* event) override;
    // Escape pressed anywhere in the window takes the refusals away.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Shortcut {
        std::shared_ptr<KeyboardShortcutViewController> controller;
        KeyboardShortcutView* view = nullptr;
        QLabel* label = nullptr;
        // What the controller holds of the label; the same object detaches it.
        std::shared_ptr<ShortcutFeedbackLabel> feedback;
    };

    void attach();
    void detach();
    // Takes the refusals of every command but `except` (none: of all) away.
    void dismissRefusals(const Shortcut* except = nullptr);
    // A message that wraps makes the page taller: the window grows with it (as far as the
    // screen lets it), so the hint at the bottom stays in sight.
    void makeRoomForMessages();

    std::array<Shortcut, commandCount> shortcuts_;
    bool attached_ = false;
    // The window whose Escape is heard while attached.
    QPointer<QWidget> escapeWindow_;
};
