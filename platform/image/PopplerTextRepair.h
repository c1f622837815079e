#pragma once

// Repairs of free-text annotations that poppler would never finish drawing. Header only: it
// is compiled into the two users of poppler (the PDF reading module and platform/pdf), which
// link poppler themselves; platform/image does not.
//
// poppler draws a free-text annotation without an appearance of its own by laying out its
// text line by line; a text in UTF-16 (it starts with the bytes FE FF) of an odd number of
// bytes never gets past its last byte, and the layout goes round for good, writing to the
// appearance as it goes (a thread busy and its memory growing until the program is ended).
// Such a text is given again without its stray byte before its page is drawn (the
// annotation's own appearance is made from it then, as it was to be).

#include <Annot.h>
#include <PDFDoc.h>
#include <Page.h>
#include <QByteArray>
#include <QString>
#include <Stream.h>
#include <goo/GooString.h>
#include <memory>
#include <poppler-annotation.h>
#include <poppler-qt6.h>
#include <vector>

namespace platform::poppler_repair {

// Whether poppler lays out `text` for good.
inline bool layoutNeverEnds(const GooString* text) {
    return text && text->hasUnicodeMarker() && text->getLength() % 2 != 0;
}

// The places, among the free-text annotations of page `index` (from 0) of the document, of
// those whose text layoutNeverEnds. poppler-qt6 hides the objects beneath its own, so the
// document is read again from its bytes (nothing but the page's annotations is looked at).
// Call while a poppler-qt6 document is open (poppler's settings are made by it).
inline std::vector<int> endlessFreeTexts(PDFDoc& document, int index) {
    std::vector<int> found;
    if (!document.isOk() || index < 0 || index >= document.getNumPages()) return found;
    Page* page = document.getPage(index + 1);
    Annots* annotations = page ? page->getAnnots() : nullptr;
    if (!annotations) return found;
    int place = 0;
    for (Annot* annotation : annotations->getAnnots()) {
        if (!annotation || annotation->getType() != Annot::typeFreeText) continue;
        if (layoutNeverEnds(annotation->getContents())) found.push_back(place);
        ++place;
    }
    return found;
}

// poppler's own objects of the document in `bytes`, which must outlive them (the stream
// reads them in place).
inline std::unique_ptr<PDFDoc> popplerObjects(const QByteArray& bytes) {
    return std::make_unique<PDFDoc>(
        new MemStream(bytes.constData(), 0, bytes.size(), Object(objNull)));
}
inline std::vector<int> endlessFreeTexts(const QByteArray& bytes, int index) {
    if (bytes.isEmpty()) return {};
    return endlessFreeTexts(*popplerObjects(bytes), index);
}
// The same for the document in the file at `path`.
inline std::vector<int> endlessFreeTexts(const QString& path, int index) {
    PDFDoc document(std::make_unique<GooString>(path.toStdString()));
    return endlessFreeTexts(document, index);
}

// Whether poppler-qt6 made `annotation` of a free-text annotation (it lists them as text
// annotations in place).
inline bool isFreeText(const Poppler::Annotation& annotation) {
    return annotation.subType() == Poppler::Annotation::AText &&
           static_cast<const Poppler::TextAnnotation&>(annotation).textType() ==
               Poppler::TextAnnotation::InPlace;
}

// Gives the free-text annotations of `annotations` (a page's, in poppler-qt6's order) at the
// places endlessFreeTexts found their text again, without its stray last byte.
template <typename Annotations>
void repairFreeTexts(const Annotations& annotations, const std::vector<int>& places) {
    if (places.empty()) return;
    int place = 0;
    auto next = places.begin();
    for (const auto& annotation : annotations) {
        if (!annotation || !isFreeText(*annotation)) continue;
        if (place++ != *next) continue;
        // poppler-qt6 reads the text without its stray byte, and writes it back whole.
        annotation->setContents(annotation->contents());
        if (++next == places.end()) return;
    }
}

} // namespace platform::poppler_repair
