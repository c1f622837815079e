#pragma once

#include "foundation/widgets/MenubarIcon.h"

#include <QImage>
#include <QObject>
#include <functional>
#include <memory>

// Installs and removes the program's icon in the desktop's status area and keeps its
// picture right for the panel: `brightIconImage` on a dark panel, `darkIconImage` on a light
// one, swapped when the desktop's palette changes.
//
//     auto controller = std::make_unique<MenubarIconController>();
//     controller->setOnLeftClick([&] { window.toggle(); });
//     controller->setBrightIconImage(menubarIconImage(0, 32, true));
//     controller->setDarkIconImage(menubarIconImage(0, 32, false));
//     controller->installMenubarIcon();
//
// Whether the panel is dark is read from the application's palette (the window colour's
// lightness): tray hosts paint their panels in the desktop theme's colours. Main thread.
class MenubarIconController {
public:
    using Block = MenubarIcon::Block;

    static constexpr int displaySide = 16;
    static constexpr int menuBarSpace = 24;

    MenubarIconController();
    ~MenubarIconController();
    MenubarIconController(const MenubarIconController&) = delete;
    MenubarIconController& operator=(const MenubarIconController&) = delete;

    const QImage& brightIconImage() const { return brightIconImage_; }
    void setBrightIconImage(QImage image) { brightIconImage_ = std::move(image); }
    const QImage& darkIconImage() const { return darkIconImage_; }
    void setDarkIconImage(QImage image) { darkIconImage_ = std::move(image); }
    // Read when the icon is installed.
    void setOnLeftClick(Block block) { onLeftClick_ = std::move(block); }
    void setOnRightClick(Block block) { onRightClick_ = std::move(block); }

    // The installed icon, or nullptr.
    MenubarIcon* menubarIcon() const { return menubarIcon_.get(); }

    // Nothing when installed already.
    void installMenubarIcon();
    void uninstallMenubarIcon();
    bool isMenubarDark() const;
    // Shows the image that suits the panel now.
    void setMenubarIconImage();

private:
    class AppearanceMonitor;

    QImage brightIconImage_, darkIconImage_;
    Block onLeftClick_, onRightClick_;
    std::unique_ptr<MenubarIcon> menubarIcon_;
    std::unique_ptr<AppearanceMonitor> appearanceMonitor_;
};
