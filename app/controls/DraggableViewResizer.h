// Not used by the program yet: the clipping preview popover, whose edges resize it.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>

// Resizes a widget while the user drags one of its edges: dragging the nearer edge outwards
// widens (or heightens) it, inwards narrows it. The widget's fixed width and height are the
// size. Call startOnCurrentMouseLocation() at the press and
// resizeViewBasedOnDraggedDistance() at each move.
// Formerly DraggableNSViewResizer.
class DraggableViewResizer {
public:
    // Where the mouse is, in global coordinates (the cursor unless a test says otherwise).
    using MouseLocation = std::function<QPoint()>;
    using Accepts = std::function<bool(QWidget& view, double size)>;

    explicit DraggableViewResizer(QWidget& view, MouseLocation mouseLocation = {});

    // 0: no limit.
    double minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
    // 0: the drag may start anywhere in the widget; else only within that margin of an edge
    // (or outside the widget).
    double dragMargin = 0;
    Accepts acceptsWidth, acceptsHeight;

    bool dragStarted() const { return dragStarted_; }
    bool afterMidX() const { return afterMidX_; }
    bool afterMidY() const { return afterMidY_; }

    void startOnCurrentMouseLocation();
    // Answers whether the width or height changed.
    bool resizeViewBasedOnDraggedDistance();

private:
    QPointer<QWidget> view_;
    MouseLocation mouseLocation_;
    bool dragStarted_ = false;
    bool afterMidX_ = false;
    bool afterMidY_ = false;
    QPoint lastLocation_;
};
