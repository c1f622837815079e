#pragma once

class QWidget;

namespace platform::pdf {

class PDFPage;
class PDFView;

// Supplies widgets a PDFView lays over its pages (our PDFPageOverlayViewProvider). The view
// asks for a page's overlay when the page comes into sight, sizes it to the page and tells
// when it leaves. The provider owns the widgets; the view only parents and places them.
class PDFPageOverlayViewProvider {
public:
    virtual ~PDFPageOverlayViewProvider() = default;
    virtual QWidget* overlayViewForPage(PDFView& view, PDFPage& page) = 0;
    virtual void willDisplayOverlayView(PDFView& view, QWidget& overlay, PDFPage& page) {}
    virtual void willEndDisplayingOverlayView(PDFView& view, QWidget& overlay, PDFPage& page) {}
};

} // namespace platform::pdf
