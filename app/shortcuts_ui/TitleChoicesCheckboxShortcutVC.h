// Not used by the program yet: the shortcut rows of the settings.
#pragma once

#include "app/controls/PopUpButtonController.h"
#include "app/shortcuts_ui/TitleCheckboxShortcutVC.h"

#include <memory>

class QLabel;

// A shortcut row with a checkbox, then a titled pop-up button of choices.
class TitleChoicesCheckboxShortcutVC : public TitleCheckboxShortcutVC {
public:
    TitleChoicesCheckboxShortcutVC(
        const QString& title, std::shared_ptr<KeyboardShortcutViewController> shortcutController,
        CheckboxBlock initCheckbox, CheckboxBlock changedCheckbox, const QString& choicesTitle,
        std::shared_ptr<PopUpButtonController> choicesController, QWidget* parent = nullptr);

    const QString& choicesTitle() const { return choicesTitle_; }
    QLabel* choicesLabel() const { return choicesLabel_; }
    PopUpButton* choicesButton() const { return choicesButton_; }
    const std::shared_ptr<PopUpButtonController>& choicesController() const {
        return choicesController_;
    }

private:
    QString choicesTitle_;
    QLabel* choicesLabel_;
    PopUpButton* choicesButton_;
    std::shared_ptr<PopUpButtonController> choicesController_;
};
