#pragma once

#include <QComboBox>
#include <functional>

// A pop-up button: a QComboBox that says when its menu is about to open, so its items can be
// filled just in time (PopUpButtonController.h).
class PopUpButton : public QComboBox {
public:
    using QComboBox::QComboBox;

    void setOnWillPopUp(std::function<void()> block) { onWillPopUp_ = std::move(block); }
    void showPopup() override {
        if (auto block = onWillPopUp_) block();
        QComboBox::showPopup();
    }

private:
    std::function<void()> onWillPopUp_;
};
