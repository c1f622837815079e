/*
 * Registers itself as the view's overlay provider when made and unregisters only if it is still
 * the registered one. Page lookups try pageToView by page address first, then the one-argument
 * virtual.
 */
#include "pdfeditor/PDFPageOverlayer.h"

#include "platform/pdf/PDFView.h"

PDFPageOverlayer::PDFPageOverlayer(platform::pdf::PDFView& pdfView) : pdfView_(&pdfView) {
    pdfView.setPageOverlayViewProvider(this);
}

PDFPageOverlayer::~PDFPageOverlayer() {
    // The view holds its provider unowned; it must not keep a dangling one.
    if (pdfView_ && pdfView_->pageOverlayViewProvider() == this)
        pdfView_->setPageOverlayViewProvider(nullptr);
}

void PDFPageOverlayer::setInMarkupMode(bool on) {
    if (pdfView_) pdfView_->setInMarkupMode(on);
}

QWidget* PDFPageOverlayer::overlayViewForPage(platform::pdf::PDFView&,
                                              platform::pdf::PDFPage& page) {
    // A stored widget, even null, wins over the virtual.
    if (auto found = pageToView_.find(&page); found != pageToView_.end()) return found->second;
    return overlayViewForPage(page);
}
