// Opens arbitrary bytes as a PDF and does what the editor does with a document: read every
// page's annotations, move one across pages and take it off again, render small, save.
// Inputs are capped in size so every run ends in bounded time.

#include "platform/pdf/PDFAnnotation.h"
#include "platform/pdf/PDFDocument.h"
#include "platform/pdf/PDFPage.h"

#include <algorithm>
#include <cstdint>

// fontconfig keeps what it finds for a font name poppler asks about for good, and poppler
// itself loses the odd object of a damaged cross-reference table (objects of one number
// defined twice) while it reads a page's annotations. Neither is memory of ours: leaks of
// the Qt wrapper library and of this program still count.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpoppler.so.\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size > 64 * 1024) return 0;
    auto document = platform::pdf::PDFDocument::load(platform::Data(bytes, size));
    if (!document) return 0;
    const int pages = std::min(document->pageCount(), 3);
    for (int index = 0; index < pages; ++index) {
        auto page = document->page(index);
        if (!page) continue;
        const auto annotations = page->annotations();
        for (const auto& annotation : annotations) {
            annotation->setBounds(annotation->bounds().translated(3, 4));
            (void)annotation->inkPaths();
            (void)annotation->contents();
        }
        if (!annotations.empty()) {
            auto last = document->page(pages - 1);
            if (last && last->addAnnotation(annotations.front()))
                last->removeAnnotation(annotations.front());
        }
        page->image(0.05);
    }
    (void)document->dataRepresentation();
    return 0;
}
