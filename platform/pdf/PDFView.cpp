/*
 * Lays out a document's pages in one centred column, paints them from images drawn in the
 * background, and keeps overlay widgets, the current page and an ink-markup stroke in step with
 * scrolling. layoutPages turns page sizes and the scale into slots_, the frames of the pages in
 * content space, and every coordinate conversion, hit test, paint and overlay placement reads
 * those frames. Through a filter on the scroll view's viewport, the view paints, relays out on
 * resize and records strokes. Scroll bar changes repaint and then update the current page and
 * overlays, except while a layout is moving the bar. rendered_ caches page images by index, and
 * they are dropped by least recent use.
 */
#include "platform/pdf/PDFView.h"

#include "platform/base/NotificationCenter.h"
#include "platform/base/ObserverToken.h"
#include "platform/base/UndoManager.h"
#include "platform/pdf/PDFAnnotation.h"
#include "platform/pdf/PDFDocument.h"
#include "platform/pdf/PDFPage.h"
#include "platform/pdf/PDFPageOverlayViewProvider.h"
#include "platform/pdf/PDFScrollView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace platform::pdf {

namespace {

// Also sets the gap above the first page, which goToPage keeps in sight.
constexpr double margin = 8;          // around the column, in pixels
constexpr double gap = 8;             // between pages, in pixels
// A floor only: keepRecentImages keeps more when more pages are in sight.
constexpr std::size_t keptImages = 8; // rendered pages kept for repainting
// Stroke width and annotation padding are in page points; paintPages multiplies by scale_ to get
// pixels.
constexpr double inkWidth = 2;        // points

// A scroll position from a computed one: NaN or far-off values (a restored position of
// another document) stay within what a scroll bar holds.
int scrollValue(double value) {
    // NaN or an infinite value gives 0, which is the top or left of the content.
    if (!std::isfinite(value)) return 0;
    // The clamp keeps the rounded value inside int, so 1e12 becomes 1e9, which the scroll bar then
    // limits to its own range.
    return static_cast<int>(std::lround(std::clamp(value, -1e9, 1e9)));
}

// Page space onto a page's frame in the column (content space) and back: the page fills its
// frame, which has the page's size at the view's scale once the page sizes are known.
QPointF fromPageSpace(const QRectF& frame, const QSizeF& page, const QPointF& point) {
    // Page space has y growing upward, so y is flipped. For a 612×792 page in frame
    // (8,100,306,396), page point (0,792) maps to (8,100) and (612,0) maps to (314,496).
    return {frame.left() + point.x() * frame.width() / page.width(),
            frame.top() + (page.height() - point.y()) * frame.height() / page.height()};
}

// The exact inverse of fromPageSpace, so a point converted there and back is unchanged.
QPointF toPageSpace(const QRectF& frame, const QSizeF& page, const QPointF& content) {
    return {(content.x() - frame.left()) * page.width() / frame.width(),
            page.height() - (content.y() - frame.top()) * page.height() / frame.height()};
}

// Puts a markup stroke on its page (or takes it off) and registers the opposite, for as
// long as the view exists.
void placeInk(PDFView& view, const std::shared_ptr<PDFPage>& page,
              const std::shared_ptr<PDFAnnotation>& ink, bool add) {
    // The view is told to repaint either way, so the cached image of the page is marked outdated
    // and redrawn with or without the stroke.
    add ? page->addAnnotation(ink) : page->removeAnnotation(ink);
    view.setNeedsDisplay(*page);
    // With no undo manager the change is simply made and nothing is registered.
    if (UndoManager* undo = view.undoManager())
        undo->registerUndo(&view, [view = QPointer<PDFView>(&view), page, ink, add] {
            // Undoing calls placeInk with the opposite flag, which registers the reverse again, so
            // undo and redo alternate. The QPointer turns the step into a no-op once the view is
            // gone, and the captured shared pointers keep page and annotation alive.
            if (view) placeInk(*view, page, ink, !add);
        });
}

} // namespace

