#pragma once

// A PDF view on screen (Qt's offscreen platform) showing a small document of three short
// pages, with an undo manager, and the main run loop on virtual time.
#include "pdfeditor/RichPDFDocument.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/UndoManager.h"
#include "platform/pdf/PDFDocument.h"
#include "platform/pdf/PDFPage.h"
#include "platform/pdf/PDFScrollView.h"
#include "platform/pdf/PDFThumbnailView.h"
#include "platform/pdf/PDFView.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"
#include "tests/platform/pdf/MakePDF.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>
#include <memory>

// Where the reader is: the page at the top of the view (its middle column) and how far down
// that page the view's top edge is, as a fraction of the page's height.
struct ReadingPlace {
    int pageIndex = -1;
    double fraction = 0;
};

inline ReadingPlace readingPlace(const platform::pdf::PDFView& view) {
    const QPointF top(view.width() / 2.0, 0);
    auto page = view.pageForPoint(top, true);
    if (!page) return {};
    const double height = page->size().height();
    return {view.document()->indexForPage(*page).value_or(-1),
            (height - view.convertPointToPage(top, *page).y()) / height};
}

// Puts the view's top edge `fraction` of the way down page `index`.
inline void goToPlace(platform::pdf::PDFView& view, int index, double fraction) {
    auto page = view.document()->page(index);
    view.goToRect(QRectF(0, 0, 10, page->size().height() * (1 - fraction)), *page);
}

// Whether the column shows the current page's thumbnail: the one framed in the highlight
// colour.
inline bool framesTheCurrentPage(platform::pdf::PDFThumbnailView& thumbnails) {
    const QImage shown = thumbnails.viewport()->grab().toImage();
    const QRgb highlight = thumbnails.palette().color(QPalette::Highlight).rgb();
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) == highlight) return true;
    return false;
}

// A click at a point of `target` as the window system delivers it: the press gives the focus
// to the first widget from `target` up that takes it on a click, as Qt does.
inline void clickAsTheUserDoes(QWidget& target, QPoint point) {
    for (QWidget* widget = &target; widget; widget = widget->parentWidget()) {
        if (widget->focusPolicy() & Qt::ClickFocus) {
            widget->setFocus(Qt::MouseFocusReason);
            break;
        }
        if (widget->isWindow()) break;
    }
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, QPointF(point), target.mapToGlobal(QPointF(point)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &event);
    }
}

class EditorFixture : public testing::Test {
protected:
    void SetUp() override {
        platform::RunLoop::setMain(loop_);
        platform::ErrorInfo error;
        auto document = RichPDFDocument::read(makePDF(3, QSizeF(300, 200)), &error);
        ASSERT_TRUE(document) << error.logText();
        document_ = *document;
        view_ = std::make_unique<platform::pdf::PDFView>();
        view_->resize(400, 900);
        view_->setAutoScales(true);
        view_->setDocument(document_.pdf);
        view_->setUndoManager(&undo_);
        view_->show();
    }
    void TearDown() override {
        view_.reset();
        // The document's threads hand their work to the main loop until it goes: it goes
        // before the loop does.
        document_ = RichPDFDocument();
        deletePostponed();
        platform::RunLoop::setMain(nullptr);
    }

    std::shared_ptr<platform::pdf::PDFPage> page(int index) { return document_.pdf->page(index); }
    // The view point of a page point.
    QPointF at(int pageIndex, QPointF pagePoint) {
        return view_->convertPointFromPage(pagePoint, *page(pageIndex));
    }

    QWidget* viewport() { return view_->scrollView()->viewport(); }
    // A mouse event at a point of the view, as the window system would deliver it.
    void mouse(QEvent::Type type, QPointF point, Qt::MouseButtons held) {
        const QPointF local = viewport()->mapFrom(view_.get(), point);
        QMouseEvent event(type, local, viewport()->mapToGlobal(local), Qt::LeftButton, held,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(viewport(), &event);
    }
    void press(QPointF point) { mouse(QEvent::MouseButtonPress, point, Qt::LeftButton); }
    void moveTo(QPointF point) { mouse(QEvent::MouseMove, point, Qt::LeftButton); }
    void release(QPointF point) { mouse(QEvent::MouseButtonRelease, point, Qt::NoButton); }
    void click(QPointF point) {
        press(point);
        release(point);
    }
    void drag(QPointF from, QPointF to) {
        press(from);
        moveTo(from + QPointF(10, 10));
        moveTo(to);
        release(to);
    }
    void escape() {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport(), &event);
    }

    std::shared_ptr<platform::ManualRunLoop> loop_ = std::make_shared<platform::ManualRunLoop>();
    platform::UndoManager undo_;
    RichPDFDocument document_;
    std::unique_ptr<platform::pdf::PDFView> view_;
};
