#pragma once

#include "platform/pdf/PDFAnnotation.h"
#include "platform/pdf/PDFPage.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::pdf {

// How a document makes the objects of a class the delegate names.
using PDFPageClass = std::function<std::shared_ptr<PDFPage>(PDFPageHandle)>;
using PDFAnnotationClass = std::function<std::shared_ptr<PDFAnnotation>(PDFAnnotationHandle)>;

template <class Page> PDFPageClass pageClass() {
    return [](PDFPageHandle source) { return std::make_shared<Page>(std::move(source)); };
}
template <class Annotation> PDFAnnotationClass annotationClass() {
    return
        [](PDFAnnotationHandle source) { return std::make_shared<Annotation>(std::move(source)); };
}

// Chooses the classes of the pages and annotations a document makes (our
// PDFDocumentDelegate). Without a delegate, or for what it leaves to the default, the
// document makes plain PDFPage and PDFAnnotation objects.
class PDFDocumentDelegate {
public:
    virtual ~PDFDocumentDelegate() = default;

    virtual PDFPageClass classForPage() { return pageClass<PDFPage>(); }
    // `type` is the standard subtype name ("Text", "Ink", "Stamp", ...).
    virtual PDFAnnotationClass classForAnnotationType(const std::string& type) {
        return annotationClass<PDFAnnotation>();
    }
};

} // namespace platform::pdf