// The layout has no margins and the scroll view is the only child, so the viewport normally sits
// at the view's own origin.
PDFView::PDFView(QWidget* parent) : QWidget(parent), scrollView_(new PDFScrollView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollView_);
    // No frame: the view's own top-left corner is the top-left of what is shown.
    scrollView_->setFrameShape(QFrame::NoFrame);
    // Paint, resize and mouse events of the viewport go through eventFilter, which draws the pages
    // itself.
    scrollView_->viewport()->installEventFilter(this);
    // Without tracking, move events arrive only while a button is held, which is all stroke
    // recording needs.
    scrollView_->viewport()->setMouseTracking(false);
    scrollView_->viewport()->setAutoFillBackground(true);
    QPalette palette = scrollView_->viewport()->palette();
    // The grey fill shows around and between the white page frames.
    palette.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    scrollView_->viewport()->setPalette(palette);
    for (QScrollBar* bar : {scrollView_->verticalScrollBar(), scrollView_->horizontalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            scrollView_->viewport()->update();
            // A new layout moves the bar on its way to the place it keeps: the page is
            // asked for once it is there.
            if (layingOut_) return;
            // Each user or programmatic scroll re-derives the current page and the overlays in
            // sight.
            updateCurrentPage();
            updateOverlays();
        });
}

PDFView::~PDFView() {
    // Emitted while the view is still whole, so listeners can detach before its members are torn
    // down.
    emit willBeDestroyed();
}

void PDFView::setDocument(std::shared_ptr<PDFDocument> document) {
    document_ = std::move(document);
    // Cached images and their pending drawings belong to the old document's pages.
    rendered_.clear();
    for (auto& [index, overlay] : shownOverlays_)
        overlay->hide();
    // The overlays are only hidden here; the provider is not sent willEndDisplayingOverlayView for
    // them.
    shownOverlays_.clear();
    // Nothing of the last document's place carries over.
    slots_.clear();
    // With slots_ empty and no stored place, layoutPages has no Place to restore for the new
    // document.
    placeAtTop_.reset();
    // The observer of the previous document is dropped before one is added for the new document,
    // so page-size changes of the old one no longer trigger layouts.
    pageSizesObserver_.reset();
    if (document_)
        pageSizesObserver_ =
            std::make_unique<ObserverToken>(NotificationCenter::defaultCenter().addObserver(
                PDFDocument::pageSizesNotification, document_.get(),
                [this](const Notification&) { layoutPages(); }));
    // Even with no document this runs, leaving slots empty and the scroll ranges zero.
    layoutPages();
}

void PDFView::setAutoScales(bool autoScales) {
    autoScales_ = autoScales;
    // Switching scaling on refits the scale to the current width at once.
    layoutPages();
}

void PDFView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The viewport's own Resize in eventFilter also lays out, so a resize can lay out twice; the
    // stored place keeps the second pass from drifting.
    layoutPages();
}

