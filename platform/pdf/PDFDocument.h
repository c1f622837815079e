#pragma once

#include "platform/base/Data.h"

#include <QByteArray>
#include <map>
#include <memory>
#include <optional>

namespace platform {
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
// Not thread-safe: one thread (the interface thread) uses a document and its pages.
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

    int pageCount() const;
    // The page at `index`, the same object every time; null out of range.
    std::shared_ptr<PDFPage> page(int index);
    // The page's index here; nothing for a page of another document.
    std::optional<int> indexForPage(const PDFPage& page) const;

    // The document with every edit, as a PDF file; nothing when it can't be written (a
    // document without pages has no file form).
    std::optional<Data> dataRepresentation() const;

    Poppler::Document* native() const { return native_.get(); }

private:
    friend class PDFPage;
    PDFDocument() = default;

    // poppler's own objects of the file as loaded, read on first use for the repairs the Qt
    // wrapper can't make (PDFPage::loadAnnotations); null for a new document.
    PDFDoc* popplerObjects();

    std::shared_ptr<Poppler::Document> native_;
    // The file as loaded (poppler reads from the same array); empty for a new document.
    QByteArray loaded_;
    std::unique_ptr<PDFDoc> popplerObjects_;
    std::shared_ptr<PDFDocumentDelegate> delegate_;
    std::map<int, std::shared_ptr<PDFPage>> pages_;
};

} // namespace platform::pdf
