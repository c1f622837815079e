/*
 * Paints the status-area picture onto a transparent square. drawStack outlines three rounded cards
 * twice: a wider pass in the edge colour, then the ink on top. drawBadge adds a pill holding the
 * count at the lower right, and only for a nonzero count. trayIconImage picks the ink and the edge
 * as opposite colours by panel.
 */
#include "foundation/widgets/TrayIconImage.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <algorithm>

namespace {

const QColor badgeColor(0xD9, 0x30, 0x25);

QString badgeText(std::size_t count) {
    // Counts above 99 share one label, so 100 gives "99+" and 5 gives "5".
    return count > 99 ? QStringLiteral("99+") : QString::number(qulonglong(count));
}

// Three cards, the front one lowest and leftmost, each peeking out above the one before,
// edged in `edge` so that the stack reads on a panel of its own ink too.
void drawStack(QPainter& painter, double side, const QColor& ink, const QColor& edge) {
    // Geometry is in sixteenths of the side, so at side 16 the line is 1.25 wide and the edge pass
    // 3.25.
    const double unit = side / 16.0;
    const double width = std::max(1.0, 1.25 * unit);
    const auto drawCards = [&](const QColor& color, double penWidth) {
        QPen pen(color, penWidth);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        for (int card = 2; card >= 0; --card) {
            // Card 0 sits at (1.5, 5.5) units and card 2 at (5.5, 1.5); drawing from card 2 down
            // leaves the filled front card on top.
            const QRectF rect(1.5 * unit + card * 2 * unit, 5.5 * unit - card * 2 * unit, 9 * unit,
                              9 * unit);
            painter.setBrush(card == 0 ? QBrush(color) : QBrush(Qt::NoBrush));
            painter.drawRoundedRect(rect, 1.5 * unit, 1.5 * unit);
        }
    };
    // The edge: the same lines a pixel wider on each side, under the ink.
    drawCards(edge, width + 2 * std::max(1.0, unit));
    drawCards(ink, width);
}

void drawBadge(QPainter& painter, double side, std::size_t count) {
    const QString text = badgeText(count);
    QFont font;
    // At side 16 the font is 6 pixels (6.72, truncated).
    font.setPixelSize(std::max(6, int(side * 0.42)));
    font.setBold(true);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double height = side * 0.56;
    // The badge is never narrower than it is high, so one digit gives a circle, and never wider
    // than the square.
    const double width =
        std::min(side, std::max(height, metrics.horizontalAdvance(text) + height * 0.5));
    const QRectF badge(side - width, side - height, width, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(badgeColor);
    painter.drawRoundedRect(badge, height / 2, height / 2);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text);
}

} // namespace

QImage trayIconImage(std::size_t queueCount, int side, bool forDarkPanel) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor light(0xF2, 0xF2, 0xF2), dark(0x20, 0x20, 0x20);
    drawStack(painter, side, forDarkPanel ? light : dark, forDarkPanel ? dark : light);
    if (queueCount > 0) drawBadge(painter, side, queueCount);
    return image;
}
