#include "platform/pdf/PDFScrollView.h"

#include <QScrollBar>

namespace platform::pdf {

PDFScrollView::PDFScrollView(QWidget* parent) : QAbstractScrollArea(parent) {
    // actionTriggered comes from the user (wheel, keys, the bar), never from setValue().
    for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()})
        connect(bar, &QScrollBar::actionTriggered, this, [this] { emit didLiveScroll(); });
}

} // namespace platform::pdf
