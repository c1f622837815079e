#pragma once

#include "platform/base/Geometry.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <vector>

namespace platform::pdf {

// A freehand drawing (our PKDrawing): strokes, each a list of points in page space (PDF
// points, origin at the lower-left corner, y up) with a colour and a pen width. A page can
// carry one (PDFPage::drawing); annotations that stand for it paint it in its bounds.
class Drawing {
public:
    struct Stroke {
        std::vector<QPointF> points;
        QColor color = Qt::black;
        double width = 2.0;

        bool operator==(const Stroke&) const = default;
    };

    Drawing() = default;
    explicit Drawing(std::vector<Stroke> strokes) : strokes_(std::move(strokes)) {}

    const std::vector<Stroke>& strokes() const { return strokes_; }
    void addStroke(Stroke stroke) { strokes_.push_back(std::move(stroke)); }

    // The smallest rectangle holding every stroke with its pen; empty without points.
    QRectF bounds() const;

    // The part `rect` (page space) of the drawing at `scale` pixels per point, on a
    // transparent background, upright (the top of the page at the top of the image).
    QImage imageFromRect(const QRectF& rect, double scale) const;
    // The drawing at its own size: imageScaledWithinSize with no limit.
    QImage image() const;
    // The drawing fitted within `size` (aspect kept, never enlarged), times the primary
    // screen's pixel ratio. A size of the largest finite doubles means no limit.
    QImage imageScaledWithinSize(platform::Size size) const;

    // The scale imageScaledWithinSize uses for `size`, before the screen's pixel ratio.
    double scaleWithinSize(platform::Size size) const;

    bool operator==(const Drawing&) const = default;

private:
    std::vector<Stroke> strokes_;
};

} // namespace platform::pdf
