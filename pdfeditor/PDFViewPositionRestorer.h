#pragma once

#include "pdfeditor/Binding.h"
#include "platform/pdf/PDFView.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <optional>

namespace platform::pdf {
class PDFView;
}

// Keeps a PDF view's reading position in two values its host owns (the page index and the
// view's bounds in that page's space) and brings a newly connected view back to them.
//
// Saving: at every live-scroll step of the view's scroll view and every page change of the
// view, the page at the view's top-left corner (nearest page) is written. Restoring: when
// the view given by setPdfView differs from the one before; never for the first one.
class PDFViewPositionRestorer : public QObject {
public:
    PDFViewPositionRestorer(platform::pdf::PDFView* pdfView, Binding<std::optional<int>> pageIndex,
                            Binding<std::optional<QRectF>> rectInPage, QObject* parent = nullptr);

    platform::pdf::PDFView* pdfView() const { return pdfView_; }
    // A different view: follows it from now on and restores the position on it.
    void setPdfView(platform::pdf::PDFView* view);

    void savePosition();
    void restorePosition();

private:
    void subscribe();

    QPointer<platform::pdf::PDFView> pdfView_;
    Binding<std::optional<int>> pageIndex_;
    Binding<std::optional<QRectF>> rectInPage_;
    QMetaObject::Connection liveScroll_, pageChanged_;
};

// The restorer for `content`'s view, owned by `content`.
PDFViewPositionRestorer* restorePDFViewPosition(QObject& content, platform::pdf::PDFView* pdfView,
                                                Binding<std::optional<int>> pageIndex,
                                                Binding<std::optional<QRectF>> rectInPage);
