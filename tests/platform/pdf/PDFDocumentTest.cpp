#include "platform/pdf/PDFDocument.h"

#include "platform/base/Clock.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/pdf/PDFAnnotation.h"
#include "platform/pdf/PDFDocumentDelegate.h"
#include "platform/pdf/PDFPage.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"
#include "tests/platform/pdf/MakePDF.h"

#include <QFile>
#include <gtest/gtest.h>
#include <poppler-qt6.h>

using namespace platform::pdf;

namespace {

std::shared_ptr<PDFDocument> open(const platform::Data& bytes) {
    platform::ErrorInfo error;
    auto document = PDFDocument::load(bytes, &error);
    EXPECT_TRUE(document) << error.logText();
    return document;
}

platform::Data fixture(const char* name) {
    QFile file(QString(PDF_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return platform::Data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void expectNear(const QRectF& actual, const QRectF& expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 0.5);
    EXPECT_NEAR(actual.y(), expected.y(), 0.5);
    EXPECT_NEAR(actual.width(), expected.width(), 0.5);
    EXPECT_NEAR(actual.height(), expected.height(), 0.5);
}

// What another reader finds in the bytes: every annotation, by page, read through poppler
// directly, with its subtype and its box in page space.
struct Found {
    int page;
    Poppler::Annotation::SubType type;
    QRectF bounds;
};
std::vector<Found> readWithPoppler(const platform::Data& bytes) {
    auto document = Poppler::Document::loadFromData(QByteArray(
        reinterpret_cast<const char*>(bytes.bytes()), static_cast<qsizetype>(bytes.size())));
    std::vector<Found> found;
    if (!document) return found;
    for (int index = 0; index < document->numPages(); ++index) {
        auto page = document->page(index);
        const QSizeF size = page->pageSizeF();
        for (auto& annotation : page->annotations()) {
            const QRectF box = annotation->boundary();
            found.push_back({index, annotation->subType(),
                             QRectF(box.x() * size.width(), (1 - box.bottom()) * size.height(),
                                    box.width() * size.width(), box.height() * size.height())});
        }
    }
    return found;
}

// The dark pixels of the free-text fixture drawn at twice its size, right of the page's own
// blue square: where its text goes.
int darkPixelsBesideTheSquare(const QImage& image) {
    int dark = 0;
    for (int y = 20; y < 180; ++y)
        for (int x = 60; x < 380; ++x)
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return dark;
}

} // namespace

TEST(PDFDocumentTest, AnnotationsAddedAreSavedAndFoundAgainByUsAndByPoppler) {
    auto document = open(makePDF(2));
    ASSERT_EQ(document->pageCount(), 2);
    auto first = document->page(0);
    auto second = document->page(1);
    EXPECT_EQ(first, document->page(0)) << "a page is made once";

    auto note = std::make_shared<PDFAnnotation>(QRectF(100, 600, 24, 24), "Text");
    note->setContents("remember");
    note->setColor(Qt::white);
    ASSERT_TRUE(first->addAnnotation(note));
    auto ink = std::make_shared<PDFAnnotation>(QRectF(50, 50, 110, 60), "Ink");
    ink->setInkPaths({{QPointF(52, 52), QPointF(100, 100), QPointF(158, 108)}});
    ASSERT_TRUE(second->addAnnotation(ink));
    EXPECT_EQ(note->page(), first);

    auto saved = document->dataRepresentation();
    ASSERT_TRUE(saved);

    auto reopened = open(*saved);
    const auto& notes = reopened->page(0)->annotations();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]->type(), "Text");
    EXPECT_EQ(notes[0]->contents(), "remember");
    expectNear(notes[0]->bounds(), QRectF(100, 600, 24, 24));
    const auto& inks = reopened->page(1)->annotations();
    ASSERT_EQ(inks.size(), 1u);
    EXPECT_EQ(inks[0]->type(), "Ink");
    ASSERT_EQ(inks[0]->inkPaths().size(), 1u);
    EXPECT_NEAR(inks[0]->inkPaths()[0][1].x(), 100, 0.5);
    EXPECT_NEAR(inks[0]->inkPaths()[0][1].y(), 100, 0.5);

    const auto found = readWithPoppler(*saved);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].page, 0);
    EXPECT_EQ(found[0].type, Poppler::Annotation::AText);
    expectNear(found[0].bounds, QRectF(100, 600, 24, 24));
    EXPECT_EQ(found[1].page, 1);
    EXPECT_EQ(found[1].type, Poppler::Annotation::AInk);
}

