#include "pdfeditor/RichPDFDocument.h"

#include "pdfeditor/DrawingPDFAnnotation.h"
#include "pdfeditor/DrawingPDFPage.h"
#include "pdfeditor/RichPDFDocumentDelegate.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/pdf/PDFDocument.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"
#include "tests/platform/pdf/MakePDF.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>

using platform::pdf::PDFAnnotation;

namespace {

RichPDFDocument readOrFail(const platform::Data& bytes) {
    platform::ErrorInfo error;
    auto document = RichPDFDocument::read(bytes, &error);
    EXPECT_TRUE(document) << error.logText();
    return document ? *document : RichPDFDocument();
}

// A file whose first page carries a stamp with a picture of its own (solid blue), as
// another application would leave it.
platform::Data fileWithBlueStamp() {
    auto document = platform::pdf::PDFDocument::load(makePDF(1));
    auto stamp = std::make_shared<PDFAnnotation>(QRectF(100, 100, 200, 200), "Stamp");
    document->page(0)->addAnnotation(stamp);
    return *document->dataRepresentation();
}

} // namespace

// Files are reached through links; what isn't there says so, and only PDF files open.
TEST(RichPDFDocumentTest, ReadsPDFFilesAlsoThroughLinksAndSaysWhatIsMissing) {
    const auto home = std::filesystem::path(getenv("HOME"));
    const auto folder = home / "folder.pdf";
    std::filesystem::create_directories(folder);
    std::ofstream(home / "text.pdf") << "plain words";
    const platform::Data pdf = makePDF(2);
    std::ofstream(home / "real.pdf", std::ios::binary)
        .write(reinterpret_cast<const char*>(pdf.bytes()), std::streamsize(pdf.size()));
    std::filesystem::create_symlink(home / "real.pdf", home / "link.pdf");
    std::filesystem::create_symlink(home / "gone.pdf", home / "dangling.pdf");
    const struct {
        const char* name;
        int code; // 0: opens
        const char* said;
    } cases[] = {
        {"real.pdf", 0, ""},
        {"link.pdf", 0, ""},
        {"folder.pdf", RichPDFDocument::fileReadCorruptFile, "isn't in the correct format"},
        {"text.pdf", RichPDFDocument::fileReadCorruptFile, "isn't in the correct format"},
        {"missing.pdf", RichPDFDocument::fileReadNoSuchFile, "\u201cmissing.pdf\u201d"},
        {"dangling.pdf", RichPDFDocument::fileReadNoSuchFile, "not found"},
        {"folder.pdf/missing.pdf", RichPDFDocument::fileReadNoSuchFile, "not found"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        platform::ErrorInfo error;
        const auto document = RichPDFDocument::readFile((home / row.name).string(), &error);
        if (row.code == 0) {
            ASSERT_TRUE(document) << error.logText();
            EXPECT_EQ(document->pdf->pageCount(), 2);
            continue;
        }
        EXPECT_FALSE(document);
        EXPECT_EQ(error.domain, "platform.PDF");
        EXPECT_EQ(error.code, row.code);
        EXPECT_NE(error.description.find(row.said), std::string::npos) << error.description;
    }
    platform::ErrorInfo error;
    EXPECT_FALSE(RichPDFDocument::read(std::nullopt, &error));
    EXPECT_EQ(error.code, RichPDFDocument::fileReadCorruptFile);
    EXPECT_EQ(RichPDFDocument::readableContentTypes(), std::vector<std::string>{"com.adobe.pdf"});
}

// A worker that reads nothing until the test lets it: work given it waits behind the hold.
class HeldWorker {
public:
    HeldWorker() {
        worker_->async([held = release_.get_future().share()] { held.wait(); });
    }
    ~HeldWorker() { release(); }
    platform::DispatchQueue& queue() { return *worker_; }
    void release() {
        if (!released_) release_.set_value();
        released_ = true;
    }
    // Returns once the worker has done all it was given.
    void finish() {
        release();
        worker_->sync([] {});
    }

private:
    std::promise<void> release_;
    bool released_ = false;
    std::shared_ptr<platform::DispatchQueue> worker_ =
        platform::DispatchQueue::serial("held PDF opening");
};

// The tool's window shows at once and the file is read on a worker: a long document's
// cross-reference table took poppler a second on the main thread before the window was built.
// Nothing on the main run loop waits for the worker; its answer, the document or why there is
// none, comes on the main run loop.
TEST(RichPDFDocumentTest, AFileIsReadOnAWorkerAndAnsweredOnTheMainRunLoop) {
    auto loop = std::make_shared<platform::ManualRunLoop>();
    platform::RunLoop::setMain(loop);
    const auto home = std::filesystem::path(getenv("HOME"));
    const platform::Data pdf = makePDF(4);
    std::ofstream(home / "later.pdf", std::ios::binary)
        .write(reinterpret_cast<const char*>(pdf.bytes()), std::streamsize(pdf.size()));
    const struct {
        const char* name;
        int code; // 0: opens
    } cases[] = {{"later.pdf", 0}, {"gone-later.pdf", RichPDFDocument::fileReadNoSuchFile}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        HeldWorker worker;
        int answers = 0;
        std::optional<RichPDFDocument> opened;
        platform::ErrorInfo said;
        auto opening = RichPDFDocument::readFileLater(
            (home / row.name).string(),
            [&](std::optional<RichPDFDocument> document, const platform::ErrorInfo& error) {
                ++answers;
                opened = std::move(document);
                said = error;
            },
            worker.queue());
        loop->runPending();
        EXPECT_EQ(answers, 0) << "answered before the worker read the file";
        worker.release();
        ASSERT_TRUE(loop->runUntil([&] { return answers > 0; }));
        EXPECT_EQ(answers, 1);
        if (row.code == 0) {
            ASSERT_TRUE(opened) << said.logText();
            EXPECT_EQ(opened->pdf->pageCount(), 4);
            EXPECT_EQ(opened->pdf->delegate(), opened->pdfDocumentDelegate);
        } else {
            EXPECT_FALSE(opened);
            EXPECT_EQ(said.code, row.code);
        }
    }
    platform::RunLoop::setMain(nullptr);
}

// The window closed while its file is still being read: nobody is answered, neither before the
// loop ends nor after, and the document read meanwhile goes with the worker.
TEST(RichPDFDocumentTest, AnOpeningLetGoIsNeverAnswered) {
    auto loop = std::make_shared<platform::ManualRunLoop>();
    platform::RunLoop::setMain(loop);
    const auto home = std::filesystem::path(getenv("HOME"));
    const platform::Data pdf = makePDF(2);
    std::ofstream(home / "let-go.pdf", std::ios::binary)
        .write(reinterpret_cast<const char*>(pdf.bytes()), std::streamsize(pdf.size()));
    for (const bool loopEndsFirst : {false, true}) {
        SCOPED_TRACE(loopEndsFirst ? "the loop ends first" : "the worker ends first");
        HeldWorker worker;
        int answers = 0;
        auto opening = RichPDFDocument::readFileLater(
            (home / "let-go.pdf").string(),
            [&](std::optional<RichPDFDocument>, const platform::ErrorInfo&) { ++answers; },
            worker.queue());
        loop->runPending();
        opening.reset();
        if (loopEndsFirst) {
            platform::RunLoop::setMain(nullptr);
            loop.reset();
        }
        worker.finish();
        if (loop) loop->runPending();
        EXPECT_EQ(answers, 0);
    }
}

TEST(RichPDFDocumentTest, PagesOfAReadDocumentCanCarryDrawingsAndStartWithout) {
    RichPDFDocument document = readOrFail(makePDF(3));
    EXPECT_EQ(document.pdf->delegate(), document.pdfDocumentDelegate);
    for (int index = 0; index < 3; ++index) {
        auto page = std::dynamic_pointer_cast<DrawingPDFPage>(document.pdf->page(index));
        ASSERT_TRUE(page);
        EXPECT_FALSE(page->drawing());
    }
}

TEST(RichPDFDocumentTest, TheAnnotationClassFollowsTheExactSubtypeName) {
    RichPDFDocumentDelegate delegate;
    const struct {
        const char* type;
        bool drawsPageDrawing;
    } cases[] = {{"Stamp", true},     {"Ink", true},   {"stamp", false}, {"Square", false},
                 {"Scribble", false}, {"Text", false}, {"ink", false}};
    auto source = platform::pdf::PDFDocument::load(makePDF(1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        testing::internal::CaptureStdout();
        auto make = delegate.classForAnnotationType(c.type);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string("------ annotationType: ") + c.type + "\n");
        // Made from a real annotation of a page, as the document makes them.
        auto plain = std::make_shared<PDFAnnotation>(QRectF(0, 0, 10, 10), "Square");
        source->page(0)->addAnnotation(plain);
        ASSERT_TRUE(make);
        auto reread = platform::pdf::PDFDocument::load(*source->dataRepresentation());
        struct OneClass : platform::pdf::PDFDocumentDelegate {
            platform::pdf::PDFAnnotationClass make;
            platform::pdf::PDFAnnotationClass classForAnnotationType(const std::string&) override {
                return make;
            }
        };
        auto chooser = std::make_shared<OneClass>();
        chooser->make = make;
        reread->setDelegate(chooser);
        const auto& annotations = reread->page(0)->annotations();
        ASSERT_FALSE(annotations.empty());
        EXPECT_EQ(dynamic_cast<DrawingPDFAnnotation*>(annotations.front().get()) != nullptr,
                  c.drawsPageDrawing);
    }
}

// Drawn at once, and on the document's drawing thread (whose copy of the document hides the
// stamp while the drawing stands for it).
TEST(RichPDFDocumentTest, AStampKeepsItsOwnPictureUntilItsPageHasADrawing) {
    auto loop = std::make_shared<platform::ManualRunLoop>();
    platform::RunLoop::setMain(loop);
    const std::function<QImage(platform::pdf::PDFPage&)> ways[] = {
        [](platform::pdf::PDFPage& page) { return page.image(1.0); },
        [&](platform::pdf::PDFPage& page) {
            std::optional<QImage> arrived;
            auto drawing = page.drawLater(1.0, [&](QImage image) { arrived = std::move(image); });
            EXPECT_TRUE(loop->runUntil([&] { return arrived.has_value(); }));
            return arrived.value_or(QImage());
        }};
    for (const auto& draw : ways) {
        RichPDFDocument document = readOrFail(fileWithBlueStamp());
        auto page = std::dynamic_pointer_cast<DrawingPDFPage>(document.pdf->page(0));
        const auto& annotations = page->annotations();
        ASSERT_EQ(annotations.size(), 1u);
        ASSERT_TRUE(std::dynamic_pointer_cast<DrawingPDFAnnotation>(annotations[0]));
        EXPECT_FALSE(annotations[0]->drawsItself());

        const QImage withoutStamp =
            platform::pdf::PDFDocument::load(makePDF(1))->page(0)->image(1.0);
        const QImage own = draw(*page);
        // The stamp's own appearance shows (poppler draws the default stamp there).
        EXPECT_NE(own, withoutStamp);

        page->setDrawing(
            platform::pdf::Drawing({{{QPointF(400, 600), QPointF(500, 700)}, Qt::green, 10}}));
        EXPECT_TRUE(annotations[0]->drawsItself());
        const QImage drawn = draw(*page);
        // The drawing is painted at its own bounds (y 600..700 from the bottom of a 792 page).
        EXPECT_EQ(QColor(drawn.pixel(450, 792 - 650)), QColor(Qt::green));
        EXPECT_EQ(drawn.pixel(200, 792 - 200), withoutStamp.pixel(200, 792 - 200))
            << "the stamp's own picture is not shown while the drawing stands for it";
    }
    platform::RunLoop::setMain(nullptr);
}

TEST(RichPDFDocumentTest, WritingAnEmptyDocumentFailsAndCopiesCompareByIdentity) {
    RichPDFDocument empty;
    EXPECT_NE(empty.pdf->delegate(), empty.pdfDocumentDelegate);
    platform::ErrorInfo error;
    EXPECT_FALSE(empty.write(&error));
    EXPECT_EQ(error.code, RichPDFDocument::fileWriteUnknown);

    const platform::Data bytes = makePDF(1);
    RichPDFDocument one = readOrFail(bytes);
    RichPDFDocument two = readOrFail(bytes);
    RichPDFDocument copy = one;
    EXPECT_FALSE(one == two);
    EXPECT_TRUE(one == copy);
    EXPECT_TRUE(one.write(&error));
}
