// Not used by the program yet: the shortcut rows of the settings.
#pragma once

#include "app/controls/PopUpButton.h"

#include <QMetaObject>
#include <QPointer>
#include <functional>
#include <vector>

// Runs three blocks for each pop-up button registered with it: one when the button is
// registered (to fill it), one before its menu opens, one after the user chose an item.
//
//     controller.setInitPopUpButton([](PopUpButton& button) { button.addItem("All"); });
//     controller.setDidCloseButtonMenu([](PopUpButton& button) { use(button.currentIndex()); });
//     controller.registerPopUpButton(button);
//
// The controller doesn't own the buttons; one that Qt deletes drops out by itself, and the
// controller's release unregisters the rest. Main thread only.
class PopUpButtonController {
public:
    using ButtonBlock = std::function<void(PopUpButton&)>;

    PopUpButtonController() = default;
    virtual ~PopUpButtonController();
    PopUpButtonController(const PopUpButtonController&) = delete;
    PopUpButtonController& operator=(const PopUpButtonController&) = delete;

    void setInitPopUpButton(ButtonBlock block) { initPopUpButton_ = std::move(block); }
    void setWillOpenButtonMenu(ButtonBlock block) { willOpenButtonMenu_ = std::move(block); }
    void setDidCloseButtonMenu(ButtonBlock block) { didCloseButtonMenu_ = std::move(block); }

    // Once per button; a second registration of the same button does nothing.
    void registerPopUpButton(PopUpButton* button);
    void unregisterPopUpButton(PopUpButton* button);
    std::vector<PopUpButton*> buttons() const;

private:
    struct Registered {
        QPointer<PopUpButton> button;
        QMetaObject::Connection selection;
    };

    ButtonBlock initPopUpButton_;
    ButtonBlock willOpenButtonMenu_;
    ButtonBlock didCloseButtonMenu_;
    std::vector<Registered> buttons_;
};
