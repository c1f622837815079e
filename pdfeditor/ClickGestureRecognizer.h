#pragma once

#include "pdfeditor/GestureRecognizer.h"

// A click: the button goes down and up without the mouse travelling a drag distance
// between. Reported once, as recognized, at the release.
class ClickGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

protected:
    void mouseDown(const QPointF& location) override;
    void mouseDragged(const QPointF& location) override;
    void mouseUp(const QPointF& location) override;
    void interrupted() override;

private:
    QPointF down_;
    bool moved_ = false;
};
