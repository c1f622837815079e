/*
 * Moves an annotation through the drag recognizer's states. began hit-tests at the press point and
 * records the annotation, its page, its origin and the grab offset. Later changed and ended steps
 * move it without undo so that the grab point stays under the mouse. ended then registers one undo
 * back to the recorded page and origin. cancelled moves it back and registers nothing.
 */
#include "pdfeditor/PDFAnnotationDragger.h"

#include "pdfeditor/PDFViewExtras.h"
#include "platform/base/UndoManager.h"
#include "platform/pdf/PDFAnnotation.h"
#include "platform/pdf/PDFPage.h"
#include "platform/pdf/PDFView.h"

#include <QPointer>

using State = GestureRecognizer::State;

PDFAnnotationDragger::PDFAnnotationDragger(platform::pdf::PDFView& pdfView) : pdfView_(pdfView) {
    dragGR().attach(pdfView_);
}

DragGestureRecognizer& PDFAnnotationDragger::dragGR() {
    if (!dragGR_)
        dragGR_ = std::make_unique<DragGestureRecognizer>(
            [this](GestureRecognizer& recognizer) { onDrag(recognizer); });
    return *dragGR_;
}

void PDFAnnotationDragger::onDrag(GestureRecognizer& recognizer) {
    const State state = recognizer.state();
    // began resets these when nothing was hit, so the later steps of such a drag do nothing.
    const bool dragging = draggedAnnotation_ && originalOrigin_ && originalPage_ && originOffset_;
    if (state == State::cancelled) {
        // Back where it was: an edit the user can't undo must not stay behind.
        if (dragging)
            moveAnnotationUndoably(pdfView_, draggedAnnotation_, originalPage_, *originalOrigin_,
                                   false);
        return;
    }
    const QPointF location =
        state == State::began ? dragGR().initialLocation() : recognizer.locationInView();
    auto hit = pageAndPagePoint(pdfView_, location);
    if (!hit) return;
    auto& [page, point] = *hit;
    if (state == State::began) {
        draggedAnnotation_ = page->annotationAtPoint(point);
        if (draggedAnnotation_) {
            originalOrigin_ = draggedAnnotation_->bounds().topLeft();
            originalPage_ = draggedAnnotation_->page();
            // Example: grabbing at (110, 205) an annotation whose top-left is (100, 200) gives
            // offset (10, 5); a later mouse at (300, 400) puts its top-left at (290, 395).
            originOffset_ = point - *originalOrigin_;
        } else {
            originalOrigin_.reset();
            originalPage_.reset();
            originOffset_.reset();
        }
        return;
    }
    if (!dragging) return;
    // page is the one under the mouse now, which lets the annotation change page mid-drag.
    moveAnnotationUndoably(pdfView_, draggedAnnotation_, page, point - *originOffset_, false);
    if (state != State::ended) return;
    if (platform::UndoManager* undoManager = pdfView_.undoManager())
        undoManager->registerUndo(&pdfView_, [view = QPointer<platform::pdf::PDFView>(&pdfView_),
                                              annotation = draggedAnnotation_, page = originalPage_,
                                              origin = *originalOrigin_] {
            // The view may be gone by the time undo runs; the guard skips the move then.
            if (view) moveAnnotationUndoably(*view, annotation, page, origin, true);
        });
}
