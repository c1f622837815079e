#pragma once

#include "platform/pdf/PDFPageOverlayViewProvider.h"
#include "platform/pdf/PDFView.h"

#include <QPointer>
#include <map>

namespace platform::pdf {
class PDFView;
}

// The page-overlay provider of the editor's PDF view, which also switches the view's
// markup mode. It shows the widget stored for a page in pageToView, else what
// overlayViewForPage gives (nothing here; a subclass may supply overlays).
class PDFPageOverlayer : public platform::pdf::PDFPageOverlayViewProvider {
public:
    explicit PDFPageOverlayer(platform::pdf::PDFView& pdfView);
    ~PDFPageOverlayer() override;
    PDFPageOverlayer(const PDFPageOverlayer&) = delete;
    PDFPageOverlayer& operator=(const PDFPageOverlayer&) = delete;

    platform::pdf::PDFView* pdfView() const { return pdfView_; }
    void setInMarkupMode(bool on);

    std::map<const platform::pdf::PDFPage*, QWidget*>& pageToView() { return pageToView_; }

    QWidget* overlayViewForPage(platform::pdf::PDFView& view,
                                platform::pdf::PDFPage& page) override;
    virtual QWidget* overlayViewForPage(platform::pdf::PDFPage& page) { return nullptr; }

private:
    QPointer<platform::pdf::PDFView> pdfView_;
    std::map<const platform::pdf::PDFPage*, QWidget*> pageToView_;
};
