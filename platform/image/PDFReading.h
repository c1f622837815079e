#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>

namespace platform {

// What PDFPreview asks of the PDF library. poppler and the libraries it brings (some twenty)
// live in a module of their own, loaded when the first PDF is read: a start that reads none
// doesn't load them. The module (platform/image/poppler/) answers one PDFReading through
// pdfReadingSymbol; only Qt and standard types cross between the two.
class PDFReading {
public:
    class Document {
    public:
        virtual ~Document() = default;
        // The document's "Title" entry; empty when it has none.
        virtual QString title() const = 0;
        // The document's XMP metadata (an XML packet); empty when it has none.
        virtual QString metadata() const = 0;
        virtual int pageCount() const = 0;
        // The first page's size in points; empty when it has none.
        virtual QSizeF firstPageSize() const = 0;
        // The first page drawn at `dotsPerInch`; the null image when it can't be, or when
        // `late`, asked between the drawing's steps, said to stop.
        virtual QImage firstPageImage(double dotsPerInch,
                                      const std::function<bool()>& late) const = 0;
    };

    virtual ~PDFReading() = default;
    // The document ready for drawing; null for bytes that are no PDF document, or one that
    // is locked with a password.
    virtual std::unique_ptr<Document> fromData(const QByteArray& bytes) const = 0;
    virtual std::unique_ptr<Document> fromFile(const QString& path) const = 0;
};

// The module's function that answers its PDFReading (which lives as long as the module).
using PDFReadingFunction = const PDFReading* (*)();
inline constexpr const char* pdfReadingSymbol = "tovrellePDFReading";
// The module's file name.
inline constexpr const char* pdfReadingModuleName = "libtovrelle-pdf-reading.so";

} // namespace platform
