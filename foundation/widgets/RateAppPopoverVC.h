#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

class PopoverController;
class RateAppController;

// The rate-the-app prompt as the content of a popover at the tray icon: the program's icon,
// the controller's title and message, and four answers, each handed to the controller before
// the popover closes.
//
//     popovers.showPopoverWithCustomization<RateAppPopoverVC>(..., iconView, PopoverEdge::bottom,
//                                                             {}, {});
//     auto* prompt = static_cast<RateAppPopoverVC*>(popovers.popover()->contentWidget());
//     prompt->setUpWithPopoverController(&popovers, rater.get());
//
// Main thread only.
class RateAppPopoverVC : public QWidget {
public:
    static constexpr const char* rateTitle = "Rate App";
    static constexpr const char* remindMeTomorrowTitle = "Remind Me Tomorrow";
    static constexpr const char* tryThreeDaysLaterTitle = "Remind Me in Three Days";
    static constexpr const char* dontAskMeAgainTitle = "Never Ask Again";

    explicit RateAppPopoverVC(QWidget* parent = nullptr);

    // Neither is kept alive: the popover controller owns this view's popover, and the rate
    // controller outlives it.
    void setUpWithPopoverController(PopoverController* popoverController,
                                    RateAppController* rateAppController);

    PopoverController* popoverController() const { return popoverController_; }
    RateAppController* rateAppController() const { return rateAppController_; }

    QLabel* iconView() const { return iconView_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* messageLabel() const { return messageLabel_; }
    QPushButton* rateButton() const { return rateButton_; }
    QPushButton* remindMeTomorrowButton() const { return remindMeTomorrowButton_; }
    QPushButton* tryThreeDaysLaterButton() const { return tryThreeDaysLaterButton_; }
    QPushButton* dontAskMeAgainButton() const { return dontAskMeAgainButton_; }

    // The answers.
    void rate();
    void remindMeTomorrow();
    void tryThreeDaysLater();
    void dontAskMeAgain();

private:
    void closePopover();

    PopoverController* popoverController_ = nullptr;
    RateAppController* rateAppController_ = nullptr;
    QLabel* iconView_;
    QLabel* titleLabel_;
    QLabel* messageLabel_;
    QPushButton* rateButton_;
    QPushButton* remindMeTomorrowButton_;
    QPushButton* tryThreeDaysLaterButton_;
    QPushButton* dontAskMeAgainButton_;
};
