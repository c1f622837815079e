#pragma once

#include "pdfeditor/GestureRecognizer.h"

// A drag with the button held: began once the mouse has travelled a drag distance from
// where it went down, changed at every move after, ended at the release, cancelled when
// interrupted. A press and release without travel is no pan.
class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

protected:
    void mouseDown(const QPointF& location) override;
    void mouseDragged(const QPointF& location) override;
    void mouseUp(const QPointF& location) override;
    void interrupted() override;

private:
    QPointF down_;
    bool panning_ = false;
};
