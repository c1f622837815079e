// The PDF module: PDFReading over poppler-qt6, loaded by PDFPreview on first use.
#include "platform/image/PDFReading.h"

#include <poppler-qt6.h>

namespace {

class PopplerDocument final : public platform::PDFReading::Document {
public:
    explicit PopplerDocument(std::unique_ptr<Poppler::Document> pdf) : pdf_(std::move(pdf)) {}

    QString title() const override { return pdf_->info(QStringLiteral("Title")); }
    int pageCount() const override { return pdf_->numPages(); }
    QSizeF firstPageSize() const override {
        if (pdf_->numPages() < 1) return {};
        std::unique_ptr<Poppler::Page> page = pdf_->page(0);
        return page ? page->pageSizeF() : QSizeF();
    }
    QImage firstPageImage(double dotsPerInch) const override {
        if (pdf_->numPages() < 1) return {};
        std::unique_ptr<Poppler::Page> page = pdf_->page(0);
        return page ? page->renderToImage(dotsPerInch, dotsPerInch) : QImage();
    }

private:
    std::unique_ptr<Poppler::Document> pdf_;
};

// The document ready for drawing, or null for one that can't be read.
std::unique_ptr<platform::PDFReading::Document> readable(std::unique_ptr<Poppler::Document> pdf) {
    if (!pdf || pdf->isLocked()) return nullptr;
    pdf->setRenderHint(Poppler::Document::Antialiasing);
    pdf->setRenderHint(Poppler::Document::TextAntialiasing);
    return std::make_unique<PopplerDocument>(std::move(pdf));
}

class PopplerReading final : public platform::PDFReading {
public:
    std::unique_ptr<Document> fromData(const QByteArray& bytes) const override {
        return readable(Poppler::Document::loadFromData(bytes));
    }
    std::unique_ptr<Document> fromFile(const QString& path) const override {
        return readable(Poppler::Document::load(path));
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) const platform::PDFReading* tovrellePDFReading() {
    static const PopplerReading reading;
    return &reading;
}
