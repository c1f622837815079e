#pragma once

#include <QImage>
#include <cstddef>

// The picture of the program's status-area icon: a small stack of clippings, and, while
// the queue holds any, their count on a red badge in the lower right corner ("99+" above
// 99). Drawn for a dark panel (light ink) or a light one (dark ink), on a transparent
// square of `side` pixels (16 and 32 are the usual; a host scales it to its own size).
QImage menubarIconImage(std::size_t queueCount, int side, bool forDarkPanel);
