/*
 * Reads and writes the PDF document value, both at once and on a worker. readFile checks the path
 * and loads the regular file's bytes for read, which loads the PDFDocument and installs a fresh
 * delegate on it. readFileLater runs readFile on a dispatch queue and hands the result to the main
 * run loop. The worker, the posted task and the Opening handle share a State; destroying the
 * Opening clears wanted and done under the mutex, so the worker then posts nothing and a task
 * already posted returns without calling done.
 */
#include "pdfeditor/RichPDFDocument.h"

#include "pdfeditor/RichPDFDocumentDelegate.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/FileContents.h"
#include "platform/base/RunLoop.h"
#include "platform/pdf/PDFDocument.h"

#include <filesystem>
#include <mutex>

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
    // Missing contents, as for a folder, fall through to the same corrupt-file error as bytes that
    // won't load.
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
    // The value holds its own reference to the delegate it installed, which keeps it alive while
    // the value exists.
    document.pdfDocumentDelegate = std::move(delegate);
    return document;
}

std::optional<RichPDFDocument> RichPDFDocument::readFile(const std::string& path,
                                                         platform::ErrorInfo* error) {
    // Errors are not reported on their own: a status that cannot be read counts as not found.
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
    // A folder or other non-regular file leaves contents empty, so read reports a corrupt file.
    if (std::filesystem::is_regular_file(status)) contents = platform::readFileContents(path);
    return read(contents, error);
}

// Shared by the opening and its worker. `done` is touched on the main thread only; `wanted`
// is read by the worker under the lock, so that once the opening is let go the worker reaches
// no run loop (a window closed at once may be followed by the end of the program's loop).
struct RichPDFDocument::Opening::State {
    std::mutex mutex;
    bool wanted = true;
    Opened done;
};

RichPDFDocument::Opening::Opening(std::shared_ptr<State> state) : state_(std::move(state)) {}

// Under the lock, so a worker that has not yet checked wanted sees false, and a task already
// posted finds done empty.
RichPDFDocument::Opening::~Opening() {
    std::lock_guard lock(state_->mutex);
    state_->wanted = false;
    state_->done = nullptr;
}

std::unique_ptr<RichPDFDocument::Opening> RichPDFDocument::readFileLater(std::string path,
                                                                         Opened done) {
    return readFileLater(std::move(path), std::move(done), platform::DispatchQueue::global());
}

std::unique_ptr<RichPDFDocument::Opening>
RichPDFDocument::readFileLater(std::string path, Opened done, platform::DispatchQueue& worker) {
    auto state = std::make_shared<Opening::State>();
    state->done = std::move(done);
    worker.async([path = std::move(path), state] {
        platform::ErrorInfo error;
        auto document = readFile(path, &error);
        // The read itself runs outside the lock; only the check and the post are locked, so the
        // destructor waits for a post at most, never for a read.
        std::lock_guard lock(state->mutex);
        if (!state->wanted) return;
        // Posting while holding the lock means an Opening destroyed meanwhile waits until the task
        // is queued, and the task then finds done cleared.
        platform::RunLoop::main().post(
            [state, document = std::move(document), error = std::move(error)]() mutable {
                // Let go meanwhile: the document goes here.
                if (!state->done) return;
                // done is moved out and cleared before the call, so it runs once even if the
                // callback destroys the Opening.
                auto done = std::move(state->done);
                state->done = nullptr;
                done(std::move(document), error);
            });
    });
    // The worker's copy of state keeps it alive if the Opening is destroyed first.
    return std::make_unique<Opening>(std::move(state));
}

std::optional<platform::Data> RichPDFDocument::write(platform::ErrorInfo* error) const {
    // A null pdf and a failed dataRepresentation both give fileWriteUnknown.
    auto bytes = pdf ? pdf->dataRepresentation() : std::nullopt;
    if (!bytes)
        platform::ErrorInfo::set(error, errorDomain, fileWriteUnknown,
                                 "The document couldn't be saved.");
    return bytes;
}
