/*
 * Adds a pop-up button after the base row's controls and registers it with the choices controller
 * when one is given; a null controller leaves the button unregistered.
 */
#include "app/shortcuts_ui/TitleChoicesShortcutVC.h"

#include <QHBoxLayout>

TitleChoicesShortcutVC::TitleChoicesShortcutVC(
    const QString& title, std::shared_ptr<KeyboardShortcutViewController> shortcutController,
    std::shared_ptr<PopUpButtonController> choicesController, QWidget* parent)
    : TitleShortcutVC(title, std::move(shortcutController), parent),
      choicesButton_(new PopUpButton(this)), choicesController_(std::move(choicesController)) {
    rowLayout()->addWidget(choicesButton_);
    if (choicesController_) choicesController_->registerPopUpButton(choicesButton_);
}
