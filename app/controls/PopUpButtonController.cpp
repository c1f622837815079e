/*
 * Keeps a list of pop-up buttons, each held by a QPointer together with its activated connection,
 * and wires the three blocks into each one: init at registration, will-open through the button's
 * own hook, and did-close through QComboBox::activated. buttons() skips deleted buttons, and
 * unregistering undoes both hooks.
 */
#include "app/controls/PopUpButtonController.h"

#include <algorithm>

// Iterates the copy that buttons() returns, so erasing entries while unregistering doesn't disturb
// the loop.
PopUpButtonController::~PopUpButtonController() {
    for (PopUpButton* button : buttons())
        unregisterPopUpButton(button);
}

void PopUpButtonController::registerPopUpButton(PopUpButton* button) {
    if (!button) return;
    const auto known = buttons();
    if (std::find(known.begin(), known.end(), button) != known.end()) return;
    Registered registered{button, {}};
    if (initPopUpButton_) initPopUpButton_(*button);
    button->setOnWillPopUp([this, button] {
        if (willOpenButtonMenu_) willOpenButtonMenu_(*button);
    });
    // The button is the connection's context, so the connection ends when Qt deletes the button.
    registered.selection = QObject::connect(button, &QComboBox::activated, button, [this, button] {
        if (didCloseButtonMenu_) didCloseButtonMenu_(*button);
    });
    buttons_.push_back(std::move(registered));
}

void PopUpButtonController::unregisterPopUpButton(PopUpButton* button) {
    const auto found = std::find_if(buttons_.begin(), buttons_.end(), [&](const Registered& r) {
        return r.button && r.button == button;
    });
    if (found == buttons_.end()) return;
    QObject::disconnect(found->selection);
    button->setOnWillPopUp(nullptr);
    buttons_.erase(found);
}

std::vector<PopUpButton*> PopUpButtonController::buttons() const {
    std::vector<PopUpButton*> live;
    for (const Registered& registered : buttons_)
        if (registered.button) live.push_back(registered.button);
    return live;
}
