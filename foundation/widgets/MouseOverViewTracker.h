// Not used by the program yet: the hover colour of address fields (URLFieldEnabler.h).
#pragma once

#include "foundation/runtime/WeakTargetTimer.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QEvent;

// Reports the mouse entering and leaving a widget, and notices an exit the window system
// never reported (the pointer left through another window, or the widget moved away under
// it): while the mouse is believed inside, a check every second (tolerance half a second,
// on the main run loop's clock) hit-tests the widget at the mouse, and when the answer is
// not the widget itself (the mouse is elsewhere, or over one of its children) the mouse
// counts as gone. Each exit is reported once.
//
//     MouseOverViewTracker tracker(*field);
//     tracker.setOnEntry([](QWidget& view, QEvent*) { showButtons(view); });
//     tracker.setOnExit([](QWidget& view) { hideButtons(view); });
//
// Main thread only; the widget may go first.
class MouseOverViewTracker : public QObject {
public:
    // Where the mouse is, in global coordinates (the cursor unless a test says otherwise).
    using MouseLocation = std::function<QPoint()>;
    using OnEntry = std::function<void(QWidget& view, QEvent* event)>;
    using OnExit = std::function<void(QWidget& view)>;

    explicit MouseOverViewTracker(QWidget& view, MouseLocation mouseLocation = {});
    ~MouseOverViewTracker() override;

    QWidget* view() const { return view_; }
    void setOnEntry(OnEntry onEntry) { onEntry_ = std::move(onEntry); }
    void setOnExit(OnExit onExit) { onExit_ = std::move(onExit); }
    bool hasPendingExitCheck() const { return timer_ != nullptr; }

    // Runs onEntry and starts the exit checks.
    void mouseEntered(QEvent* event);
    // Stops the exit checks and runs onExit, once per entry.
    void mouseExited();
    void startTimerToCallMouseExitedIfNecessary();
    void callMouseExitedIfNecessary(platform::Timer& timer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> view_;
    MouseLocation mouseLocation_;
    bool inside_ = false;
    OnEntry onEntry_;
    OnExit onExit_;
    std::shared_ptr<WeakTargetTimer> timer_;
};
