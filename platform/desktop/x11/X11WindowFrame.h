#pragma once

#include <QMargins>
#include <QPoint>
#include <functional>
#include <optional>
#include <string>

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

// Asks the window manager to stack the shown top-level `window` right under the lowest, in
// its stacking order (_NET_CLIENT_LIST_STACKING), of the other windows it keeps above others
// (_NET_WM_STATE_ABOVE) whose class (WM_CLASS: instance and class name) `under` takes, with
// a restack request (_NET_RESTACK_WINDOW); answers whether it asked. A window manager puts a
// window it maps on top of its layer: called once the window is mapped, this keeps such
// windows in front of it. Nothing without such a window, or on other platforms. Main thread
// only (Qt's connection to the X server; it waits for the server's answers, no other
// client's).
using X11WindowClassTest =
    std::function<bool(const std::string& instance, const std::string& className)>;
bool x11StackUnder(QWidget& window, const X11WindowClassTest& under);

// Calls `told` with the top-level widget each time the window manager sets the frame
// extents of one of this application's windows, and each time one is exposed (a window
// manager may tell the frame before the window is on the display), once Qt has handled the
// event (on the main thread), for the rest of the run; a later call's `told` takes the place of the
// earlier one's. Nothing on other platforms.
void watchX11FrameExtents(std::function<void(QWidget&)> told);

// A window hidden is withdrawn by the window manager some time later, when it gets to the
// hide; mapped again before that, the map may come while the window manager still has the
// window mapped (it managed it for an earlier show), do nothing, and be lost with the
// withdrawal that follows: the window stays hidden though shown. So, as ICCCM asks of a
// client re-using a window it withdrew, a show waits until the window manager is done.
//
// Call x11WindowHidden once Qt has hidden the top-level window. Until the window manager
// answered a request sent after the hide (_NET_REQUEST_FRAME_EXTENTS, handled in order,
// after the hide) and no longer manages the window (WM_STATE removed or Withdrawn, or the
// window back on the root window), the withdrawal is pending; without a window manager (none
// owns WM_S0) nothing is. After x11WithdrawalDeadline seconds on the main run loop it is
// taken as done (a window manager that never answers), and the log says so if a show waited.
inline constexpr double x11WithdrawalDeadline = 2.0;
void x11WindowHidden(QWidget& window);

// While the withdrawal of the window is pending, keeps `show` to run (on the main thread, in
// place of one kept before) once it is done, and answers true; otherwise false (show now).
bool x11ShowOnceWithdrawn(QWidget& window, std::function<void()> show);

} // namespace platform