void PDFView::layoutPages() {
    QScrollBar* vertical = scrollView_->verticalScrollBar();
    // What is at the top of the view now, or, when the view's top edge moved within the
    // window, what is at the window's height of its new top edge. A view not shown has no
    // place in its window yet (its window lays it out as it shows).
    std::optional<int> topInWindow;
    // mapTo needs a shown widget with a real window position, so a hidden view records none and
    // moved stays 0.
    if (isVisible()) topInWindow = scrollView_->viewport()->mapTo(window(), QPoint(0, 0)).y();
    // For example, if the viewport's top edge moved down 30 px in the window, moved is 30 and the
    // content that was 30 px into the view becomes the new top.
    const int moved = topInWindow && topInWindow_ ? *topInWindow - *topInWindow_ : 0;
    std::optional<Place> kept;
    // If the bar still holds the value the last layout set and nothing moved, the exact Place from
    // that layout is reused, not one recomputed from the rounded bar value.
    if (placeAtTop_ && placeAtTop_->second == vertical->value() && moved == 0)
        kept = placeAtTop_->first;
    else if (!slots_.empty())
        kept = placeAt(vertical->value() + moved);
    topInWindow_ = topInWindow;

    slots_.clear();
    const int count = document_ ? document_->pageCount() : 0;
    double widest = 0;
    std::vector<QSizeF> sizes;
    sizes.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        const QSizeF size = document_->pageSize(index);
        // Pages from the first one of unknown (empty) size on get no slot, so slots_ can be
        // shorter than the page count. slotIndexOf rejects their indexes.
        if (size.isEmpty()) break;
        widest = std::max(widest, size.width());
        sizes.push_back(size);
    }
    if (autoScales_ && widest > 0) {
        const double available = scrollView_->viewport()->width() - 2 * margin;
        // For example, a 616 px viewport leaves 600 px, and a widest page of 612 points gives a
        // scale of about 0.98, clamped to 0.05–20.
        const double fitted = std::clamp(available / widest, 0.05, 20.0);
        // Images drawn at the old scale are discarded, because pageImage would redraw them anyway.
        if (fitted != scale_) rendered_.clear();
        scale_ = fitted;
    }
    double top = margin;
    const double columnWidth = widest * scale_;
    for (const QSizeF& pageSize : sizes) {
        const QSizeF size = pageSize * scale_;
        // Each frame is centred in a column as wide as the widest page, so narrower pages sit in
        // the middle.
        slots_.push_back(
            {QRectF(margin + (columnWidth - size.width()) / 2, top, size.width(), size.height())});
        top += size.height() + gap;
    }
    // Guards the valueChanged handler while the bar's range and value are moved, so the current
    // page and overlays are updated once, after the layout.
    layingOut_ = true;
    updateScrollBars();
    if (kept && !slots_.empty()) {
        // A document that lost pages clamps the kept place to the last page that remains.
        kept->index = std::min(kept->index, slots_.size() - 1);
        vertical->setValue(scrollValue(contentY(*kept)));
        placeAtTop_ = {*kept, vertical->value()};
    } else {
        placeAtTop_.reset();
    }
    layingOut_ = false;
    scrollView_->viewport()->update();
    updateCurrentPage();
    updateOverlays();
    emit pagesLaidOut();
}

std::size_t PDFView::slotIndexAt(double y) const {
    // A binary search over frames ordered from top to bottom finds the first slot whose frame plus
    // the gap below it reaches past y.
    const auto after = std::partition_point(slots_.begin(), slots_.end(), [y](const Slot& slot) {
        return slot.frame.bottom() + gap <= y;
    });
    // A y below the last page gives the last slot. Callers must make sure slots_ is not empty.
    return std::min(static_cast<std::size_t>(after - slots_.begin()), slots_.size() - 1);
}

// Describes y relative to a page, so the same spot can be found after the scale changes. With a
// slot from 8 to 92, y = 96 gives {0, 1, 4}, which is 4 px into the gap below, and y = 0 gives {0,
// 0, -8}.
PDFView::Place PDFView::placeAt(double y) const {
    const std::size_t index = slotIndexAt(y);
    const QRectF& frame = slots_[index].frame;
    const double below = y - frame.top();
    if (below < 0) return {index, 0, below};
    if (below > frame.height()) return {index, 1, below - frame.height()};
    return {index, below / frame.height(), 0};
}

double PDFView::contentY(const Place& place) const {
    const QRectF& frame = slots_[place.index].frame;
    // The inverse of placeAt against the current frames. A fraction of 0.5 of a page twice as tall
    // lands at twice the depth.
    return frame.top() + place.fraction * frame.height() + place.beyond;
}

std::shared_ptr<PDFPage> PDFView::pageAt(std::size_t index) const {
    return document_ ? document_->page(static_cast<int>(index)) : nullptr;
}

