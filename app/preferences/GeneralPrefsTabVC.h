#pragma once

#include "app/preferences/BoundPrefsTabVC.h"
#include "platform/base/UserDefaults.h"

#include <QLabel>
#include <memory>

// The general tab: how the paste keys are pressed, the window's behaviour, and the
// separator put between clippings pasted together.
//
// The separator field shows a typed return as "↩" and a tab as "⇥", and stores the keys.
// The global key presses show as on until the user turns them off, as the key presser
// takes them (registered here too, so the box needn't wait for the first paste).
// Main thread only.
class GeneralPrefsTabVC : public BoundPrefsTabVC {
public:
    static constexpr const char* separatorHintText =
        "Use \u21a9 or \u21e5 for pasting into spreadsheets/forms: Return types \u21a9, "
        "Ctrl+Tab types \u21e5 (Tab moves on to the next control).";

    explicit GeneralPrefsTabVC(std::shared_ptr<platform::UserDefaults> defaults =
                                   platform::UserDefaults::standardShared());
    ~GeneralPrefsTabVC() override;

    QLabel* itemSeparatorHintLabel() const { return itemSeparatorHintLabel_; }

    void viewWillAppear() override;

protected:
    void loadView(QWidget& view) override;

private:
    // A child of the view.
    QLabel* itemSeparatorHintLabel_ = nullptr;
};
