#pragma once

#include "app/BoundPrefsTabVC.h"
#include "foundation/WeakTargetTimer.h"

#include <QLabel>
#include <QPushButton>
#include <memory>

// The general tab: whether the paste helper is installed (checked every half second while
// the tab is on screen, so installing it shows within that time) with its download, the
// window's behaviour, and the separator put between clippings pasted together.
//
// The helper's download button shows only when its page has an address ("PasteHelperDownloadURL").
// The separator field shows a typed return as "↩" and a tab as "⇥", and stores the keys.
// Main thread only; the timer runs on the run loop of that thread.
class GeneralPrefsTabVC : public BoundPrefsTabVC {
public:
    static constexpr const char* helperInstalledText = "Helper app is installed already";
    static constexpr const char* helperOldText = "Old helper app installed; update needed.";
    static constexpr const char* noHelperText = "No helper app is installed";
    static constexpr const char* separatorHintText =
        "Use \u21a9 or \u21e5 for pasting into spreadsheets/forms";

    explicit GeneralPrefsTabVC(std::shared_ptr<platform::UserDefaults> defaults =
                                   platform::UserDefaults::standardShared());
    ~GeneralPrefsTabVC() override;

    QLabel* helperAvailabilityLabel() const { return helperAvailabilityLabel_; }
    QLabel* itemSeparatorHintLabel() const { return itemSeparatorHintLabel_; }
    QPushButton* downloadButton() const { return downloadButton_; }
    // Running while the tab is on screen.
    const std::shared_ptr<WeakTargetTimer>& checkHelperTimer() const { return checkHelperTimer_; }

    void viewWillAppear() override;
    void viewWillDisappear() override;

    // The download button: opens the helper's page.
    void downloadHelperApp();

protected:
    void loadView(QWidget& view) override;

private:
    void updateHelperAvailability(platform::Timer& timer);

    std::shared_ptr<WeakTargetTimer> checkHelperTimer_;
    // Children of the view.
    QLabel* helperAvailabilityLabel_ = nullptr;
    QLabel* itemSeparatorHintLabel_ = nullptr;
    QPushButton* downloadButton_ = nullptr;
};
