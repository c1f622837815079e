#include "platform/pdf/PDFDocument.h"

#include "platform/base/Clock.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/image/PopplerDrawing.h"
#include "platform/image/PopplerTextRepair.h"
#include "platform/pdf/PDFDocumentDelegate.h"
#include "platform/pdf/PDFNative.h"

#include <QBuffer>
#include <QByteArray>
#include <algorithm>
#include <malloc.h>
#include <mutex>
#include <set>

namespace platform::pdf {

namespace {

constexpr const char* errorDomain = "platform.PDF";
constexpr int fileReadCorruptFile = 259;
// The page sizes of a document up to this many pages are read at once, on the calling thread
// (a few milliseconds); those of a longer one on a thread of their own.
constexpr int pagesReadAtOnce = 500;

// poppler reports every oddity of a damaged file on stderr; a reader of outside files
// says nothing about them.
void quietPoppler(const QString&, const QVariant&) {}

void configure(Poppler::Document& document) {
    document.setRenderHint(Poppler::Document::Antialiasing);
    document.setRenderHint(Poppler::Document::TextAntialiasing);
}

// The size of each of the first `count` pages, up to the first poppler can't read; nothing
// more once `stop` says so.
std::vector<QSizeF> readSizes(Poppler::Document& document, int count,
                              const std::function<bool()>& stop) {
    std::vector<QSizeF> sizes;
    sizes.reserve(static_cast<std::size_t>(std::max(0, count)));
    for (int index = 0; index < count && !stop(); ++index) {
        auto page = document.page(index);
        if (!page) break;
        sizes.push_back(boundedPageSize(*page));
    }
    return sizes;
}

} // namespace

// The document as the drawing thread is to draw it. Made on the interface thread and not
// changed afterwards.
struct PDFDocument::DrawingCopy {
    QByteArray bytes;
    std::uint64_t revision = 0;
    // The annotations hidden in it because they draw themselves (compared, never followed).
    std::set<const PDFAnnotation*> hidden;
};

// The drawing thread and what only it touches: poppler's document read from the last
// drawing copy, and which of its pages had their free texts repaired. Each drawing holds
// the drawer, so the thread ends on its own once the document is gone and the last drawing
// has returned (never waited for on the interface thread).
struct PDFDocument::Drawer {
    std::atomic<bool> stopped{false};
    std::shared_ptr<const DrawingCopy> copy;
    std::unique_ptr<Poppler::Document> document;
    std::unique_ptr<PDFDoc> objects;
    std::set<int> repaired;
    // Last, so it is closed first: nothing is drawing when the objects above go.
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::serial("PDF page drawing");

    // poppler's page `index` of `wanted`, its free texts repaired; null when poppler can't
    // read it.
    std::unique_ptr<Poppler::Page> page(const std::shared_ptr<const DrawingCopy>& wanted,
                                        int index) {
        if (copy != wanted) {
            objects.reset();
            repaired.clear();
            document = Poppler::Document::loadFromData(wanted->bytes);
            if (document) configure(*document);
            copy = wanted;
        }
        auto page = document && !document->isLocked() ? document->page(index) : nullptr;
        if (page && repaired.insert(index).second) {
            if (!objects) objects = poppler_repair::popplerObjects(copy->bytes);
            poppler_repair::repairFreeTexts(page->annotations(),
                                            poppler_repair::endlessFreeTexts(*objects, index));
        }
        return page;
    }
};

// Hands the work of the document's threads to the main run loop for as long as the document
// lives. The document closes it as it goes, and a thread posts holding the same lock: no
// thread reaches a run loop after the document is gone (a thread that had looked whether it
// was still wanted, and was then held up before it posted, reached a loop that a test had
// destroyed after the document).
struct PDFDocument::MainPoster {
    std::mutex mutex;
    bool open = true;

