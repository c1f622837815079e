/*
 * Maps a widget to the native id of its top-level window and back, with none and nullptr standing
 * for each other.
 */
#include "platform/desktop/qt/QtWindows.h"

#include <QWidget>

namespace platform {

WindowID windowIDOf(QWidget* widget) {
    if (!widget) return WindowID::none;
    return WindowID(widget->window()->winId());
}

QWidget* widgetWithWindowID(WindowID window) {
    if (window == WindowID::none) return nullptr;
    QWidget* widget = QWidget::find(WId(window));
    return widget ? widget->window() : nullptr;
}

} // namespace platform
