#pragma once

#include <QPoint>
#include <optional>

class QWidget;

namespace platform {

// Where the window manager has put the frame of a shown top-level window, as the X server
// has it: the window's place on the root window less the frame extents the window manager
// gave it (_NET_FRAME_EXTENTS). Qt's own idea of the frame may lag behind the window
// manager's while the window comes up or goes (it then answers the window's own position
// inside the frame). Nothing when the window isn't mapped, the window manager hasn't told
// its frame (not framed yet, or no such window manager), or Qt runs on another platform.
// Main thread only (Qt's connection to the X server).
std::optional<QPoint> x11FramePosition(const QWidget& window);

} // namespace platform
