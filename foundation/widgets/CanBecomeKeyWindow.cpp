/*
 * Keeps a mutex-guarded map from each window to its focus override. The first override records the
 * window's own WindowDoesNotAcceptFocus setting, so that restore can put it back. An entry ends
 * either through restore, which also drops its destroyed connection, or through the window's
 * destroyed signal. A query consults the map before the window's flags.
 */
#include "foundation/widgets/CanBecomeKeyWindow.h"

#include <QWidget>
#include <QWindow>
#include <map>
#include <mutex>

namespace {

struct Override {
    bool canBecomeKey = true;
    bool ownRefusesFocus = false;
    QMetaObject::Connection destroyed;
};

std::mutex overridesMutex;
std::map<const QWidget*, Override> overrides;

// The native window's flags are read when one exists, since setRefusesFocus changes only those.
// Before a native window exists, the widget's flags answer.
bool refusesFocus(const QWidget* window) {
    if (const QWindow* handle = window->windowHandle())
        return handle->flags().testFlag(Qt::WindowDoesNotAcceptFocus);
    return window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

// Changes the native window only: QWidget::setWindowFlag would hide a shown window.
void setRefusesFocus(QWidget* window, bool refuses) {
    // Without a native window nothing changes, though the map still records the override.
    if (QWindow* handle = window->windowHandle())
        handle->setFlag(Qt::WindowDoesNotAcceptFocus, refuses);
}

} // namespace

void CanBecomeKeyWindow::window(QWidget* window, bool canBecomeKey) {
    if (!window) return;
    std::lock_guard lock(overridesMutex);
    // A repeated override of the same window keeps the first recorded setting, so restore returns
    // to the window's behaviour from before any override.
    auto [entry, added] = overrides.try_emplace(window);
    if (added) {
        entry->second.ownRefusesFocus = refusesFocus(window);
        // A destroyed window's address may come back as another window.
        entry->second.destroyed = QObject::connect(window, &QObject::destroyed, [window] {
            std::lock_guard lock(overridesMutex);
            overrides.erase(window);
        });
    }
    entry->second.canBecomeKey = canBecomeKey;
    setRefusesFocus(window, !canBecomeKey);
}

void CanBecomeKeyWindow::restoreCanBecomeKeyOfWindow(QWidget* window) {
    std::lock_guard lock(overridesMutex);
    const auto entry = overrides.find(window);
    if (entry == overrides.end()) return;
    setRefusesFocus(window, entry->second.ownRefusesFocus);
    // The destroyed handler goes with its entry, so a later override of this window installs
    // exactly one.
    QObject::disconnect(entry->second.destroyed);
    overrides.erase(entry);
}

bool CanBecomeKeyWindow::canBecomeKeyWindow(const QWidget* window) {
    if (!window) return false;
    std::lock_guard lock(overridesMutex);
    const auto entry = overrides.find(window);
    return entry != overrides.end() ? entry->second.canBecomeKey : !refusesFocus(window);
}
