// Not used by the program yet: the shortcut rows of the settings.
#pragma once

#include "app/controls/PopUpButtonController.h"
#include "app/shortcuts_ui/TitleShortcutVC.h"

#include <memory>

// A shortcut row with a pop-up button of choices after the field, filled and answered by
// its pop-up button controller.
class TitleChoicesShortcutVC : public TitleShortcutVC {
public:
    TitleChoicesShortcutVC(const QString& title,
                           std::shared_ptr<KeyboardShortcutViewController> shortcutController,
                           std::shared_ptr<PopUpButtonController> choicesController,
                           QWidget* parent = nullptr);

    PopUpButton* choicesButton() const { return choicesButton_; }
    const std::shared_ptr<PopUpButtonController>& choicesController() const {
        return choicesController_;
    }

private:
    PopUpButton* choicesButton_;
    std::shared_ptr<PopUpButtonController> choicesController_;
};
