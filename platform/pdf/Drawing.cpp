/*
 * Turns strokes into pictures: bounds boxes every point grown by half its pen width,
 * scaleWithinSize fits that box within a size without enlarging it, and imageFromRect paints the
 * strokes with round pens onto a transparent image, flipping page space's upward y;
 * imageScaledWithinSize chains them, times the screen's pixel ratio.
 */
#include "platform/pdf/Drawing.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::pdf {

namespace {

// The pixel ratio of the main screen; 1 without a screen (tools, tests, fuzzing).
double screenScaleFactor() {
    // A plain QCoreApplication, or none at all, has no screens to ask.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 1.0;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

} // namespace

QRectF Drawing::bounds() const {
    bool any = false;
    double left = 0, top = 0, right = 0, bottom = 0;
    for (const Stroke& stroke : strokes_)
        for (const QPointF& point : stroke.points) {
            const double half = stroke.width / 2;
            // The first point seeds the extents, so the zero starting values never count.
            if (!any) {
                left = right = point.x();
                top = bottom = point.y();
            }
            left = std::min(left, point.x() - half);
            right = std::max(right, point.x() + half);
            top = std::min(top, point.y() - half);
            bottom = std::max(bottom, point.y() + half);
            any = true;
        }
    return any ? QRectF(QPointF(left, top), QPointF(right, bottom)) : QRectF();
}

QImage Drawing::imageFromRect(const QRectF& rect, double scale) const {
    const double width = std::max(1.0, std::ceil(rect.width() * scale));
    const double height = std::max(1.0, std::ceil(rect.height() * scale));
    // Guards the allocation: a drawing is a few pages large, never gigapixels.
    constexpr double maximumSide = 16384;
    // The negated comparisons make a NaN scale or side fail too, as does a zero or negative scale,
    // giving the null image.
    if (!(scale > 0) || !(width <= maximumSide) || !(height <= maximumSide)) return {};
    QImage image(static_cast<int>(width), static_cast<int>(height),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Page space has y up; the image has y down.
    painter.scale(scale, -scale);
    // With the scale above, page point (x, y) lands at ((x - left) × scale, (bottom - y) × scale),
    // so the box's highest y is row 0.
    painter.translate(-rect.left(), -rect.bottom());
    for (const Stroke& stroke : strokes_) {
        if (stroke.points.empty()) continue;
        QPen pen(stroke.color, stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        if (stroke.points.size() == 1) {
            painter.drawPoint(stroke.points.front());
            continue;
        }
        QPainterPath path(stroke.points.front());
        for (std::size_t i = 1; i < stroke.points.size(); ++i)
            path.lineTo(stroke.points[i]);
        painter.drawPath(path);
    }
    return image;
}

double Drawing::scaleWithinSize(platform::Size size) const {
    const QRectF rect = bounds();
    if (rect.isEmpty()) return 1.0;
    const double aspect = rect.width() / rect.height();
    double fittedHeight = rect.height();
    // For example, bounds of 200×100 within 100×100 give aspect 2, a fitted height of 50 and scale
    // 0.5; starting from the drawing's own height means it is never enlarged.
    if (size.width < rect.width()) fittedHeight = std::max(size.width, 0.0) / aspect;
    // Negative limits become 0, a scale of 0 that imageFromRect turns into a null image.
    if (size.height < fittedHeight) fittedHeight = std::max(size.height, 0.0);
    return fittedHeight / rect.height();
}

QImage Drawing::image() const {
    // No side exceeds the largest finite double, so the scale is 1.
    constexpr double unlimited = std::numeric_limits<double>::max();
    return imageScaledWithinSize({unlimited, unlimited});
}

QImage Drawing::imageScaledWithinSize(platform::Size size) const {
    return imageFromRect(bounds(), scaleWithinSize(size) * screenScaleFactor());
}

} // namespace platform::pdf
