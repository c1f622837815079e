/*
 * Paints and sizes queue rows for a Qt item view from each clipping's display cache, and finds
 * each clipping by row through the data source. Both sizeHint and paint start a cache load when a
 * clipping has none. loadCache allows one load per clipping through beingLoaded_; when that load
 * ends it clears the entry and calls onCacheLoaded_ so the owner can redraw. Heights come from
 * QueueRowHeights at tableWidth_, which also sets the limits each load asks for. Painting draws
 * the panel and the hover button first, then the content the cache's presentation type selects.
 */
#include "app/QueueRowDelegate.h"

#include "app/ImageQuickLook.h"
#include "app/PasteboardContentsCache.h"
#include "app/PasteboardContentsPresentationType.h"
#include "app/QueueTableDataSource.h"
#include "model/PasteboardContentsApp.h"
#include "platform/image/QtImage.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <cfloat>
#include <cmath>

namespace {

// Both forms of TextObject become a QString: a plain string directly, an attributed string by its
// characters. No text gives an empty string.
QString plainText(const std::optional<TextObject>& text) {
    if (!text) return {};
    if (const auto* plain = std::get_if<std::string>(&*text)) return QString::fromStdString(*plain);
    return QString::fromStdString(std::get<platform::AttributedString>(*text).string());
}

QColor qColor(const platform::Color& color) {
    return QColor::fromRgbF(float(color.red()), float(color.green()), float(color.blue()),
                            float(color.alpha()));
}

// The picture within `box`, never enlarged, at the box's top left; answers the rectangle used.
QRectF drawPicture(QPainter& painter, const platform::Image& image, const QRectF& box) {
    const QImage picture = platform::QtImage::qImage(image);
    // A null image or an empty box draws nothing and answers an empty rectangle.
    if (picture.isNull() || box.isEmpty()) return {};
    QSizeF size = picture.size();
    // Only a picture larger than the box in either direction is scaled down, keeping its aspect.
    // For example, 400×100 in a 200×200 box becomes 200×50, while 50×50 stays 50×50.
    if (size.width() > box.width() || size.height() > box.height())
        size.scale(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.topLeft(), size);
    painter.drawImage(target, picture);
    return target;
}

} // namespace

QueueRowDelegate::QueueRowDelegate(QueueTableDataSource& dataSource,
                                   std::shared_ptr<PasteboardContentsCacheLoader> loader,
                                   QObject* parent)
    : QStyledItemDelegate(parent), dataSource_(dataSource), loader_(std::move(loader)) {}

QueueRowHeights QueueRowDelegate::heights() const {
    // The rules are built afresh on each call, so a new table width applies from the next paint or
    // size request.
    return QueueRowHeights::withDefaultFont(tableWidth_);
}

std::shared_ptr<const PasteboardContentsCacheLimit> QueueRowDelegate::cacheLimit() const {
    const QueueRowHeights rules = heights();
    auto limit = std::make_shared<PasteboardContentsCacheLimit>();
    limit->maxTextLength = 300;
    limit->maxIcnsSize = {rules.minRowHeight, rules.minRowHeight};
    // Pictures are limited in height only, to the bounded row height less the margins, which
    // leaves five text lines. Width is left unbounded because row heights scale pictures to the
    // table width.
    limit->maxImageSize = {DBL_MAX, rules.maxBoundedRowHeight - rules.rowMarginsHeight};
    limit->pdfThumbnailOnly = true;
    return limit;
}

void QueueRowDelegate::setPressed(const std::shared_ptr<PasteboardContents>& clipping,
                                  bool pressed) {
    // The set holds shared pointers, so pressing one clipping twice keeps a single entry and one
    // release clears it.
    if (pressed)
        pressed_.insert(clipping);
    else
        pressed_.erase(clipping);
}

void QueueRowDelegate::loadCache(const std::shared_ptr<PasteboardContents>& clipping) const {
    // Nothing starts without a loader, or when insert finds a load already running for this
    // clipping. beingLoaded_ is mutable because paint and sizeHint are const.
    if (!loader_ || !beingLoaded_.insert(clipping).second) return;
    // The delegate lives as long as the table, and the table as long as its loads matter;
    // a load that ends after the delegate is gone must not touch it.
    QPointer<const QueueRowDelegate> self(this);
    // The clipping stays in beingLoaded_ until the callback runs, so repeated paints during the
    // load start nothing more.
    loader_->loadCacheForContents(clipping, cacheLimit(), !clipping->hasChanges(),
                                  [self, clipping] {
                                      if (!self) return;
                                      // The entry is erased before the owner is told, so a redraw
                                      // that still finds no cache can start another load.
                                      self->beingLoaded_.erase(clipping);
                                      if (self->onCacheLoaded_) self->onCacheLoaded_(clipping);
                                  });
}

QRect QueueRowDelegate::deleteButtonRect(const QRect& rowRect) {
    constexpr int side = 16;
    // Centres the 16-pixel button within the row's top 32 pixels. A 100-high row at top 0 gives
    // (32 − 16) / 2 = 8, and a 20-high row gives (20 − 16) / 2 = 2. The left edge is 27 pixels in
    // from the row's right().
    const int top = rowRect.top() + (std::min(rowRect.height(), 32) - side) / 2;
    return {rowRect.right() - 5 - 6 - side, top, side, side};
}

