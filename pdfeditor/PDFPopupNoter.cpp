/*
 * Attaches a click recognizer on construction. Each recognized click is hit-tested against the
 * pages, and an undoable note is added where it lands.
 */
#include "pdfeditor/PDFPopupNoter.h"

#include "pdfeditor/PDFViewExtras.h"
#include "platform/pdf/PDFAnnotation.h"
#include "platform/pdf/PDFView.h"

PDFPopupNoter::PDFPopupNoter(platform::pdf::PDFView& pdfView) : pdfView_(pdfView) {
    tapOrClickGR().attach(pdfView_);
}

ClickGestureRecognizer& PDFPopupNoter::tapOrClickGR() {
    if (!tapOrClickGR_)
        tapOrClickGR_ = std::make_unique<ClickGestureRecognizer>(
            [this](GestureRecognizer& recognizer) { onTapOrClick(recognizer); });
    return *tapOrClickGR_;
}

void PDFPopupNoter::onTapOrClick(GestureRecognizer& recognizer) {
    auto hit = pageAndPagePoint(pdfView_, recognizer.locationInView());
    // Clicks outside every page add nothing.
    if (!hit) return;
    auto note =
        std::make_shared<platform::pdf::PDFAnnotation>(QRectF(hit->second, QSizeF(24, 24)), "Text");
    note->setColor(Qt::white);
    addAnnotationUndoably(pdfView_, note, hit->first, true);
}
