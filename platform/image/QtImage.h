#pragma once

#include "platform/image/Image.h"

#include <QImage>

namespace platform {

// The bridge between Image and Qt, for the code that shows images in Qt widgets (through
// QPixmap::fromImage) or paints new ones with QPainter. Everything else stays with Image.
//
//     QLabel label;
//     label.setPixmap(QPixmap::fromImage(platform::QtImage::qImage(icon)));
class QtImage {
public:
    // An Image of a QImage's pixels (shared, not copied); the null Image for a null QImage.
    static Image image(QImage image);
    // The QImage an Image holds; a null QImage for the null Image.
    static QImage qImage(const Image& image);
};

// What an Image holds.
struct Image::Pixels {
    QImage image;
};

} // namespace platform
