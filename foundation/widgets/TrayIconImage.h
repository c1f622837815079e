#pragma once

#include <QImage>
#include <cstddef>

// The picture of the program's status-area icon: a small stack of clippings, and, while
// the queue holds any, their count on a red badge in the lower right corner ("99+" above
// 99). Drawn for a dark panel (light ink) or a light one (dark ink), each edged in the other
// colour so that it reads on a panel of either (the panel's colour is the tray host's, which
// the program may not know), on a transparent square of `side` pixels (16 and 32 are the
// usual; a host scales it to its own size).
QImage trayIconImage(std::size_t queueCount, int side, bool forDarkPanel);
