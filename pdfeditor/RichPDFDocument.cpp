#include "pdfeditor/RichPDFDocument.h"

#include "pdfeditor/RichPDFDocumentDelegate.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/FileContents.h"
#include "platform/pdf/PDFDocument.h"

#include <filesystem>

RichPDFDocument::RichPDFDocument()
    : pdf(platform::pdf::PDFDocument::create()),
      pdfDocumentDelegate(std::make_shared<RichPDFDocumentDelegate>()) {}

std::vector<std::string> RichPDFDocument::readableContentTypes() {
    return {"com.adobe.pdf"};
}

std::optional<RichPDFDocument>
RichPDFDocument::read(const std::optional<platform::Data>& regularFileContents,
                      platform::ErrorInfo* error) {
    auto delegate = std::make_shared<RichPDFDocumentDelegate>();
    std::shared_ptr<platform::pdf::PDFDocument> pdf;
    if (regularFileContents) pdf = platform::pdf::PDFDocument::load(*regularFileContents);
    if (!pdf) {
        platform::ErrorInfo::set(
            error, errorDomain, fileReadCorruptFile,
            "The file couldn't be opened because it isn't in the correct format.");
        return std::nullopt;
    }
    pdf->setDelegate(delegate);
    RichPDFDocument document;
    document.pdf = std::move(pdf);
    document.pdfDocumentDelegate = std::move(delegate);
    return document;
}

std::optional<RichPDFDocument> RichPDFDocument::readFile(const std::string& path,
                                                         platform::ErrorInfo* error) {
    std::error_code ignored;
    // A link is followed to the file it names.
    const auto status = std::filesystem::status(path, ignored);
    if (!std::filesystem::exists(status)) {
        platform::ErrorInfo::set(error, errorDomain, fileReadNoSuchFile,
                                 "The file \u201c" +
                                     std::filesystem::path(path).filename().string() +
                                     "\u201d couldn't be opened because it was not found.");
        return std::nullopt;
    }
    std::optional<platform::Data> contents;
    if (std::filesystem::is_regular_file(status)) contents = platform::readFileContents(path);
    return read(contents, error);
}

struct RichPDFDocument::Opening::State {};

RichPDFDocument::Opening::Opening(std::shared_ptr<State> state) : state_(std::move(state)) {}

RichPDFDocument::Opening::~Opening() = default;

std::unique_ptr<RichPDFDocument::Opening> RichPDFDocument::readFileLater(std::string path,
                                                                         Opened done) {
    return readFileLater(std::move(path), std::move(done), platform::DispatchQueue::global());
}

std::unique_ptr<RichPDFDocument::Opening>
RichPDFDocument::readFileLater(std::string path, Opened done, platform::DispatchQueue&) {
    platform::ErrorInfo error;
    auto document = readFile(path, &error);
    platform::DispatchQueue::main().async(
        [done = std::move(done), document = std::move(document), error] { done(document, error); });
    return std::make_unique<Opening>(std::make_shared<Opening::State>());
}

std::optional<platform::Data> RichPDFDocument::write(platform::ErrorInfo* error) const {
    auto bytes = pdf ? pdf->dataRepresentation() : std::nullopt;
    if (!bytes)
        platform::ErrorInfo::set(error, errorDomain, fileWriteUnknown,
                                 "The document couldn't be saved.");
    return bytes;
}
