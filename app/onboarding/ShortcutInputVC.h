#pragma once

#include "app/shortcuts_ui/KeyboardShortcutView.h"
#include "app/shortcuts_ui/ShortcutFeedbackQLabel.h"
#include "shortcuts/GlobalShortcutViewController.h"

#include <QLabel>
#include <QWidget>
#include <memory>

// A tutorial page about one global command: its text, and a recording field with the
// command's shortcut as it is set now, with the reason when it could not be installed. The
// field is attached to the command's controller while the page is on screen, so a shortcut
// changed meanwhile (in the preferences, or in the settings file) shows at once, and one
// recorded here is stored and installed at once. A page whose command has no shortcut puts
// the typing focus in its field, so the user can press the shortcut straight away.
class ShortcutInputVC : public QWidget {
public:
    static constexpr const char* noShortcutText = "No shortcut set";

    ShortcutInputVC(const QString& title, const QString& text,
                    std::shared_ptr<GlobalShortcutViewController> shortcut,
                    QWidget* parent = nullptr);
    ~ShortcutInputVC() override;

    const std::shared_ptr<GlobalShortcutViewController>& shortcut() const { return shortcut_; }
    KeyboardShortcutView* shortcutView() const { return shortcutView_; }
    QLabel* feedbackLabel() const { return feedbackLabel_; }
    // Whether the page is attached to its controller now.
    bool isAttached() const { return attached_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Where a page adds its own controls, below the shortcut.
    QLayout* extraControls() const { return extraControls_; }

private:
    void attach();
    void detach();

    std::shared_ptr<GlobalShortcutViewController> shortcut_;
    KeyboardShortcutView* shortcutView_;
    QLabel* feedbackLabel_;
    QLayout* extraControls_;
    std::shared_ptr<ShortcutFeedbackLabel> feedbackText_;
    bool attached_ = false;
};
