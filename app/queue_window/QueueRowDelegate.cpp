#include "app/queue_window/QueueRowDelegate.h"

#include "app/presentation/ImageQuickLook.h"
#include "app/presentation/PasteboardContentsCache.h"
#include "app/presentation/PasteboardContentsPresentationType.h"
#include "app/presentation/QtTextConversions.h"
#include "app/queue_window/QueueTableDataSource.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/image/QtImage.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <cfloat>
#include <cmath>

namespace {

// The picture within `box`, never enlarged, at the box's top left; answers the rectangle used.
QRectF drawPicture(QPainter& painter, const platform::Image& image, const QRectF& box) {
    const QImage picture = platform::QtImage::qImage(image);
    if (picture.isNull() || box.isEmpty()) return {};
    QSizeF size = picture.size();
    if (size.width() > box.width() || size.height() > box.height())
        size.scale(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.topLeft(), size);
    painter.drawImage(target, picture);
    return target;
}

// Stands in for the icon of an unknown source application.
void drawGrayQuestionMark(QPainter& painter, const QRectF& box) {
    const double side = std::min(box.width(), box.height());
    if (side <= 0) return;
    const QRectF circle(box.topLeft(), QSizeF(side, side));
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.6f, 0.6f, 0.6f));
    painter.drawEllipse(circle);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(std::max(1, int(side * 0.75)));
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    painter.drawText(circle, Qt::AlignCenter, QStringLiteral("?"));
    painter.restore();
}

// The row's rounded panel, blue while pressed; a clipping the store couldn't take yet (a full
// disk) is lost if the program ends now, so its row says so until a later save takes it.
// Answers the panel's color, which the row's text is drawn against. Leaves the pen as the
// outline's.
//
// The panel looks the same on every row of a size: it is drawn once into a picture, and each
// row copies that. A copy is one plain blend; drawing the rounded, antialiased path and its
// dashed outline anew on each row costs more, and the raster engine hands a fill that tall
// to helper threads in pieces, waking them for each row drawn.
QColor drawRowPanel(QPainter& painter, const QRect& rowRect, bool pressed, bool unsaved,
                    const QFont& font) {
    const QColor panelColor =
        pressed ? QColor::fromRgbF(0, 0.5f, 1, 0.7f) : QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.8f);
    const QColor unsavedColor = QColor::fromRgbF(1, 0.6f, 0.1f);
    QPen dashed(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.8f));
    dashed.setDashPattern({3, 2});
    const QPen outlinePen = unsaved ? QPen(unsavedColor, 1.5) : dashed;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QString key = QStringLiteral("tovrelle-row-panel-%1x%2-%3%4-%5-%6")
                            .arg(rowRect.width())
                            .arg(rowRect.height())
                            .arg(int(pressed))
                            .arg(int(unsaved))
                            .arg(ratio)
                            .arg(font.key());
    QPixmap picture;
    if (!rowRect.isEmpty() && !QPixmapCache::find(key, &picture)) {
        picture = QPixmap(rowRect.size() * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter on(&picture);
        on.setRenderHint(QPainter::Antialiasing);
        const QRectF panel =
            QRectF(QPointF(0, 0), QSizeF(rowRect.size())).adjusted(5, 1.5, -5, -1.5);
        QPainterPath outline;
        outline.addRoundedRect(panel, 8, 8);
        on.fillPath(outline, panelColor);
        on.setPen(outlinePen);
        on.drawPath(outline);
        if (unsaved) {
            QFont small = font;
            small.setPointSizeF(font.pointSizeF() * 0.8);
            on.setFont(small);
            on.setPen(unsavedColor);
            on.drawText(panel.adjusted(0, 0, -12, -2), Qt::AlignRight | Qt::AlignBottom,
                        QStringLiteral("Unsaved"));
        }
        on.end();
        QPixmapCache::insert(key, picture);
    }
    if (!picture.isNull()) painter.drawPixmap(rowRect.topLeft(), picture);
    painter.setPen(outlinePen);
    return panelColor;
}

// What `top` looks like painted over the opaque `under`.
QColor compositedOver(const QColor& top, const QColor& under) {
    const float alpha = top.alphaF();
    const auto mix = [&](float a, float b) { return a * alpha + b * (1 - alpha); };
    return QColor::fromRgbF(mix(top.redF(), under.redF()), mix(top.greenF(), under.greenF()),
                            mix(top.blueF(), under.blueF()));
}

// The ring of the panel's ground drawn around the delete button, which keeps anything under
// it away from the button's edge.
constexpr double deletePatch = 3;

