#pragma once

#include "platform/base/Clock.h"
#include "platform/base/Geometry.h"
#include "platform/image/Image.h"

#include <memory>
#include <optional>
#include <string>

namespace platform {

class Data;

// What a glance at a PDF document tells: its title, its number of pages and a picture of
// its first page. PDF clippings are named by their title and shown by their first page; the
// PDF editor has a document model of its own (platform/pdf), this is the light reader for
// everything else. poppler-qt6 does the reading, in a module loaded with the first PDF
// (PDFReading.h); no display is needed.
//
//     if (auto pdf = platform::PDFPreview::fromData(bytes)) {
//         auto name = pdf->title();                          // nullopt when it has none
//         auto picture = pdf->firstPageImage({500, 500});    // fits within 500 by 500
//     }
//
// A preview is an immutable value (copies share the document) and may be used on any thread,
// one call at a time per document.
class PDFPreview {
public:
    // nullopt for bytes that are no PDF document, or one that is locked with a password.
    static std::optional<PDFPreview> fromData(const Data& data);
    static std::optional<PDFPreview> fromFile(const std::string& path);

    // The document's "Title" entry, else the title of its XMP metadata (dc:title, the
    // default language's), where many writers keep it; nullopt when neither has one but
    // blanks.
    std::optional<std::string> title() const;
    int pageCount() const;
    // The first page's size in points; (0, 0) without pages.
    Size firstPageSize() const;
    // The first page drawn as large as fits within `maxSize` (pixels, one to the point at
    // 72 dots per inch), keeping its proportions; the null image without pages, and for a
    // page that took more than drawingSeconds to draw (the drawing stops then).
    Image firstPageImage(Size maxSize) const;
    // The same, the time read from `clock`.
    Image firstPageImage(Size maxSize, const Clock& clock) const;

    // How long the first page may take to draw.
    static constexpr double drawingSeconds = 2;

private:
    struct Document;
    explicit PDFPreview(std::shared_ptr<const Document> document)
        : document_(std::move(document)) {}

    std::shared_ptr<const Document> document_;
};

} // namespace platform
