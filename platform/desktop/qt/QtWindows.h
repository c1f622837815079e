#pragma once

#include "platform/desktop/WindowID.h"

class QWidget;

namespace platform {

// Converts between Qt's widgets and the `WindowID`s that the desktop services take.

// The id of the top-level window that holds `widget` (making its native window when it has
// none yet); `none` for nullptr.
WindowID windowIDOf(QWidget* widget);

// The top-level widget of this program whose window has the id, or nullptr.
QWidget* widgetWithWindowID(WindowID window);

} // namespace platform