QSize QueueRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    auto clipping = dataSource_.clippingAt(index.row());
    // A row whose clipping can't be found gets an empty size hint.
    if (!clipping) return {};
    // Without a cache the height falls back on the clipping's stored row height, and the load
    // started here lets a later measure use the cache.
    if (!displayCacheOf(*clipping)) loadCache(clipping);
    const double height = queueRowHeightForContents(*clipping, heights(), true);
    // The width is the table width given to the delegate, or the view's offer if wider.
    return {int(std::max(tableWidth_, double(option.rect.width()))), int(height)};
}

void QueueRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    auto clipping = dataSource_.clippingAt(index.row());
    if (!clipping) return;
    // Every exit after this point restores the painter, including the early one when no cache
    // exists.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The panel is inset 5 pixels at each side and 1.5 at top and bottom, which leaves a gap
    // between neighbouring rows.
    const QRectF panel = QRectF(option.rect).adjusted(5, 1.5, -5, -1.5);
    QPainterPath outline;
    outline.addRoundedRect(panel, 8, 8);
    painter->fillPath(outline, isPressed(clipping) ? QColor::fromRgbF(0, 0.5f, 1, 0.7f)
                                                   : QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.8f));
    QPen dashed(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.8f));
    dashed.setDashPattern({3, 2});
    painter->setPen(dashed);
    painter->drawPath(outline);

    // The delete button is drawn only on the row under the mouse, at deleteButtonRect of that row.
    if (option.state & QStyle::State_MouseOver) {
        const QRectF button = deleteButtonRect(option.rect);
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromRgbF(0.6f, 0.6f, 0.6f, 0.9f));
        painter->drawEllipse(button);
        painter->setPen(QPen(QColor::fromRgbF(0.15f, 0.15f, 0.15f), 1.5));
        // The cross is inset 5 pixels, so it spans the middle 6 of the button's 16.
        const QRectF cross = button.adjusted(5, 5, -5, -5);
        painter->drawLine(cross.topLeft(), cross.bottomRight());
        painter->drawLine(cross.topRight(), cross.bottomLeft());
        painter->restore();
    }

    const auto cache = displayCacheOf(*clipping);
    // Without a cache only the panel and button are drawn. The load is started, and the content
    // appears on a later paint.
    if (!cache) {
        loadCache(clipping);
        painter->restore();
        return;
    }

    const QueueRowHeights rules = heights();
    // Content is inset by half the margins on each side, which with the default values is 12
    // pixels across and 7 down.
    const QRectF content = QRectF(option.rect)
                               .adjusted(rules.rowMarginsWidth / 2, rules.rowMarginsHeight / 2,
                                         -rules.rowMarginsWidth / 2, -rules.rowMarginsHeight / 2);
    painter->setFont(rules.defaultFont);
    painter->setPen(Qt::white);
    // Each text is clipped to its box so long text can't spill into the next row.
    auto drawText = [&](const QRectF& box, const QString& text) {
        painter->save();
        painter->setClipRect(box);
        painter->drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
        painter->restore();
    };
    // An icon or swatch at the left, the text beside it.
    const double iconSide = rules.minRowHeight - rules.rowMarginsHeight;
    const QRectF iconBox(content.topLeft(), QSizeF(iconSide, iconSide));
    const QRectF besideIcon = content.adjusted(iconSide + 6, 0, 0, 0);

    switch (pasteboardContentsPresentationTypeOfCache(*cache)) {
    case PresentationType::text:
        // Text that carries a colour gets a swatch with a thin grey frame and the text beside it;
        // other text uses the whole content area.
        if (cache->color()) {
            painter->fillRect(iconBox, qColor(*cache->color()));
            painter->save();
            painter->setPen(QPen(Qt::gray, 0.5));
            painter->drawRect(iconBox);
            painter->restore();
            drawText(besideIcon, plainText(cache->text()));
        } else {
            drawText(content, plainText(cache->text()));
        }
        break;
    case PresentationType::image:
        drawPicture(*painter, cache->imageOrQuasiImage(), content);
        break;
    case PresentationType::file: {
        const platform::Image icon =
            cache->icns().isNull() ? iconForFileURL(cache->fileURL(), false) : cache->icns();
        drawPicture(*painter, icon, iconBox);
        const QString name = QString::fromStdString(cache->fileOrFolderName());
        drawText(besideIcon, name);
        if (!cache->imageOrQuasiImage().isNull()) {
            // The name's row height less its margins places the picture below the name and the
            // separator, the same sum rowHeightForContents uses.
            const double nameHeight =
                rules.rowHeightForText(TextObject(cache->fileOrFolderName()), true) -
                rules.rowMarginsHeight;
            drawPicture(*painter, cache->imageOrQuasiImage(),
                        content.adjusted(0, nameHeight + rules.imageAndTextSeparatorHeight, 0, 0));
        }
        break;
    }
    case PresentationType::link:
        drawText(content, plainText(cache->link()));
        break;
    case PresentationType::pdf:
        drawPicture(*painter, cache->pdfThumbnail(), content);
        break;
    default: {
        // Other kinds show the source application's icon, if there is one, beside the data length,
        // such as "1024 bytes".
        auto application = clipping->application();
        if (application) drawPicture(*painter, application->icon(), iconBox);
        drawText(besideIcon, QStringLiteral("%1 bytes").arg(cache->dataLength()));
        break;
    }
    }
    painter->restore();
}
