#include "foundation/widgets/BandedScrollBar.h"

#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A band's picture depends on the bar's look as a whole and on the part of its handle that
// reaches into it: the groove and the buttons stay as they are while the list grows and the
// handle moves.
struct BandKey {
    QSize size;
    qreal ratio = 1;
    int firstRow = 0;
    int rows = 0;
    QStyle::State state;
    QStyle::SubControls subControls;
    QStyle::SubControls activeSubControls;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    Qt::Orientation orientation = Qt::Vertical;
    bool emptyRange = false;
    qint64 palette = 0;
    // The handle where it is in the band or near it (its shading reaches a little beyond
    // it), in the bar's coordinates; empty when it is elsewhere.
    QRect handle;

    bool operator==(const BandKey& other) const = default;
};

// How far around the handle a band counts as showing it.
constexpr int handleMargin = 8;

} // namespace

// The application's style, but for the scroll bar, which it draws band by band; a band
// whose picture would be the same as the last time is not drawn again.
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
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        const QRect handle =
            slider ? baseStyle()->subControlRect(control, option, SC_ScrollBarSlider, widget)
                   : area;
        // Bands of device rows, which is what the raster engine counts: at any scale a band
        // starts on a whole row.
        const int pixelBand = bandHeight;
        const std::size_t count = std::size_t((pixelHeight + pixelBand - 1) / pixelBand);
        if (bands_.size() != count) bands_.assign(count, {});
        for (std::size_t index = 0; index < count; ++index) {
            const int firstRow = int(index) * pixelBand;
            // The last band may be lower.
            const int rows = std::min(pixelBand, pixelHeight - firstRow);
            const QPointF top = QPointF(area.topLeft()) + QPointF(0, firstRow / ratio);
            const QRect bandArea(top.toPoint(), QSize(area.width(), int(std::ceil(rows / ratio))));
            BandKey key{area.size(),
                        ratio,
                        firstRow,
                        rows,
                        option->state,
                        option->subControls,
                        option->activeSubControls,
                        option->direction,
                        slider ? slider->orientation : Qt::Vertical,
                        !slider || slider->minimum == slider->maximum,
                        option->palette.cacheKey(),
                        handle & bandArea.adjusted(0, -handleMargin, 0, handleMargin)};
            Band& band = bands_[index];
            if (band.image.isNull() || !(band.key == key)) {
                band.key = key;
                band.image = QImage(pixelWidth, rows, QImage::Format_ARGB32_Premultiplied);
                band.image.setDevicePixelRatio(ratio);
                band.image.fill(Qt::transparent);
                QPainter bandPainter(&band.image);
                bandPainter.setRenderHints(painter->renderHints());
                bandPainter.translate(-top);
                baseStyle()->drawComplexControl(control, option, &bandPainter, widget);
            }
            painter->drawImage(top, band.image);
        }
    }

private:
    struct Band {
        BandKey key;
        QImage image;
    };

    BandedScrollBar& bar_;
    // The pictures of the bands last drawn, from the top.
    mutable std::vector<Band> bands_;
};

BandedScrollBar::BandedScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {
    auto* style = new BandedStyle(*this);
    style->setParent(this);
    setStyle(style);
}
