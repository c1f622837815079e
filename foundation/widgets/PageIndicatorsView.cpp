/*
 * Draws a centred row or column of dot images and maps clicks back to dot indices. Layout is
 * shared by rectOfIndicators, indexOfIndicatorByLocation and paintEvent: each dot takes one
 * indicator length along the axis plus a gap, so dot i starts at i × (length + gap). Setters skip
 * unchanged values. Setters that change the count, size or gap call updateGeometry, because
 * sizeHint depends on them. Selection changes go through setSelectedIndex, which redraws and
 * notifies the follower.
 */
#include "foundation/widgets/PageIndicatorsView.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {

// Drawn at 32 × 32 and stretched to indicatorSize_ when painted. The circle is inset by one pixel
// so its antialiased edge is not cut off.
QImage dotImage(QColor color) {
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(1, 1, 30, 30));
    return image;
}

} // namespace

PageIndicatorsView::PageIndicatorsView(QWidget* parent) : QWidget(parent) {
    // The default colours come from the palette at construction: full window text for the selected
    // dot, and the same colour at 30% opacity for the rest.
    QColor selected = palette().color(QPalette::WindowText);
    QColor other = selected;
    other.setAlphaF(0.3f);
    selectedIndicatorImage_ = dotImage(selected);
    nonSelectedIndicatorImage_ = dotImage(other);
}

void PageIndicatorsView::setVerticalColumn(bool vertical) {
    if (vertical == verticalColumn_) return;
    verticalColumn_ = vertical;
    update();
}

void PageIndicatorsView::setNumberOfIndicators(std::size_t count) {
    if (count == numberOfIndicators_) return;
    numberOfIndicators_ = count;
    // Goes through setSelectedIndex, so the follower hears notFound. With 3 dots and dot 4
    // selected, shrinking to 3 clears it; selecting dot 2 would survive.
    if (selectedIndex_ != notFound && selectedIndex_ >= count) setSelectedIndex(notFound);
    updateGeometry();
    update();
}

void PageIndicatorsView::setSelectedIndicatorImage(const QImage& image) {
    if (image == selectedIndicatorImage_) return;
    selectedIndicatorImage_ = image;
    // Only the selected dot uses this image, so nothing needs redrawing while none is selected.
    if (selectedIndex_ != notFound) update();
}

void PageIndicatorsView::setNonSelectedIndicatorImage(const QImage& image) {
    if (image == nonSelectedIndicatorImage_) return;
    nonSelectedIndicatorImage_ = image;
    update();
}

void PageIndicatorsView::setGapBetweenIndicators(double gap) {
    if (gap == gapBetweenIndicators_) return;
    gapBetweenIndicators_ = gap;
    updateGeometry();
    update();
}

void PageIndicatorsView::setIndicatorSize(QSize size) {
    if (size == indicatorSize_) return;
    indicatorSize_ = size;
    updateGeometry();
    update();
}

void PageIndicatorsView::setSelectedIndex(std::size_t index) {
    if (index == selectedIndex_) return;
    selectedIndex_ = index;
    update();
    if (onSelectedIndexChanged_) onSelectedIndexChanged_(index);
}

QRectF PageIndicatorsView::rectOfIndicators() const {
    if (numberOfIndicators_ == 0) return {};
    const double count = static_cast<double>(numberOfIndicators_);
    // With 6 dots 8 wide and gaps of 8: 6 × 8 + 5 × 8 = 88 along the axis, centred in the view.
    const double along =
        count * lengthAlongAxis(indicatorSize_) + (count - 1) * gapBetweenIndicators_;
    const QSizeF size = verticalColumn_ ? QSizeF(indicatorSize_.width(), along)
                                        : QSizeF(along, indicatorSize_.height());
    const QRectF bounds = rect();
    return QRectF(bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2,
                  size.width(), size.height());
}

std::size_t PageIndicatorsView::indexOfIndicatorByLocation(QPointF point) const {
    const QRectF dots = rectOfIndicators();
    if (dots.isEmpty() || !dots.contains(point)) return notFound;
    const double offset = verticalColumn_ ? point.y() - dots.top() : point.x() - dots.left();
    const double step = lengthAlongAxis(indicatorSize_) + gapBetweenIndicators_;
    // Adding half a gap splits each gap at its middle. With a step of 16 and a gap of 8: offset 11
    // gives floor(15 / 16) = 0, and offset 12 gives floor(16 / 16) = 1.
    const double index = std::floor((offset + gapBetweenIndicators_ * 0.5) / step);
    // The result is kept within 0 to count − 1.
    if (index < 0) return 0;
    return std::min(static_cast<std::size_t>(index), numberOfIndicators_ - 1);
}

QSize PageIndicatorsView::sizeHint() const {
    // With no dots, the hint still covers one dot: 8 × 8 by default. ceil rounds a fractional
    // length up to whole pixels.
    const double count = static_cast<double>(std::max<std::size_t>(numberOfIndicators_, 1));
    const int along = static_cast<int>(
        std::ceil(count * lengthAlongAxis(indicatorSize_) + (count - 1) * gapBetweenIndicators_));
    return verticalColumn_ ? QSize(indicatorSize_.width(), along)
                           : QSize(along, indicatorSize_.height());
}

void PageIndicatorsView::mousePressEvent(QMouseEvent* event) {
    const std::size_t index = indexOfIndicatorByLocation(event->position());
    if (index != notFound) setSelectedIndex(index);
    // The base handler still runs after the selection changes.
    QWidget::mousePressEvent(event);
}

// Dots run left to right in a row, top to bottom in a column.
void PageIndicatorsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF dots = rectOfIndicators();
    const double step = lengthAlongAxis(indicatorSize_) + gapBetweenIndicators_;
    // The index is compared with i, so notFound highlights no dot.
    for (std::size_t i = 0; i < numberOfIndicators_; ++i) {
        // With a step of 16, dot 3 starts 48 pixels from the dots' start.
        const double along = static_cast<double>(i) * step;
        const QPointF origin = verticalColumn_ ? QPointF(dots.left(), dots.top() + along)
                                               : QPointF(dots.left() + along, dots.top());
        painter.drawImage(QRectF(origin, QSizeF(indicatorSize_)), i == selectedIndex_
                                                                      ? selectedIndicatorImage_
                                                                      : nonSelectedIndicatorImage_);
    }
}
