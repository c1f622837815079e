// Not used by the program yet: hover buttons on the queue rows and the clipping preview.
#pragma once

#include "foundation/runtime/WeakTargetTimer.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

// Tells when the mouse enters and leaves a widget. An exit the window system never reported
// (the pointer left through another window, or the widget moved away under it) is caught by
// a re-check every 3 seconds (tolerance 2) while the mouse is believed inside. The re-checks
// run on the main run loop's clock.
//
//     tracker_ = std::make_unique<ViewTracker>(*row);
//     tracker_->setOnEntry([this] { deleteButton_->show(); });
//     tracker_->setOnExit([this] { deleteButton_->hide(); });
class ViewTracker : public QObject {
public:
    // Where the mouse is, in global coordinates (the cursor unless a test says otherwise).
    using MouseLocation = std::function<QPoint()>;

    explicit ViewTracker(QWidget& view, MouseLocation mouseLocation = {});
    ~ViewTracker() override;

    bool mouseInView() const { return mouseInView_; }
    void setOnEntry(std::function<void()> block) { onEntry_ = std::move(block); }
    void setOnExit(std::function<void()> block) { onExit_ = std::move(block); }

    // Whether the mouse lies in the widget's rectangle inset by dx and dy (negative values
    // enlarge it).
    bool isMouseInView(int dx = 0, int dy = 0) const;
    // Enters or exits as the mouse now lies.
    void refresh();
    // An entry counts only with the mouse inside the widget enlarged by one pixel; every
    // such entry runs onEntry, also when the mouse was already believed inside.
    void mouseEntered();
    void mouseExited();
    bool hasPendingExitCheck() const { return timer_ != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void willCheckMouseExited();
    void checkMouseExitedNow(platform::Timer& timer);

    QPointer<QWidget> view_;
    MouseLocation mouseLocation_;
    bool mouseInView_ = false;
    std::function<void()> onEntry_, onExit_;
    std::shared_ptr<WeakTargetTimer> timer_;
};
