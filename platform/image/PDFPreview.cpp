#include "platform/image/PDFPreview.h"

#include "platform/base/ProgramFiles.h"
#include "platform/base/SystemLog.h"
#include "platform/image/PDFReading.h"
#include "platform/image/QtImage.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <dlfcn.h>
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
        const std::string folder = programModulesFolder();
        if (folder.empty()) {
            systemLog("PDF documents can't be read: no lib/tovrelle folder near the program");
            return nullptr;
        }
        const std::string path = folder + "/" + pdfReadingModuleName;
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            systemLog(std::string("PDF documents can't be read: ") + dlerror());
            return nullptr;
        }
        auto function = reinterpret_cast<PDFReadingFunction>(dlsym(module, pdfReadingSymbol));
        if (!function) {
            systemLog("PDF documents can't be read: " + path + " has no " + pdfReadingSymbol);
            return nullptr;
        }
        // The module stays loaded to the end: its documents may live as long.
        return function();
    }();
    return reading;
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
    QString title = document_->pdf->title();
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
    if (!(maxSize.width > 0) || !(maxSize.height > 0)) return {};
    const Size points = firstPageSize();
    if (!(points.width > 0) || !(points.height > 0)) return {};
    double scale = std::min(maxSize.width / points.width, maxSize.height / points.height);
    return QtImage::image(document_->pdf->firstPageImage(72 * scale));
}

} // namespace platform
