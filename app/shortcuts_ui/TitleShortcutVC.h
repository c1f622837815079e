// Not used by the program yet: the shortcut rows of the settings.
#pragma once

#include "shortcuts/KeyboardShortcutViewController.h"

#include <QWidget>
#include <memory>

class KeyboardShortcutView;
class QHBoxLayout;
class QLabel;
class ShortcutFeedbackLabel;

// A settings row: a title, a shortcut field and a feedback label, attached to a shortcut
// controller for the row's whole life (unlike the preferences' shortcuts page, which
// attaches only while shown). Without a controller the row shows its title alone.
//
//     auto* row = new TitleShortcutVC("Show preview:", previewShortcutController, page);
//
// Destroying the row detaches its field and label; the shortcut stays installed. The
// subclasses add a checkbox or a pop-up button of choices after the field.
class TitleShortcutVC : public QWidget {
public:
    TitleShortcutVC(const QString& title,
                    std::shared_ptr<KeyboardShortcutViewController> shortcutController,
                    QWidget* parent = nullptr);
    ~TitleShortcutVC() override;

    const std::shared_ptr<KeyboardShortcutViewController>& shortcutController() const {
        return shortcutController_;
    }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* feedbackLabel() const { return feedbackLabel_; }
    KeyboardShortcutView* shortcutView() const { return shortcutView_; }

protected:
    // Where subclasses put their controls, after the field and the label.
    QHBoxLayout* rowLayout() const { return layout_; }

private:
    std::shared_ptr<KeyboardShortcutViewController> shortcutController_;
    QLabel* titleLabel_;
    QLabel* feedbackLabel_;
    KeyboardShortcutView* shortcutView_;
    std::shared_ptr<ShortcutFeedbackLabel> feedback_;
    QHBoxLayout* layout_;
};
