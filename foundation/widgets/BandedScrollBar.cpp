#include "foundation/widgets/BandedScrollBar.h"

#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <algorithm>
#include <cmath>

// The application's style, but for the scroll bar, which it draws band by band.
class BandedScrollBar::BandedStyle : public QProxyStyle {
public:
    explicit BandedStyle(BandedScrollBar& bar) : bar_(bar) {}

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        if (control != CC_ScrollBar || widget != &bar_ || !painter || !option) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const QRect area = option->rect;
        const qreal ratio = painter->device()->devicePixelRatio();
        const int pixelWidth = int(std::ceil(area.width() * ratio));
        const int pixelHeight = int(std::ceil(area.height() * ratio));
        if (pixelWidth <= 0 || pixelHeight <= 0) return;
        // Bands of device rows, which is what the raster engine counts: at any scale a band
        // starts on a whole row.
        const int pixelBand = bandHeight;
        QImage band(pixelWidth, std::min(pixelBand, pixelHeight),
                    QImage::Format_ARGB32_Premultiplied);
        band.setDevicePixelRatio(ratio);
        for (int firstRow = 0; firstRow < pixelHeight; firstRow += pixelBand) {
            // The last band may be lower.
            const int rows = std::min(pixelBand, pixelHeight - firstRow);
            if (rows < band.height()) band = band.copy(0, 0, pixelWidth, rows);
            band.fill(Qt::transparent);
            const QPointF top = QPointF(area.topLeft()) + QPointF(0, firstRow / ratio);
            {
                QPainter bandPainter(&band);
                bandPainter.setRenderHints(painter->renderHints());
                bandPainter.translate(-top);
                baseStyle()->drawComplexControl(control, option, &bandPainter, widget);
            }
            painter->drawImage(top, band);
        }
    }

private:
    BandedScrollBar& bar_;
};

BandedScrollBar::BandedScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {
    auto* style = new BandedStyle(*this);
    style->setParent(this);
    setStyle(style);
}
