/*
 * Installing builds the tray icon with the image for the current panel and starts a palette
 * monitor that reselects the image on each theme change. Uninstalling drops the monitor and then
 * the icon, and the destructor uninstalls.
 */
#include "app/MenubarIconController.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>

// Runs the block whenever the application's palette changes (a new desktop theme).
class MenubarIconController::AppearanceMonitor final : public QObject {
public:
    explicit AppearanceMonitor(std::function<void()> changed) : changed_(std::move(changed)) {
        // Without an application object, no filter is installed and the block never runs.
        if (qApp) qApp->installEventFilter(this);
    }
    ~AppearanceMonitor() override {
        if (qApp) qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) changed_();
        // The event always goes on to its other handlers.
        return false;
    }

private:
    std::function<void()> changed_;
};

MenubarIconController::MenubarIconController() = default;

MenubarIconController::~MenubarIconController() {
    uninstallMenubarIcon();
}

void MenubarIconController::installMenubarIcon() {
    if (menubarIcon_) return;
    // Made with its picture: a tray item without one is refused by Qt until it gets one.
    menubarIcon_ = std::make_unique<MenubarIcon>(
        isMenubarDark() ? brightIconImage_ : darkIconImage_, QSize(displaySide, displaySide),
        menuBarSpace, onLeftClick_, onRightClick_);
    appearanceMonitor_ = std::make_unique<AppearanceMonitor>([this] { setMenubarIconImage(); });
    setMenubarIconImage();
}

void MenubarIconController::uninstallMenubarIcon() {
    appearanceMonitor_.reset();
    menubarIcon_.reset();
}

bool MenubarIconController::isMenubarDark() const {
    // Lightness runs from 0 to 255: a window colour of lightness 40 counts as dark and gets the
    // bright image, while one of 230 gets the dark image.
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

void MenubarIconController::setMenubarIconImage() {
    if (menubarIcon_) menubarIcon_->setImage(isMenubarDark() ? brightIconImage_ : darkIconImage_);
}