TEST(PDFDocumentTest, AnAnnotationIsOnOnePageAtATimeAndSavedOnce) {
    auto document = open(makePDF({QSizeF(612, 792), QSizeF(400, 300)}));
    auto first = document->page(0);
    auto second = document->page(1);
    auto ink = std::make_shared<PDFAnnotation>(QRectF(10, 10, 100, 100), "Ink");
    ink->setInkPaths({{QPointF(20, 20), QPointF(100, 100)}});
    ASSERT_TRUE(first->addAnnotation(ink));

    ASSERT_TRUE(second->addAnnotation(ink));
    EXPECT_EQ(ink->page(), second);
    EXPECT_TRUE(first->annotations().empty());
    ASSERT_EQ(second->annotations().size(), 1u);
    // Page space is kept across pages of another size.
    expectNear(ink->bounds(), QRectF(10, 10, 100, 100));
    EXPECT_NEAR(ink->inkPaths()[0][1].x(), 100, 0.5);
    EXPECT_NEAR(ink->inkPaths()[0][1].y(), 100, 0.5);

    const auto found = readWithPoppler(*document->dataRepresentation());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].page, 1);
    expectNear(found[0].bounds, QRectF(10, 10, 100, 100));
}

TEST(PDFDocumentTest, RemovedAnnotationsCanComeBackAndOnlyTheirPageRemovesThem) {
    auto document = open(makePDF(2));
    auto first = document->page(0);
    auto note = std::make_shared<PDFAnnotation>(QRectF(10, 10, 24, 24), "Text");
    ASSERT_TRUE(first->addAnnotation(note));
    EXPECT_FALSE(document->page(1)->removeAnnotation(note));
    ASSERT_TRUE(first->removeAnnotation(note));
    EXPECT_EQ(note->page(), nullptr);
    EXPECT_TRUE(first->annotations().empty());
    EXPECT_FALSE(first->removeAnnotation(note));
    ASSERT_TRUE(first->addAnnotation(note));
    EXPECT_EQ(readWithPoppler(*document->dataRepresentation()).size(), 1u);
}

TEST(PDFDocumentTest, MovingAnAnnotationCarriesItsStrokesAlong) {
    auto document = open(makePDF(1));
    auto ink = std::make_shared<PDFAnnotation>(QRectF(10, 10, 50, 50), "Ink");
    ink->setInkPaths({{QPointF(20, 30), QPointF(40, 50)}});
    document->page(0)->addAnnotation(ink);
    ink->setBounds(QRectF(110, 210, 50, 50));
    const auto paths = ink->inkPaths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_NEAR(paths[0][0].x(), 120, 0.01);
    EXPECT_NEAR(paths[0][0].y(), 230, 0.01);
    EXPECT_NEAR(paths[0][1].x(), 140, 0.01);
    EXPECT_NEAR(paths[0][1].y(), 250, 0.01);
}

TEST(PDFDocumentTest, TheTopmostAnnotationIsHit) {
    auto document = open(makePDF(1));
    auto page = document->page(0);
    auto below = std::make_shared<PDFAnnotation>(QRectF(0, 0, 100, 100), "Square");
    auto above = std::make_shared<PDFAnnotation>(QRectF(50, 50, 100, 100), "Circle");
    page->addAnnotation(below);
    page->addAnnotation(above);
    EXPECT_EQ(page->annotationAtPoint({75, 75}), above);
    EXPECT_EQ(page->annotationAtPoint({25, 25}), below);
    EXPECT_EQ(page->annotationAtPoint({300, 300}), nullptr);
}

