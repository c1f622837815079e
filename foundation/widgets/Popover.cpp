#include "foundation/widgets/Popover.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace {

PopoverEdge oppositeEdge(PopoverEdge edge) {
    switch (edge) {
    case PopoverEdge::left:
        return PopoverEdge::right;
    case PopoverEdge::right:
        return PopoverEdge::left;
    case PopoverEdge::top:
        return PopoverEdge::bottom;
    case PopoverEdge::bottom:
        break;
    }
    return PopoverEdge::top;
}

// Where a popover of `size` goes on `edge` of `anchor` (global coordinates), centred along
// the edge.
QRect placeOnEdge(const QRect& anchor, QSize size, PopoverEdge edge) {
    QRect frame(QPoint(), size);
    frame.moveCenter(anchor.center());
    switch (edge) {
    case PopoverEdge::left:
        frame.moveRight(anchor.left() - 1);
        break;
    case PopoverEdge::right:
        frame.moveLeft(anchor.right() + 1);
        break;
    case PopoverEdge::top:
        frame.moveBottom(anchor.top() - 1);
        break;
    case PopoverEdge::bottom:
        frame.moveTop(anchor.bottom() + 1);
        break;
    }
    return frame;
}

// Whether the frame stays on the screen in the direction it moved away from the anchor.
bool fitsAcrossEdge(const QRect& frame, const QRect& screen, PopoverEdge edge) {
    if (edge == PopoverEdge::left || edge == PopoverEdge::right)
        return frame.left() >= screen.left() && frame.right() <= screen.right();
    return frame.top() >= screen.top() && frame.bottom() <= screen.bottom();
}

QRect placePopover(const QRect& anchor, QSize size, PopoverEdge preferred, const QRect& screen) {
    QRect frame = placeOnEdge(anchor, size, preferred);
    if (!fitsAcrossEdge(frame, screen, preferred)) {
        const QRect flipped = placeOnEdge(anchor, size, oppositeEdge(preferred));
        if (fitsAcrossEdge(flipped, screen, oppositeEdge(preferred))) frame = flipped;
    }
    // Kept on the screen; a popover larger than the screen keeps its top left corner there.
    frame.moveLeft(
        std::max(screen.left(), std::min(frame.left(), screen.right() - size.width() + 1)));
    frame.moveTop(
        std::max(screen.top(), std::min(frame.top(), screen.bottom() - size.height() + 1)));
    return frame;
}

} // namespace

Popover::Popover(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
}

void Popover::setContentWidget(QWidget* content) {
    if (content_ == content) return;
    delete content_;
    content_ = content;
    if (content) layout()->addWidget(content);
}

void Popover::showRelativeToRect(const QRect& rect, QWidget* view, PopoverEdge preferredEdge) {
    const Qt::WindowFlags flags =
        behavior_ == PopoverBehavior::transient ? Qt::Popup : Qt::Tool | Qt::FramelessWindowHint;
    // Reparenting hides a shown popover, which would count as closing it.
    if (parentWidget() != view->window() || windowType() != (flags & Qt::WindowType_Mask))
        setParent(view->window(), flags);
    adjustSize();

    const QRect anchor(view->mapToGlobal(rect.topLeft()), rect.size());
    const QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = view->screen();
    setGeometry(placePopover(anchor, size(), preferredEdge, screen->availableGeometry()));
    show();
}

void Popover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    if (event->spontaneous() || !didClose_) return;
    // A copy: the call may replace the member while it runs.
    const std::function<void(Popover&)> didClose = didClose_;
    didClose(*this);
}
