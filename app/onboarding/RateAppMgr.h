#pragma once

#include "foundation/ui_support/RateAppController.h"
#include "foundation/ui_support/RateAppControllerDelegate.h"
#include "foundation/widgets/PopoverController.h"

#include <QWidget>
#include <memory>
#include <string>

class AppQueueWindow;
class TrayIcon;

// Asks the user, after enough real use, to rate the program on its store page: it sets up a
// RateAppController with the program's thresholds and shows the prompt in a popover at the
// tray icon when the controller says the time has come.
//
//     rateAppMgr = std::make_unique<RateAppMgr>(icon, queueWindow, storePageAddress, defaults);
//     rateAppMgr->rateAppController().incrementUsageCountBy(10, true);   // after a paste
//
// The store page is a setting; while it is empty nobody is asked, since there would be
// nowhere to rate, but uses are still counted. While the queue window is shown the prompt
// waits 30 s at a time, so it never covers the user's work with the queue. Main thread.
class RateAppMgr : public RateAppControllerDelegate {
public:
    static constexpr std::int64_t usageCountThreshold = 1000;
    static constexpr double minimumDurationSinceLastUsage = 60.0;
    static constexpr double minimumDurationSinceControllerCreation = 7200.0;
    static constexpr double postponementWhileWindowIsShown = 30.0;

    // Not kept alive: the icon (null without a tray) and the window outlive the manager.
    RateAppMgr(TrayIcon* trayIcon, AppQueueWindow* mainWindow, std::string storePageAddress,
               std::shared_ptr<platform::UserDefaults> defaults);
    ~RateAppMgr() override;
    RateAppMgr(const RateAppMgr&) = delete;
    RateAppMgr& operator=(const RateAppMgr&) = delete;

    PopoverController& popoverController() { return *popoverController_; }
    RateAppController& rateAppController() { return *rateAppController_; }
    const std::string& storePageAddress() const { return storePageAddress_; }

    void promptUser(RateAppController& controller) override;

private:
    // Where the popover points: the tray icon's place on the screen, or the top right corner
    // of the screen when the tray host doesn't tell it.
    QWidget* placedAnchor();

    TrayIcon* trayIcon_;
    AppQueueWindow* mainWindow_;
    std::string storePageAddress_;
    // Destroyed last: the popover is the anchor's child window, and its prompt calls the
    // rate controller.
    std::unique_ptr<QWidget> anchor_;
    std::shared_ptr<RateAppController> rateAppController_;
    std::unique_ptr<PopoverController> popoverController_;
};
