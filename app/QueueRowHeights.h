#pragma once

// The store's headers come before Qt's, whose "slots" macro they would trip over.
#include "model/PasteboardContents.h"

#include <QFont>
#include <memory>

class PasteboardContentsCache;

// The clipping's display cache (its info()), or null while it has none.
std::shared_ptr<const PasteboardContentsCache> displayCacheOf(const PasteboardContents& clipping);

// The height of a queue row for one clipping, from what its display cache holds: text by
// its laid-out height at the table's width, pictures scaled to the width (never enlarged),
// file rows by name plus picture, and everything else at the minimum. A bounded (collapsed)
// row is at most `maxBoundedRowHeight` high.
//
// The capture layer's PasteboardContentsQueueRowHeighter, once there, takes over from these
// rules: the table's delegate asks through queueRowHeightForContents() only.
struct QueueRowHeights {
    double tableWidth = 0;
    double minRowHeight = 32;
    double imageAndTextSeparatorHeight = 5;
    double rowMarginsHeight = 14;
    double rowMarginsWidth = 24;
    double maxBoundedRowHeight = 0; // set by withDefaultFont()
    QFont defaultFont;

    // The queue table's values: the system font of 13 points, five of its lines at most.
    static QueueRowHeights withDefaultFont(double tableWidth);

    double availableWidth() const { return tableWidth - rowMarginsWidth; }
    double rowHeight(double height, bool bounded) const;
    double rowHeightForText(const std::optional<TextObject>& text, bool bounded) const;
    double rowHeightForImageSize(double width, double height, bool bounded) const;
    // The clipping's height from its info(); without one, its stored rowHeight.
    double rowHeightForContents(PasteboardContents& clipping, bool bounded) const;
};

// What the table asks for every row: the height rounded up to a whole pixel, stored as the
// clipping's rowHeight when it changed.
double queueRowHeightForContents(PasteboardContents& clipping, const QueueRowHeights& heights,
                                 bool bounded);
