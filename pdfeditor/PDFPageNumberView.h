#pragma once

#include "platform/pdf/PDFView.h"

#include <QFrame>
#include <QPointer>

class QLabel;
namespace platform::pdf {
class PDFView;
}

// A small rounded badge with the PDF view's current page number and its page count,
// divided by a vertical line. Pages are numbered by their place in the document (index
// plus one). With no document, or one without pages, the badge shows nothing.
class PDFPageNumberView : public QFrame {
public:
    explicit PDFPageNumberView(platform::pdf::PDFView& pdfView, QWidget* parent = nullptr);

    int pageNumber() const { return pageNumber_; }
    int pageCount() const;

    // Reads the current page again (done when shown and at every page change of the view).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<platform::pdf::PDFView> pdfView_;
    int pageNumber_ = 0;
    QLabel* number_;
    QLabel* count_;
    QFrame* divider_;
};
