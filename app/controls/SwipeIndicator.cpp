/*
 * Paints a circle and a chevron whose horizontal place follows the fraction; the widget covers the
 * whole view and lets mouse events through to the view beneath.
 */
#include "app/controls/SwipeIndicator.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

SwipeIndicator::SwipeIndicator(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void SwipeIndicator::paintEvent(QPaintEvent*) {
    const QRectF visible = rect();
    const double r = radius();
    const double f = fraction_;
    // With radius 25 and fraction 0.4, s is 10: for a positive fraction the circle spans x from
    // −40 to 10, so 10 pixels show, and at a full swipe 25 show, half the circle. A zero fraction
    // puts the circle just past the right edge, out of view.
    const double s = std::min(std::abs(f), 1.0) * r;
    const double left = f > 0 ? visible.left() - 2 * r + s : visible.right() + 1 - s;
    // The height position counts from the bottom; widgets count y from the top.
    const double top = visible.top() + (1 - heightPosition()) * visible.height() - r;
    const QRectF circle(left, top, 2 * r, 2 * r);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Bright means a white circle with a black chevron; otherwise a black circle with a white
    // chevron.
    const float level = bright_ ? 1.0f : 0.0f;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(level, level, level, float(alpha())));
    painter.drawEllipse(circle);

    const double t = r / 3;
    const double chevronTop = circle.top() + r - t;
    const double chevronBottom = chevronTop + 2 * t;
    QPainterPath chevron;
    if (f > 0) {
        const double tip = circle.left() + r + (r - t) / 3;
        chevron.moveTo(tip + t, chevronBottom);
        chevron.lineTo(tip, chevronTop + t);
        chevron.lineTo(tip + t, chevronTop);
    } else {
        const double ends = circle.left() + 2 * (r - t) / 3;
        chevron.moveTo(ends, chevronBottom);
        chevron.lineTo(ends + t, chevronTop + t);
        chevron.lineTo(ends, chevronTop);
    }
    QPen pen(bright_ ? Qt::black : Qt::white, r * 0.125, Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(chevron);
}
