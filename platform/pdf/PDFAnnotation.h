#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <memory>
#include <string>
#include <vector>

class QPainter;

namespace platform::pdf {

class PDFPage;
struct PDFAnnotationSource;
struct PDFAnnotationSourceDeleter {
    void operator()(PDFAnnotationSource* source) const;
};
// What a page hands to the annotation class it makes for one of its annotations.
using PDFAnnotationHandle = std::unique_ptr<PDFAnnotationSource, PDFAnnotationSourceDeleter>;

// One annotation of a PDF page (our PDFAnnotation), over poppler's. Each annotation of a
// page has exactly one wrapper for the life of its document, so it can be compared by
// address and kept across edits; it sits on at most one page at a time.
//
// Coordinates are page space: PDF points with the origin at the page's lower-left corner
// and y going up. Moving an annotation (setBounds with a new origin) carries its geometry
// (ink strokes, line points, highlighted quads) along.
//
// Subclasses may paint themselves in place of their own appearance (drawsItself, draw).
class PDFAnnotation {
public:
    // A new annotation on no page, of a standard subtype that can be made: "Text",
    // "FreeText", "Square", "Circle", "Line", "PolyLine", "Polygon", "Ink", "Stamp",
    // "Highlight", "Underline", "StrikeOut", "Squiggly" or "Caret" (anything else makes a
    // "Square").
    PDFAnnotation(const QRectF& bounds, const std::string& type);
    // An annotation read from a page (made by PDFPage through its document's delegate).
    explicit PDFAnnotation(PDFAnnotationHandle source);
    virtual ~PDFAnnotation();
    PDFAnnotation(const PDFAnnotation&) = delete;
    PDFAnnotation& operator=(const PDFAnnotation&) = delete;

    // The standard subtype name ("Text", "Ink", "Stamp", "Link", ...).
    const std::string& type() const { return type_; }

    QRectF bounds() const { return bounds_; }
    // A new origin moves the annotation with its geometry; a new size only resizes the box.
    void setBounds(const QRectF& bounds);

    QColor color() const;
    void setColor(const QColor& color);
    std::string contents() const;
    void setContents(const std::string& contents);

    // The strokes of an "Ink" annotation, in page space; empty for other subtypes.
    std::vector<std::vector<QPointF>> inkPaths() const;
    void setInkPaths(const std::vector<std::vector<QPointF>>& paths);

    // The page it is on; null when on none.
    std::shared_ptr<PDFPage> page() const { return page_.lock(); }

    // Whether this annotation can be taken off its page and put on another (poppler can
    // rebuild it); links, form fields and media can't.
    bool isMovableBetweenPages() const;

    // Whether draw() is shown instead of the annotation's own appearance.
    virtual bool drawsItself() const { return false; }
    // Paints the annotation; `painter` is set up in page space (y up).
    virtual void draw(QPainter& painter) const {}

private:
    friend class PDFDocument;
    friend class PDFPage;
    struct Native;

    void attach(const std::shared_ptr<PDFPage>& page, const QSizeF& pageSize);
    // Replaces the native annotation by an unattached copy; the attached one is handed back
    // for the page to destroy. Null when the subtype can't be copied.
    std::unique_ptr<Native> detach();
    void moveGeometry(const QSizeF& fromSize, const QPointF& fromOrigin, const QSizeF& toSize,
                      const QPointF& toOrigin);
    void writeBoundary();
    // Tells the document of its page that what it shows changed.
    void noteEdit() const;

    std::unique_ptr<Native> native_;
    std::string type_;
    QRectF bounds_;
    // The page size the native annotation's normalized geometry refers to.
    QSizeF geometrySize_{1, 1};
    std::weak_ptr<PDFPage> page_;
};

} // namespace platform::pdf