// The round delete button with its cross, drawn while the mouse is over the row.
void drawDeleteButton(QPainter& painter, const QRectF& button) {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.6f, 0.6f, 0.6f, 0.9f));
    painter.drawEllipse(button);
    painter.setPen(QPen(QColor::fromRgbF(0.15f, 0.15f, 0.15f), 1.5));
    const QRectF cross = button.adjusted(5, 5, -5, -5);
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());
    painter.restore();
}

// A text clipping that names a color shows it as a framed swatch beside the text.
void drawSwatch(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.fillRect(box, color);
    painter.save();
    painter.setPen(QPen(Qt::gray, 0.5));
    painter.drawRect(box);
    painter.restore();
}

// The URL a link's text stands for: the link of a titled link, else the text itself.
std::string linkURLText(const TextObject& link) {
    if (const auto* rich = std::get_if<platform::AttributedString>(&link)) {
        if (auto url = linkOfAttributedString(*rich)) return *url;
        return rich->string();
    }
    return std::get<std::string>(link);
}

// A text or link whose cache is read in well under a millisecond: its kinds say so, and
// what it holds is small (a long text or an RTF document is read in the background).
bool isQuickToShow(PasteboardContents& clipping) {
    constexpr std::uint64_t quickDataLength = 64 * 1024;
    auto wrapper = clipping.itemsWrapper();
    if (!wrapper) return false;
    const PresentationType type = presentationTypeOfKinds(wrapper->kinds());
    return (type == PresentationType::text || type == PresentationType::link) &&
           wrapper->readDataLength() <= quickDataLength;
}

} // namespace

QueueRowDelegate::QueueRowDelegate(QueueTableDataSource& dataSource,
                                   std::shared_ptr<PasteboardContentsCacheLoader> loader,
                                   QObject* parent)
    : QStyledItemDelegate(parent), dataSource_(dataSource), loader_(std::move(loader)),
      linkPreviews_(QueueLinkPreviews::create()), font_(queueRowFont()) {
    const auto width = [this] { return queueWidth(); };
    configureQueueRowHeighter(heighter_, font_, width);
    // The margins place the text; its lines then leave the delete button's corner free.
    textCorner_ = textCorner();
    configureQueueRowHeighter(heighter_, font_, width, textCorner_);
    // The row grows to the picture: measured anew, then reloaded as for a new cache.
    linkPreviews_->setOnThumbnail([this](const std::shared_ptr<PasteboardContents>& clipping) {
        measured_.erase(clipping.get());
        if (onCacheLoaded_) onCacheLoaded_(clipping);
    });
}

void QueueRowDelegate::setQueueWidth(std::function<double()> width) {
    queueWidth_ = std::move(width);
}

std::shared_ptr<const PasteboardContentsCacheLimit> QueueRowDelegate::cacheLimit() const {
    auto limit = std::make_shared<PasteboardContentsCacheLimit>();
    limit->maxTextLength = 300;
    limit->maxIcnsSize = {heighter_.minRowHeight(), heighter_.minRowHeight()};
    limit->maxImageSize = {DBL_MAX, heighter_.maxBoundedRowHeight() - heighter_.rowMarginsHeight()};
    limit->pdfThumbnailOnly = true;
    return limit;
}

void QueueRowDelegate::setPressed(const std::shared_ptr<PasteboardContents>& clipping,
                                  bool pressed) {
    if (pressed)
        pressed_.insert(clipping);
    else
        pressed_.erase(clipping);
}

void QueueRowDelegate::loadCache(const std::shared_ptr<PasteboardContents>& clipping) const {
    if (!loader_ || !beingLoaded_.insert(clipping).second) return;
    // The delegate lives as long as the table, and the table as long as its loads matter;
    // a load that ends after the delegate is gone must not touch it.
    QPointer<const QueueRowDelegate> self(this);
    loader_->loadCacheForContents(clipping, cacheLimit(),
                                  loadsInBackground_ && !clipping->hasChanges(), [self, clipping] {
                                      if (!self) return;
                                      self->beingLoaded_.erase(clipping);
                                      if (displayCacheOf(*clipping)) self->touchCache(clipping);
                                      if (self->onCacheLoaded_) self->onCacheLoaded_(clipping);
                                  });
}

QRect QueueRowDelegate::deleteButtonRect(const QRect& rowRect) {
    constexpr int side = 16;
    const int top = rowRect.top() + (std::min(rowRect.height(), 32) - side) / 2;
    return {rowRect.right() - 5 - 6 - side, top, side, side};
}

