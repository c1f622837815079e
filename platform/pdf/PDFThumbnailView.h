#pragma once

#include "platform/pdf/PDFView.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <map>
#include <optional>

namespace platform::pdf {

// A column of page thumbnails for a PDFView (our PDFThumbnailView): it shows the view's
// document, marks the view's current page, and a click takes the view to that page.
// Thumbnails are rendered when they come into sight, and only those within a screenful of
// the visible ones are kept.
class PDFThumbnailView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PDFThumbnailView(QWidget* parent = nullptr);

    PDFView* pdfView() const { return pdfView_; }
    void setPDFView(PDFView* view);

    // The box each thumbnail is fitted into, in pixels. A new size brings the current page's
    // thumbnail into sight.
    QSizeF thumbnailSize() const { return thumbnailSize_; }
    void setThumbnailSize(const QSizeF& size);
    // How many rendered thumbnails are kept now.
    std::size_t keptThumbnailCount() const { return thumbnails_.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int pageCount() const;
    std::optional<int> currentPageIndex() const;
    QRectF cellFrame(int index) const;
    void relayout();

    QPointer<PDFView> pdfView_;
    QMetaObject::Connection pageChanged_, pageNeedsDisplay_;
    QSizeF thumbnailSize_{76, 100};
    std::map<int, QImage> thumbnails_;
};

} // namespace platform::pdf
