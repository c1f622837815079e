/*
 * Builds a shortcut row that adds a checkbox after the base row's controls, lets an optional block
 * set its starting state, and passes each click to an optional change block.
 */
#include "app/shortcuts_ui/TitleCheckboxShortcutVC.h"

#include <QCheckBox>
#include <QHBoxLayout>

TitleCheckboxShortcutVC::TitleCheckboxShortcutVC(
    const QString& title, std::shared_ptr<KeyboardShortcutViewController> shortcutController,
    CheckboxBlock initCheckbox, CheckboxBlock changedCheckbox, QWidget* parent)
    : TitleShortcutVC(title, std::move(shortcutController), parent),
      initCheckbox_(std::move(initCheckbox)), changedCheckbox_(std::move(changedCheckbox)),
      checkbox_(new QCheckBox(this)) {
    rowLayout()->addWidget(checkbox_);
    // An empty block leaves the checkbox in its default state.
    if (initCheckbox_) initCheckbox_(*checkbox_);
    QObject::connect(checkbox_, &QCheckBox::clicked, this, [this] { checkboxClicked(); });
}

void TitleCheckboxShortcutVC::checkboxClicked() {
    if (changedCheckbox_) changedCheckbox_(*checkbox_);
}
