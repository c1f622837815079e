#pragma once

// Pages drawn by poppler within a time. Header only, as PopplerTextRepair.h: compiled into
// the PDF reading module and platform/pdf, which link poppler themselves.
//
// poppler asks between the steps of a drawing (every few operators of the page's contents,
// and before its annotations) whether to stop; `late` answers, and once it says yes the
// drawing ends there and the page has no picture. A page whose contents take minutes (a
// hostile file, or a map of millions of strokes) then holds its thread for no longer than
// the caller allows.

#include <QImage>
#include <QVariant>
#include <functional>
#include <poppler-qt6.h>

namespace platform::poppler_drawing {

// The page at `dotsPerInch`; the null image when poppler can't draw it or `late` said so
// (then `*stopped` is true).
inline QImage drawPage(const Poppler::Page& page, double dotsPerInch,
                       const std::function<bool()>& late, bool* stopped = nullptr) {
    struct Asking {
        const std::function<bool()>* late;
        bool stopped = false;
    } asking{&late};
    const auto shouldStop = [](const QVariant& payload) {
        auto* asked = reinterpret_cast<Asking*>(payload.value<quintptr>());
        if (!asked->stopped && *asked->late && (*asked->late)()) asked->stopped = true;
        return asked->stopped;
    };
    QImage image = page.renderToImage(dotsPerInch, dotsPerInch, -1, -1, -1, -1,
                                      Poppler::Page::Rotate0, nullptr, nullptr, shouldStop,
                                      QVariant::fromValue(reinterpret_cast<quintptr>(&asking)));
    if (stopped) *stopped = asking.stopped;
    return asking.stopped ? QImage() : image;
}

} // namespace platform::poppler_drawing
