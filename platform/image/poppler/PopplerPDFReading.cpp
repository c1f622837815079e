// The PDF module: PDFReading over poppler-qt6, loaded by PDFPreview on first use.
#include "platform/image/PDFReading.h"
#include "platform/image/PopplerDrawing.h"
#include "platform/image/PopplerTextRepair.h"

#include <poppler-qt6.h>

namespace {

// Where a document was read from: its bytes, or the path of its file.
struct Origin {
    QByteArray bytes;
    QString path;
};

class PopplerDocument final : public platform::PDFReading::Document {
public:
    PopplerDocument(std::unique_ptr<Poppler::Document> pdf, Origin origin)
        : pdf_(std::move(pdf)), origin_(std::move(origin)) {}

    QString title() const override { return pdf_->info(QStringLiteral("Title")); }
    QString metadata() const override { return pdf_->metadata(); }
    int pageCount() const override { return pdf_->numPages(); }
    QSizeF firstPageSize() const override {
        if (pdf_->numPages() < 1) return {};
        std::unique_ptr<Poppler::Page> page = pdf_->page(0);
        return page ? page->pageSizeF() : QSizeF();
    }
    QImage firstPageImage(double dotsPerInch, const std::function<bool()>& late) const override {
        if (pdf_->numPages() < 1) return {};
        std::unique_ptr<Poppler::Page> page = pdf_->page(0);
        if (!page) return {};
        namespace repair = platform::poppler_repair;
        const std::vector<int> endless = origin_.path.isEmpty()
                                             ? repair::endlessFreeTexts(origin_.bytes, 0)
                                             : repair::endlessFreeTexts(origin_.path, 0);
        // The annotations are poppler's own objects: mended here, the page draws them so.
        if (!endless.empty()) repair::repairFreeTexts(page->annotations(), endless);
        return platform::poppler_drawing::drawPage(*page, dotsPerInch, late);
    }

private:
    std::unique_ptr<Poppler::Document> pdf_;
    Origin origin_;
};

// The document ready for drawing, or null for one that can't be read.
std::unique_ptr<platform::PDFReading::Document> readable(std::unique_ptr<Poppler::Document> pdf,
                                                         Origin origin) {
    if (!pdf || pdf->isLocked()) return nullptr;
    pdf->setRenderHint(Poppler::Document::Antialiasing);
    pdf->setRenderHint(Poppler::Document::TextAntialiasing);
    return std::make_unique<PopplerDocument>(std::move(pdf), std::move(origin));
}

class PopplerReading final : public platform::PDFReading {
public:
    std::unique_ptr<Document> fromData(const QByteArray& bytes) const override {
        return readable(Poppler::Document::loadFromData(bytes), {bytes, {}});
    }
    std::unique_ptr<Document> fromFile(const QString& path) const override {
        return readable(Poppler::Document::load(path), {{}, path});
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) const platform::PDFReading* tovrellePDFReading() {
    static const PopplerReading reading;
    return &reading;
}
