/*
 * Turns a PDF view's events into the subclass hooks by filtering them on its scroll view and
 * viewport. It tracks whether the left button is down and reports state changes to the action.
 * attach installs the filters, and detach removes them. eventFilter always returns false, so the
 * view still gets every event.
 */
#include "pdfeditor/GestureRecognizer.h"

#include "platform/pdf/PDFScrollView.h"
#include "platform/pdf/PDFView.h"

#include <QKeyEvent>
#include <QMouseEvent>

GestureRecognizer::GestureRecognizer(Action action) : action_(std::move(action)) {}

// Removing the filters here keeps the view from calling into a destroyed recognizer.
GestureRecognizer::~GestureRecognizer() {
    detach();
}

void GestureRecognizer::attach(platform::pdf::PDFView& view) {
    // Attaching to a second view first leaves the first, so a recognizer watches at most one view.
    detach();
    view_ = &view;
    view.scrollView()->viewport()->installEventFilter(this);
    // Mouse events are taken from the viewport only, while keys and interruptions count from
    // either object.
    view.scrollView()->installEventFilter(this);
    // The view's children still send events while it is being destroyed; by then the
    // recognizer must have let go of it.
    connect(&view, &platform::pdf::PDFView::willBeDestroyed, this, [this] {
        pressed_ = false;
        detach();
    });
}

void GestureRecognizer::detach() {
    if (!view_) return;
    view_->scrollView()->viewport()->removeEventFilter(this);
    view_->scrollView()->removeEventFilter(this);
    // Also drops the willBeDestroyed connection made in attach.
    disconnect(view_, nullptr, this, nullptr);
    view_ = nullptr;
}

void GestureRecognizer::setState(State state) {
    state_ = state;
    // possible is a reset at a press and is not reported.
    if (state != State::possible && action_) action_(*this);
}

bool GestureRecognizer::eventFilter(QObject* watched, QEvent* event) {
    if (!view_) return false;
    QWidget* viewport = view_->scrollView()->viewport();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        if (watched != viewport) break;
        auto* mouse = static_cast<QMouseEvent*>(event);
        // mapTo needs the viewport to lie inside the view, which holds here.
        const QPointF location = viewport->mapTo(view_.data(), mouse->position());
        if (event->type() == QEvent::MouseButtonPress) {
            if (mouse->button() != Qt::LeftButton) break;
            pressed_ = true;
            mouseDown(location);
        } else if (event->type() == QEvent::MouseMove) {
            // Moves without the left button, or with no press seen here, are ignored.
            if (pressed_ && (mouse->buttons() & Qt::LeftButton)) mouseDragged(location);
        } else if (pressed_ && mouse->button() == Qt::LeftButton) {
            pressed_ = false;
            mouseUp(location);
        }
        break;
    }
    case QEvent::KeyPress:
        if (pressed_ && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            pressed_ = false;
            interrupted();
        }
        break;
    case QEvent::UngrabMouse:
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        // Each of these ends a press without a mouseUp, so the subclass sees interrupted instead.
        if (pressed_) {
            pressed_ = false;
            interrupted();
        }
        break;
    default:
        break;
    }
    return false;
}
