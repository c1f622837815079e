#include "foundation/widgets/TrayIcon.h"

#include <QIcon>
#include <QPixmap>
#include <utility>

TrayIcon::TrayIcon(const QImage& image, QSize displaySize, int traySpace, Block onLeftClick,
                   Block onRightClick)
    : displaySize_(displaySize), traySpace_(traySpace), onLeftClick_(std::move(onLeftClick)),
      onRightClick_(std::move(onRightClick)), statusItem_(std::make_unique<QSystemTrayIcon>()) {
    QObject::connect(statusItem_.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) { activated(reason); });
    setImage(image);
    statusItem_->show();
}

TrayIcon::~TrayIcon() {
    // Hidden first, so the host drops the item now rather than when the object is gone.
    statusItem_->hide();
}

void TrayIcon::setImage(const QImage& image) {
    image_ = image;
    statusItem_->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
}

void TrayIcon::activated(QSystemTrayIcon::ActivationReason reason) {
    // Copies: a block may destroy the icon.
    if (reason == QSystemTrayIcon::Trigger) {
        if (Block block = onLeftClick_) block();
    } else if (reason == QSystemTrayIcon::Context) {
        if (Block block = onRightClick_) block();
    }
}
