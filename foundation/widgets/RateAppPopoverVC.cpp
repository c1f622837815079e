/*
 * Builds the rate-the-app prompt. The constructor places an icon beside a bold title and a wrapped
 * message, puts four stacked buttons below them, and wires each button to its answer.
 * setUpWithPopoverController has to come next. It stores both controllers and fills the icon and
 * texts from the application and the rate controller. Each answer passes its choice to the rate
 * controller, when one is set, and then asks the popover controller to close the popover.
 */
#include "foundation/widgets/RateAppPopoverVC.h"

#include "foundation/runtime/RunLoopDate.h"
#include "foundation/ui_support/RateAppController.h"
#include "foundation/widgets/PopoverController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

RateAppPopoverVC::RateAppPopoverVC(QWidget* parent)
    : QWidget(parent), iconView_(new QLabel), titleLabel_(new QLabel), messageLabel_(new QLabel),
      rateButton_(new QPushButton(rateTitle)),
      remindMeTomorrowButton_(new QPushButton(remindMeTomorrowTitle)),
      tryThreeDaysLaterButton_(new QPushButton(tryThreeDaysLaterTitle)),
      dontAskMeAgainButton_(new QPushButton(dontAskMeAgainTitle)) {
    // The 64-pixel square matches the pixmap size requested in setUpWithPopoverController.
    iconView_->setFixedSize(64, 64);
    iconView_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    QFont bold = titleLabel_->font();
    bold.setBold(true);
    titleLabel_->setFont(bold);
    titleLabel_->setWordWrap(true);
    messageLabel_->setWordWrap(true);
    // A fixed width gives the wrapped message a set line length, so its height follows from the
    // text.
    messageLabel_->setFixedWidth(280);
    // As the default button, Rate App is the one Enter presses.
    rateButton_->setDefault(true);

    auto* texts = new QVBoxLayout;
    texts->addWidget(titleLabel_);
    texts->addWidget(messageLabel_);
    texts->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(iconView_, 0, Qt::AlignTop);
    top->addLayout(texts);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* button :
         {rateButton_, remindMeTomorrowButton_, tryThreeDaysLaterButton_, dontAskMeAgainButton_})
        buttons->addWidget(button);
    // The labels and buttons are made without a parent; installing this layout on the widget makes
    // them its children.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);

    connect(rateButton_, &QPushButton::clicked, this, &RateAppPopoverVC::rate);
    connect(remindMeTomorrowButton_, &QPushButton::clicked, this,
            &RateAppPopoverVC::remindMeTomorrow);
    connect(tryThreeDaysLaterButton_, &QPushButton::clicked, this,
            &RateAppPopoverVC::tryThreeDaysLater);
    connect(dontAskMeAgainButton_, &QPushButton::clicked, this, &RateAppPopoverVC::dontAskMeAgain);
}

void RateAppPopoverVC::setUpWithPopoverController(PopoverController* popoverController,
                                                  RateAppController* rateAppController) {
    popoverController_ = popoverController;
    rateAppController_ = rateAppController;
    iconView_->setPixmap(QApplication::windowIcon().pixmap(64, 64));
    titleLabel_->setText(QString::fromStdString(rateAppController->promptTitle()));
    messageLabel_->setText(QString::fromStdString(rateAppController->promptMessage()));
}

void RateAppPopoverVC::rate() {
    if (rateAppController_) rateAppController_->rateApp();
    closePopover();
}

void RateAppPopoverVC::remindMeTomorrow() {
    if (rateAppController_) rateAppController_->remindMeTomorrow();
    closePopover();
}

void RateAppPopoverVC::tryThreeDaysLater() {
    // The reminder date is the run loop's current date advanced by the controller's threeDays
    // interval.
    if (rateAppController_)
        rateAppController_->remindMeOnDate(
            OV::runLoopDateNow().adding(RateAppController::threeDays));
    closePopover();
}

void RateAppPopoverVC::dontAskMeAgain() {
    if (rateAppController_) rateAppController_->dontAskMeAgain();
    closePopover();
}

// Without a popover controller the answers still reach the rate controller, but nothing closes.
void RateAppPopoverVC::closePopover() {
    if (popoverController_) popoverController_->closePopover();
}
