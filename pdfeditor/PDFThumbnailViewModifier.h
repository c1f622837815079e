#pragma once

#include "platform/pdf/PDFThumbnailView.h"

#include <QPointer>
#include <QSplitter>

namespace platform::pdf {
class PDFThumbnailView;
class PDFView;
} // namespace platform::pdf
class PDFThumbnailViewResizer;

// A two-column split: page thumbnails of a PDF view in the sidebar, the content beside.
// Until a PDF view is given the sidebar is empty. The thumbnails fill the sidebar's
// shorter side (0.9 of it wide, 1.2 of it high), so a sidebar 200 wide and 800 high has
// thumbnails of 180 × 240.
class PDFThumbnailViewModifier : public QSplitter {
public:
    explicit PDFThumbnailViewModifier(QWidget* content, QWidget* parent = nullptr);

    void setPdfView(platform::pdf::PDFView* pdfView);
    platform::pdf::PDFThumbnailView* thumbnailView() const { return thumbnailView_; }
    QWidget* sidebar() const { return sidebar_; }

private:
    QWidget* sidebar_;
    QPointer<platform::pdf::PDFThumbnailView> thumbnailView_;
    PDFThumbnailViewResizer* resizer_ = nullptr;
};
