#pragma once

#include "platform/pdf/PDFAnnotation.h"

// A stamp or ink annotation of a document opened by RichPDFDocument. While its page (a
// DrawingPDFPage) carries a drawing, the annotation shows that drawing, placed at the drawing's
// own bounds, instead of its own appearance; without one it keeps its own appearance.
// Formerly MyPDFAnnotation.
class DrawingPDFAnnotation : public platform::pdf::PDFAnnotation {
public:
    using PDFAnnotation::PDFAnnotation;

    bool drawsItself() const override;
    void draw(QPainter& painter) const override;
};
