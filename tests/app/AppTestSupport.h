#pragma once

// Pictures, documents and clippings the queue-window tests build at run time: PNG images of
// any size, a PNG header that claims a huge size, PDF documents of a few pages, and
// clippings of given entries in a scratch store (ModelTestSupport.h).

#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "platform/base/Data.h"
#include "platform/image/QtImage.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <array>
#include <cstdint>
#include <string>

// A PNG file of a picture `width` × `height`, red on the left half, blue on the right.
inline platform::Data pngOfSize(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter(&image).fillRect(0, 0, width / 2, height, Qt::red);
    return *platform::QtImage::image(image).encode(platform::ImageFormat::png);
}

// The start of a PNG file whose header says `width` × `height`: enough for a reader to learn
// the size, and the bytes of a hostile clipping that would make a trusting decoder allocate
// the whole picture.
inline platform::Data pngHeaderClaiming(std::uint32_t width, std::uint32_t height) {
    auto crc32 = [](const std::string& bytes) {
        std::uint32_t crc = 0xffffffff;
        for (unsigned char c : bytes) {
            crc ^= c;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
        }
        return ~crc;
    };
    auto be32 = [](std::uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    const std::string ihdr = "IHDR" + be32(width) + be32(height) + std::string("\x08\x02\0\0\0", 5);
    std::string png = "\x89PNG\r\n\x1a\n";
    png += be32(13) + ihdr + be32(crc32(ihdr));
    const std::string idat = "IDAT" + std::string(64, '\0');
    png += be32(64) + idat + be32(crc32(idat));
    return platform::Data::fromString(png);
}

// A PDF document of `pages` A4 pages, each with a filled rectangle.
inline platform::Data pdfWithPages(int pages) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int page = 0; page < pages; ++page) {
            if (page > 0) writer.newPage();
            painter.fillRect(50, 50, 200, 100, Qt::darkGreen);
        }
    }
    return platform::Data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

inline PasteboardContentsItemTypeAndData dataEntry(const std::string& type,
                                                   const platform::Data& data) {
    return PasteboardContentsItemTypeAndData::pasteboardEntry(type, data);
}
