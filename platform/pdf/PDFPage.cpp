/*
 * Wraps one poppler page and the annotation list read from it. The list is made on first use, and
 * free texts are repaired first; after that, adding or removing an annotation changes both the
 * list and poppler's page, then calls the document's noteEdit so later background drawings rebuild
 * their copy. image() draws on the calling thread, while drawLater() draws on the document's
 * drawing thread. Both pass poppler's result through finishDrawing, which swaps in the placeholder
 * for a late drawing or paints the self-drawing annotations on top.
 */
#include "platform/pdf/PDFPage.h"

#include "platform/base/Clock.h"
#include "platform/image/PopplerDrawing.h"
#include "platform/image/PopplerTextRepair.h"
#include "platform/pdf/PDFDocument.h"
#include "platform/pdf/PDFDocumentDelegate.h"
#include "platform/pdf/PDFNative.h"

#include <QObject>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace platform::pdf {

// Defined here rather than in the header because PDFPageSource is complete only through
// PDFNative.h.
void PDFPageSourceDeleter::operator()(PDFPageSource* source) const {
    delete source;
}

namespace {

// The largest image a page renders into (pixels a side): beyond it a hostile page size or
// an absurd zoom would exhaust memory.
constexpr double maximumImageSide = 12000;
// The page sides taken from a file, in points.
constexpr double smallestSide = 1, largestSide = 200000;

// What is shown of a page that took too long to draw.
QImage placeholder(const QSizeF& size) {
    // A size that rounds to nothing, such as 0.4 × 0.4, would give a 0 × 0 image; it becomes 1 × 1
    // instead.
    QImage image(size.toSize().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(QColor(0xd8, 0xd8, 0xd8));
    QPainter painter(&image);
    QFont font = painter.font();
    // One twenty-fourth of the width, kept between 6 and 24 pixels: a width of 600 gives 25,
    // clamped to 24, and a width of 120 gives 5, raised to 6.
    font.setPixelSize(std::clamp(image.width() / 24, 6, 24));
    painter.setFont(font);
    painter.setPen(QColor(0x50, 0x50, 0x50));
    painter.drawText(image.rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap,
                     QObject::tr("This page takes too long to draw."));
    return image;
}

} // namespace

QSizeF boundedPageSize(const Poppler::Page& page) {
    // Real pages stay far inside these bounds.
    const QSizeF size = page.pageSizeF();
    const auto bound = [](double side) {
        // A NaN or infinite side becomes 1 point; otherwise 0 becomes 1 and 1e9 becomes 200000.
        return std::isfinite(side) ? std::clamp(side, smallestSide, largestSide) : smallestSide;
    };
    return {bound(size.width()), bound(size.height())};
}

PDFPage::PDFPage(PDFPageHandle source)
    : native_(std::make_unique<Native>()), document_(source->document), index_(source->index) {
    native_->owner = std::move(source->owner);
    native_->page = std::move(source->page);
}

PDFPage::~PDFPage() = default;

std::shared_ptr<PDFDocument> PDFPage::document() const {
    return document_.lock();
}

QSizeF PDFPage::size() const {
    return boundedPageSize(*native_->page);
}

std::string PDFPage::label() const {
    return native_->page->label().toStdString();
}

void PDFPage::loadAnnotations() {
    // Runs once only: an empty list still counts as loaded, and the file is never read again.
    if (annotations_) return;
    annotations_.emplace();
    auto document = document_.lock();
    auto delegate = document ? document->delegate() : nullptr;
    auto natives = native_->page->annotations();
    // Before the page is first drawn, as its annotations are first read.
    const auto index = document ? document->indexForPage(*this) : std::nullopt;
    if (PDFDoc* objects = index ? document->popplerObjects() : nullptr)
        poppler_repair::repairFreeTexts(natives,
                                        poppler_repair::endlessFreeTexts(*objects, *index));
    for (auto& native : natives) {
        const std::string type = annotationTypeName(*native);
        PDFAnnotationHandle source(
            new PDFAnnotationSource{native_->owner, std::move(native), size(), weak_from_this()});
        PDFAnnotationClass make =
            delegate ? delegate->classForAnnotationType(type) : annotationClass<PDFAnnotation>();
        // A delegate that returns an empty class leaves the annotation out of the list.
        auto annotation = make ? make(std::move(source)) : nullptr;
        if (annotation) annotations_->push_back(std::move(annotation));
    }
}

const std::vector<std::shared_ptr<PDFAnnotation>>& PDFPage::annotations() {
    loadAnnotations();
    return *annotations_;
}

bool PDFPage::addAnnotation(const std::shared_ptr<PDFAnnotation>& annotation) {
    if (!annotation) return false;
    loadAnnotations();
    const auto current = annotation->page();
    // The order matters: an annotation already here is kept where it is, and one on another page
    // must come off that page before this one takes it.
    if (current.get() == this) return true;
    if (current && !current->removeAnnotation(annotation)) return false;
    if (annotation->native_->attached) return false;
    // From here on it keeps this page's poppler document alive.
    annotation->native_->owner = native_->owner;
    annotation->attach(shared_from_this(), size());
    native_->page->addAnnotation(annotation->native_->annotation.get());
    annotations_->push_back(annotation);
    // Raising the revision makes the next drawLater write a fresh drawing copy.
    if (auto document = document_.lock()) document->noteEdit();
    return true;
}

bool PDFPage::removeAnnotation(const std::shared_ptr<PDFAnnotation>& annotation) {
    if (!annotation || annotation->page().get() != this) return false;
    loadAnnotations();
    auto found = std::find(annotations_->begin(), annotations_->end(), annotation);
    if (found == annotations_->end()) return false;
    auto attached = annotation->detach();
    if (!attached) return false;
    // Where poppler can't write the page's list of annotations (a damaged file whose
    // cross-reference table it rebuilt), it leaves the annotation on its list yet no longer
    // on a page, and drawing the page then reads the page of an annotation without one.
    // Hidden first (the copy kept above has its own flags), it is passed over instead.
    Poppler::Annotation* native = attached->annotation.get();
    native->setFlags(native->flags() | Poppler::Annotation::Hidden);
    // poppler deletes the object it is given along with the PDF annotation.
    native_->page->removeAnnotation(attached->annotation.release());
    annotations_->erase(found);
    if (auto document = document_.lock()) document->noteEdit();
    return true;
}

std::shared_ptr<PDFAnnotation> PDFPage::annotationAtPoint(const QPointF& point) {
    loadAnnotations();
    // The search runs from the end because later annotations are drawn above earlier ones.
    for (auto annotation = annotations_->rbegin(); annotation != annotations_->rend(); ++annotation)
        if ((*annotation)->bounds().contains(point)) return *annotation;
    return nullptr;
}

QImage PDFPage::image(double scale) {
    static const SystemClock clock;
    return image(scale, clock);
}

QImage PDFPage::image(double scale, const Clock& clock) {
    const QSizeF pageSize = size();
    // The negated test also turns away NaN. For example, a 612 × 792 page at scale 20 is 15840
    // pixels high, over 12000, so the result is a null image.
    if (!(scale > 0) || pageSize.width() * scale > maximumImageSide ||
        pageSize.height() * scale > maximumImageSide)
        return {};
    loadAnnotations();
    // Annotations that draw themselves are hidden from poppler for the moment.
    std::vector<std::pair<Poppler::Annotation*, Poppler::Annotation::Flags>> hidden;
    for (auto& annotation : *annotations_)
        if (annotation->drawsItself()) {
            Poppler::Annotation* native = annotation->native_->annotation.get();
            hidden.emplace_back(native, native->flags());
            native->setFlags(native->flags() | Poppler::Annotation::Hidden);
        }
    const double deadline = clock.now() + drawingSeconds;
    bool late = false;
    QImage image = poppler_drawing::drawPage(
        *native_->page, 72.0 * scale, [&clock, deadline] { return clock.now() >= deadline; },
        &late);
    // The original flags are restored, so saving and later drawings see the annotations as they
    // were.
    for (auto& [native, flags] : hidden)
        native->setFlags(flags);
    return finishDrawing(std::move(image), late, scale);
}

QImage PDFPage::finishDrawing(QImage image, bool late, double scale) {
    if (late) return placeholder(size() * scale);
    if (image.isNull()) return image;
    loadAnnotations();
    if (std::none_of(annotations_->begin(), annotations_->end(),
                     [](const auto& annotation) { return annotation->drawsItself(); }))
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // These two steps map page space onto pixels with y pointing up: at scale 2 with an image 1584
    // high, the point (0,0) lands at pixel (0,1584), the bottom-left corner.
    painter.translate(0, image.height());
    painter.scale(scale, -scale);
    for (auto& annotation : *annotations_)
        if (annotation->drawsItself()) {
            // save() and restore() stop one annotation's pen, brush or transform from carrying
            // over into the next.
            painter.save();
            annotation->draw(painter);
            painter.restore();
        }
    return image;
}

std::unique_ptr<PDFPageDrawing> PDFPage::drawLater(double scale,
                                                   std::function<void(QImage)> drawn) {
    const QSizeF pageSize = size();
    auto document = document_.lock();
    const auto index = document ? document->indexForPage(*this) : std::nullopt;
    // The same refusals as image(), plus any page its document doesn't list as its own.
    if (!index || !(scale > 0) || pageSize.width() * scale > maximumImageSide ||
        pageSize.height() * scale > maximumImageSide)
        return nullptr;
    auto drawing = std::make_unique<PDFPageDrawing>();
    // The drawing shares the `dropped` flag, so destroying it stops the thread and suppresses the
    // callback.
    document->drawLater(*this, *index, scale, drawing->dropped_,
                        [page = weak_from_this(), scale, dropped = drawing->dropped_,
                         drawn = std::move(drawn)](QImage image, bool late) {
                            auto self = page.lock();
                            // By the time the main run loop gets here, the page may be gone or the
                            // drawing dropped.
                            if (*dropped || !self) return;
                            drawn(self->finishDrawing(std::move(image), late, scale));
                        });
    return drawing;
}

double PDFPage::thumbnailScale(const QSizeF& box) const {
    const QSizeF pageSize = size();
    // The smaller of the two ratios wins: for a 100 × 100 box and a 612 × 792 page, min(0.163,
    // 0.126) = 0.126. The bounded size is never zero, so the division is defined.
    return std::min(box.width() / pageSize.width(), box.height() / pageSize.height());
}

QImage PDFPage::onWhite(const QImage& picture) {
    if (picture.isNull()) return picture;
    // RGB32 has no alpha, so transparent parts show the white fill; the pixel ratio is copied so
    // the picture keeps its logical size.
    QImage white(picture.size(), QImage::Format_RGB32);
    white.setDevicePixelRatio(picture.devicePixelRatio());
    white.fill(Qt::white);
    QPainter(&white).drawImage(0, 0, picture);
    return white;
}

QImage PDFPage::thumbnail(const QSizeF& box) {
    return onWhite(image(thumbnailScale(box)));
}

} // namespace platform::pdf
