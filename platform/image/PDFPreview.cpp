#include "platform/image/PDFPreview.h"

#include "platform/image/QtImage.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <poppler-qt6.h>

namespace platform {

struct PDFPreview::Document {
    std::unique_ptr<Poppler::Document> pdf;
};

namespace {

// The document ready for drawing, or null for one that can't be read.
std::unique_ptr<Poppler::Document> readable(std::unique_ptr<Poppler::Document> pdf) {
    if (!pdf || pdf->isLocked()) return nullptr;
    pdf->setRenderHint(Poppler::Document::Antialiasing);
    pdf->setRenderHint(Poppler::Document::TextAntialiasing);
    return pdf;
}

} // namespace

std::optional<PDFPreview> PDFPreview::fromData(const Data& data) {
    // Poppler keeps the array it was given, so it gets a copy of its own.
    QByteArray bytes(reinterpret_cast<const char*>(data.bytes()), qsizetype(data.size()));
    auto pdf = readable(Poppler::Document::loadFromData(bytes));
    if (!pdf) return std::nullopt;
    return PDFPreview(std::make_shared<const Document>(Document{std::move(pdf)}));
}

std::optional<PDFPreview> PDFPreview::fromFile(const std::string& path) {
    auto pdf = readable(Poppler::Document::load(QString::fromStdString(path)));
    if (!pdf) return std::nullopt;
    return PDFPreview(std::make_shared<const Document>(Document{std::move(pdf)}));
}

std::optional<std::string> PDFPreview::title() const {
    QString title = document_->pdf->info(QStringLiteral("Title"));
    if (title.isEmpty()) return std::nullopt;
    return title.toStdString();
}

int PDFPreview::pageCount() const {
    return document_->pdf->numPages();
}

Size PDFPreview::firstPageSize() const {
    if (pageCount() < 1) return {};
    std::unique_ptr<Poppler::Page> page = document_->pdf->page(0);
    if (!page) return {};
    const QSizeF points = page->pageSizeF();
    if (!(points.width() > 0) || !(points.height() > 0)) return {};
    return {points.width(), points.height()};
}

Image PDFPreview::firstPageImage(Size maxSize) const {
    if (pageCount() < 1 || !(maxSize.width > 0) || !(maxSize.height > 0)) return {};
    std::unique_ptr<Poppler::Page> page = document_->pdf->page(0);
    if (!page) return {};
    QSizeF points = page->pageSizeF();
    if (!(points.width() > 0) || !(points.height() > 0)) return {};
    double scale = std::min(maxSize.width / points.width(), maxSize.height / points.height());
    return QtImage::image(page->renderToImage(72 * scale, 72 * scale));
}

} // namespace platform
