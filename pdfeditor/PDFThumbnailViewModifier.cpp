/*
 * Sets up a splitter with the sidebar first and the content second. setPdfView creates the
 * thumbnail view and its resizer at the first non-null view, then points the thumbnails at that
 * view. Later calls only repoint them.
 */
#include "pdfeditor/PDFThumbnailViewModifier.h"

#include "pdfeditor/PDFThumbnailViewResizer.h"
#include "platform/pdf/PDFThumbnailView.h"

#include <QVBoxLayout>

namespace {
constexpr double widthRatio = 0.9;
constexpr double heightRatio = 1.2;
} // namespace

PDFThumbnailViewModifier::PDFThumbnailViewModifier(QWidget* content, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), sidebar_(new QWidget) {
    auto* layout = new QVBoxLayout(sidebar_);
    layout->setContentsMargins(0, 0, 0, 0);
    addWidget(sidebar_);
    addWidget(content);
    // Only the content grows with the window; the sidebar keeps its width.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setSizes({160, 800});
    // Dragging the handle to an edge can collapse either side.
    setChildrenCollapsible(true);
}

void PDFThumbnailViewModifier::setPdfView(platform::pdf::PDFView* pdfView) {
    // A null view leaves the current thumbnails as they are.
    if (!pdfView) return;
    if (!thumbnailView_) {
        thumbnailView_ = new platform::pdf::PDFThumbnailView(sidebar_);
        sidebar_->layout()->addWidget(thumbnailView_);
        resizer_ = new PDFThumbnailViewResizer(*thumbnailView_, widthRatio, heightRatio);
    }
    thumbnailView_->setPDFView(pdfView);
}
