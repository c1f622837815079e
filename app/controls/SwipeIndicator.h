// Not used by the program yet: swipes between clippings in the clipping preview.
#pragma once

#include <QWidget>

// The feedback of a swipe: a circle with a chevron sliding in from the left edge (positive
// fraction, chevron pointing left) or the right edge (negative, pointing right), half of it
// in view at a full swipe. Out-of-range settings read as their defaults: a radius not above
// 0 as 25, a height position outside (0, 1] as 0.5, an alpha outside (0, 1] as 1.
class SwipeIndicator : public QWidget {
public:
    explicit SwipeIndicator(QWidget* parent = nullptr);

    bool isBright() const { return bright_; }
    void setBright(bool bright) { bright_ = bright, update(); }
    double radius() const { return radius_ > 0 ? radius_ : 25; }
    void setRadius(double radius) { radius_ = radius, update(); }
    // Of the visible height, from the bottom.
    double heightPosition() const {
        return heightPosition_ > 0 && heightPosition_ <= 1 ? heightPosition_ : 0.5;
    }
    void setHeightPosition(double position) { heightPosition_ = position, update(); }
    double alpha() const { return alpha_ > 0 && alpha_ <= 1 ? alpha_ : 1.0; }
    void setAlpha(double alpha) { alpha_ = alpha, update(); }
    double fraction() const { return fraction_; }
    void setFraction(double fraction) { fraction_ = fraction, update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool bright_ = false;
    double radius_ = 0;
    double heightPosition_ = 0;
    double alpha_ = 0;
    double fraction_ = 0;
};
