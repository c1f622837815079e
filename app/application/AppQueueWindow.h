#pragma once

#include "platform/desktop/WindowID.h"

#include <QFlags>
#include <QRect>
#include <QWidget>
#include <Qt>
#include <cstddef>
#include <functional>
#include <optional>

class QMenu;

// What the application does with its queue window: show, hide and toggle it on the current
// desktop, clear the queue through it (which may ask first), scroll to a row before a
// paste, give it the program's menu for a right click, and hear of row clicks and of the
// window being shown or hidden. The program hands
// the delegate an adapter over its QueueWindow; tests hand it a fake.
class AppQueueWindow {
public:
    using ClickedRow = std::function<void(int row, Qt::KeyboardModifiers modifiers)>;
    using ShownChanged = std::function<void(bool shown)>;

    virtual ~AppQueueWindow() = default;

    virtual bool isVisible() const = 0;
    // Whether the window holds the keyboard focus.
    virtual bool isKeyWindow() const = 0;
    virtual platform::WindowID windowID() const = 0;
    // Brings the window up on the current desktop.
    virtual void openInCurrentSpace() = 0;
    // Hides the window when it is shown on the current desktop, else brings it up there.
    virtual void toggleActivationInCurrentSpace() = 0;
    virtual void close() = 0;
    // The window's "clear": empties the queue (after asking, as the settings say).
    virtual void clear() = 0;
    // Scrolls the row into view and then runs `andDo` when the row is still in the queue.
    virtual void scrollToRow(std::size_t row, std::function<void()> andDo) = 0;

    // The window for sheets to attach to; nullptr when there is no widget behind it.
    virtual QWidget* sheetHost() const { return nullptr; }
    // The window's frame where it shows: while shown, where it is; hidden, where it comes up
    // next. Nothing when that isn't known.
    virtual std::optional<QRect> frameWhereShown() const {
        const QWidget* window = sheetHost();
        return window && window->isVisible() ? std::optional(window->frameGeometry())
                                             : std::nullopt;
    }

    // Pops up at a right click in the window (nullptr: none). Not owned; outlives the window.
    virtual void setContextMenu(QMenu* menu) = 0;
    virtual void setOnClickedRow(ClickedRow block) = 0;
    // Runs after rows dragged into another application left the queue.
    virtual void setAfterDraggedOut(std::function<void()> block) = 0;
    virtual void setOnShownChanged(ShownChanged block) = 0;
    // Runs `block` once the shown window has drawn its rows for the first time: at once when
    // it has already, or when it isn't shown.
    virtual void whenRowsDrawn(std::function<void()> block) = 0;
};
