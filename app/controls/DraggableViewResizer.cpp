/*
 * Tracks one drag against a widget's global rectangle. startOnCurrentMouseLocation decides whether
 * the drag counts and which edges are nearer. Each resizeViewBasedOnDraggedDistance call then
 * turns the mouse movement since the last call into new fixed sizes, within the limits and the
 * accept callbacks.
 */
#include "app/controls/DraggableViewResizer.h"

#include <QCursor>
#include <cmath>

DraggableViewResizer::DraggableViewResizer(QWidget& view, MouseLocation mouseLocation)
    : view_(&view), mouseLocation_(std::move(mouseLocation)) {
    // With no location function given, the real cursor position is used.
    if (!mouseLocation_) mouseLocation_ = [] { return QCursor::pos(); };
}

void DraggableViewResizer::startOnCurrentMouseLocation() {
    if (!view_) return;
    const QPoint mouse = mouseLocation_();
    const QRectF rect(view_->mapToGlobal(QPoint(0, 0)), view_->size());
    const double m = dragMargin;
    // With a margin of 5 on a widget 100 wide at x 0, the inner rectangle is 5 to 95, so a press
    // at x 97 starts a drag and one at 50 doesn't.
    dragStarted_ = m == 0 || !rect.adjusted(m, m, -m, -m).contains(mouse);
    afterMidX_ = mouse.x() > rect.center().x();
    // Screen y grows downwards here: "after" is the lower half, whose edge is the bottom.
    afterMidY_ = mouse.y() > rect.center().y();
    lastLocation_ = mouse;
}

bool DraggableViewResizer::resizeViewBasedOnDraggedDistance() {
    if (!dragStarted_ || !view_) return false;
    const QPoint mouse = mouseLocation_();
    const double dx = mouse.x() - lastLocation_.x();
    const double dy = mouse.y() - lastLocation_.y();
    // Updated even when no size is allowed, so a rejected movement is dropped, not saved up.
    lastLocation_ = mouse;
    auto proposed = [](double size, double delta, bool after) {
        // Moving away from the middle grows the size: in the right half, dx +10 takes a width of
        // 200 to 210, and in the left half it takes it to 190. The widget's position isn't
        // changed.
        return (after && delta > 0) || (!after && delta < 0) ? size + std::abs(delta)
                                                             : size - std::abs(delta);
    };
    // Width and height are judged apart, so one may change while the other is refused. A limit of
    // 0 is skipped, and an accept callback can still refuse a size within the limits.
    auto allowed = [&](double size, double min, double max, const Accepts& accepts) {
        return !(min != 0 && size < min) && !(max != 0 && size > max) &&
               (!accepts || accepts(*view_, size));
    };
    bool changed = false;
    const double width = proposed(view_->width(), dx, afterMidX_);
    if (allowed(width, minWidth, maxWidth, acceptsWidth)) {
        view_->setFixedWidth(int(std::lround(width)));
        changed = true;
    }
    const double height = proposed(view_->height(), dy, afterMidY_);
    if (allowed(height, minHeight, maxHeight, acceptsHeight)) {
        view_->setFixedHeight(int(std::lround(height)));
        changed = true;
    }
    return changed;
}
