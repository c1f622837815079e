#pragma once

#include "pdfeditor/DragGestureRecognizer.h"

#include <QPointF>
#include <memory>
#include <optional>

namespace platform::pdf {
class PDFAnnotation;
class PDFPage;
class PDFView;
} // namespace platform::pdf

// The pointer tool: dragging an annotation moves it, also onto another page. While the
// drag goes on the annotation follows the mouse without undo; the release leaves one undo
// step that puts it back on its first page at its first origin (and whose redo moves it
// to where it was dropped). A cancelled drag (Escape, losing the mouse) puts it back and
// leaves no step. Its recognizer leaves the view with it.
class PDFAnnotationDragger {
public:
    explicit PDFAnnotationDragger(platform::pdf::PDFView& pdfView);

    platform::pdf::PDFView& pdfView() const { return pdfView_; }
    DragGestureRecognizer& dragGR();

    const std::shared_ptr<platform::pdf::PDFAnnotation>& draggedAnnotation() const {
        return draggedAnnotation_;
    }
    std::optional<QPointF> originalOrigin() const { return originalOrigin_; }
    const std::shared_ptr<platform::pdf::PDFPage>& originalPage() const { return originalPage_; }
    std::optional<QPointF> originOffset() const { return originOffset_; }

    void onDrag(GestureRecognizer& recognizer);

private:
    platform::pdf::PDFView& pdfView_;
    std::unique_ptr<DragGestureRecognizer> dragGR_;
    std::shared_ptr<platform::pdf::PDFAnnotation> draggedAnnotation_;
    std::optional<QPointF> originalOrigin_;
    std::shared_ptr<platform::pdf::PDFPage> originalPage_;
    std::optional<QPointF> originOffset_;
};