    void post(std::function<void()> work) {
        std::lock_guard lock(mutex);
        if (open) RunLoop::main().post(std::move(work));
    }
    void close() {
        std::lock_guard lock(mutex);
        open = false;
    }
};

PDFDocument::PDFDocument() : poster_(std::make_shared<MainPoster>()) {}

std::shared_ptr<PDFDocument> PDFDocument::create() {
    return std::shared_ptr<PDFDocument>(new PDFDocument());
}

std::shared_ptr<PDFDocument> PDFDocument::load(const Data& bytes, ErrorInfo* error) {
    static const bool quiet = (Poppler::setDebugErrorFunction(quietPoppler, {}), true);
    (void)quiet;
    QByteArray loaded(reinterpret_cast<const char*>(bytes.bytes()),
                      static_cast<qsizetype>(bytes.size()));
    auto native = Poppler::Document::loadFromData(loaded);
    if (!native || native->isLocked()) {
        ErrorInfo::set(error, errorDomain, fileReadCorruptFile,
                       native ? "The file is locked with a password."
                              : "The file couldn't be opened because it isn't a PDF document.");
        return nullptr;
    }
    configure(*native);
    auto document = create();
    document->native_ = std::move(native);
    document->loaded_ = std::move(loaded);
    return document;
}

PDFDocument::~PDFDocument() {
    poster_->close();
    if (drawer_) drawer_->stopped = true;
}

void PDFDocument::setDrawingClock(std::shared_ptr<const Clock> clock) {
    drawingClock_ = std::move(clock);
}

std::shared_ptr<const PDFDocument::DrawingCopy> PDFDocument::drawingCopy(PDFPage& page) {
    const auto& shown = page.annotations();
    const auto fits = [&](const DrawingCopy& copy) {
        return copy.revision == revision_ &&
               std::all_of(shown.begin(), shown.end(), [&](const auto& annotation) {
                   return annotation->drawsItself() == copy.hidden.contains(annotation.get());
               });
    };
    if (drawingCopy_ && fits(*drawingCopy_)) return drawingCopy_;
    auto copy = std::make_shared<DrawingCopy>();
    copy->revision = revision_;
    // Hidden while the copy is written, as image() hides them while it draws.
    std::vector<std::pair<Poppler::Annotation*, Poppler::Annotation::Flags>> hidden;
    for (auto& [index, made] : pages_) {
        if (!made->annotations_) continue;
        for (auto& annotation : *made->annotations_)
            if (annotation->drawsItself()) {
                copy->hidden.insert(annotation.get());
                Poppler::Annotation* native = annotation->native_->annotation.get();
                hidden.emplace_back(native, native->flags());
                native->setFlags(native->flags() | Poppler::Annotation::Hidden);
            }
    }
    // Unedited, the file is drawn as it was read. A document poppler can't write is drawn
    // as it was read, too (without the edits: better than not at all).
    std::optional<Data> written;
    if (revision_ != 0 || !hidden.empty() || loaded_.isEmpty()) written = dataRepresentation();
    for (auto& [native, flags] : hidden)
        native->setFlags(flags);
    copy->bytes = written ? QByteArray(reinterpret_cast<const char*>(written->bytes()),
                                       static_cast<qsizetype>(written->size()))
                          : loaded_;
    drawingCopy_ = copy;
    return drawingCopy_;
}

void PDFDocument::drawLater(PDFPage& page, int index, double scale,
                            std::shared_ptr<std::atomic<bool>> dropped,
                            std::function<void(QImage, bool)> drawn) {
    static const auto realTime = std::make_shared<const SystemClock>();
    auto copy = drawingCopy(page);
    if (!drawer_) drawer_ = std::make_shared<Drawer>();
    drawer_->queue->async([drawer = drawer_, poster = poster_, copy = std::move(copy), index, scale,
                           clock = drawingClock_ ? drawingClock_ : realTime,
                           dropped = std::move(dropped), drawn = std::move(drawn)] {
        const auto unwanted = [&] { return drawer->stopped || *dropped; };
        if (unwanted()) return;
        auto native = drawer->page(copy, index);
        QImage image;
        bool late = false;
        if (native) {
            const double deadline = clock->now() + PDFPage::drawingSeconds;
            image = poppler_drawing::drawPage(
                *native, 72.0 * scale, [&] { return unwanted() || clock->now() >= deadline; },
                &late);
        }
        if (unwanted()) return;
        poster->post([drawn, image = std::move(image), late] { drawn(image, late); });
    });
}

PDFDoc* PDFDocument::popplerObjects() {
    if (!popplerObjects_ && !loaded_.isEmpty())
        popplerObjects_ = poppler_repair::popplerObjects(loaded_);
    return popplerObjects_.get();
}

void PDFDocument::setDelegate(std::shared_ptr<PDFDocumentDelegate> delegate) {
    delegate_ = std::move(delegate);
}

int PDFDocument::pageCount() const {
    const int counted = native_ ? std::max(0, native_->numPages()) : 0;
    return pageSizesKnown_ ? std::min(counted, static_cast<int>(pageSizes_.size())) : counted;
}

QSizeF PDFDocument::pageSize(int index) {
    if (!pageSizesAsked_) readPageSizes();
    if (index < 0 || index >= pageCount()) return {};
    if (pageSizesKnown_) return pageSizes_[static_cast<std::size_t>(index)];
    auto first = page(0);
    return first ? first->size() : QSizeF();
}

void PDFDocument::readPageSizes() {
    pageSizesAsked_ = true;
    const int count = native_ ? std::max(0, native_->numPages()) : 0;
    if (count <= pagesReadAtOnce || loaded_.isEmpty()) {
        // Known before anyone asked: nothing to announce.
        if (native_) pageSizes_ = readSizes(*native_, count, [] { return false; });
        pageSizesKnown_ = true;
        return;
    }
    // poppler's objects are never shared between threads: the thread reads a document of its
    // own from the same bytes. It stops early once this document is gone (and never makes
    // it the last owner: it only looks whether it is there).
    DispatchQueue::global().async(
        [bytes = loaded_, count, self = weak_from_this(), poster = poster_] {
            std::vector<QSizeF> sizes;
            if (auto document = Poppler::Document::loadFromData(bytes);
                document && !document->isLocked())
                sizes = readSizes(*document, count, [&] { return self.expired(); });
            // poppler kept an object of every page until its document went: the memory goes
            // back to the system rather than stay with this thread's allocator.
            ::malloc_trim(0);
            if (self.expired()) return;
            poster->post([self, sizes = std::move(sizes)]() mutable {
                if (auto document = self.lock()) document->takePageSizes(std::move(sizes));
            });
        });
}

void PDFDocument::takePageSizes(std::vector<QSizeF> sizes) {
    pageSizes_ = std::move(sizes);
    pageSizesKnown_ = true;
    NotificationCenter::defaultCenter().post(pageSizesNotification, this);
}

std::shared_ptr<PDFPage> PDFDocument::page(int index) {
    if (index < 0 || index >= pageCount()) return nullptr;
    if (auto found = pages_.find(index); found != pages_.end()) return found->second;
    auto native = native_->page(index);
    if (!native) return nullptr;
    PDFPageHandle source(new PDFPageSource{native_, std::move(native), weak_from_this(), index});
    PDFPageClass make = delegate_ ? delegate_->classForPage() : pageClass<PDFPage>();
    auto page = make ? make(std::move(source)) : nullptr;
    if (page) pages_.emplace(index, page);
    return page;
}

std::optional<int> PDFDocument::indexForPage(const PDFPage& page) const {
    const auto made = pages_.find(page.index_);
    if (made == pages_.end() || made->second.get() != &page) return std::nullopt;
    return page.index_;
}

std::optional<Data> PDFDocument::dataRepresentation() const {
    if (!native_) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
    auto converter = native_->pdfConverter();
    converter->setOutputDevice(&buffer);
    converter->setPDFOptions(Poppler::PDFConverter::WithChanges);
    if (!converter->convert()) return std::nullopt;
    return Data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace platform::pdf
