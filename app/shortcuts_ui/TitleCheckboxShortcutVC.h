// Not used by the program yet: the shortcut rows of the settings.
#pragma once

#include "app/shortcuts_ui/TitleShortcutVC.h"

#include <functional>

class QCheckBox;

// A shortcut row with a checkbox after the field: `initCheckbox` sets its state when the row
// is made, `changedCheckbox` hears each click.
class TitleCheckboxShortcutVC : public TitleShortcutVC {
public:
    using CheckboxBlock = std::function<void(QCheckBox&)>;

    TitleCheckboxShortcutVC(const QString& title,
                            std::shared_ptr<KeyboardShortcutViewController> shortcutController,
                            CheckboxBlock initCheckbox, CheckboxBlock changedCheckbox,
                            QWidget* parent = nullptr);

    QCheckBox* checkbox() const { return checkbox_; }
    // The checkbox's action.
    void checkboxClicked();

private:
    CheckboxBlock initCheckbox_;
    CheckboxBlock changedCheckbox_;
    QCheckBox* checkbox_;
};
