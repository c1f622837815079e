#include "platform/image/PDFPreview.h"

#include "platform/base/Data.h"
#include "platform/base/ProgramModule.h"
#include "platform/image/PDFReading.h"
#include "platform/image/QtImage.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <algorithm>
#include <string>

namespace platform {

struct PDFPreview::Document {
    std::unique_ptr<PDFReading::Document> pdf;
};

namespace {

// The PDF module's reading, loaded on the first call (from any thread); null, logged once,
// when the module can't be loaded: PDF documents then read as none.
const PDFReading* pdfReading() {
    static const PDFReading* const reading = []() -> const PDFReading* {
        const ProgramModule& module =
            programModule(pdfReadingModuleName, pdfReadingSymbol, "PDF reading");
        // The module stays loaded to the end: its documents may live as long.
        return module.entry ? reinterpret_cast<PDFReadingFunction>(module.entry)() : nullptr;
    }();
    return reading;
}

// The title an XMP packet gives (dc:title): its default language's alternative, else its
// first; empty without one, or for a packet that can't be read.
QString xmpTitle(const QString& packet) {
    static const QString dublinCore = QStringLiteral("http://purl.org/dc/elements/1.1/");
    static const QString rdf = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
    QXmlStreamReader xml(packet);
    QString first;
    int inTitle = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (inTitle) {
                ++inTitle;
                if (xml.name() == u"li" && xml.namespaceUri() == rdf) {
                    const bool isDefault =
                        xml.attributes().value(QLatin1StringView("xml:lang")) == u"x-default";
                    const QString text =
                        xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                    --inTitle;
                    if (isDefault && !text.isEmpty()) return text;
                    if (first.isEmpty()) first = text;
                }
            } else if (xml.name() == u"title" && xml.namespaceUri() == dublinCore) {
                inTitle = 1;
            }
            break;
        case QXmlStreamReader::EndElement:
            if (inTitle) --inTitle;
            break;
        default:
            break;
        }
    }
    return first;
}

} // namespace

std::optional<PDFPreview> PDFPreview::fromData(const Data& data) {
    const PDFReading* reading = pdfReading();
    if (!reading) return std::nullopt;
    // Poppler keeps the array it was given, so it gets a copy of its own.
    QByteArray bytes(reinterpret_cast<const char*>(data.bytes()), qsizetype(data.size()));
    auto pdf = reading->fromData(bytes);
    if (!pdf) return std::nullopt;
    return PDFPreview(std::make_shared<const Document>(Document{std::move(pdf)}));
}

std::optional<PDFPreview> PDFPreview::fromFile(const std::string& path) {
    const PDFReading* reading = pdfReading();
    if (!reading) return std::nullopt;
    auto pdf = reading->fromFile(QString::fromStdString(path));
    if (!pdf) return std::nullopt;
    return PDFPreview(std::make_shared<const Document>(Document{std::move(pdf)}));
}

std::optional<std::string> PDFPreview::title() const {
    QString title = document_->pdf->title().trimmed();
    if (title.isEmpty()) title = xmpTitle(document_->pdf->metadata());
    if (title.isEmpty()) return std::nullopt;
    return title.toStdString();
}

int PDFPreview::pageCount() const {
    return document_->pdf->pageCount();
}

Size PDFPreview::firstPageSize() const {
    const QSizeF points = document_->pdf->firstPageSize();
    if (!(points.width() > 0) || !(points.height() > 0)) return {};
    return {points.width(), points.height()};
}

Image PDFPreview::firstPageImage(Size maxSize) const {
    static const SystemClock clock;
    return firstPageImage(maxSize, clock);
}

Image PDFPreview::firstPageImage(Size maxSize, const Clock& clock) const {
    if (!(maxSize.width > 0) || !(maxSize.height > 0)) return {};
    const Size points = firstPageSize();
    if (!(points.width > 0) || !(points.height > 0)) return {};
    double scale = std::min(maxSize.width / points.width, maxSize.height / points.height);
    const double deadline = clock.now() + drawingSeconds;
    return QtImage::image(document_->pdf->firstPageImage(
        72 * scale, [&clock, deadline] { return clock.now() >= deadline; }));
}

} // namespace platform
