#include "platform/image/FileThumbnail.h"

#include "platform/image/QtImage.h"

#include <QColor>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>

namespace platform {
namespace {

// The cache folders of the thumbnail spec, by the side of their pictures.
struct CacheFolder {
    int side;
    const char* name;
};
constexpr CacheFolder cacheFolders[] = {
    {128, "normal"}, {256, "large"}, {512, "x-large"}, {1024, "xx-large"}};

std::filesystem::path thumbnailCacheRoot() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        return std::filesystem::path(cache) / "thumbnails";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / ".cache" / "thumbnails";
}

// The size of a picture scaled down to fit within `maxSize`; its own when it already fits.
Size fittedSize(Size size, Size maxSize) {
    if (size.width <= maxSize.width && size.height <= maxSize.height) return size;
    const double scale = std::min(maxSize.width / size.width, maxSize.height / size.height);
    if (!(scale > 0)) return {};
    return {std::max(1.0, std::round(size.width * scale)),
            std::max(1.0, std::round(size.height * scale))};
}

// The picture scaled down to fit within the size; itself when it already fits.
Image fitted(const Image& image, Size maxSize) {
    const Size size = image.size();
    const Size fitting = fittedSize(size, maxSize);
    if (image.isNull() || fitting == size) return image;
    if (fitting.width == 0) return {};
    return image.scaledToSize(fitting);
}

// The colour of a kind of file, for the icons drawn here.
QColor colourOfMIMEType(const QString& mimeType) {
    if (mimeType == "inode/directory") return QColor(0x4a, 0x90, 0xd9);
    if (mimeType == "application/pdf") return QColor(0xd9, 0x3b, 0x2b);
    if (mimeType.startsWith("image/")) return QColor(0x3c, 0xa3, 0x5b);
    if (mimeType.startsWith("video/")) return QColor(0x8e, 0x44, 0xad);
    if (mimeType.startsWith("audio/")) return QColor(0xe6, 0x7e, 0x22);
    if (mimeType.startsWith("text/")) return QColor(0x5d, 0x6d, 0x7e);
    return QColor(0x95, 0xa5, 0xa6);
}

// A folder shape, or a sheet with a folded corner and a band in the kind's colour.
QImage drawnIcon(const QString& mimeType, int side) {
    QImage icon(side, side, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = side;
    const QColor colour = colourOfMIMEType(mimeType);
    if (mimeType == "inode/directory") {
        QPainterPath folder;
        folder.moveTo(0.08 * s, 0.25 * s);
        folder.lineTo(0.40 * s, 0.25 * s);
        folder.lineTo(0.47 * s, 0.33 * s);
        folder.lineTo(0.92 * s, 0.33 * s);
        folder.lineTo(0.92 * s, 0.82 * s);
        folder.lineTo(0.08 * s, 0.82 * s);
        folder.closeSubpath();
        painter.fillPath(folder, colour);
        return icon;
    }
    QPainterPath sheet;
    sheet.moveTo(0.18 * s, 0.06 * s);
    sheet.lineTo(0.62 * s, 0.06 * s);
    sheet.lineTo(0.82 * s, 0.26 * s);
    sheet.lineTo(0.82 * s, 0.94 * s);
    sheet.lineTo(0.18 * s, 0.94 * s);
    sheet.closeSubpath();
    painter.fillPath(sheet, QColor(0xfa, 0xfa, 0xfa));
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), std::max(1.0, s / 64)));
    painter.drawPath(sheet);
    QPainterPath corner;
    corner.moveTo(0.62 * s, 0.06 * s);
    corner.lineTo(0.62 * s, 0.26 * s);
    corner.lineTo(0.82 * s, 0.26 * s);
    painter.drawPath(corner);
    painter.fillRect(QRectF(0.18 * s, 0.60 * s, 0.64 * s, 0.18 * s), colour);
    return icon;
}

// The theme's icon, or a null image. QIcon's theme loader is shared state, so lookups
// go one at a time; without a GUI application there is no theme to ask.
QImage themeIcon(const QMimeType& type, int side) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    static std::mutex themeLock;
    std::lock_guard lock(themeLock);
    for (const QString& name : {type.iconName(), type.genericIconName()}) {
        if (name.isEmpty() || !QIcon::hasThemeIcon(name)) continue;
        QImage image = QIcon::fromTheme(name).pixmap(side, side).toImage();
        if (!image.isNull()) return image;
    }
    return {};
}

