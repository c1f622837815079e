/*
 * Tells the PDF loader which classes to make: DrawingPDFPage for every page, DrawingPDFAnnotation
 * for Stamp and Ink annotations, and a plain PDFAnnotation for any other type.
 */
#include "pdfeditor/RichPDFDocumentDelegate.h"

#include "pdfeditor/DrawingPDFAnnotation.h"
#include "pdfeditor/DrawingPDFPage.h"

#include <iostream>

platform::pdf::PDFPageClass RichPDFDocumentDelegate::classForPage() {
    return platform::pdf::pageClass<DrawingPDFPage>();
}

platform::pdf::PDFAnnotationClass
RichPDFDocumentDelegate::classForAnnotationType(const std::string& type) {
    std::cout << "------ annotationType: " << type << std::endl;
    if (type == "Stamp" || type == "Ink")
        return platform::pdf::annotationClass<DrawingPDFAnnotation>();
    return platform::pdf::annotationClass<platform::pdf::PDFAnnotation>();
}
