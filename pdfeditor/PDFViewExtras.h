#pragma once

#include <QPointF>
#include <memory>
#include <optional>
#include <utility>

class QAbstractScrollArea;
class QWidget;

namespace platform::pdf {
class PDFAnnotation;
class PDFPage;
class PDFView;
} // namespace platform::pdf

// Operations on a PDFView that the editor's tools, the page badge and the position
// restorer share. The undoable ones register their inverse with the view's undo manager
// (target: the view; no action name); without an undo manager the edit is still made.

// The first direct child of `view`, in child order, that is a scroll area; never deeper.
QAbstractScrollArea* firstScrollViewSubview(const QWidget& view);

// The page for a point of the view (nearest page allowed) and the point in that page's
// space; nothing when the view has no page.
std::optional<std::pair<std::shared_ptr<platform::pdf::PDFPage>, QPointF>>
pageAndPagePoint(const platform::pdf::PDFView& view, const QPointF& point);

// Moves the annotation to `origin` (page space) on `page`. Onto another page, it is taken
// off its old page first; with no page, it is taken off its page. An annotation that
// can't change pages stays where it was and nothing is registered.
void moveAnnotationUndoably(platform::pdf::PDFView& view,
                            const std::shared_ptr<platform::pdf::PDFAnnotation>& annotation,
                            const std::shared_ptr<platform::pdf::PDFPage>& page,
                            const QPointF& origin, bool registerUndo = true);

void addAnnotationUndoably(platform::pdf::PDFView& view,
                           const std::shared_ptr<platform::pdf::PDFAnnotation>& annotation,
                           const std::shared_ptr<platform::pdf::PDFPage>& page,
                           bool registerUndo = true);

// Does nothing (and registers nothing) for an annotation on no page.
void removeAnnotationUndoably(platform::pdf::PDFView& view,
                              const std::shared_ptr<platform::pdf::PDFAnnotation>& annotation,
                              bool registerUndo = true);
