#include "pdfeditor/DrawingPDFAnnotation.h"

#include "pdfeditor/DrawingPDFPage.h"

#include <QPainter>
#include <cmath>

namespace {

const platform::pdf::Drawing* pageDrawing(const platform::pdf::PDFAnnotation& annotation) {
    auto page = std::dynamic_pointer_cast<DrawingPDFPage>(annotation.page());
    return page && page->drawing() ? &*page->drawing() : nullptr;
}

} // namespace

bool DrawingPDFAnnotation::drawsItself() const {
    return pageDrawing(*this) != nullptr;
}

void DrawingPDFAnnotation::draw(QPainter& painter) const {
    const platform::pdf::Drawing* drawing = pageDrawing(*this);
    if (!drawing) return;
    const QRectF bounds = drawing->bounds();
    if (bounds.isEmpty()) return;
    // Rendered at the painter's own resolution so the strokes stay sharp at any zoom.
    const double scale = std::hypot(painter.transform().m11(), painter.transform().m12());
    const QImage image = drawing->imageFromRect(bounds, scale > 0 ? scale : 1.0);
    painter.save();
    // The painter is in page space (y up); the image is upright.
    painter.translate(bounds.left(), bounds.bottom());
    painter.scale(1, -1);
    painter.drawImage(QRectF(0, 0, bounds.width(), bounds.height()), image);
    painter.restore();
}
