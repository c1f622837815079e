/*
 * Keeps at most one popover up. showPopover closes any earlier popover, then builds, customizes,
 * fills and shows a new one, and lets the view's window become key. The popover's did-close
 * callback leads to popoverDidClose, which undoes the window change, schedules deletion and runs
 * the closing block.
 */
#include "foundation/widgets/PopoverController.h"

#include "foundation/widgets/CanBecomeKeyWindow.h"

#include <utility>

PopoverController::~PopoverController() {
    if (window_) CanBecomeKeyWindow::restoreCanBecomeKeyOfWindow(window_);
    if (popover_) {
        // Cleared first, so destroying the popover cannot call back into the controller while it
        // is being destroyed.
        popover_->setDidClose({});
        delete popover_;
    }
}

void PopoverController::showPopover(const std::function<void(Popover&)>& customization,
                                    QWidget* view, PopoverEdge preferredEdge,
                                    const std::function<QWidget*(Popover&)>& makeContent,
                                    std::function<void()> afterPopoverClosed) {
    // Otherwise the earlier popover would stay up with nobody to close it, and its closing
    // would end the new one's state.
    closePopover();

    auto* popover = new Popover;
    // Set before customization runs, so customization can override it.
    popover->setBehavior(PopoverBehavior::transient);
    popover->setDidClose([this](Popover& closed) { popoverDidClose(closed); });
    if (customization) customization(*popover);

    popover->setContentWidget(makeContent(*popover));
    popover->showRelativeToRect(view->rect(), view, preferredEdge);
    popover_ = popover;

    window_ = view->window();
    CanBecomeKeyWindow::window(window_, true);
    window_->raise();
    window_->activateWindow();

    // Stored last: closePopover above has already run and cleared the earlier popover's block.
    afterPopoverClosed_ = std::move(afterPopoverClosed);
}

void PopoverController::closePopover() {
    if (popover_) popover_->performClose();
}

void PopoverController::popoverDidClose(Popover& popover) {
    if (&popover != popover_) return;
    if (window_) CanBecomeKeyWindow::restoreCanBecomeKeyOfWindow(window_);
    window_ = nullptr;
    popover_->setDidClose({});
    // It may be inside its own event handler now.
    popover_->deleteLater();
    popover_ = nullptr;
    // exchange empties the member before the call, so the block runs at most once, even when it
    // shows another popover.
    if (std::function<void()> closed = std::exchange(afterPopoverClosed_, {})) closed();
}
