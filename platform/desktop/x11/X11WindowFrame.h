#pragma once

#include <QMargins>
#include <QPoint>
#include <functional>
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

// The frame extents the window manager gave a shown top-level window, as the X server has
// them now; nothing as for x11FramePosition. Qt reads them again only when the window is
// configured, and a window manager may set them after the last configure it sends: Qt's
// record (QWidget::frameGeometry) may then stay wrong, or empty, for as long as the window
// is shown.
std::optional<QMargins> x11FrameMargins(const QWidget& window);

// Calls `told` with the top-level widget each time the window manager sets the frame
// extents of one of this application's windows, and each time one is exposed (a window
// manager may tell the frame before the window is on the display), once Qt has handled the
// event (on the main thread), for the rest of the run; a later call's `told` takes the place of the
// earlier one's. Nothing on other platforms.
void watchX11FrameExtents(std::function<void(QWidget&)> told);

} // namespace platform
