#pragma once

#include "platform/base/Data.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class Clock;
struct ErrorInfo;
} // namespace platform

namespace Poppler {
class Document;
}

class PDFDoc;

namespace platform::pdf {

class PDFDocumentDelegate;
class PDFPage;

// A PDF document (our PDFDocument) over poppler: pages made on demand and then kept, their
// annotations editable in place, and the whole saved with the edits.
//
// The bytes come from outside: a damaged or hostile file gives an error (or a page that
// renders empty), never a crash. Encrypted files that need a password are refused.
//
// Not thread-safe: one thread (the interface thread) uses a document and its pages. Pages
// drawn on a thread (PDFPage::drawLater) are drawn there from a copy of the document's own,
// made from its bytes with the edits of the moment: poppler's objects are never shared
// between threads.
class PDFDocument : public std::enable_shared_from_this<PDFDocument> {
public:
    // A new document without pages.
    static std::shared_ptr<PDFDocument> create();
    // The document in `bytes`; null with *error set when poppler can't open it or it is
    // locked.
    static std::shared_ptr<PDFDocument> load(const Data& bytes, ErrorInfo* error = nullptr);
    ~PDFDocument();
    PDFDocument(const PDFDocument&) = delete;
    PDFDocument& operator=(const PDFDocument&) = delete;

    // The delegate is held weakly by PDFKit; here the document keeps it alive.
    std::shared_ptr<PDFDocumentDelegate> delegate() const { return delegate_; }
    // Pages and annotation lists made from now on follow the new delegate's classes.
    void setDelegate(std::shared_ptr<PDFDocumentDelegate> delegate);

    // The pages poppler counts; once every page's size is known (pageSize), those it can
    // read (a damaged file may count more).
    int pageCount() const;
    // The page at `index`, the same object every time; null out of range.
    std::shared_ptr<PDFPage> page(int index);
    // The page's index here; nothing for a page of another document.
    std::optional<int> indexForPage(const PDFPage& page) const;

    // The size of page `index` as its PDFPage::size() gives it, without making the page: a
    // view lays out every page and makes only those it shows. The first call reads every
    // page's size: at once for a document of a few hundred pages, else on a thread of its
    // own from the file's bytes (a long document would hold the window for seconds), and
    // until those arrive on the main run loop every page stands in at the size of the first
    // page. Their arrival is posted as pageSizesNotification (the document is its sender).
    // Empty out of range.
    QSizeF pageSize(int index);
    bool pageSizesKnown() const { return pageSizesKnown_; }
    static constexpr const char* pageSizesNotification = "PDFDocumentPageSizesDidArrive";

    // The document with every edit, as a PDF file; nothing when it can't be written (a
    // document without pages has no file form).
    std::optional<Data> dataRepresentation() const;

    Poppler::Document* native() const { return native_.get(); }

    // The clock a page's drawing is timed on (PDFPage::drawingSeconds) where it is drawn
    // on the drawing thread; real time unless set. Read from that thread.
    void setDrawingClock(std::shared_ptr<const Clock> clock);

private:
    friend class PDFPage;
    friend class PDFAnnotation;
    struct DrawingCopy;
    struct Drawer;
    struct MainPoster;
    PDFDocument();

    // Something the pages show changed: the drawing thread's copy is made again.
    void noteEdit() { ++revision_; }
    // The document as the drawing thread draws `page`: with every edit, and with the
    // annotations that draw themselves hidden.
    std::shared_ptr<const DrawingCopy> drawingCopy(PDFPage& page);
    // Draws page `index` of the drawing copy on the drawing thread at `scale`, unless
    // `dropped` is set first; `drawn` gets poppler's picture on the main run loop, and
    // whether it was stopped for being late.
    void drawLater(PDFPage& page, int index, double scale,
                   std::shared_ptr<std::atomic<bool>> dropped,
                   std::function<void(QImage, bool)> drawn);

    // poppler's own objects of the file as loaded, read on first use for the repairs the Qt
    // wrapper can't make (PDFPage::loadAnnotations); null for a new document.
    PDFDoc* popplerObjects();
    void readPageSizes();
    void takePageSizes(std::vector<QSizeF> sizes);

    std::shared_ptr<Poppler::Document> native_;
    // The file as loaded (poppler reads from the same array); empty for a new document.
    QByteArray loaded_;
    std::unique_ptr<PDFDoc> popplerObjects_;
    std::shared_ptr<PDFDocumentDelegate> delegate_;
    std::map<int, std::shared_ptr<PDFPage>> pages_;
    bool pageSizesAsked_ = false, pageSizesKnown_ = false;
    // Every page's size in order, up to the first page poppler can't read.
    std::vector<QSizeF> pageSizes_;
    std::uint64_t revision_ = 0;
    std::shared_ptr<const DrawingCopy> drawingCopy_;
    std::shared_ptr<Drawer> drawer_;
    std::shared_ptr<MainPoster> poster_;
    std::shared_ptr<const Clock> drawingClock_;
};

} // namespace platform::pdf
