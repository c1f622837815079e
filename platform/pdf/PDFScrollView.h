#pragma once

#include <QAbstractScrollArea>

namespace platform::pdf {

// The scrolling part of a PDFView, its one direct child.
// didLiveScroll() fires for scrolling the user does (wheel, keys, scroll bars), not for
// scrolling the program does. Besides the page and arrow keys, Home and End (with Ctrl or
// without) go to the start and the end of the document.
class PDFScrollView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PDFScrollView(QWidget* parent = nullptr);

signals:
    void didLiveScroll();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace platform::pdf
