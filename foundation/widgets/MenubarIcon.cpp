#include "foundation/widgets/MenubarIcon.h"

#include <QIcon>
#include <QPixmap>
#include <utility>

MenubarIcon::MenubarIcon(const QImage& image, QSize displaySize, int menuBarSpace,
                         Block onLeftClick, Block onRightClick)
    : displaySize_(displaySize), menuBarSpace_(menuBarSpace), onLeftClick_(std::move(onLeftClick)),
      onRightClick_(std::move(onRightClick)), statusItem_(std::make_unique<QSystemTrayIcon>()) {
    QObject::connect(statusItem_.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) { activated(reason); });
    setImage(image);
    statusItem_->show();
}

MenubarIcon::~MenubarIcon() {
    // Hidden first, so the host drops the item now rather than when the object is gone.
    statusItem_->hide();
}

void MenubarIcon::setImage(const QImage& image) {
    image_ = image;
    statusItem_->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
}

void MenubarIcon::activated(QSystemTrayIcon::ActivationReason reason) {
    // Copies: a block may destroy the icon.
    if (reason == QSystemTrayIcon::Trigger) {
        if (Block block = onLeftClick_) block();
    } else if (reason == QSystemTrayIcon::Context) {
        if (Block block = onRightClick_) block();
    }
}