std::optional<std::size_t> PDFView::slotIndexOf(const PDFPage& page) const {
    const auto index = document_ ? document_->indexForPage(page) : std::nullopt;
    if (!index || static_cast<std::size_t>(*index) >= slots_.size()) return std::nullopt;
    return static_cast<std::size_t>(*index);
}

void PDFView::updateScrollBars() {
    double width = 0, height = 0;
    for (const Slot& slot : slots_) {
        width = std::max(width, slot.frame.right() + margin);
        // The frames grow downward, so the last slot fixes the height. For example, content 2000
        // px tall in a 600 px viewport gives a range of 0–1400.
        height = slot.frame.bottom() + margin;
    }
    const QSize viewport = scrollView_->viewport()->size();
    QScrollBar* vertical = scrollView_->verticalScrollBar();
    QScrollBar* horizontal = scrollView_->horizontalScrollBar();
    vertical->setRange(0, std::max(0, scrollValue(std::ceil(height)) - viewport.height()));
    vertical->setPageStep(viewport.height());
    vertical->setSingleStep(20);
    horizontal->setRange(0, std::max(0, scrollValue(std::ceil(width)) - viewport.width()));
    horizontal->setPageStep(viewport.width());
    horizontal->setSingleStep(20);
}

QPointF PDFView::contentOffset() const {
    return QPointF(scrollView_->horizontalScrollBar()->value(),
                   scrollView_->verticalScrollBar()->value());
}

QPointF PDFView::toContent(const QPointF& viewPoint) const {
    // Subtracting the viewport's offset inside the view and adding the scroll offset gives content
    // coordinates; fromContent reverses both steps.
    const QPointF inViewport =
        viewPoint - QPointF(scrollView_->viewport()->mapTo(this, QPoint(0, 0)));
    return inViewport + contentOffset();
}

QPointF PDFView::fromContent(const QPointF& contentPoint) const {
    return contentPoint - contentOffset() +
           QPointF(scrollView_->viewport()->mapTo(this, QPoint(0, 0)));
}

const PDFView::Slot* PDFView::slotOf(const PDFPage& page) const {
    const auto index = slotIndexOf(page);
    return index ? &slots_[*index] : nullptr;
}

// Only the pages beside the one at the point's height can be nearest.
std::shared_ptr<PDFPage> PDFView::pageForPoint(const QPointF& point, bool nearest) const {
    if (slots_.empty()) return nullptr;
    const QPointF content = toContent(point);
    const std::size_t middle = slotIndexAt(content.y());
    std::optional<std::size_t> best;
    double bestDistance = 0;
    // At most three slots are examined. Clamping the lower index keeps middle 0 from wrapping.
    for (std::size_t index = middle > 0 ? middle - 1 : 0;
         index <= std::min(middle + 1, slots_.size() - 1); ++index) {
        const Slot& slot = slots_[index];
        // A point inside a frame returns that page at once, whatever nearest says.
        if (slot.frame.contains(content)) return pageAt(index);
        const double dx =
            std::max({slot.frame.left() - content.x(), 0.0, content.x() - slot.frame.right()});
        const double dy =
            std::max({slot.frame.top() - content.y(), 0.0, content.y() - slot.frame.bottom()});
        // Distance to the frame's edge, 0 on an axis the point lies within. For a point 5 px below
        // one page and 3 px above the next, the next page wins.
        const double distance = std::hypot(dx, dy);
        if (!best || distance < bestDistance) {
            best = index;
            bestDistance = distance;
        }
    }
    // With nearest false, points in the gaps or margins give no page; markup strokes use this.
    return nearest && best ? pageAt(*best) : nullptr;
}

QPointF PDFView::convertPointToPage(const QPointF& point, const PDFPage& page) const {
    const Slot* slot = slotOf(page);
    // A page without a slot gives the origin, so callers cannot tell such a page from a real point
    // at (0,0).
    if (!slot) return {};
    return toPageSpace(slot->frame, page.size(), toContent(point));
}

