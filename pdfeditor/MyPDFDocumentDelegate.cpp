/*
 * Chooses the classes the document makes: MyPDFPage for every page, MyPDFAnnotation for Stamp and
 * Ink, plain PDFAnnotation otherwise. Each requested type is printed to standard output.
 */
#include "pdfeditor/MyPDFDocumentDelegate.h"

#include "pdfeditor/MyPDFAnnotation.h"
#include "pdfeditor/MyPDFPage.h"

#include <iostream>

platform::pdf::PDFPageClass MyPDFDocumentDelegate::classForPage() {
    return platform::pdf::pageClass<MyPDFPage>();
}

platform::pdf::PDFAnnotationClass
MyPDFDocumentDelegate::classForAnnotationType(const std::string& type) {
    std::cout << "------ annotationType: " << type << std::endl;
    if (type == "Stamp" || type == "Ink") return platform::pdf::annotationClass<MyPDFAnnotation>();
    return platform::pdf::annotationClass<platform::pdf::PDFAnnotation>();
}
