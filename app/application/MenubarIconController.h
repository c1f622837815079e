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
// The panel is painted by the tray host, in colours the program can't read: both pictures
// are edged so that they read on any panel (MenubarIconImage.h), and the one shown follows
// the desktop's colour scheme where the desktop says one (desktopColorScheme()), else the
// dark panels most desktops have. The scheme is read again when the desktop's theme (the
// application's palette) changes. Main thread.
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

    enum class ColorScheme { unknown, light, dark };
    // What the desktop says its colour scheme is: the theme GTK_THEME names ("Adwaita:dark"),
    // else GTK's settings ($XDG_CONFIG_HOME/gtk-4.0, then gtk-3.0/settings.ini: a preferred
    // dark theme, else the theme's name), else KDE's colour scheme (kdeglobals); a theme is
    // dark when its name says so.
    static ColorScheme desktopColorScheme();

    // Nothing when installed already.
    void installMenubarIcon();
    void uninstallMenubarIcon();
    // As the desktop's colour scheme was when the icon was installed or the theme changed.
    bool isMenubarDark() const;
    // Shows the image that suits the panel now.
    void setMenubarIconImage();

private:
    class AppearanceMonitor;

    void readDesktopColorScheme();

    QImage brightIconImage_, darkIconImage_;
    Block onLeftClick_, onRightClick_;
    std::unique_ptr<MenubarIcon> menubarIcon_;
    std::unique_ptr<AppearanceMonitor> appearanceMonitor_;
    bool menubarDark_ = true;
};