QueueRowCorner QueueRowDelegate::textCorner() const {
    // The same for every row: the button keeps to the row's top right.
    const QRect row(0, 0, 1000, 1000);
    const double marginsWidth = heighter_.rowMarginsWidth();
    const double marginsHeight = heighter_.rowMarginsHeight();
    const QRectF content = QRectF(row).adjusted(marginsWidth / 2, marginsHeight / 2,
                                                -marginsWidth / 2, -marginsHeight / 2);
    const QRectF patch = QRectF(deleteButtonRect(row))
                             .adjusted(-deletePatch, -deletePatch, deletePatch, deletePatch);
    constexpr double gap = 3;
    return {content.right() - patch.left() + gap, patch.bottom() - content.top()};
}

QRect QueueRowDelegate::deleteButtonHoverRect(const QRect& rowRect) {
    constexpr int margin = 8;
    return deleteButtonRect(rowRect).adjusted(-margin, -margin, margin, margin) & rowRect;
}

void QueueRowDelegate::prepareRow(int row) const {
    auto clipping = dataSource_.clippingAt(row);
    if (!clipping) return;
    if (displayCacheOf(*clipping))
        touchCache(clipping);
    else
        loadCache(clipping);
}

void QueueRowDelegate::prepareNewRow(int row) {
    auto clipping = dataSource_.clippingAt(row);
    if (!clipping) return;
    nearView_.insert(clipping.get());
    if (displayCacheOf(*clipping) || beingLoaded_.count(clipping) || !loader_) return;
    if (isQuickToShow(*clipping)) {
        if (loader_->loadCacheNow(clipping, cacheLimit())) touchCache(clipping);
        return;
    }
    loadCache(clipping);
}

void QueueRowDelegate::touchCache(const std::shared_ptr<PasteboardContents>& clipping) const {
    const auto found = recentCache_.find(clipping.get());
    if (found != recentCache_.end()) {
        // An entry left by a clipping that went may carry the same address.
        found->second->clipping = clipping;
        recentCaches_.splice(recentCaches_.begin(), recentCaches_, found->second);
        return;
    }
    recentCaches_.push_front({clipping.get(), clipping});
    recentCache_.emplace(clipping.get(), recentCaches_.begin());
}

void QueueRowDelegate::releaseCachesBeyond(std::size_t kept) {
    auto it = recentCaches_.end();
    while (recentCaches_.size() > kept && it != recentCaches_.begin()) {
        --it;
        const auto clipping = it->clipping.lock();
        if (clipping && beingLoaded_.count(clipping)) continue;
        if (clipping) {
            clipping->setInfo({});
            measured_.erase(clipping.get());
        }
        recentCache_.erase(it->key);
        it = recentCaches_.erase(it);
    }
}

void QueueRowDelegate::setRowsNearView(int first, int last) {
    nearView_.clear();
    for (int row = std::max(first, 0); first >= 0 && row <= last; ++row)
        if (const PasteboardContents* clipping = dataSource_.rowObject(row))
            nearView_.insert(clipping);
}

bool QueueRowDelegate::isNearView(int row) const {
    const PasteboardContents* clipping = dataSource_.rowObject(row);
    return clipping && nearView_.count(clipping) != 0;
}

int QueueRowDelegate::defaultRowHeight() const {
    return int(std::ceil(heighter_.rowHeight(0, true)));
}

void QueueRowDelegate::forgetMeasuredHeight(int row) {
    if (auto clipping = dataSource_.clippingAt(row)) measured_.erase(clipping.get());
}

double QueueRowDelegate::rowHeight(PasteboardContents& clipping) const {
    const auto cache = displayCacheOf(clipping);
    if (!cache) {
        // Not measured: what the clipping last stored (a collapsed row's bounds), left as
        // it is, so that asking changes nothing in the store.
        measured_.erase(&clipping);
        const double stored = double(float(clipping.rowHeight().value_or(0)));
        return std::ceil(heighter_.rowHeight(stored, true));
    }
    const double width = queueWidth();
    auto found = measured_.find(&clipping);
    if (found != measured_.end() && found->second.width == width &&
        found->second.cache.lock() == cache)
        return found->second.height;
    ++measurementCount_;
    const double height = heighter_.rowHeightKeptInContents(clipping, true);
    measured_[&clipping] = Measured{cache, width, height};
    return height;
}

QSize QueueRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const int width = int(std::max(queueWidth(), double(option.rect.width())));
    // Rows away from the view answer without touching their clippings.
    const PasteboardContents* row = dataSource_.rowObject(index.row());
    if (!row) return {};
    if (!nearView_.count(row)) {
        const auto found = kept_.find(row);
        if (found == kept_.end()) return {width, defaultRowHeight()};
        if (!found->second.clipping.expired()) return {width, found->second.height};
        kept_.erase(found); // a clipping gone; another one now has its address
        return {width, defaultRowHeight()};
    }
    auto clipping = dataSource_.clippingAt(index.row());
    const int height = int(rowHeight(*clipping));
    kept_[row] = Kept{clipping, height};
    return {width, height};
}

void QueueRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    auto clipping = dataSource_.clippingAt(index.row());
    if (!clipping) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor panelColor = drawRowPanel(*painter, option.rect, isPressed(clipping),
                                           clipping->objectID().isTemporary(), font_);
    // The panel is translucent: the text is read on the panel over the table's base.
    const QColor ground = compositedOver(panelColor, option.palette.color(QPalette::Base));
    const auto cache = displayCacheOf(*clipping);
    if (cache) {
        touchCache(clipping);
        paintContents(*painter, option.rect, clipping, *cache, ground);
    } else {
        loadCache(clipping);
    }
    // Over the contents, on a patch of the panel that keeps the text away from its edge.
    if (option.state & QStyle::State_MouseOver) {
        const QRectF button = deleteButtonRect(option.rect);
        painter->setPen(Qt::NoPen);
        painter->setBrush(ground);
        painter->drawEllipse(button.adjusted(-deletePatch, -deletePatch, deletePatch, deletePatch));
        drawDeleteButton(*painter, button);
    }
    painter->restore();
}

void QueueRowDelegate::paintContents(QPainter& painter, const QRect& rowRect,
                                     const std::shared_ptr<PasteboardContents>& clipping,
                                     const PasteboardContentsCache& cache,
                                     const QColor& panelColor) const {
    const double marginsWidth = heighter_.rowMarginsWidth();
    const double marginsHeight = heighter_.rowMarginsHeight();
    const QRectF content = QRectF(rowRect).adjusted(marginsWidth / 2, marginsHeight / 2,
                                                    -marginsWidth / 2, -marginsHeight / 2);
    painter.setFont(font_);
    painter.setPen(Qt::white);
    // Every text reaches the row's top right, where the delete button comes.
    auto drawText = [&](const QRectF& box, const std::optional<TextObject>& text) {
        if (text) drawQueueRowText(painter, box, *text, font_, panelColor, textCorner_);
    };
    // An icon or swatch at the left, the text beside it.
    const double iconSide = heighter_.minRowHeight() - marginsHeight;
    const QRectF iconBox(content.topLeft(), QSizeF(iconSide, iconSide));
    const QRectF besideIcon = content.adjusted(iconSide + 6, 0, 0, 0);
    // An icon and a name beside it, and the picture (when there is one) below them.
    auto drawNameAndPicture = [&](const platform::Image& icon, const TextObject& name,
                                  const platform::Image& picture) {
        drawPicture(painter, icon, iconBox);
        drawText(besideIcon, name);
        if (picture.isNull()) return;
        const double nameHeight = heighter_.rowHeightForText(name, true) - marginsHeight;
        drawPicture(
            painter, picture,
            content.adjusted(0, nameHeight + heighter_.imageAndTextSeparatorHeight(), 0, 0));
    };

    switch (pasteboardContentsPresentationTypeOfCache(cache)) {
    case PresentationType::text:
        if (cache.color()) {
            drawSwatch(painter, iconBox, qColorOf(*cache.color()));
            drawText(besideIcon, cache.text());
        } else {
            drawText(content, cache.text());
        }
        break;
    case PresentationType::image:
        drawPicture(painter, cache.imageOrQuasiImage(), content);
        break;
    case PresentationType::file: {
        const platform::Image icon =
            cache.icns().isNull() ? iconForFileURL(cache.fileURL(), false) : cache.icns();
        drawNameAndPicture(icon, TextObject(cache.fileOrFolderNames()), cache.imageOrQuasiImage());
        break;
    }
    case PresentationType::link: {
        const platform::Image thumbnail =
            cache.link() ? linkPreviews_->thumbnailForLink(clipping, linkURLText(*cache.link()))
                         : platform::Image();
        if (thumbnail.isNull()) {
            drawText(content, cache.link());
            break;
        }
        const double side = heighter_.imageHeightNextToText();
        drawPicture(painter, thumbnail, QRectF(content.topLeft(), QSizeF(side, side)));
        drawText(content.adjusted(side + 6, 0, 0, 0), cache.link());
        break;
    }
    case PresentationType::pdf:
        // As a PDF file's row, whether it came as a file or as data.
        drawNameAndPicture(iconOfType("com.adobe.pdf", {iconSide, iconSide}),
                           TextObject(cache.pdfName()), cache.pdfThumbnail());
        break;
    default: {
        auto application = clipping->application();
        if (!application || drawPicture(painter, application->icon(), iconBox).isEmpty())
            drawGrayQuestionMark(painter, iconBox);
        drawText(besideIcon, TextObject(std::to_string(cache.dataLength()) + " bytes"));
        break;
    }
    }
}