QRectF PDFView::convertRectToPage(const QRectF& rect, const PDFPage& page) const {
    // The y flip swaps which corner is top, so the result is normalized.
    return QRectF(convertPointToPage(rect.topLeft(), page),
                  convertPointToPage(rect.bottomRight(), page))
        .normalized();
}

QPointF PDFView::convertPointFromPage(const QPointF& point, const PDFPage& page) const {
    const Slot* slot = slotOf(page);
    if (!slot) return {};
    return fromContent(fromPageSpace(slot->frame, page.size(), point));
}

void PDFView::goToRect(const QRectF& rect, const PDFPage& page) {
    const Slot* slot = slotOf(page);
    if (!slot) return;
    const QRectF normalizedRect = rect.normalized();
    // In page space bottomLeft has the larger y, the visually highest edge, so it maps to the
    // top-left on screen.
    const QPointF topLeft = fromPageSpace(slot->frame, page.size(), normalizedRect.bottomLeft());
    // Both bars put the rect's corner at the viewport's top-left, as far as the bar ranges allow.
    scrollView_->horizontalScrollBar()->setValue(scrollValue(topLeft.x()));
    scrollView_->verticalScrollBar()->setValue(scrollValue(topLeft.y()));
}

void PDFView::goToPage(const PDFPage& page) {
    const Slot* slot = slotOf(page);
    if (!slot) return;
    // Leaves the margin above the page in sight; the first page scrolls to 0.
    scrollView_->verticalScrollBar()->setValue(scrollValue(slot->frame.top() - margin));
}

void PDFView::updateCurrentPage() {
    const QWidget* viewport = scrollView_->viewport();
    // The page at or nearest the viewport's centre counts as current.
    const QPointF middle = QPointF(viewport->mapTo(this, QPoint(0, 0))) +
                           QPointF(viewport->width() / 2.0, viewport->height() / 2.0);
    auto page = pageForPoint(middle, true);
    // pageChanged is emitted only on a real change, including to or from null.
    if (page == currentPage_) return;
    currentPage_ = std::move(page);
    emit pageChanged();
}

void PDFView::setInMarkupMode(bool on) {
    markupMode_ = on;
    // Switching mode either way discards a stroke in progress.
    stroke_.clear();
    strokePage_.reset();
    scrollView_->viewport()->setCursor(on ? Qt::CrossCursor : Qt::ArrowCursor);
}

void PDFView::setPageOverlayViewProvider(PDFPageOverlayViewProvider* provider) {
    for (auto& [index, overlay] : shownOverlays_)
        overlay->hide();
    // As in setDocument, the old provider's overlays are hidden without
    // willEndDisplayingOverlayView.
    shownOverlays_.clear();
    overlayProvider_ = provider;
    updateOverlays();
}

void PDFView::updateOverlays() {
    if (!overlayProvider_) return;
    const QRectF visible(contentOffset(), QSizeF(scrollView_->viewport()->size()));
    std::vector<int> inSight;
    // The loop starts at the slot at the top of the view and stops once frames begin below it, so
    // only pages in sight are visited.
    for (std::size_t index = slots_.empty() ? 0 : slotIndexAt(visible.top());
         index < slots_.size() && slots_[index].frame.top() < visible.bottom(); ++index) {
        const Slot& slot = slots_[index];
        if (!slot.frame.intersects(visible)) continue;
        const int key = static_cast<int>(index);
        auto page = pageAt(index);
        if (!page) continue;
        auto shown = shownOverlays_.find(key);
        QWidget* overlay = shown != shownOverlays_.end()
                               ? shown->second
                               : overlayProvider_->overlayViewForPage(*this, *page);
        if (!overlay) continue;
        if (shown == shownOverlays_.end()) {
            overlay->setParent(scrollView_->viewport());
            // Called once, when the overlay is parented and before its first show, not on every
            // reposition.
            overlayProvider_->willDisplayOverlayView(*this, *overlay, *page);
            shownOverlays_.emplace(key, overlay);
        }
        // Subtracting the scroll offset turns the page frame into viewport coordinates, so the
        // overlay covers the page exactly.
        overlay->setGeometry(slot.frame.translated(-visible.topLeft()).toAlignedRect());
        overlay->show();
        inSight.push_back(key);
    }
    for (auto shown = shownOverlays_.begin(); shown != shownOverlays_.end();) {
        if (std::find(inSight.begin(), inSight.end(), shown->first) != inSight.end()) {
            ++shown;
            continue;
        }
        // The page may be gone from a changed document; then the provider is not notified, but the
        // overlay is still hidden and forgotten.
        if (auto page = pageAt(static_cast<std::size_t>(shown->first)))
            overlayProvider_->willEndDisplayingOverlayView(*this, *shown->second, *page);
        shown->second->hide();
        shown = shownOverlays_.erase(shown);
    }
}

