#pragma once

#include "capture/queue/PasteboardContentsQueueRowHeighter.h"
#include "model/PasteboardContents.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <memory>
#include <optional>

class PasteboardContentsCache;
class QPainter;

// What the queue rows measure and draw with, so that a row is as high as what it shows.
//
// Text is laid out line by line at a width in the table's font: an attributed text keeps
// its runs' weight, slant, underline and colours, never their families or sizes, so a row of
// rich text (RTF or HTML alike) is as high as the same plain text. Line breaks in the text
// break lines, long lines wrap at word boundaries (inside a word when it is wider than the
// line). Only whole lines count: the lines that fit a height, and always the first.
//
//     const double height = queueRowTextHeight(text, font, 400, 80); // the lines within 80
//     drawQueueRowText(painter, box, text, font, panel);             // the same lines

// A corner at the top right of a row's text that its lines leave free (for a button drawn
// there): the lines that start less than `height` below the text's top are `width` shorter.
struct QueueRowCorner {
    double width = 0;
    double height = 0;
    friend bool operator==(const QueueRowCorner&, const QueueRowCorner&) = default;
};

// The clipping's display cache (its info()), or null while it has none.
std::shared_ptr<const PasteboardContentsCache> displayCacheOf(const PasteboardContents& clipping);

// What a row's height depends on, from the display cache; nullopt without one.
std::optional<PasteboardContentsRowInfo> queueRowInfoOf(const PasteboardContents& clipping);

// The height of the lines of `text` laid out at `width` that fit in `maxHeight`, the corner
// left free.
double queueRowTextHeight(const TextObject& text, const QFont& font, double width, double maxHeight,
                          const QueueRowCorner& corner = {});

// The height of one line of `font` as the rows lay it out (whole pixels, as the layout
// rounds its lines).
double queueRowLineHeight(const QFont& font);

// Draws the lines that fit in `box` from its top left, in the painter's pen where the text
// has no colour of its own. Text colours (and the pen) keep their hue but are made lighter or
// darker where they don't contrast with `ground` (or the run's own background colour) by at
// least 4.5:1, as body text must. `ground` is the colour seen under the text: opaque.
void drawQueueRowText(QPainter& painter, const QRectF& box, const TextObject& text,
                      const QFont& font, const QColor& ground, const QueueRowCorner& corner = {});

// The font of the queue's rows: the application's font at 13 pixels.
QFont queueRowFont();

// A heighter for the queue table: rows at least 32 high, 14 of margins above and below
// together and 24 beside, 5 between a file's name and its picture, and a collapsed row at
// most five lines of `font`. Text is measured in `font`, the width is `queueWidth`'s, and
// a row's information comes from its clipping's display cache; texts leave `corner` free.
void configureQueueRowHeighter(PasteboardContentsQueueRowHeighter& heighter, const QFont& font,
                               std::function<double()> queueWidth,
                               const QueueRowCorner& corner = {});
