#pragma once

#include "platform/pdf/PDFView.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <map>
#include <memory>
#include <optional>

namespace platform::pdf {

// A column of page thumbnails for a PDFView (our PDFThumbnailView): it shows the view's
// document, marks the view's current page and scrolls to it whenever the page changes, and a
// click takes the view to that page and gives the view the keyboard (its keys move the
// document).
// Thumbnails are drawn when they come into sight, on the document's drawing thread (a blank
// page of the thumbnail's size shows until then), and only those within a screenful of the
// visible ones are kept.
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
    // Scrolls as little as brings the current page's thumbnail whole into sight.
    void showCurrentPage();

    QPointer<PDFView> pdfView_;
    QMetaObject::Connection pageChanged_, pageNeedsDisplay_, pagesLaidOut_;
    QSizeF thumbnailSize_{76, 100};
    // A thumbnail, and its drawing while one is under way; one whose page was edited
    // meanwhile is drawn again once that has arrived.
    struct Thumbnail {
        QImage image;
        std::unique_ptr<PDFPageDrawing> drawing;
        bool outdated = false;
    };
    const QImage& thumbnail(int index, const std::shared_ptr<PDFPage>& page, const QSizeF& box);

    std::map<int, Thumbnail> thumbnails_;
};

} // namespace platform::pdf
