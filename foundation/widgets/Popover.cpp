#include "foundation/widgets/Popover.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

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

// The edges at a right angle to `edge`, the one after it first.
std::pair<PopoverEdge, PopoverEdge> crossEdges(PopoverEdge edge) {
    if (edge == PopoverEdge::left || edge == PopoverEdge::right)
        return {PopoverEdge::bottom, PopoverEdge::top};
    return {PopoverEdge::right, PopoverEdge::left};
}

// Whether the frame stays on the screen in the direction it moved away from the anchor.
bool fitsAcrossEdge(const QRect& frame, const QRect& screen, PopoverEdge edge) {
    if (edge == PopoverEdge::left || edge == PopoverEdge::right)
        return frame.left() >= screen.left() && frame.right() <= screen.right();
    return frame.top() >= screen.top() && frame.bottom() <= screen.bottom();
}

// Kept on the screen; a frame larger than the screen keeps its top left corner there.
QRect keptOnScreen(QRect frame, const QRect& screen) {
    frame.moveLeft(
        std::max(screen.left(), std::min(frame.left(), screen.right() - frame.width() + 1)));
    frame.moveTop(
        std::max(screen.top(), std::min(frame.top(), screen.bottom() - frame.height() + 1)));
    return frame;
}

// The preferred edge, else the opposite one, else the edges across, the first where the
// popover fits beside the anchor on the screen; when none has room, the preferred one.
QRect placePopover(const QRect& anchor, QSize size, PopoverEdge preferred, const QRect& screen) {
    const auto [across, acrossOpposite] = crossEdges(preferred);
    for (const PopoverEdge edge : {preferred, oppositeEdge(preferred), across, acrossOpposite}) {
        const QRect frame = placeOnEdge(anchor, size, edge);
        if (!fitsAcrossEdge(frame, screen, edge)) continue;
        // Shifted along the edge to stay on the screen, it must still leave the anchor free.
        const QRect kept = keptOnScreen(frame, screen);
        if (!kept.intersects(anchor)) return kept;
    }
    return keptOnScreen(placeOnEdge(anchor, size, preferred), screen);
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

    // An empty rectangle stands for the whole view: the popover goes beside it, never over it.
    const QRect area = rect.isEmpty() ? view->rect() : rect;
    const QRect anchor(view->mapToGlobal(area.topLeft()), area.size());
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
