#pragma once

#include "foundation/widgets/TrayIcon.h"

#include <QImage>
#include <QObject>
#include <functional>
#include <memory>

// Installs and removes the program's icon in the desktop's status area and keeps its
// picture right for the panel: `brightIconImage` on a dark panel, `darkIconImage` on a light
// one, swapped when the desktop's palette changes.
//
//     auto controller = std::make_unique<TrayIconController>();
//     controller->setOnLeftClick([&] { window.toggle(); });
//     controller->setBrightIconImage(trayIconImage(0, 32, true));
//     controller->setDarkIconImage(trayIconImage(0, 32, false));
//     controller->installTrayIcon();
//
// The panel is painted by the tray host, in colours the program can't read: both pictures
// are edged so that they read on any panel (TrayIconImage.h), and the one shown follows
// the desktop's colour scheme where the desktop says one (desktopColorScheme()), else the
// dark panels most desktops have. The scheme is read again when the desktop's theme (the
// application's palette) changes. Main thread.
// Formerly MenubarIconController.
class TrayIconController {
public:
    using Block = TrayIcon::Block;

    static constexpr int displaySide = 16;
    static constexpr int traySpace = 24;

    TrayIconController();
    ~TrayIconController();
    TrayIconController(const TrayIconController&) = delete;
    TrayIconController& operator=(const TrayIconController&) = delete;

    const QImage& brightIconImage() const { return brightIconImage_; }
    void setBrightIconImage(QImage image) { brightIconImage_ = std::move(image); }
    const QImage& darkIconImage() const { return darkIconImage_; }
    void setDarkIconImage(QImage image) { darkIconImage_ = std::move(image); }
    // Read when the icon is installed.
    void setOnLeftClick(Block block) { onLeftClick_ = std::move(block); }
    void setOnRightClick(Block block) { onRightClick_ = std::move(block); }

    // The installed icon, or nullptr.
    TrayIcon* trayIcon() const { return trayIcon_.get(); }

    enum class ColorScheme { unknown, light, dark };
    // What the desktop says its colour scheme is: the theme GTK_THEME names ("Adwaita:dark"),
    // else GTK's settings ($XDG_CONFIG_HOME/gtk-4.0, then gtk-3.0/settings.ini: a preferred
    // dark theme, else the theme's name), else KDE's colour scheme (kdeglobals); a theme is
    // dark when its name says so.
    static ColorScheme desktopColorScheme();

    // Nothing when installed already.
    void installTrayIcon();
    void uninstallTrayIcon();
    // As the desktop's colour scheme was when the icon was installed or the theme changed.
    bool isTrayDark() const;
    // Shows the image that suits the panel now.
    void setTrayIconImage();

private:
    class AppearanceMonitor;

    void readDesktopColorScheme();

    QImage brightIconImage_, darkIconImage_;
    Block onLeftClick_, onRightClick_;
    std::unique_ptr<TrayIcon> trayIcon_;
    std::unique_ptr<AppearanceMonitor> appearanceMonitor_;
    bool trayDark_ = true;
};