void PDFView::setNeedsDisplay(const PDFPage& page) {
    if (const auto index = slotIndexOf(page)) {
        if (auto found = rendered_.find(static_cast<int>(*index)); found != rendered_.end())
            found->second.outdated = true;
        // Emitted even when no image is cached, so listeners such as thumbnails can redraw their
        // own copies.
        emit pageNeedsDisplay(static_cast<int>(*index));
    }
    scrollView_->viewport()->update();
}

std::size_t PDFView::pagesBeingDrawn() const {
    return static_cast<std::size_t>(
        std::count_if(rendered_.begin(), rendered_.end(),
                      [](const auto& entry) { return entry.second.drawing != nullptr; }));
}

const QImage& PDFView::pageImage(int index) {
    Rendered& entry = rendered_[index];
    const bool rescaled = entry.scale != scale_;
    // A page edited while being drawn keeps outdated set, because this branch is skipped then.
    // Once its drawing arrives and drawing is reset, the next paint starts a fresh drawing.
    if (rescaled || (entry.outdated && !entry.drawing)) {
        // A rescaled page shows only its white frame until the new image arrives, not the old
        // image stretched.
        if (rescaled) entry.image = QImage();
        entry.scale = scale_;
        entry.outdated = false;
        // Drawing at scale times the device pixel ratio and tagging the image with that ratio
        // gives a device-independent size equal to the frame's.
        const double ratio = devicePixelRatioF();
        // The entry may be gone when the picture arrives (a new document, scale or size):
        // it is looked up again, and its drawing went with it.
        auto page = pageAt(static_cast<std::size_t>(index));
        entry.drawing =
            !page ? nullptr : page->drawLater(scale_ * ratio, [this, index, ratio](QImage image) {
                auto found = rendered_.find(index);
                if (found == rendered_.end()) return;
                image.setDevicePixelRatio(ratio);
                found->second.image = std::move(image);
                found->second.drawing.reset();
                scrollView_->viewport()->update();
            });
    }
    // A counter that rises with each use orders the entries for keepRecentImages.
    entry.lastUse = ++paintCount_;
    return entry.image;
}

