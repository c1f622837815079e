/*
 * Sets up the shared RateAppController with the class's thresholds and registers itself as its
 * delegate. The controller decides when to ask, and promptUser decides how. It either postpones
 * while the queue window is visible or opens a RateAppPopoverVC in a popover that points at an
 * invisible, frameless anchor widget.
 */
#include "app/onboarding/RateAppMgr.h"

#include "app/application/AppQueueWindow.h"
#include "foundation/runtime/RunLoopDate.h"
#include "foundation/ui_support/AppHelpers.h"
#include "foundation/widgets/RateAppPopoverVC.h"
#include "foundation/widgets/TrayIcon.h"
#include "platform/base/UserDefaults.h"

#include <QGuiApplication>
#include <QScreen>

RateAppMgr::RateAppMgr(TrayIcon* trayIcon, AppQueueWindow* mainWindow, std::string storePageAddress,
                       std::shared_ptr<platform::UserDefaults> defaults)
    : trayIcon_(trayIcon), mainWindow_(mainWindow), storePageAddress_(std::move(storePageAddress)),
      anchor_(std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint)),
      rateAppController_(RateAppController::create(std::move(defaults))),
      popoverController_(std::make_unique<PopoverController>()) {
    RateAppController& rater = *rateAppController_;
    // The address is copied into the action when the manager is constructed.
    rater.setShowRateAppUI([address = storePageAddress_] { OV::openURLString(address); });
    // Checked at each decision, so an empty address blocks the prompt but not the counting of
    // uses.
    rater.setExtraCondition([this] { return !storePageAddress_.empty(); });
    rater.setUsageCountThreshold(usageCountThreshold);
    rater.setMinimumDurationSinceLastUsage(minimumDurationSinceLastUsage);
    rater.setLastUsageMustBeSignificant(true);
    rater.setMinimumDurationSinceControllerCreation(minimumDurationSinceControllerCreation);
    rater.setDelegate(this);
}

RateAppMgr::~RateAppMgr() = default;

void RateAppMgr::promptUser(RateAppController& controller) {
    // A prompt is already open, so this second request is dropped without setting a reminder.
    if (popoverController_->popover()) return;
    if (mainWindow_ && mainWindow_->isVisible()) {
        // For example, when asked at run-loop time 100 s, the controller tries again at 130 s.
        controller.remindMeOnDate(OV::runLoopDateNow().adding(postponementWhileWindowIsShown));
        return;
    }
    // Set up before it is shown, so that the popover is sized for its texts.
    popoverController_->showPopoverWithCustomization<RateAppPopoverVC>(
        [](Popover& popover) { popover.setBehavior(PopoverBehavior::applicationDefined); },
        placedAnchor(), PopoverEdge::bottom,
        [this, &controller](RateAppPopoverVC& prompt, Popover&) {
            prompt.setUpWithPopoverController(popoverController_.get(), &controller);
        },
        {});
}

QWidget* RateAppMgr::placedAnchor() {
    QRect place = trayIcon_ ? trayIcon_->statusItem().geometry() : QRect();
    if (place.isEmpty()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect screenArea = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
        // A strip 24 wide and 1 high at the top right. On an available area at 0,0 of 1920×1080,
        // right() is 1919, so the strip starts at x 1895, y 0.
        place = QRect(screenArea.right() - 24, screenArea.top(), 24, 1);
    }
    // The anchor is moved at every prompt, so it follows the icon's current place.
    anchor_->setGeometry(place);
    return anchor_.get();
}
