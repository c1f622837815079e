#pragma once

#include <QFrame>
#include <QPointer>
#include <functional>

// When a popover goes away by itself: a transient one closes as soon as the user clicks
// anywhere outside it; an application-defined one stays until the program closes it.
enum class PopoverBehavior { applicationDefined, transient };

// The side of the pointed-at rectangle that a popover appears on, as seen on the screen.
enum class PopoverEdge { left, top, right, bottom };

// A small frameless window that shows one content widget next to a rectangle of a view,
// the way a help bubble or the rate-the-app prompt appears beside the control that asked
// for it. Usually made and owned by a PopoverController (PopoverController.h):
//
//     auto* popover = new Popover;
//     popover->setContentWidget(new PromptView);          // the popover owns it
//     popover->setDidClose([](Popover&) { ... });
//     popover->showRelativeToRect(button->rect(), button, PopoverEdge::bottom);
//
// It appears on the preferred edge, centred along it and shifted along it to stay on the
// screen, never over the rectangle: where there is no room, on the opposite edge, else on one
// of the edges across (when none has room, on the preferred edge, kept on the screen). While
// shown, it is a child window of the view's window. Main thread only.
class Popover : public QFrame {
public:
    explicit Popover(QWidget* parent = nullptr);

    PopoverBehavior behavior() const { return behavior_; }
    // Takes effect the next time the popover is shown. The default is transient.
    void setBehavior(PopoverBehavior behavior) { behavior_ = behavior; }

    QWidget* contentWidget() const { return content_; }
    // Shows `content` inside the popover, replacing (and deleting) the previous content.
    void setContentWidget(QWidget* content);

    // Shows the popover next to `rect`, which is in the coordinates of `view`; an empty one
    // stands for the whole view.
    void showRelativeToRect(const QRect& rect, QWidget* view, PopoverEdge preferredEdge);

    bool isShown() const { return isVisible(); }
    // Closes the popover, as the user would; the did-close call runs.
    void performClose() { close(); }

    // Runs each time the popover stops being shown, however that happened.
    void setDidClose(std::function<void(Popover&)> didClose) { didClose_ = std::move(didClose); }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    PopoverBehavior behavior_ = PopoverBehavior::transient;
    QPointer<QWidget> content_;
    std::function<void(Popover&)> didClose_;
};