TEST(PDFDocumentTest, DamagedOrForeignBytesGiveTheReadErrorOrAHarmlessDocument) {
    const platform::Data valid = makePDF(3);
    std::vector<std::uint8_t> flipped(valid.bytes(), valid.bytes() + valid.size());
    for (std::size_t i = flipped.size() / 3; i < flipped.size(); i += 7)
        flipped[i] ^= 0x5a;
    const struct {
        const char* name;
        platform::Data bytes;
    } cases[] = {
        {"empty", platform::Data()},
        {"text", platform::Data::fromString("this is not a PDF document at all")},
        {"header only", platform::Data::fromString("%PDF-1.7\n")},
        {"first half", valid.subdata(0, valid.size() / 2)},
        {"bytes flipped", platform::Data(flipped)},
        {"endless object",
         platform::Data::fromString("%PDF-1.4\n1 0 obj <<" + std::string(20000, '[') + "\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ErrorInfo error;
        auto document = PDFDocument::load(c.bytes, &error);
        if (!document) {
            EXPECT_EQ(error.domain, "platform.PDF");
            EXPECT_EQ(error.code, 259);
            continue;
        }
        for (int index = 0; index < document->pageCount(); ++index)
            if (auto page = document->page(index)) {
                page->annotations();
                page->image(0.2);
            }
        document->dataRepresentation();
    }
}

TEST(PDFDocumentTest, PagesRenderAtTheirScaleAndRefuseAbsurdSizes) {
    auto document = open(makePDF(1, QSizeF(200, 100)));
    auto page = document->page(0);
    EXPECT_EQ(page->size(), QSizeF(200, 100));
    EXPECT_EQ(page->image(2.0).size(), QSize(400, 200));
    EXPECT_TRUE(page->image(1000.0).isNull());
    EXPECT_TRUE(page->image(0).isNull());
    EXPECT_EQ(page->thumbnail(QSizeF(50, 50)).size(), QSize(50, 25));
    EXPECT_EQ(document->page(1), nullptr);
    EXPECT_EQ(document->page(-1), nullptr);
}

// A free-text annotation without an appearance of its own whose text is UTF-16 of an odd
// number of bytes ("Hi" and a stray byte): poppler lays it out for good when it draws it.
TEST(PDFDocumentTest, AFreeTextWhoseTextPopplerWouldLayOutForGoodIsDrawnAllTheSame) {
    auto document = open(fixture("free-text-odd-utf16.pdf"));
    ASSERT_TRUE(document);
    auto page = document->page(0);
    const QImage image = page->image(2.0).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(400, 200));
    // The text is drawn within the annotation's box (from 10 to 190 points across, beside
    // the page's own blue square in its lower left corner).
    EXPECT_GT(darkPixelsBesideTheSquare(image), 20);
    ASSERT_EQ(page->annotations().size(), 1U);
    EXPECT_EQ(page->annotations().front()->contents(), "Hi");
}

// libFuzzer's find: a damaged file (its cross-reference table rebuilt) whose second page has
// no list of annotations. poppler can't write the one it makes for an annotation moved
// there, and taken off again the annotation stays on its list without a page.
TEST(PDFDocumentTest, AnAnnotationMovedOnAndOffAPageOfADamagedFileLeavesItDrawable) {
    auto document = open(fixture("annotation-taken-off-a-rebuilt-file.pdf"));
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pageCount(), 2);
    auto first = document->page(0), last = document->page(1);
    ASSERT_EQ(first->annotations().size(), 1U);
    const auto moved = first->annotations().front();
    ASSERT_TRUE(last->addAnnotation(moved));
    ASSERT_TRUE(last->removeAnnotation(moved));
    EXPECT_TRUE(last->annotations().empty());
    EXPECT_FALSE(last->image(0.5).isNull());
    EXPECT_FALSE(first->image(0.5).isNull());
    // Back on the first page it is drawn as before.
    EXPECT_TRUE(first->addAnnotation(moved));
    EXPECT_FALSE(first->image(0.5).isNull());
}

// Virtual time that moves on a quarter of a second each time poppler asks whether to stop.
class QuarterSecondsPerQuestion final : public platform::Clock {
public:
    double now() const override { return 0.25 * static_cast<double>(reads_++); }

private:
    // Read on the drawing thread too.
    mutable std::atomic<int> reads_ = 0;
};

