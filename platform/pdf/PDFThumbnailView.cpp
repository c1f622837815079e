#include "platform/pdf/PDFThumbnailView.h"

#include "platform/pdf/PDFDocument.h"
#include "platform/pdf/PDFPage.h"
#include "platform/pdf/PDFScrollView.h"
#include "platform/pdf/PDFView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace platform::pdf {

namespace {
constexpr double spacing = 10; // pixels between and around thumbnails
}

PDFThumbnailView::PDFThumbnailView(QWidget* parent) : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(),
            qOverload<>(&QWidget::update));
}

void PDFThumbnailView::setPDFView(PDFView* view) {
    if (view == pdfView_) return;
    disconnect(pageChanged_);
    disconnect(pageNeedsDisplay_);
    disconnect(pagesLaidOut_);
    pdfView_ = view;
    thumbnails_.clear();
    if (view) {
        pageChanged_ = connect(view, &PDFView::pageChanged, this, [this] {
            showCurrentPage();
            viewport()->update();
        });
        // The document or its page count may have changed.
        pagesLaidOut_ = connect(view, &PDFView::pagesLaidOut, this, [this] { relayout(); });
        pageNeedsDisplay_ = connect(view, &PDFView::pageNeedsDisplay, this, [this](int index) {
            if (auto found = thumbnails_.find(index); found != thumbnails_.end())
                found->second.outdated = true;
            viewport()->update();
        });
    }
    relayout();
    showCurrentPage();
}

void PDFThumbnailView::showCurrentPage() {
    const std::optional<int> current = currentPageIndex();
    if (!current) return;
    const QRectF cell = cellFrame(*current);
    QScrollBar* bar = verticalScrollBar();
    const double top = bar->value(), height = viewport()->height();
    if (cell.top() - spacing < top)
        bar->setValue(static_cast<int>(std::floor(cell.top() - spacing)));
    else if (cell.bottom() + spacing > top + height)
        bar->setValue(static_cast<int>(std::ceil(cell.bottom() + spacing - height)));
}

// Every row changes its height, and the old scroll position would show other pages (a wider
// column pushes the current page's thumbnail far down): the current page's thumbnail is
// brought into sight, about where it was when it was in sight before, else at the top.
void PDFThumbnailView::setThumbnailSize(const QSizeF& size) {
    if (size == thumbnailSize_ || !(size.width() > 0 && size.height() > 0)) return;
    const std::optional<int> current = currentPageIndex();
    std::optional<double> shownAt;
    if (current) {
        const double top = verticalScrollBar()->value();
        const QRectF cell = cellFrame(*current);
        if (cell.bottom() > top && cell.top() < top + viewport()->height())
            shownAt = cell.top() - top;
    }
    thumbnailSize_ = size;
    thumbnails_.clear();
    relayout();
    if (!current) return;
    const QRectF cell = cellFrame(*current);
    double top = shownAt ? cell.top() - *shownAt : cell.top() - spacing;
    top = std::max(top, cell.bottom() + spacing - viewport()->height());
    top = std::min(top, cell.top() - spacing);
    verticalScrollBar()->setValue(static_cast<int>(std::lround(top)));
}

std::optional<int> PDFThumbnailView::currentPageIndex() const {
    const auto page = pdfView_ ? pdfView_->currentPage() : nullptr;
    return page && pdfView_->document() ? pdfView_->document()->indexForPage(*page) : std::nullopt;
}

int PDFThumbnailView::pageCount() const {
    return pdfView_ && pdfView_->document() ? pdfView_->document()->pageCount() : 0;
}

// A thumbnail never overflows the column: a narrow column (or one losing room to the
// scroll bar) shrinks the box to fit.
QRectF PDFThumbnailView::cellFrame(int index) const {
    const double width =
        std::max(1.0, std::min(thumbnailSize_.width(), viewport()->width() - 2 * spacing));
    const double left = (viewport()->width() - width) / 2;
    return {left, spacing + index * (thumbnailSize_.height() + spacing), width,
            thumbnailSize_.height()};
}

void PDFThumbnailView::relayout() {
    const double height = spacing + pageCount() * (thumbnailSize_.height() + spacing);
    verticalScrollBar()->setRange(
        0, std::max(0, static_cast<int>(std::ceil(height)) - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(20);
    viewport()->update();
}

void PDFThumbnailView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    thumbnails_.clear();
    relayout();
}

void PDFThumbnailView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    const int count = pageCount();
    if (count == 0) return;
    const double top = verticalScrollBar()->value();
    painter.translate(0, -top);
    const QRectF visible(0, top, viewport()->width(), viewport()->height());
    auto document = pdfView_->document();
    const auto current = pdfView_->currentPage();
    // The cells in sight, found from the row height rather than by testing every page.
    const double row = thumbnailSize_.height() + spacing;
    const int first = std::clamp(static_cast<int>(std::floor((top - spacing) / row)), 0, count - 1);
    const int last =
        std::clamp(static_cast<int>(std::ceil((top + visible.height()) / row)), 0, count - 1);
    // Thumbnails a screenful or more away are dropped: scrolling through a long document
    // keeps only those near the view.
    const int keep = last - first + 1;
    std::erase_if(thumbnails_, [&](const auto& held) {
        return held.first < first - keep || held.first > last + keep;
    });
    for (int index = first; index <= last; ++index) {
        const QRectF cell = cellFrame(index);
        if (!cell.intersects(visible)) continue;
        auto page = document->page(index);
        if (!page) continue;
        const QImage& image = thumbnail(index, page, cell.size());
        QRectF placed(QPointF(), QSizeF(image.size()));
        placed.moveCenter(cell.center());
        if (!image.isNull()) painter.drawImage(placed.topLeft(), image);
        if (page == current) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
            painter.drawRect(placed.adjusted(-2, -2, 2, 2));
        }
    }
}

const QImage& PDFThumbnailView::thumbnail(int index, const std::shared_ptr<PDFPage>& page,
                                          const QSizeF& box) {
    auto [found, made] = thumbnails_.try_emplace(index);
    Thumbnail& entry = found->second;
    if (!made && !(entry.outdated && !entry.drawing)) return entry.image;
    const double scale = page->thumbnailScale(box);
    if (made) {
        // Blank until drawn, at the size the picture will have.
        entry.image =
            QImage((page->size() * scale).toSize().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        entry.image.fill(Qt::white);
    }
    entry.outdated = false;
    // The entry is looked up again when the picture arrives: it (and its drawing) may be
    // gone by then.
    entry.drawing = page->drawLater(scale, [this, index](QImage image) {
        auto arrived = thumbnails_.find(index);
        if (arrived == thumbnails_.end()) return;
        arrived->second.image = PDFPage::onWhite(image);
        arrived->second.drawing.reset();
        viewport()->update();
    });
    return entry.image;
}

// The view takes the keyboard too: after a click on a thumbnail, Page Down, Home and the
// arrows go on from that page.
void PDFThumbnailView::mousePressEvent(QMouseEvent* event) {
    const QPointF point = event->position() + QPointF(0, verticalScrollBar()->value());
    const int index =
        static_cast<int>(std::floor((point.y() - spacing) / (thumbnailSize_.height() + spacing)));
    if (index < 0 || index >= pageCount() || !cellFrame(index).contains(point)) return;
    if (auto page = pdfView_->document()->page(index)) {
        pdfView_->goToPage(*page);
        pdfView_->scrollView()->setFocus(Qt::MouseFocusReason);
    }
}

} // namespace platform::pdf
