#pragma once

#include "platform/pdf/PDFDocumentDelegate.h"

// Names DrawingPDFPage as the class of an opened document's pages, and DrawingPDFAnnotation as the
// class of its "Stamp" and "Ink" annotations (exact, case-sensitive subtype names); every
// other annotation is a plain PDFAnnotation. Each annotation-class lookup writes one line
// to the standard output: "------ annotationType: " and the subtype name.
// Formerly MyPDFDocumentDelegate.
class RichPDFDocumentDelegate : public platform::pdf::PDFDocumentDelegate {
public:
    platform::pdf::PDFPageClass classForPage() override;
    platform::pdf::PDFAnnotationClass classForAnnotationType(const std::string& type) override;
};
