#include "platform/pdf/PDFDocument.h"

#include "platform/base/ErrorInfo.h"
#include "platform/image/PopplerTextRepair.h"
#include "platform/pdf/PDFDocumentDelegate.h"
#include "platform/pdf/PDFNative.h"

#include <QBuffer>
#include <QByteArray>

namespace platform::pdf {

namespace {

constexpr const char* errorDomain = "platform.PDF";
constexpr int fileReadCorruptFile = 259;

// poppler reports every oddity of a damaged file on stderr; a reader of outside files
// says nothing about them.
void quietPoppler(const QString&, const QVariant&) {}

void configure(Poppler::Document& document) {
    document.setRenderHint(Poppler::Document::Antialiasing);
    document.setRenderHint(Poppler::Document::TextAntialiasing);
}

} // namespace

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

PDFDocument::~PDFDocument() = default;

PDFDoc* PDFDocument::popplerObjects() {
    if (!popplerObjects_ && !loaded_.isEmpty())
        popplerObjects_ = poppler_repair::popplerObjects(loaded_);
    return popplerObjects_.get();
}

void PDFDocument::setDelegate(std::shared_ptr<PDFDocumentDelegate> delegate) {
    delegate_ = std::move(delegate);
}

int PDFDocument::pageCount() const {
    return native_ ? std::max(0, native_->numPages()) : 0;
}

std::shared_ptr<PDFPage> PDFDocument::page(int index) {
    if (index < 0 || index >= pageCount()) return nullptr;
    if (auto found = pages_.find(index); found != pages_.end()) return found->second;
    auto native = native_->page(index);
    if (!native) return nullptr;
    PDFPageHandle source(new PDFPageSource{native_, std::move(native), weak_from_this()});
    PDFPageClass make = delegate_ ? delegate_->classForPage() : pageClass<PDFPage>();
    auto page = make ? make(std::move(source)) : nullptr;
    if (page) pages_.emplace(index, page);
    return page;
}

std::optional<int> PDFDocument::indexForPage(const PDFPage& page) const {
    for (const auto& [index, made] : pages_)
        if (made.get() == &page) return index;
    return std::nullopt;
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
