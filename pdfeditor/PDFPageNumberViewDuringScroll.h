#pragma once

#include "pdfeditor/PDFPageNumberView.h"
#include "platform/pdf/PDFView.h"

#include <QPointer>
#include <QWidget>

namespace platform::pdf {
class PDFView;
}

// Shows the page badge over a PDF view only while the reader turns pages or scrolls, and
// fades it out (0.3 s, linear) one second after the last such event. It listens to its
// own view only: the view's page changes and the live scrolling of its scroll view.
//
// Times are those of the main run loop, so tests drive it on virtual time. Each showing
// makes a fresh badge, which reads the current page at once.
class PDFPageNumberViewDuringScroll : public QWidget {
public:
    explicit PDFPageNumberViewDuringScroll(platform::pdf::PDFView& pdfView,
                                           QWidget* parent = nullptr);

    // The badge while it is meant to be seen, else null (also during the fade).
    PDFPageNumberView* badge() const { return shown_ ? badge_.data() : nullptr; }
    double displayUntil() const { return displayUntil_; }

    // A page change or a live-scroll step: shows the badge for another second.
    void noteActivity();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setDisplayUntil(double time);
    void recheck();
    void evaluate();

    QPointer<platform::pdf::PDFView> pdfView_;
    double displayUntil_;
    bool shown_ = false;
    QPointer<PDFPageNumberView> badge_;
};

// Puts a PDFPageNumberViewDuringScroll in the top-leading corner of `content`, inset
// like a toolbar item; nothing without a PDF view. Answers the wrapper (owned by content).
PDFPageNumberViewDuringScroll* pdfPageNumberDuringScroll(QWidget& content,
                                                         platform::pdf::PDFView* pdfView);
