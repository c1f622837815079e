/*
 * Implements the restorer. subscribe connects the current view's live-scroll and pageChanged
 * signals to savePosition. savePosition writes the top-left page's index and the view's bounds in
 * page space into the two bindings, and restorePosition reads them back into goToRect. setPdfView
 * subscribes before it restores, so only the new view's signals save; the constructor subscribes
 * without restoring.
 */
#include "pdfeditor/PDFViewPositionRestorer.h"

#include "pdfeditor/PDFViewExtras.h"
#include "platform/pdf/PDFDocument.h"
#include "platform/pdf/PDFPage.h"
#include "platform/pdf/PDFScrollView.h"
#include "platform/pdf/PDFView.h"

using platform::pdf::PDFView;

PDFViewPositionRestorer::PDFViewPositionRestorer(PDFView* pdfView,
                                                 Binding<std::optional<int>> pageIndex,
                                                 Binding<std::optional<QRectF>> rectInPage,
                                                 QObject* parent)
    : QObject(parent), pdfView_(pdfView), pageIndex_(std::move(pageIndex)),
      rectInPage_(std::move(rectInPage)) {
    subscribe();
}

void PDFViewPositionRestorer::setPdfView(PDFView* view) {
    if (view == pdfView_) return;
    pdfView_ = view;
    subscribe();
    restorePosition();
}

// Follows the current view only: a restorer without a view listens to nothing.
void PDFViewPositionRestorer::subscribe() {
    // The old view's connections go first; disconnecting a connection that was never made does
    // nothing, which covers the first call.
    disconnect(liveScroll_);
    disconnect(pageChanged_);
    if (!pdfView_) return;
    // A view with no PDFScrollView as a direct child is still followed, through pageChanged alone.
    if (auto* scrollView =
            qobject_cast<platform::pdf::PDFScrollView*>(firstScrollViewSubview(*pdfView_)))
        liveScroll_ = connect(scrollView, &platform::pdf::PDFScrollView::didLiveScroll, this,
                              &PDFViewPositionRestorer::savePosition);
    pageChanged_ =
        connect(pdfView_, &PDFView::pageChanged, this, &PDFViewPositionRestorer::savePosition);
}

void PDFViewPositionRestorer::savePosition() {
    if (!pdfView_) return;
    const QRectF bounds = pdfView_->rect();
    // The top-left corner: the first thing a reader sees.
    auto page = pdfView_->pageForPoint(bounds.topLeft(), true);
    if (!page) return;
    auto document = page->document();
    // A page with no document saves no index, and a later restore then does nothing.
    pageIndex_.set(document ? document->indexForPage(*page) : std::nullopt);
    rectInPage_.set(pdfView_->convertRectToPage(bounds, *page));
}

void PDFViewPositionRestorer::restorePosition() {
    if (!pdfView_) return;
    auto document = pdfView_->document();
    if (!document) return;
    const std::optional<int> index = pageIndex_.get();
    // A stale index, such as 12 saved for a document now of 10 pages, is ignored rather than
    // clamped.
    if (!index || *index < 0 || *index >= document->pageCount()) return;
    auto page = document->page(*index);
    if (!page) return;
    // With no saved rect, an empty rect at the page's origin is used.
    pdfView_->goToRect(rectInPage_.get().value_or(QRectF()), *page);
}

PDFViewPositionRestorer* restorePDFViewPosition(QObject& content, PDFView* pdfView,
                                                Binding<std::optional<int>> pageIndex,
                                                Binding<std::optional<QRectF>> rectInPage) {
    // Parented to content, so it is deleted along with it.
    return new PDFViewPositionRestorer(pdfView, std::move(pageIndex), std::move(rectInPage),
                                       &content);
}
