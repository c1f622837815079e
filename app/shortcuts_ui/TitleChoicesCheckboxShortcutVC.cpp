/*
 * Extends the checkbox row with a titled pop-up button. The base constructors first build the
 * title, field, feedback label and checkbox; this one then adds the choices label and button after
 * them and hands the button to the choices controller when one is given.
 */
#include "app/shortcuts_ui/TitleChoicesCheckboxShortcutVC.h"

#include <QHBoxLayout>
#include <QLabel>

TitleChoicesCheckboxShortcutVC::TitleChoicesCheckboxShortcutVC(
    const QString& title, std::shared_ptr<KeyboardShortcutViewController> shortcutController,
    CheckboxBlock initCheckbox, CheckboxBlock changedCheckbox, const QString& choicesTitle,
    std::shared_ptr<PopUpButtonController> choicesController, QWidget* parent)
    : TitleCheckboxShortcutVC(title, std::move(shortcutController), std::move(initCheckbox),
                              std::move(changedCheckbox), parent),
      choicesTitle_(choicesTitle), choicesLabel_(new QLabel(choicesTitle, this)),
      choicesButton_(new PopUpButton(this)), choicesController_(std::move(choicesController)) {
    rowLayout()->addWidget(choicesLabel_);
    rowLayout()->addWidget(choicesButton_);
    if (choicesController_) choicesController_->registerPopUpButton(choicesButton_);
}
