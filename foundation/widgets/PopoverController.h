#pragma once

#include "foundation/widgets/Popover.h"

#include <QPointer>
#include <QWidget>
#include <functional>

// Shows one popover at a time next to a view, with a content widget made from its class,
// and tells its owner when the popover has gone. The rate-the-app prompt at the tray icon
// is shown this way:
//
//     PopoverController popovers;
//     popovers.showPopoverWithCustomization<RatePromptView>(
//         [](Popover& p) { p.setBehavior(PopoverBehavior::applicationDefined); },
//         iconView, PopoverEdge::bottom,
//         [&](RatePromptView& prompt, Popover&) { prompt.setUp(&popovers, rater); },
//         [] { ... the prompt has closed ... });
//     ...
//     popovers.closePopover();
//
// While the popover is up, the view's window may become the active window even when it
// normally refuses to (CanBecomeKeyWindow.h), and is made active, so the popover's controls
// take key presses. Main thread only.
class PopoverController {
public:
    PopoverController() = default;
    // Closes a popover that is still up, without running the closing block.
    ~PopoverController();
    PopoverController(const PopoverController&) = delete;
    PopoverController& operator=(const PopoverController&) = delete;

    // The popover being shown, or nullptr.
    Popover* popover() const { return popover_; }
    // The window that holds the view the popover points at, while it is shown.
    QWidget* window() const { return window_; }

    // In this order: makes a transient popover and runs `customization` on it; makes a
    // `ViewController` (a QWidget with a default constructor) and runs `initViewController`
    // on it; shows it in the popover next to the whole `view` on `preferredEdge`; lets the
    // view's window become active and activates it; keeps `afterPopoverClosed` for when the
    // popover closes. Any of the three blocks may be empty. A popover still up from an
    // earlier call is closed first (its closing block runs).
    template <class ViewController>
    void showPopoverWithCustomization(
        const std::function<void(Popover&)>& customization, QWidget* view,
        PopoverEdge preferredEdge,
        const std::function<void(ViewController&, Popover&)>& initViewController,
        std::function<void()> afterPopoverClosed) {
        showPopover(
            customization, view, preferredEdge,
            [&initViewController](Popover& popover) -> QWidget* {
                auto* viewController = new ViewController;
                if (initViewController) initViewController(*viewController, popover);
                return viewController;
            },
            std::move(afterPopoverClosed));
    }

    // Closes the popover being shown, if any.
    void closePopover();

    // The popover has closed: gives the window its own key behaviour back, forgets the
    // window and the popover, and runs the closing block once.
    void popoverDidClose(Popover& popover);

private:
    void showPopover(const std::function<void(Popover&)>& customization, QWidget* view,
                     PopoverEdge preferredEdge,
                     const std::function<QWidget*(Popover&)>& makeContent,
                     std::function<void()> afterPopoverClosed);

    QPointer<Popover> popover_;
    QPointer<QWidget> window_;
    std::function<void()> afterPopoverClosed_;
};
