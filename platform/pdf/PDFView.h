#pragma once

#include "platform/pdf/PDFPage.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace platform {
class ObserverToken;
class UndoManager;
} // namespace platform

namespace platform::pdf {

class PDFDocument;
class PDFPageOverlayViewProvider;
class PDFScrollView;

// Shows a PDFDocument as one continuous column of pages (our PDFView).
//
// Pages are drawn on the document's drawing thread (PDFPage::drawLater): a page shows blank
// until its picture arrives on the main run loop, and a hostile page never holds the window.
//
// Coordinates: "view space" is this widget's own (Qt: origin top-left, y down); "page
// space" is each page's (PDF points, origin lower-left, y up). The convert functions go
// between them for the current scroll position and scale.
//
// The scrolling lives in a PDFScrollView, the view's one direct child. pageChanged() fires
// whenever currentPage() changes (scrolling, resizing, a new document).
//
// The reader keeps their place: when the pages are laid out again (the view's width scales
// them, the document's page sizes arrive), the page at the view's top edge stays there, at
// the same fraction of its height; and when the view's top edge moves within its window (a
// bar above it comes or goes), what was under each point of the window stays under it.
// Only the pages in sight are made (PDFDocument::page); the layout needs only their sizes.
// Until a long document's page sizes are known every page stands in at the first one's size
// (PDFDocument::pageSize), and a page of another size is shown fitted into that meanwhile:
// page space maps onto the page's frame in the column.
//
// Markup mode: a drag on a page draws a stroke that becomes an "Ink" annotation of the
// page when the button is released, undoable through undoManager().
class PDFView : public QWidget {
    Q_OBJECT
public:
    explicit PDFView(QWidget* parent = nullptr);
    ~PDFView() override;

    std::shared_ptr<PDFDocument> document() const { return document_; }
    void setDocument(std::shared_ptr<PDFDocument> document);

    // With autoScales the pages fit the view's width; otherwise scaleFactor() holds.
    bool autoScales() const { return autoScales_; }
    void setAutoScales(bool autoScales);
    double scaleFactor() const { return scale_; }

    // The page under the middle of the view (nearest page when the middle is in a gap).
    std::shared_ptr<PDFPage> currentPage() const { return currentPage_; }
    // The page under `point` (view space); with `nearest`, the closest page when the point
    // is between or beside pages. Null without pages.
    std::shared_ptr<PDFPage> pageForPoint(const QPointF& point, bool nearest) const;
    QPointF convertPointToPage(const QPointF& point, const PDFPage& page) const;
    QRectF convertRectToPage(const QRectF& rect, const PDFPage& page) const;
    QPointF convertPointFromPage(const QPointF& point, const PDFPage& page) const;
    // Scrolls so the top-left corner of `rect` (page space) is at the view's top-left,
    // as far as the document reaches.
    void goToRect(const QRectF& rect, const PDFPage& page);
    void goToPage(const PDFPage& page);

    bool isInMarkupMode() const { return markupMode_; }
    void setInMarkupMode(bool on);

    // Held, not owned; the provider outlives its time as provider (or resets it).
    void setPageOverlayViewProvider(PDFPageOverlayViewProvider* provider);
    PDFPageOverlayViewProvider* pageOverlayViewProvider() const { return overlayProvider_; }

    // The undo manager of the window the view is in; null when there is none. Not owned.
    UndoManager* undoManager() const { return undoManager_; }
    void setUndoManager(UndoManager* undoManager) { undoManager_ = undoManager; }

    // Call after a page's annotations changed: it is drawn again.
    void setNeedsDisplay(const PDFPage& page);
    // How many of the pages in sight are being drawn (their pictures not arrived yet).
    std::size_t pagesBeingDrawn() const;

    PDFScrollView* scrollView() const { return scrollView_; }

signals:
    // First thing in the destructor: whoever watches the view's children lets go now.
    void willBeDestroyed();
    void pageChanged();
    // The pages were laid out again (a new document, scale or page count).
    void pagesLaidOut();
    // A page's look changed (an annotation came, went or moved); the index of the page.
    void pageNeedsDisplay(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Slot {
        QRectF frame; // in content space: scaled pixels from the top of the column
    };
    // A place in the column that outlasts a new layout: a page, how far down it as a
    // fraction of its height, and the pixels above or below it (in the margin or a gap).
    struct Place {
        std::size_t index = 0;
        double fraction = 0;
        double beyond = 0;
    };

    void layoutPages();
    // The place at content height `y` of the present layout.
    Place placeAt(double y) const;
    double contentY(const Place& place) const;
    // The first slot whose frame reaches below `y` (content space), or the last.
    std::size_t slotIndexAt(double y) const;
    std::shared_ptr<PDFPage> pageAt(std::size_t index) const;
    std::optional<std::size_t> slotIndexOf(const PDFPage& page) const;
    void updateScrollBars();
    void updateCurrentPage();
    void updateOverlays();
    void paintPages(QPainter& painter);
    const QImage& pageImage(int index);
    // Drops the least recently painted pictures beyond those kept (and those in sight).
    void keepRecentImages(std::size_t inSight);
    QPointF contentOffset() const;
    QPointF toContent(const QPointF& viewPoint) const;
    QPointF fromContent(const QPointF& contentPoint) const;
    const Slot* slotOf(const PDFPage& page) const;
    void finishStroke();

    PDFScrollView* scrollView_;
    std::shared_ptr<PDFDocument> document_;
    std::unique_ptr<ObserverToken> pageSizesObserver_;
    std::vector<Slot> slots_;
    // The place last put at the top, and the scroll value that put it there: while the value
    // stays, the next layout starts from the place itself (each layout rounding it to a pixel
    // would let a long drag of the window's edge creep away from it).
    std::optional<std::pair<Place, int>> placeAtTop_;
    // Where the top edge of the pages was in the window at the last layout (while shown).
    std::optional<int> topInWindow_;
    bool layingOut_ = false;
    bool autoScales_ = false;
    double scale_ = 1.0;
    std::shared_ptr<PDFPage> currentPage_;
    bool markupMode_ = false;
    UndoManager* undoManager_ = nullptr;
    PDFPageOverlayViewProvider* overlayProvider_ = nullptr;
    std::map<int, QWidget*> shownOverlays_;
    // Pages drawn (or being drawn) by index, with the scale they were asked at; a few are
    // kept. A page being drawn shows the picture it had (blank at a new scale) until its
    // new one arrives; one edited meanwhile is drawn again once that has arrived.
    struct Rendered {
        double scale = 0;
        QImage image;
        unsigned long long lastUse = 0;
        std::unique_ptr<PDFPageDrawing> drawing;
        bool outdated = false;
    };
    std::map<int, Rendered> rendered_;
    unsigned long long paintCount_ = 0;
    // The stroke being drawn in markup mode (page space), and its page.
    std::shared_ptr<PDFPage> strokePage_;
    std::vector<QPointF> stroke_;
};

} // namespace platform::pdf
