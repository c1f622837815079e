#pragma once

#include "platform/pdf/PDFThumbnailView.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <memory>

namespace platform::pdf {
class PDFThumbnailView;
}

// Sizes a thumbnail view's thumbnails from the view's shorter side (width ratio × side,
// height ratio × side) once the view has grown or shrunk by more than 15 points in width
// or height since the last resize. The resizing runs a turn of the main run loop later.
class PDFThumbnailViewResizer : public QObject {
public:
    PDFThumbnailViewResizer(platform::pdf::PDFThumbnailView& view, double thumbnailWidthRatio,
                            double thumbnailHeightRatio);

    double thumbnailWidthRatio() const { return widthRatio_; }
    double thumbnailHeightRatio() const { return heightRatio_; }
    QSizeF thumbnailViewSize() const { return *viewSize_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const double widthRatio_;
    const double heightRatio_;
    // Shared with the scheduled resizes, which hold it weakly.
    std::shared_ptr<QSizeF> viewSize_;
    QPointer<platform::pdf::PDFThumbnailView> view_;
};
