/*
 * Implements the shared PDFView helpers: finding a scroll-area child, mapping a view point to a
 * page, and moving, adding and removing annotations with undo. Each undoable edit makes its
 * change, marks the affected pages for redisplay and then registers its inverse through
 * registerOnView. The inverses call these same functions with registration on, so performing an
 * undo registers its own inverse in turn. The undo actions capture the view through a QPointer and
 * do nothing once it is gone.
 */
#include "pdfeditor/PDFViewExtras.h"

#include "platform/base/UndoManager.h"
#include "platform/pdf/PDFAnnotation.h"
#include "platform/pdf/PDFPage.h"
#include "platform/pdf/PDFView.h"

#include <QAbstractScrollArea>
#include <QPointer>

using platform::pdf::PDFAnnotation;
using platform::pdf::PDFPage;
using platform::pdf::PDFView;

namespace {

// Registers `action` to run on the view, if the view still exists when it is undone.
void registerOnView(PDFView& view, std::function<void(PDFView&)> action) {
    platform::UndoManager* undoManager = view.undoManager();
    // Without an undo manager the edit already made stays; only its inverse is dropped.
    if (!undoManager) return;
    undoManager->registerUndo(&view, [view = QPointer<PDFView>(&view), action = std::move(action)] {
        if (view) action(*view);
    });
}

} // namespace

QAbstractScrollArea* firstScrollViewSubview(const QWidget& view) {
    for (QObject* child : view.children())
        if (auto* scrollArea = qobject_cast<QAbstractScrollArea*>(child)) return scrollArea;
    return nullptr;
}

std::optional<std::pair<std::shared_ptr<PDFPage>, QPointF>> pageAndPagePoint(const PDFView& view,
                                                                             const QPointF& point) {
    auto page = view.pageForPoint(point, true);
    if (!page) return std::nullopt;
    const QPointF pagePoint = view.convertPointToPage(point, *page);
    return std::make_pair(std::move(page), pagePoint);
}

void moveAnnotationUndoably(PDFView& view, const std::shared_ptr<PDFAnnotation>& annotation,
                            const std::shared_ptr<PDFPage>& page, const QPointF& origin,
                            bool registerUndo) {
    if (!annotation) return;
    const QRectF oldBounds = annotation->bounds();
    const auto oldPage = annotation->page();
    // Only a real change between two pages is refused, and before anything is changed; a move
    // within a page or onto a page from none always goes ahead.
    if (page && page != oldPage && oldPage && !annotation->isMovableBetweenPages()) return;
    // The size is kept and only the top-left corner moves.
    annotation->setBounds(QRectF(origin, oldBounds.size()));
    if (!page) {
        if (oldPage) oldPage->removeAnnotation(annotation);
    } else if (page != oldPage) {
        // An annotation is never on two pages: addAnnotation takes it off the old one.
        page->addAnnotation(annotation);
    }
    // Both pages are redrawn on a page change, so the annotation disappears from the old one and
    // shows on the new one.
    if (oldPage) view.setNeedsDisplay(*oldPage);
    if (page && page != oldPage) view.setNeedsDisplay(*page);
    if (registerUndo)
        registerOnView(view, [annotation, oldPage, origin = oldBounds.topLeft()](PDFView& view) {
            moveAnnotationUndoably(view, annotation, oldPage, origin);
        });
}

void addAnnotationUndoably(PDFView& view, const std::shared_ptr<PDFAnnotation>& annotation,
                           const std::shared_ptr<PDFPage>& page, bool registerUndo) {
    // When the page refuses the add, nothing is redrawn or registered, so the undo stack never
    // holds a removal for an add that did not happen.
    if (!annotation || !page || !page->addAnnotation(annotation)) return;
    view.setNeedsDisplay(*page);
    if (registerUndo)
        registerOnView(view,
                       [annotation](PDFView& view) { removeAnnotationUndoably(view, annotation); });
}

void removeAnnotationUndoably(PDFView& view, const std::shared_ptr<PDFAnnotation>& annotation,
                              bool registerUndo) {
    // The page is read before removal because the undo needs it to add the annotation back.
    const auto page = annotation ? annotation->page() : nullptr;
    if (!page || !page->removeAnnotation(annotation)) return;
    view.setNeedsDisplay(*page);
    if (registerUndo)
        registerOnView(view, [annotation, page](PDFView& view) {
            addAnnotationUndoably(view, annotation, page);
        });
}
