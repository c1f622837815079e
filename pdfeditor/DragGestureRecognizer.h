#pragma once

#include "pdfeditor/PanGestureRecognizer.h"

// The annotation dragger's pan: it remembers where the button went down, so the drag can
// hit-test there rather than where the pan was first recognized. Like every recognizer
// here it works together with the view's own handling and other recognizers.
class DragGestureRecognizer : public PanGestureRecognizer {
public:
    using PanGestureRecognizer::PanGestureRecognizer;

    QPointF initialLocation() const { return initialLocation_; }

protected:
    void mouseDown(const QPointF& location) override {
        PanGestureRecognizer::mouseDown(location);
        initialLocation_ = locationInView();
    }

private:
    QPointF initialLocation_{0, 0};
};
