#pragma once

#include "platform/base/Data.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class DispatchQueue;
struct ErrorInfo;
} // namespace platform

namespace platform::pdf {
class PDFDocument;
}
class RichPDFDocumentDelegate;

// A PDF file as an editable document: reading makes a PDFDocument whose pages are
// DrawingPDFPage and whose stamp and ink annotations are DrawingPDFAnnotation; writing gives the
// PDF with every edit. Edits change `pdf` in place; copies of the value share it.
//
// A host opens a file with read(), shows `pdf` in a RichPDFView and calls write() to
// save (tovrelle-pdf does exactly that).
struct RichPDFDocument {
    std::shared_ptr<platform::pdf::PDFDocument> pdf;
    std::shared_ptr<RichPDFDocumentDelegate> pdfDocumentDelegate;

    // The errors of reading and writing: the domain of platform::pdf::PDFDocument's errors,
    // with the same code for a damaged file.
    static constexpr const char* errorDomain = "platform.PDF";
    static constexpr int fileReadNoSuchFile = 260;
    static constexpr int fileReadCorruptFile = 259;
    static constexpr int fileWriteUnknown = 512;

    // An empty document; its delegate is not set on the empty PDFDocument.
    RichPDFDocument();

    // The content types it reads: "com.adobe.pdf"; it writes the same.
    static std::vector<std::string> readableContentTypes();

    // Reads the document from a file's contents; nothing (with fileReadCorruptFile) when
    // there are none or they are not a PDF that can be opened.
    static std::optional<RichPDFDocument>
    read(const std::optional<platform::Data>& regularFileContents, platform::ErrorInfo* error);
    // Reads the regular file at `path`, or the one a symbolic link there names: nothing
    // there (a dangling link too) gives fileReadNoSuchFile, anything else that is no PDF
    // file, a folder for one, fileReadCorruptFile.
    static std::optional<RichPDFDocument> readFile(const std::string& path,
                                                   platform::ErrorInfo* error);

    // Reading a file away from the main thread (readFileLater). Letting it go before the
    // answer has come means nobody waits for it any more: `done` is never called then, and
    // whatever the worker read goes with it.
    class Opening;
    using Opened =
        std::function<void(std::optional<RichPDFDocument> document, const platform::ErrorInfo&)>;
    // Reads the file at `path` as readFile() does, on `worker` (the shared pool unless
    // given), and calls `done` on the main run loop with the document or, when there is none,
    // with the error. Returns at once: poppler reads a long document's whole cross-reference
    // table before it can give a page, and a window has nothing to wait for meanwhile.
    [[nodiscard]] static std::unique_ptr<Opening> readFileLater(std::string path, Opened done);
    [[nodiscard]] static std::unique_ptr<Opening> readFileLater(std::string path, Opened done,
                                                                platform::DispatchQueue& worker);

    // The document as PDF bytes; nothing (with fileWriteUnknown) when it has no file form.
    std::optional<platform::Data> write(platform::ErrorInfo* error) const;

    friend bool operator==(const RichPDFDocument& a, const RichPDFDocument& b) {
        return a.pdf == b.pdf && a.pdfDocumentDelegate == b.pdfDocumentDelegate;
    }
};

class RichPDFDocument::Opening {
public:
    struct State;
    explicit Opening(std::shared_ptr<State> state);
    // Whatever the worker reads from now on is let go.
    ~Opening();
    Opening(const Opening&) = delete;
    Opening& operator=(const Opening&) = delete;

private:
    std::shared_ptr<State> state_;
};
