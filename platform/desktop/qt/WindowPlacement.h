#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace platform {

// Where a window comes up: the place and size the user gave it, kept as text ("<x>,<y>" for
// the position of its frame's top left corner, "<width>x<height>" for the size of its
// contents), and brought back on screen when the screens changed meanwhile (a smaller
// monitor, one monitor less). Main thread only.
//
//     placeWindow(window, pointOfText(state.stringForKey("WindowPosition")),
//                 sizeOfText(state.stringForKey("WindowSize")).value_or(QSize(800, 600)));
//     window.show();

std::optional<QPoint> pointOfText(const std::optional<std::string>& text);
std::optional<QSize> sizeOfText(const std::optional<std::string>& text);
std::string textOfPoint(const QPoint& point);
std::string textOfSize(const QSize& size);

// `frame` moved, and shrunk only where it is larger, as little as it takes to lie within
// one of `areas`: the one it overlaps most, else the first. No areas: `frame` as it is.
QRect frameOnScreens(const QRect& frame, const std::vector<QRect>& areas);

// Where a frame of `frame`'s size goes beside the frame `other`, on the area `other` is on
// most: at its right, else its left (the tops in line), else below or above it (the left
// edges in line), a little apart. Where no side has room, on the side with more, as near
// that side as the area lets it; nothing when the frame is larger than the area.
std::optional<QPoint> frameBeside(QSize frame, const QRect& other, const std::vector<QRect>& areas);

// The available areas of the screens (without panels), the primary screen's first.
std::vector<QRect> availableScreenAreas();

// The frame the window manager gave a shown top-level window: where it is, and what it
// adds around the window.
struct ShownFrame {
    QPoint position;
    QMargins margins;
};

// Reads the frame of a shown top-level window from the windowing system; none while the
// window manager hasn't framed it (told its frame).
using FrameReader = std::function<std::optional<ShownFrame>(const QWidget&)>;

// Where windows' frames are read from from now on, where Qt's record of them may lag behind
// the window manager's (on X11 Qt learns of a frame only when the window is configured, and
// the window manager may tell it after); the reader is told when a frame changed through
// frameChanged. Without one (or an empty one), Qt's record is taken. Main thread only.
void readFramesWith(FrameReader reader);

// The window manager changed the frame of the top-level `window` (or told it at last).
void frameChanged(QWidget& window);

// What the window manager adds around the window: the frame it has while shown, else Qt's
// record of the last one, else an allowance for a title bar and borders.
QMargins frameMarginsOf(const QWidget& window);

// Whether placeWindow's placement of the window still waits for the window manager's frame
// (the window then is where the window manager put it, not yet where it was placed).
bool awaitsFrame(const QWidget& window);

// Gives the top-level window, before it is shown, the size and (when there is one) the
// position, both fitted onto the screens with its frame. A window the window manager has
// not framed yet is fitted on its own, and again with its frame once it is framed (moved
// or shrunk then only if the frame doesn't fit). Without a position the window manager
// places the window, and the size, with an allowance for the frame, is fitted onto the
// primary screen.
void placeWindow(QWidget& window, const std::optional<QPoint>& position, QSize size);

} // namespace platform
