#pragma once

#include "platform/pdf/PDFView.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <functional>

namespace platform::pdf {
class PDFView;
}

// Watches the mouse on a PDFView's pages and reports one kind of gesture to its action.
// It only listens: the view and other recognizers still get
// every event, so recognizers on one view work side by side.
//
// Locations are in the PDFView's own coordinates. A recognizer leaves its view when it is
// destroyed.
class GestureRecognizer : public QObject {
public:
    enum class State { possible, began, changed, ended, cancelled, recognized };
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action);
    ~GestureRecognizer() override;

    void attach(platform::pdf::PDFView& view);
    platform::pdf::PDFView* view() const { return view_; }

    State state() const { return state_; }
    // Where the mouse is (or was, at the event being reported).
    QPointF locationInView() const { return location_; }

protected:
    virtual void mouseDown(const QPointF& location) = 0;
    virtual void mouseDragged(const QPointF& location) = 0;
    virtual void mouseUp(const QPointF& location) = 0;
    // Escape, losing the mouse or the window: a gesture under way ends as cancelled.
    virtual void interrupted() = 0;

    // Enters `state` and, for every state but possible, calls the action.
    void setState(State state);
    void setLocation(const QPointF& location) { location_ = location; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void detach();

    Action action_;
    QPointer<platform::pdf::PDFView> view_;
    State state_ = State::possible;
    QPointF location_;
    bool pressed_ = false;
};
