#include "platform/pdf/PDFScrollView.h"

#include <QKeyEvent>
#include <QScrollBar>

namespace platform::pdf {

PDFScrollView::PDFScrollView(QWidget* parent) : QAbstractScrollArea(parent) {
    // actionTriggered comes from the user (wheel, keys, the bar), never from setValue().
    for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()})
        connect(bar, &QScrollBar::actionTriggered, this, [this] { emit didLiveScroll(); });
}

// Home and End, with Ctrl or without, go to the start and the end of the document, as in
// the other document viewers; the scroll area itself knows only the page and arrow keys.
void PDFScrollView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool toStart = event->key() == Qt::Key_Home, toEnd = event->key() == Qt::Key_End;
    if ((toStart || toEnd) && (modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier)) {
        verticalScrollBar()->triggerAction(toStart ? QAbstractSlider::SliderToMinimum
                                                   : QAbstractSlider::SliderToMaximum);
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

} // namespace platform::pdf
