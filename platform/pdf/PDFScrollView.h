#pragma once

#include <QAbstractScrollArea>

namespace platform::pdf {

// The scrolling part of a PDFView, its one direct child.
// didLiveScroll() fires for scrolling the user does (wheel, keys, scroll bars), not for
// scrolling the program does.
class PDFScrollView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PDFScrollView(QWidget* parent = nullptr);

signals:
    void didLiveScroll();
};

} // namespace platform::pdf
