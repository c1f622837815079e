#pragma once

#include "platform/pdf/Drawing.h"
#include "platform/pdf/PDFPage.h"

#include <optional>

// A page of a document opened by RichPDFDocument: a PDF page that can carry a freehand
// drawing. Nothing in the editor assigns the drawing; a host may.
// Formerly MyPDFPage.
class DrawingPDFPage : public platform::pdf::PDFPage {
public:
    using PDFPage::PDFPage;

    const std::optional<platform::pdf::Drawing>& drawing() const { return drawing_; }
    void setDrawing(std::optional<platform::pdf::Drawing> drawing) {
        drawing_ = std::move(drawing);
    }

private:
    std::optional<platform::pdf::Drawing> drawing_;
};
