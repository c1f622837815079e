#pragma once

class QWidget;

namespace OV {

// Windows and virtual desktops ("Spaces"): a window that was left on another desktop is
// brought to the one the user looks at, instead of the desktop switching to it. Which
// desktop a window is on comes from `platform::Spaces::shared()`. Taking a window off the
// screen and showing it again is what moves it: the window manager shows a window that
// appears anew on the current desktop. Main thread only.

// Whether the window is shown on the current desktop. A hidden window is on none.
bool inCurrentSpace(QWidget* window);

// Closes the window when it is shown on another desktop; then shows it in front of the
// other windows without making it the active window. The copy-into-queue command shows the
// queue window this way, so the application the user copies from keeps the focus.
void openInCurrentSpace(QWidget* window);

// The same closing rule; then shows it in front and makes it the active window.
void activateInCurrentSpace(QWidget* window);

// Closes the window when it is shown on the current desktop; otherwise brings it here with
// `activateInCurrentSpace`. The tray icon's left click and the window shortcut use it.
void toggleActivationInCurrentSpace(QWidget* window);

} // namespace OV
