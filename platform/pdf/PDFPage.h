#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class Clock;
}

namespace platform::pdf {

class PDFAnnotation;
class PDFDocument;
struct PDFPageSource;
struct PDFPageSourceDeleter {
    void operator()(PDFPageSource* source) const;
};
// What a document hands to the page class it makes for one of its pages.
using PDFPageHandle = std::unique_ptr<PDFPageSource, PDFPageSourceDeleter>;

// A picture of a page being drawn on its document's drawing thread (PDFPage::drawLater).
// Dropping it stops the drawing, and its picture never arrives.
class PDFPageDrawing {
public:
    PDFPageDrawing() = default;
    ~PDFPageDrawing() { *dropped_ = true; }
    PDFPageDrawing(const PDFPageDrawing&) = delete;
    PDFPageDrawing& operator=(const PDFPageDrawing&) = delete;

private:
    friend class PDFPage;
    std::shared_ptr<std::atomic<bool>> dropped_ = std::make_shared<std::atomic<bool>>(false);
};

// One page of a PDFDocument (our PDFPage). The document makes each page once, through its
// delegate's page class, and hands out the same object from then on.
//
// Page space: PDF points, origin at the lower-left corner, y up; bounds() is the page's
// whole box. The annotation list is read from the file on first use and then kept: the
// page's own list is the truth for what the page shows and what is saved.
class PDFPage : public std::enable_shared_from_this<PDFPage> {
public:
    explicit PDFPage(PDFPageHandle source);
    virtual ~PDFPage();
    PDFPage(const PDFPage&) = delete;
    PDFPage& operator=(const PDFPage&) = delete;

    // The document holding the page; null once the document is gone.
    std::shared_ptr<PDFDocument> document() const;

    QSizeF size() const;
    QRectF bounds() const { return {QPointF(0, 0), size()}; }
    // The label the file gives the page ("iv", "12"), else empty.
    std::string label() const;

    const std::vector<std::shared_ptr<PDFAnnotation>>& annotations();
    // Puts the annotation on this page, at the end of the list. An annotation on another
    // page is taken off that page first, so it is never on two pages; one already here
    // stays where it is. Answers false (and changes nothing) when it can't be moved here.
    bool addAnnotation(const std::shared_ptr<PDFAnnotation>& annotation);
    // Takes the annotation off this page; it keeps its properties and may be added again.
    // Answers false when it is not on this page or can't be taken off.
    bool removeAnnotation(const std::shared_ptr<PDFAnnotation>& annotation);
    // The topmost annotation whose bounds hold the point, or null.
    std::shared_ptr<PDFAnnotation> annotationAtPoint(const QPointF& point);

    // The page at `scale` pixels per point, annotations included (those that draw
    // themselves paint over the page instead of their own appearance). A null image when
    // poppler fails or the image would be absurdly large. A page that takes poppler more
    // than drawingSeconds is not drawn further: its picture is the placeholder then, a
    // grey page that says so.
    QImage image(double scale);
    // The same, the time read from `clock`.
    QImage image(double scale, const Clock& clock);
    // The page fitted within `size` (aspect kept), on white.
    QImage thumbnail(const QSizeF& size);
    // The scale at which the page fits within `size`.
    double thumbnailScale(const QSizeF& size) const;
    // The picture on white, as a thumbnail shows it.
    static QImage onWhite(const QImage& picture);

    // Draws the page as image(scale) does, on a thread of the document's own (poppler is
    // never asked on the calling thread): `drawn` gets the picture on the main run loop,
    // unless the drawing handed back was dropped by then. The picture is of the document as
    // it is at this call, its edits included; the page's deadline and placeholder hold as
    // for image(). Nothing is drawn (and `drawn` never called) for a scale image() refuses,
    // or once the document is gone.
    std::unique_ptr<PDFPageDrawing> drawLater(double scale, std::function<void(QImage)> drawn);

    // How long a page may take poppler to draw.
    static constexpr double drawingSeconds = 2;

private:
    friend class PDFDocument;
    struct Native;

    void loadAnnotations();
    // What poppler drew made into the page's picture: the placeholder when it was `late`,
    // else with the annotations that draw themselves painted over it.
    QImage finishDrawing(QImage drawn, bool late, double scale);

    std::unique_ptr<Native> native_;
    std::weak_ptr<PDFDocument> document_;
    int index_ = 0; // in the document
    std::optional<std::vector<std::shared_ptr<PDFAnnotation>>> annotations_;
};

} // namespace platform::pdf
