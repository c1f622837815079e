#pragma once

#include "pdfeditor/Binding.h"

#include <QRectF>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class UserDefaults;
} // namespace platform

// Where the reader was in each document, kept between runs: the page at the view's top
// left and the view's bounds in that page's space, as PDFViewPositionRestorer.h keeps them,
// by the document's real path (links resolved) in the state "ReadingPositions" of
// `defaults`. Only the `maxDocuments` documents read last are kept.
//
//     DocumentReadingPosition position(defaults, path);
//     RichPDFView editor(document.pdf, position.pageIndex(), position.rectInPage(), scene);
//     ...
//     position.save();   // as the window closes
//
// The bindings read and write the position held in the object, which must outlive them;
// only save() writes the settings. Main thread only.
class DocumentReadingPosition {
public:
    static constexpr const char* settingsKey = "ReadingPositions";
    static constexpr std::size_t maxDocuments = 100;

    DocumentReadingPosition(std::shared_ptr<platform::UserDefaults> defaults,
                            const std::string& path);

    Binding<std::optional<int>> pageIndex();
    Binding<std::optional<QRectF>> rectInPage();
    // Stores the position held now (nothing when there is none).
    void save();

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::string document_;
    std::optional<int> pageIndex_;
    std::optional<QRectF> rectInPage_;
};
