#pragma once

#include <QImage>
#include <QSize>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

// The program's item in the desktop's status area (the system tray): a tray icon that any
// XEmbed or StatusNotifier host shows, with an image and two blocks for the clicks.
//
//     auto icon = std::make_unique<TrayIcon>(QImage(), QSize(16, 16), 24,
//                                               [&] { toggleQueueWindow(); }, nullptr);
//     icon->setImage(trayIconImage(queue.count(), 32, darkPanel));
//
// A left click (and a host's "activate", which is how screen readers press it) runs
// `onLeftClick`; a right click runs `onRightClick`; a missing block is skipped, and the
// other clicks do nothing. The item shows from creation until the icon is destroyed, which
// removes it from the status area at once. `displaySize` and `traySpace` are the size
// the image is meant for and the room the item asks for; tray hosts give every item a
// square of their own choosing, so the image is scaled to that square. Main thread only.
// Formerly MenubarIcon.
class TrayIcon {
public:
    using Block = std::function<void()>;

    TrayIcon(const QImage& image, QSize displaySize, int traySpace, Block onLeftClick,
             Block onRightClick);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    QImage image() const { return image_; }
    void setImage(const QImage& image);

    QSize displaySize() const { return displaySize_; }
    int traySpace() const { return traySpace_; }
    QSystemTrayIcon& statusItem() { return *statusItem_; }

private:
    void activated(QSystemTrayIcon::ActivationReason reason);

    QImage image_;
    QSize displaySize_;
    int traySpace_;
    Block onLeftClick_, onRightClick_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
};
