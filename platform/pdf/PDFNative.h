#pragma once

// The poppler objects behind the wrappers; only the layer's own sources include this.
#include "platform/pdf/PDFAnnotation.h"
#include "platform/pdf/PDFPage.h"

#include <memory>
#include <poppler-annotation.h>
#include <poppler-qt6.h>

namespace platform::pdf {

// Each object of poppler that points into its document keeps the document alive: undo
// actions may hold pages and annotations longer than the editor holds the document.
struct PDFAnnotation::Native {
    std::shared_ptr<Poppler::Document> owner;
    std::unique_ptr<Poppler::Annotation> annotation;
    // Whether a page holds it (poppler then owns its PDF object).
    bool attached = false;
};

struct PDFAnnotationSource {
    std::shared_ptr<Poppler::Document> owner;
    std::unique_ptr<Poppler::Annotation> annotation;
    QSizeF pageSize;
    std::weak_ptr<PDFPage> page;
};

struct PDFPage::Native {
    std::shared_ptr<Poppler::Document> owner;
    std::unique_ptr<Poppler::Page> page;
};

struct PDFPageSource {
    std::shared_ptr<Poppler::Document> owner;
    std::unique_ptr<Poppler::Page> page;
    std::weak_ptr<PDFDocument> document;
    int index = 0;
};

// The size of a poppler page as PDFPage::size() gives it: bounded, so that the degenerate or
// giant boxes of damaged files never divide by zero or overflow a view's pixel arithmetic.
QSizeF boundedPageSize(const Poppler::Page& page);

// The standard subtype name of a poppler annotation ("Text", "Ink", "Square", ...).
std::string annotationTypeName(const Poppler::Annotation& annotation);

} // namespace platform::pdf
