/*
 * Implements the click and pan state machines over GestureRecognizer's hooks. Both compare the
 * Manhattan distance from the press point with Qt's start-drag distance. A click is recognized on
 * release only if the mouse never went that far and nothing interrupted. A pan begins once it has,
 * then reports changed at each move and ends on release, or is cancelled when interrupted.
 */
#include "pdfeditor/ClickGestureRecognizer.h"
#include "pdfeditor/PanGestureRecognizer.h"

#include <QApplication>

namespace {

// Example: press at (10, 10), move to (13, 12): distance 5, which is below a start-drag distance
// of 10, so the mouse has not travelled.
bool travelled(const QPointF& from, const QPointF& to) {
    return (to - from).manhattanLength() >= QApplication::startDragDistance();
}

} // namespace

void ClickGestureRecognizer::mouseDown(const QPointF& location) {
    down_ = location;
    moved_ = false;
    setState(State::possible);
}

void ClickGestureRecognizer::mouseDragged(const QPointF& location) {
    if (travelled(down_, location)) moved_ = true;
}

void ClickGestureRecognizer::mouseUp(const QPointF& location) {
    if (moved_) return;
    setLocation(location);
    setState(State::recognized);
}

void ClickGestureRecognizer::interrupted() {
    moved_ = true;
}

void PanGestureRecognizer::mouseDown(const QPointF& location) {
    down_ = location;
    panning_ = false;
    setLocation(location);
    setState(State::possible);
}

void PanGestureRecognizer::mouseDragged(const QPointF& location) {
    setLocation(location);
    if (!panning_) {
        if (!travelled(down_, location)) return;
        panning_ = true;
        // The move that crosses the threshold reports began, not changed.
        setState(State::began);
        return;
    }
    setState(State::changed);
}

void PanGestureRecognizer::mouseUp(const QPointF& location) {
    // exchange resets the flag and yields its old value, so a release without a pan reports
    // nothing.
    if (!std::exchange(panning_, false)) return;
    setLocation(location);
    setState(State::ended);
}

void PanGestureRecognizer::interrupted() {
    if (!std::exchange(panning_, false)) return;
    setState(State::cancelled);
}
