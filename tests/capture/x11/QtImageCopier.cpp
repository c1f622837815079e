// A Qt program of the tests' own: copies an image of the size given with
// QClipboard::setImage, as Qt applications copy pictures, and serves it until it is ended.
//
//     tovrelle-test-qt-image-copier 3000 2000
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc < 3) return 2;
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    QImage image(width, height, QImage::Format_RGB32);
    // A picture with some detail, so that each encoding costs what a photograph's would.
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x * 7 + y) & 0xFF, (y * 3 ^ x) & 0xFF, (x * y) & 0xFF);
    }
    QGuiApplication::clipboard()->setImage(image);
    std::puts("copied");
    std::fflush(stdout);
    return application.exec();
}
