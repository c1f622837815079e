/*
 * Watches the thumbnail view's resize events and, when either side differs by more than the
 * threshold from the last recorded size, posts a resize to the main run loop. The posted task
 * records the new size in the shared viewSize_ and sets the thumbnail size from the ratios and the
 * view's shorter side. The filter returns false in every case, so the view handles each event as
 * usual.
 */
#include "pdfeditor/PDFThumbnailViewResizer.h"

#include "platform/base/RunLoop.h"
#include "platform/pdf/PDFThumbnailView.h"

#include <QEvent>
#include <algorithm>
#include <cmath>

namespace {
constexpr double threshold = 15.0; // points; exactly 15 does not count
}

PDFThumbnailViewResizer::PDFThumbnailViewResizer(platform::pdf::PDFThumbnailView& view,
                                                 double thumbnailWidthRatio,
                                                 double thumbnailHeightRatio)
    : QObject(&view), widthRatio_(thumbnailWidthRatio), heightRatio_(thumbnailHeightRatio),
      viewSize_(std::make_shared<QSizeF>(view.size())), view_(&view) {
    view.installEventFilter(this);
}

bool PDFThumbnailViewResizer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Resize || watched != view_) return false;
    const QSizeF size = view_->size();
    // Both sides must be within the threshold to skip: 400×300 to 412×315 is ignored, 400×300 to
    // 400×316 is not.
    if (std::abs(size.width() - viewSize_->width()) <= threshold &&
        std::abs(size.height() - viewSize_->height()) <= threshold)
        return false;
    // The task captures copies and a weak pointer instead of this; the QPointer copy turns null if
    // the view is destroyed before the turn.
    platform::RunLoop::main().post([view = view_, viewSize = std::weak_ptr<QSizeF>(viewSize_),
                                    widthRatio = widthRatio_, heightRatio = heightRatio_] {
        if (!view) return;
        const QSizeF size = view->size();
        if (auto held = viewSize.lock()) *held = size;
        // Example: a 400×300 view with ratios 0.5 and 0.7 gives side 300 and thumbnails of
        // 150×210.
        const double side = std::min(size.width(), size.height());
        view->setThumbnailSize({widthRatio * side, heightRatio * side});
    });
    return false;
}