void PDFView::keepRecentImages(std::size_t inSight) {
    // The pages in sight were used last: they stay, however many they are (dropping one
    // would stop its drawing, and the next paint would ask for it again).
    while (rendered_.size() > std::max(keptImages, inSight)) {
        // The entry with the smallest lastUse was used longest ago and is removed first. With 12
        // pages in sight, 12 images stay.
        auto oldest = std::min_element(rendered_.begin(), rendered_.end(), [](auto& a, auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        rendered_.erase(oldest);
    }
}

void PDFView::paintPages(QPainter& painter) {
    const QRectF visible(contentOffset(), QSizeF(scrollView_->viewport()->size()));
    // Painting then happens in content coordinates, so frames are drawn unchanged.
    painter.translate(-visible.topLeft());
    std::size_t inSight = 0;
    for (std::size_t index = slots_.empty() ? 0 : slotIndexAt(visible.top());
         index < slots_.size() && slots_[index].frame.top() < visible.bottom(); ++index) {
        const QRectF frame = slots_[index].frame;
        if (!frame.intersects(visible)) continue;
        ++inSight;
        // The white fill shows until a page's image arrives.
        painter.fillRect(frame, Qt::white);
        const QImage& image = pageImage(static_cast<int>(index));
        // A page of the frame's size pixel for pixel; one whose size wasn't known when the
        // pages were laid out fitted into its frame.
        const QSizeF shown = image.deviceIndependentSize();
        const bool fits = std::abs(shown.width() - frame.width()) < 1 &&
                          std::abs(shown.height() - frame.height()) < 1;
        if (!image.isNull() && fits)
            painter.drawImage(frame.topLeft(), image);
        else if (!image.isNull())
            painter.drawImage(frame, image);
        painter.setPen(QColor(0x60, 0x60, 0x60));
        painter.drawRect(frame);
    }
    keepRecentImages(inSight);
    // The stroke in progress is drawn over the pages, mapped from page space through the current
    // frame, so it follows scrolling and scale.
    if (strokePage_ && stroke_.size() > 1) {
        const Slot* slot = slotOf(*strokePage_);
        if (!slot) return;
        QPainterPath path;
        const QSizeF pageSize = strokePage_->size();
        for (std::size_t i = 0; i < stroke_.size(); ++i) {
            const QPointF point = fromPageSpace(slot->frame, pageSize, stroke_[i]);
            i == 0 ? path.moveTo(point) : path.lineTo(point);
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(
            QPen(Qt::red, inkWidth * scale_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
}

bool PDFView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != scrollView_->viewport()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter painter(scrollView_->viewport());
        paintPages(painter);
        // The scroll area's own paint is skipped, because the filter draws everything.
        return true;
    }
    case QEvent::Resize:
        layoutPages();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        if (!markupMode_) break;
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Positions are mapped into the view's coordinates, which pageForPoint and
        // convertPointToPage expect.
        const QPointF point = scrollView_->viewport()->mapTo(this, mouse->position());
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            // A stroke begins only on a page under the pointer; a press in a gap leaves
            // strokePage_ null and later moves are ignored.
            strokePage_ = pageForPoint(point, false);
            stroke_.clear();
            if (strokePage_) stroke_.push_back(convertPointToPage(point, *strokePage_));
        } else if (strokePage_ && event->type() == QEvent::MouseMove) {
            stroke_.push_back(convertPointToPage(point, *strokePage_));
            scrollView_->viewport()->update();
        } else if (strokePage_ && event->type() == QEvent::MouseButtonRelease) {
            // Mouse events are not consumed here; they reach the scroll area as well.
            finishStroke();
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void PDFView::finishStroke() {
    auto page = std::exchange(strokePage_, nullptr);
    auto points = std::exchange(stroke_, {});
    scrollView_->viewport()->update();
    // A press and release without movement leaves one point and adds no annotation.
    if (points.size() < 2) return;
    // QRectF::united skips empty rectangles, so the box is grown point by point by hand.
    QPointF low = points.front(), high = points.front();
    for (const QPointF& point : points) {
        low = {std::min(low.x(), point.x()), std::min(low.y(), point.y())};
        high = {std::max(high.x(), point.x()), std::max(high.y(), point.y())};
    }
    // The box is padded by the ink width in page points so the stroke's width stays inside it.
    const QRectF bounds = QRectF(low, high).adjusted(-inkWidth, -inkWidth, inkWidth, inkWidth);
    auto ink = std::make_shared<PDFAnnotation>(bounds, "Ink");
    ink->setColor(Qt::red);
    ink->setInkPaths({points});
    // Adds the annotation, repaints the page and registers its removal for undo.
    placeInk(*this, page, ink, true);
}

} // namespace platform::pdf
