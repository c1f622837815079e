#pragma once

#include <QScrollBar>

// A scroll bar that is drawn in bands of a few rows, each into its own small picture, on the
// thread that paints.
//
// Qt's raster engine hands a fill taller than about a hundred rows (a gradient, a line) to its
// thread pool in pieces and waits for them: for a scroll bar, whose drawing is small, that is
// nothing but a wake-up of a pool thread and of the painting one per piece, and a scroll bar
// repaints whenever the list it scrolls grows. A band is low enough to be filled at once.
// What shows is the same: the bar's own style draws it from the same option, hover and
// pressed states included, one band at a time. The bands are kept: as the list grows only
// those the handle moves in or out of are drawn again, the others copied as they were.
class BandedScrollBar : public QScrollBar {
public:
    // The rows of one band, in device pixels: fewer than what the raster engine parts among
    // threads.
    static constexpr int bandHeight = 64;

    explicit BandedScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

private:
    class BandedStyle;
};
