/*
 * Wraps a poppler annotation so callers work in page space while poppler keeps geometry normalized
 * (0..1, y down) to geometrySize_, which is 1×1 until the annotation is attached. Conversions go
 * through normalized and fromNormalized; attach re-normalizes everything to the page's size,
 * setBounds shifts subtype geometry along with the box, and detach swaps the attached native for
 * an unattached copy that copyNative rebuilds through makeNative. Setters that change what is
 * shown report through the weak page to its document.
 */
#include "platform/pdf/PDFAnnotation.h"

#include "platform/pdf/PDFDocument.h"
#include "platform/pdf/PDFNative.h"

#include <QPolygonF>

namespace platform::pdf {

// Defined where PDFAnnotationSource is complete, since delete needs its full definition; the
// handle type itself needs only the declaration.
void PDFAnnotationSourceDeleter::operator()(PDFAnnotationSource* source) const {
    delete source;
}

namespace {

using Poppler::Annotation;

std::string highlightName(Poppler::HighlightAnnotation::HighlightType type) {
    switch (type) {
    case Poppler::HighlightAnnotation::Highlight:
        return "Highlight";
    case Poppler::HighlightAnnotation::Squiggly:
        return "Squiggly";
    case Poppler::HighlightAnnotation::Underline:
        return "Underline";
    case Poppler::HighlightAnnotation::StrikeOut:
        return "StrikeOut";
    }
    // Reached only by a value outside the four enumerators.
    return "Highlight";
}

// The subtypes poppler can make anew (and so copy onto another page).
bool canMake(Annotation::SubType subType) {
    switch (subType) {
    case Annotation::AText:
    case Annotation::ALine:
    case Annotation::AGeom:
    case Annotation::AHighlight:
    case Annotation::AStamp:
    case Annotation::AInk:
    case Annotation::ACaret:
        return true;
    default:
        return false;
    }
}

// The name also fixes the kind within a subtype (linked or in-place text, straight or poly line,
// highlight style, circle or square); any unlisted name, "Square" included, falls through to an
// inscribed square.
std::unique_ptr<Annotation> makeNative(const std::string& type) {
    using Poppler::HighlightAnnotation;
    if (type == "Text")
        return std::make_unique<Poppler::TextAnnotation>(Poppler::TextAnnotation::Linked);
    if (type == "FreeText")
        return std::make_unique<Poppler::TextAnnotation>(Poppler::TextAnnotation::InPlace);
    if (type == "Line")
        return std::make_unique<Poppler::LineAnnotation>(Poppler::LineAnnotation::StraightLine);
    if (type == "PolyLine" || type == "Polygon") {
        auto line = std::make_unique<Poppler::LineAnnotation>(Poppler::LineAnnotation::Polyline);
        line->setLineClosed(type == "Polygon");
        return line;
    }
    if (type == "Ink") return std::make_unique<Poppler::InkAnnotation>();
    if (type == "Stamp") return std::make_unique<Poppler::StampAnnotation>();
    if (type == "Caret") return std::make_unique<Poppler::CaretAnnotation>();
    // Each highlight kind is matched by its name, so the names highlightName gives are the ones
    // accepted here.
    for (auto kind : {HighlightAnnotation::Highlight, HighlightAnnotation::Squiggly,
                      HighlightAnnotation::Underline, HighlightAnnotation::StrikeOut})
        if (type == highlightName(kind)) {
            auto highlight = std::make_unique<HighlightAnnotation>();
            highlight->setHighlightType(kind);
            return highlight;
        }
    auto geometry = std::make_unique<Poppler::GeomAnnotation>();
    geometry->setGeomType(type == "Circle" ? Poppler::GeomAnnotation::InscribedCircle
                                           : Poppler::GeomAnnotation::InscribedSquare);
    return geometry;
}

// An unattached copy of an attached annotation, with its properties and geometry (still
// normalized to its page); null for subtypes poppler can't make.
std::unique_ptr<Annotation> copyNative(const Annotation& original, const std::string& type) {
    if (!canMake(original.subType())) return nullptr;
    std::unique_ptr<Annotation> copy = makeNative(type);
    // The casts below rely on both being of one subtype.
    if (copy->subType() != original.subType()) return nullptr;
    // The kind within the subtype came from makeNative through type, so only the properties below
    // need copying; the unique name is carried over as well.
    copy->setAuthor(original.author());
    copy->setContents(original.contents());
    copy->setUniqueName(original.uniqueName());
    copy->setCreationDate(original.creationDate());
    copy->setModificationDate(original.modificationDate());
    copy->setFlags(original.flags());
    copy->setBoundary(original.boundary());
    copy->setStyle(original.style());
    copy->setPopup(original.popup());
    switch (original.subType()) {
    case Annotation::AText: {
        const auto& from = static_cast<const Poppler::TextAnnotation&>(original);
        auto& to = static_cast<Poppler::TextAnnotation&>(*copy);
        to.setTextIcon(from.textIcon());
        to.setTextFont(from.textFont());
        to.setTextColor(from.textColor());
        to.setInplaceAlign(from.inplaceAlign());
        to.setCalloutPoints(from.calloutPoints());
        to.setInplaceIntent(from.inplaceIntent());
        break;
    }
    case Annotation::ALine: {
        const auto& from = static_cast<const Poppler::LineAnnotation&>(original);
        auto& to = static_cast<Poppler::LineAnnotation&>(*copy);
        to.setLinePoints(from.linePoints());
        to.setLineStartStyle(from.lineStartStyle());
        to.setLineEndStyle(from.lineEndStyle());
        to.setLineClosed(from.isLineClosed());
        to.setLineInnerColor(from.lineInnerColor());
        break;
    }
    case Annotation::AGeom:
        static_cast<Poppler::GeomAnnotation&>(*copy).setGeomInnerColor(
            static_cast<const Poppler::GeomAnnotation&>(original).geomInnerColor());
        break;
    case Annotation::AHighlight:
        static_cast<Poppler::HighlightAnnotation&>(*copy).setHighlightQuads(
            static_cast<const Poppler::HighlightAnnotation&>(original).highlightQuads());
        break;
    case Annotation::AStamp: {
        static_cast<Poppler::StampAnnotation&>(*copy).setStampIconName(
            static_cast<const Poppler::StampAnnotation&>(original).stampIconName());
        // A stamp's picture is its appearance: it travels with the stamp.
        if (auto appearance = original.annotationAppearance())
            copy->setAnnotationAppearance(*appearance);
        break;
    }
    case Annotation::AInk:
        static_cast<Poppler::InkAnnotation&>(*copy).setInkPaths(
            static_cast<const Poppler::InkAnnotation&>(original).inkPaths());
        break;
    case Annotation::ACaret:
        static_cast<Poppler::CaretAnnotation&>(*copy).setCaretSymbol(
            static_cast<const Poppler::CaretAnnotation&>(original).caretSymbol());
        break;
    default:
        break;
    }
    return copy;
}

// Page space (y up, points) to poppler's normalized space (y down, 0..1) and back.
QPointF normalized(const QPointF& point, const QSizeF& size) {
    // For example, on a 612×792 page, point (306, 792) becomes (0.5, 0): the page's top edge is
    // normalized y 0.
    return {point.x() / size.width(), 1 - point.y() / size.height()};
}
QPointF fromNormalized(const QPointF& point, const QSizeF& size) {
    return {point.x() * size.width(), (1 - point.y()) * size.height()};
}

} // namespace

// Where one subtype covers several names, its kind picks the name; for every name makeNative
// makes, the two round-trip.
std::string annotationTypeName(const Poppler::Annotation& annotation) {
    switch (annotation.subType()) {
    case Annotation::AText:
        return static_cast<const Poppler::TextAnnotation&>(annotation).textType() ==
                       Poppler::TextAnnotation::InPlace
                   ? "FreeText"
                   : "Text";
    case Annotation::ALine: {
        const auto& line = static_cast<const Poppler::LineAnnotation&>(annotation);
        if (line.lineType() == Poppler::LineAnnotation::StraightLine) return "Line";
        return line.isLineClosed() ? "Polygon" : "PolyLine";
    }
    case Annotation::AGeom:
        return static_cast<const Poppler::GeomAnnotation&>(annotation).geomType() ==
                       Poppler::GeomAnnotation::InscribedCircle
                   ? "Circle"
                   : "Square";
    case Annotation::AHighlight:
        return highlightName(
            static_cast<const Poppler::HighlightAnnotation&>(annotation).highlightType());
    case Annotation::AStamp:
        return "Stamp";
    case Annotation::AInk:
        return "Ink";
    case Annotation::ALink:
        return "Link";
    case Annotation::ACaret:
        return "Caret";
    case Annotation::AFileAttachment:
        return "FileAttachment";
    case Annotation::ASound:
        return "Sound";
    case Annotation::AMovie:
        return "Movie";
    case Annotation::AScreen:
        return "Screen";
    case Annotation::AWidget:
        return "Widget";
    case Annotation::ARichMedia:
        return "RichMedia";
    }
    return "Unknown";
}

PDFAnnotation::PDFAnnotation(const QRectF& bounds, const std::string& type)
    : native_(std::make_unique<Native>()), bounds_(bounds.normalized()) {
    // type_ is read back from the native, so an unknown name given here is stored as "Square".
    native_->annotation = makeNative(type);
    type_ = annotationTypeName(*native_->annotation);
    // With geometrySize_ still 1×1, the boundary holds points with y flipped until attach rescales
    // it.
    writeBoundary();
}

PDFAnnotation::PDFAnnotation(PDFAnnotationHandle source)
    : native_(std::make_unique<Native>()), geometrySize_(source->pageSize), page_(source->page) {
    native_->owner = std::move(source->owner);
    native_->annotation = std::move(source->annotation);
    native_->attached = true;
    type_ = annotationTypeName(*native_->annotation);
    // Normalized y grows downward, so the box's top edge y maps to the page-space bottom 1 - y -
    // height; for example, page 100×200 and box y 0.25, height 0.5 give a page-space y of 50 and a
    // height of 100.
    const QRectF box = native_->annotation->boundary().normalized();
    bounds_ = QRectF(box.x() * geometrySize_.width(),
                     (1 - box.y() - box.height()) * geometrySize_.height(),
                     box.width() * geometrySize_.width(), box.height() * geometrySize_.height());
}

// Defaulted here, where Native is complete, since destroying unique_ptr<Native> needs its
// definition.
PDFAnnotation::~PDFAnnotation() = default;

void PDFAnnotation::writeBoundary() {
    // Page space's top (largest y) is normalized y's smallest, so the bounds' left-bottom corner
    // is the normalized top-left.
    const QPointF topLeft = normalized({bounds_.left(), bounds_.bottom()}, geometrySize_);
    const QPointF bottomRight = normalized({bounds_.right(), bounds_.top()}, geometrySize_);
    native_->annotation->setBoundary(QRectF(topLeft, bottomRight));
}

void PDFAnnotation::setBounds(const QRectF& bounds) {
    const QRectF next = bounds.normalized();
    // Only a new origin moves geometry; the size is passed unchanged on both sides, so points just
    // shift, and a resize leaves them where they are.
    if (next.topLeft() != bounds_.topLeft())
        moveGeometry(geometrySize_, bounds_.topLeft(), geometrySize_, next.topLeft());
    bounds_ = next;
    writeBoundary();
    noteEdit();
}

void PDFAnnotation::noteEdit() const {
    // Nothing is reported while the annotation is on no page, or once the page or its document is
    // gone.
    if (auto page = page_.lock())
        if (auto document = page->document()) document->noteEdit();
}

void PDFAnnotation::moveGeometry(const QSizeF& fromSize, const QPointF& fromOrigin,
                                 const QSizeF& toSize, const QPointF& toOrigin) {
    // Each point goes to page space at the old size, shifts, and is normalized at the new size;
    // setBounds passes a shift with one size, attach a size change with no shift.
    const QPointF shift = toOrigin - fromOrigin;
    const auto move = [&](const QPointF& point) {
        return normalized(fromNormalized(point, fromSize) + shift, toSize);
    };
    Annotation& annotation = *native_->annotation;
    switch (annotation.subType()) {
    case Annotation::AInk: {
        auto& ink = static_cast<Poppler::InkAnnotation&>(annotation);
        QList<QVector<QPointF>> paths = ink.inkPaths();
        for (auto& path : paths)
            for (auto& point : path)
                point = move(point);
        ink.setInkPaths(paths);
        break;
    }
    case Annotation::ALine: {
        auto& line = static_cast<Poppler::LineAnnotation&>(annotation);
        QVector<QPointF> points = line.linePoints();
        for (auto& point : points)
            point = move(point);
        line.setLinePoints(points);
        break;
    }
    case Annotation::AHighlight: {
        auto& highlight = static_cast<Poppler::HighlightAnnotation&>(annotation);
        QList<Poppler::HighlightAnnotation::Quad> quads = highlight.highlightQuads();
        for (auto& quad : quads)
            for (auto& point : quad.points)
                point = move(point);
        highlight.setHighlightQuads(quads);
        break;
    }
    // Other subtypes have only their boundary moved, which callers rewrite through writeBoundary.
    default:
        break;
    }
}

QColor PDFAnnotation::color() const {
    return native_->annotation->style().color();
}

void PDFAnnotation::setColor(const QColor& color) {
    // The whole style is read, changed and written back, so its other fields are kept.
    Annotation::Style style = native_->annotation->style();
    style.setColor(color);
    native_->annotation->setStyle(style);
    noteEdit();
}

std::string PDFAnnotation::contents() const {
    // Converted to UTF-8.
    return native_->annotation->contents().toStdString();
}

void PDFAnnotation::setContents(const std::string& contents) {
    native_->annotation->setContents(QString::fromStdString(contents));
    noteEdit();
}

std::vector<std::vector<QPointF>> PDFAnnotation::inkPaths() const {
    std::vector<std::vector<QPointF>> paths;
    if (native_->annotation->subType() != Annotation::AInk) return paths;
    for (const auto& path :
         static_cast<const Poppler::InkAnnotation&>(*native_->annotation).inkPaths()) {
        auto& points = paths.emplace_back();
        // fromNormalized undoes the normalization to geometrySize_, giving page space.
        for (const QPointF& point : path)
            points.push_back(fromNormalized(point, geometrySize_));
    }
    return paths;
}

void PDFAnnotation::setInkPaths(const std::vector<std::vector<QPointF>>& paths) {
    // Other subtypes ignore the paths and note no edit.
    if (native_->annotation->subType() != Annotation::AInk) return;
    QList<QVector<QPointF>> normalizedPaths;
    for (const auto& path : paths) {
        QVector<QPointF>& points = normalizedPaths.emplaceBack();
        for (const QPointF& point : path)
            points.push_back(normalized(point, geometrySize_));
    }
    static_cast<Poppler::InkAnnotation&>(*native_->annotation).setInkPaths(normalizedPaths);
    noteEdit();
}

bool PDFAnnotation::isMovableBetweenPages() const {
    // A new annotation was never on a page and can be attached directly; an attached one leaves
    // its page through detach, which needs a copy.
    return !native_->attached || canMake(native_->annotation->subType());
}

void PDFAnnotation::attach(const std::shared_ptr<PDFPage>& page, const QSizeF& pageSize) {
    // The geometry was normalized to the old page (or to points, for a new annotation).
    moveGeometry(geometrySize_, bounds_.topLeft(), pageSize, bounds_.topLeft());
    // geometrySize_ changes only after moveGeometry has used the old size, and writeBoundary
    // follows so the boundary is normalized to the new size; the shift is zero, so only the scale
    // changes.
    geometrySize_ = pageSize;
    writeBoundary();
    native_->attached = true;
    page_ = page;
}

std::unique_ptr<PDFAnnotation::Native> PDFAnnotation::detach() {
    // Null leaves the annotation untouched on its page.
    if (!native_->attached) return nullptr;
    auto copy = copyNative(*native_->annotation, type_);
    if (!copy) return nullptr;
    auto attached = std::move(native_);
    native_ = std::make_unique<Native>();
    // The copy keeps the same owner; geometrySize_ is left as it is, since the copy's geometry
    // stays normalized to the old page until the next attach.
    native_->owner = attached->owner;
    native_->annotation = std::move(copy);
    // Cleared so that noteEdit no longer reaches the old page's document.
    page_.reset();
    return attached;
}

} // namespace platform::pdf