// The text of a PNG file's tEXt chunk of that keyword, read from the chunks before the
// pixels. (Qt's reader splits keywords at ":", which the thumbnail keys are full of.)
std::optional<std::string> pngText(const std::string& path, std::string_view keyword) {
    std::ifstream file(path, std::ios::binary);
    char signature[8];
    if (!file.read(signature, 8) || std::string_view(signature, 8) != "\x89PNG\r\n\x1a\n")
        return std::nullopt;
    for (int chunks = 0; chunks < 64; ++chunks) {
        unsigned char head[8];
        if (!file.read(reinterpret_cast<char*>(head), 8)) return std::nullopt;
        const std::uint32_t length =
            (std::uint32_t(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
        const std::string_view type(reinterpret_cast<const char*>(head + 4), 4);
        if (type == "IDAT" || type == "IEND" || length > 64 * 1024) return std::nullopt;
        std::string body(length, '\0');
        if (!file.read(body.data(), length) || !file.ignore(4)) return std::nullopt;
        if (type != "tEXt") continue;
        const std::size_t separator = body.find('\0');
        if (separator != std::string::npos &&
            std::string_view(body).substr(0, separator) == keyword)
            return body.substr(separator + 1);
    }
    return std::nullopt;
}

QMimeType mimeTypeOf(const std::string& path) {
    static const QMimeDatabase database;
    return database.mimeTypeForFile(QString::fromStdString(path));
}

} // namespace

std::string mimeTypeOfFile(const std::string& path) {
    return mimeTypeOf(path).name().toStdString();
}

Image cachedDesktopThumbnail(const std::string& path, Size maxSize, const DecodeLimits& limits) {
    const QFileInfo file(QString::fromStdString(path));
    if (!file.exists()) return {};
    const QByteArray uri = QUrl::fromLocalFile(file.absoluteFilePath()).toEncoded();
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
        ".png";
    const auto modified = QString::number(file.lastModified().toSecsSinceEpoch());
    const double wanted = std::max(maxSize.width, maxSize.height);
    // The smallest folder that is large enough, then the larger ones, then the smaller.
    std::vector<CacheFolder> order(std::begin(cacheFolders), std::end(cacheFolders));
    std::stable_partition(order.begin(), order.end(),
                          [wanted](const CacheFolder& f) { return f.side >= wanted; });
    std::reverse(std::find_if(order.begin(), order.end(),
                              [wanted](const CacheFolder& f) { return f.side < wanted; }),
                 order.end());
    for (const CacheFolder& folder : order) {
        const std::filesystem::path thumbnail =
            thumbnailCacheRoot() / folder.name / name.toStdString();
        // A thumbnail of an earlier state of the file is no picture of it.
        if (pngText(thumbnail.string(), "Thumb::MTime") != modified.toStdString()) continue;
        Image image = decodeImageFileWithinLimits(thumbnail.string(), limits);
        if (!image.isNull()) return fitted(image, maxSize);
    }
    return {};
}

Image iconForMIMEType(const std::string& mimeType, int side) {
    if (side <= 0) return {};
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(QString::fromStdString(mimeType));
    QImage image = type.isValid() ? themeIcon(type, side) : QImage();
    if (image.isNull()) image = drawnIcon(QString::fromStdString(mimeType), side);
    return QtImage::image(std::move(image));
}

Image fileThumbnail(const std::string& path, Size maxSize, const DecodeLimits& limits) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) return {};
    const QMimeType type = mimeTypeOf(path);
    const QString name = type.name();
    Image picture;
    if (name.startsWith("image/")) {
        // Decoded at the size it is shown: a large picture is never whole in memory.
        picture = decodeImageFileToShowWithinLimits(
                      path, [maxSize](Size size) { return fittedSize(size, maxSize); }, limits)
                      .image;
    } else if (type.inherits("application/pdf")) {
        if (auto pdf = pdfWithinLimits(PDFPreview::fromFile(path), limits))
            picture = firstPageImageWithinLimits(*pdf, maxSize, limits);
    }
    if (picture.isNull()) picture = cachedDesktopThumbnail(path, maxSize, limits);
    if (picture.isNull()) {
        const double side = std::min({maxSize.width, maxSize.height, 1024.0});
        picture = iconForMIMEType(name.toStdString(), std::max(1, static_cast<int>(side)));
    }
    return picture;
}

} // namespace platform