// A document of a page of twenty thousand small boxes and a quick page beside it.
platform::Data slowAndQuickPages() {
    QByteArray boxes;
    {
        // A page of twenty thousand small boxes, beside the quick one.
        QBuffer buffer(&boxes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(QPageSize(QSizeF(200, 100), QPageSize::Point));
        QPainter painter(&writer);
        for (int box = 0; box < 20000; ++box)
            painter.fillRect(QRectF(box % 190, box / 190 % 90, 1, 1), Qt::black);
        writer.newPage();
        painter.fillRect(QRectF(10, 10, 50, 50), Qt::black);
    }
    return platform::Data(boxes.constData(), static_cast<std::size_t>(boxes.size()));
}

// Whether `image` is the grey placeholder of a page that took too long.
bool grey(const QImage& image) {
    return image.pixelColor(image.width() / 10, image.height() / 10) == QColor(0xd8, 0xd8, 0xd8);
}

TEST(PDFDocumentTest, APageThatTakesTooLongToDrawShowsAPlaceholderAndAQuickOneItself) {
    auto document = open(slowAndQuickPages());
    ASSERT_TRUE(document);
    QuarterSecondsPerQuestion slow, quick;
    const QImage late = document->page(0)->image(1.0, slow);
    EXPECT_EQ(late.size(), QSize(200, 100));
    EXPECT_TRUE(grey(late));
    const QImage drawn = document->page(1)->image(1.0, quick);
    EXPECT_EQ(drawn.size(), QSize(200, 100));
    EXPECT_FALSE(grey(drawn));
}

TEST(PDFDocumentTest, AnEmptyDocumentHasNoPagesAndNoFileForm) {
    auto document = PDFDocument::create();
    EXPECT_EQ(document->pageCount(), 0);
    EXPECT_EQ(document->page(0), nullptr);
    EXPECT_FALSE(document->dataRepresentation());
}

namespace {

struct TaggedPage : PDFPage {
    using PDFPage::PDFPage;
};
struct TaggedAnnotation : PDFAnnotation {
    using PDFAnnotation::PDFAnnotation;
};
struct TaggingDelegate : PDFDocumentDelegate {
    PDFPageClass classForPage() override { return pageClass<TaggedPage>(); }
    PDFAnnotationClass classForAnnotationType(const std::string& type) override {
        asked.push_back(type);
        return type == "Square" ? annotationClass<TaggedAnnotation>()
                                : annotationClass<PDFAnnotation>();
    }
    std::vector<std::string> asked;
};

} // namespace

TEST(PDFDocumentTest, TheDelegateChoosesTheClassesOfPagesAndAnnotations) {
    auto source = open(makePDF(1));
    source->page(0)->addAnnotation(std::make_shared<PDFAnnotation>(QRectF(0, 0, 10, 10), "Square"));
    source->page(0)->addAnnotation(std::make_shared<PDFAnnotation>(QRectF(0, 0, 10, 10), "Text"));
    auto document = open(*source->dataRepresentation());
    auto delegate = std::make_shared<TaggingDelegate>();
    document->setDelegate(delegate);
    auto page = document->page(0);
    EXPECT_TRUE(std::dynamic_pointer_cast<TaggedPage>(page));
    const auto& annotations = page->annotations();
    ASSERT_EQ(annotations.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<TaggedAnnotation>(annotations[0]));
    EXPECT_FALSE(std::dynamic_pointer_cast<TaggedAnnotation>(annotations[1]));
    EXPECT_EQ(delegate->asked, (std::vector<std::string>{"Square", "Text"}));
    EXPECT_EQ(document->indexForPage(*page), 0);
    EXPECT_EQ(page->document(), document);
}

TEST(PDFDocumentTest, EverySubtypeThatCanBeMadeKeepsItsKindAcrossFilesAndPages) {
    for (const char* type :
         {"Text", "FreeText", "Square", "Circle", "Line", "PolyLine", "Polygon", "Ink", "Stamp",
          "Highlight", "Underline", "StrikeOut", "Squiggly", "Caret"}) {
        SCOPED_TRACE(type);
        auto made = open(makePDF(2));
        made->page(0)->addAnnotation(std::make_shared<PDFAnnotation>(QRectF(10, 10, 60, 40), type));
        // Read back from the file, as poppler makes it from there.
        auto document = open(*made->dataRepresentation());
        auto annotation = document->page(0)->annotations().at(0);
        EXPECT_EQ(annotation->type(), type);
        ASSERT_TRUE(document->page(1)->addAnnotation(annotation));
        EXPECT_EQ(annotation->type(), type);
        const auto found = readWithPoppler(*document->dataRepresentation());
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].page, 1);
    }
}

// Pages drawn on their document's drawing thread, their pictures taken on the main loop.
class PageDrawingTest : public testing::Test {
protected:
    void SetUp() override { platform::RunLoop::setMain(loop_); }
    void TearDown() override { platform::RunLoop::setMain(nullptr); }

    // The picture drawLater hands over, waited for on the main loop.
    QImage drawn(PDFPage& page, double scale) {
        std::optional<QImage> arrived;
        auto drawing = page.drawLater(scale, [&](QImage image) { arrived = std::move(image); });
        EXPECT_TRUE(drawing);
        EXPECT_TRUE(loop_->runUntil([&] { return arrived.has_value(); }));
        return arrived.value_or(QImage()).convertToFormat(QImage::Format_RGB32);
    }

