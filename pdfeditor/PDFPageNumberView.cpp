/*
 * Builds the badge from two labels and a vertical divider in a padded horizontal layout, styled
 * through its object name. refresh keeps it current and runs at construction, at each pageChanged
 * of the view and whenever the badge is shown.
 */
#include "pdfeditor/PDFPageNumberView.h"

#include "platform/pdf/PDFDocument.h"
#include "platform/pdf/PDFPage.h"
#include "platform/pdf/PDFView.h"

#include <QHBoxLayout>
#include <QLabel>

PDFPageNumberView::PDFPageNumberView(platform::pdf::PDFView& pdfView, QWidget* parent)
    : QFrame(parent), pdfView_(&pdfView), number_(new QLabel(this)), count_(new QLabel(this)),
      divider_(new QFrame(this)) {
    divider_->setFrameShape(QFrame::VLine);
    divider_->setFixedHeight(18);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 5, 10, 5);
    layout->addWidget(number_);
    layout->addWidget(divider_);
    layout->addWidget(count_);
    setObjectName("PDFPageNumberView");
    setStyleSheet("#PDFPageNumberView { background: rgba(240, 240, 240, 220); border-radius: 8px; }"
                  "QLabel { color: #555; }");
    connect(&pdfView, &platform::pdf::PDFView::pageChanged, this, &PDFPageNumberView::refresh);
    refresh();
}

int PDFPageNumberView::pageCount() const {
    // A view that is gone, or one with no document, counts as having no pages.
    return pdfView_ && pdfView_->document() ? pdfView_->document()->pageCount() : 0;
}

void PDFPageNumberView::refresh() {
    const int count = pageCount();
    for (QWidget* part : {static_cast<QWidget*>(number_), static_cast<QWidget*>(count_),
                          static_cast<QWidget*>(divider_)})
        part->setVisible(count > 0);
    setFrameShape(QFrame::NoFrame);
    // With no pages the parts are hidden and the background goes translucent, so nothing is drawn.
    setAttribute(Qt::WA_TranslucentBackground, count <= 0);
    if (count <= 0) return;
    if (auto page = pdfView_->currentPage())
        if (auto index = pdfView_->document()->indexForPage(*page)) pageNumber_ = *index + 1;
    number_->setText(QString::number(pageNumber_));
    count_->setText(QString::number(count));
    // Resizes to the new text, for example going from "9" to "10".
    adjustSize();
}

void PDFPageNumberView::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    refresh();
}
