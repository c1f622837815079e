#pragma once

class QWidget;

// Lets a window that normally refuses to become the active ("key") window take the focus
// for a while, and gives it its own behaviour back afterwards. The popover controller uses
// it for the window its popover points at, so the popover's controls can be typed into even
// when that window is a non-activating panel.
//
//     CanBecomeKeyWindow::window(panel, true);
//     panel->activateWindow();
//     ...
//     CanBecomeKeyWindow::restoreCanBecomeKeyOfWindow(panel);
//
// A window refuses the focus when its window carries Qt::WindowDoesNotAcceptFocus; the
// override sets or clears that flag on the native window and remembers the window's own
// setting. An override ends with `restoreCanBecomeKeyOfWindow` or with the window. All
// three calls may come from any thread (one lock guards the overrides); the flag itself is
// changed on the calling thread, which for a shown window must be the main thread.
class CanBecomeKeyWindow {
public:
    // Overrides whether the window can become the key window.
    static void window(QWidget* window, bool canBecomeKey);
    // Ends the window's override; a window without one is left alone.
    static void restoreCanBecomeKeyOfWindow(QWidget* window);
    // The override of the window when it has one, else its own answer.
    static bool canBecomeKeyWindow(const QWidget* window);
};