    std::shared_ptr<platform::ManualRunLoop> loop_ = std::make_shared<platform::ManualRunLoop>();
};

// The drawing thread draws from a copy of its own: what it draws is the document as it is
// when asked, every edit of the moment included.
TEST_F(PageDrawingTest, APageIsDrawnAsItIsWhenAskedWithItsEdits) {
    auto document = open(makePDF(2, QSizeF(300, 200)));
    ASSERT_TRUE(document);
    auto page = document->page(1);
    EXPECT_EQ(drawn(*page, 1.0), page->image(1.0).convertToFormat(QImage::Format_RGB32));
    // A thin stroke, smoothed: a reddish pixel near the point.
    const auto red = [](const QImage& image, QPointF point) {
        for (int y = -2; y <= 2; ++y)
            for (int x = -2; x <= 2; ++x) {
                const QColor pixel = image.pixelColor(point.toPoint() + QPoint(x, y));
                if (pixel.red() > 200 && pixel.green() < 150 && pixel.blue() < 150) return true;
            }
        return false;
    };
    auto ink = std::make_shared<PDFAnnotation>(QRectF(40, 40, 60, 60), "Ink");
    ink->setColor(Qt::red);
    ink->setInkPaths({{QPointF(50, 50), QPointF(90, 90)}});
    // Page space has y up: the stroke's middle is 70 points up from the bottom of 200.
    const QPointF middle(70, 200 - 70), moved(170, 200 - 70);
    struct Step {
        const char* what;
        std::function<void()> edit;
        bool atMiddle, atMoved;
    };
    const Step steps[] = {
        {"added", [&] { ASSERT_TRUE(page->addAnnotation(ink)); }, true, false},
        {"moved", [&] { ink->setBounds(QRectF(140, 40, 60, 60)); }, false, true},
        {"taken off", [&] { ASSERT_TRUE(page->removeAnnotation(ink)); }, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.edit();
        const QImage image = drawn(*page, 1.0);
        EXPECT_EQ(red(image, middle), step.atMiddle);
        EXPECT_EQ(red(image, moved), step.atMoved);
    }
}

// The page's deadline holds on the drawing thread too: a page that takes too long is the
// placeholder there, on the document's drawing clock; a quick one is itself.
TEST_F(PageDrawingTest, APageThatTakesTooLongShowsThePlaceholderThereToo) {
    auto document = open(slowAndQuickPages());
    ASSERT_TRUE(document);
    document->setDrawingClock(std::make_shared<QuarterSecondsPerQuestion>());
    EXPECT_TRUE(grey(drawn(*document->page(0), 1.0)));
    document->setDrawingClock(std::make_shared<QuarterSecondsPerQuestion>());
    EXPECT_FALSE(grey(drawn(*document->page(1), 1.0)));
}

// The free text poppler would lay out for good is repaired in the drawing thread's copy
// as well (it is the file as read: the thread would be busy for good otherwise).
TEST_F(PageDrawingTest, AFreeTextPopplerWouldLayOutForGoodIsDrawnThereToo) {
    auto document = open(fixture("free-text-odd-utf16.pdf"));
    ASSERT_TRUE(document);
    const QImage image = drawn(*document->page(0), 2.0);
    ASSERT_EQ(image.size(), QSize(400, 200));
    EXPECT_GT(darkPixelsBesideTheSquare(image), 20);
}

// A drawing dropped before its picture arrived never arrives (the pages of a view that
// moved on), and no scale image() refuses is drawn at all.
TEST_F(PageDrawingTest, ADroppedDrawingNeverArrives) {
    auto document = open(makePDF(2, QSizeF(300, 200)));
    ASSERT_TRUE(document);
    bool first = false, second = false;
    auto dropped = document->page(0)->drawLater(1.0, [&](QImage) { first = true; });
    auto kept = document->page(1)->drawLater(1.0, [&](QImage) { second = true; });
    ASSERT_TRUE(dropped && kept);
    dropped.reset();
    // One thread draws the document's pages in the order asked, and hands them over so.
    EXPECT_TRUE(loop_->runUntil([&] { return second; }));
    EXPECT_FALSE(first);
    EXPECT_FALSE(document->page(0)->drawLater(0, [](QImage) {}));
    EXPECT_FALSE(document->page(0)->drawLater(1000, [](QImage) {}));
}
