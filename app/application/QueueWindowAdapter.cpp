// The store's headers come before Qt's, whose "slots" macro they would trip over.
#include "app/application/QueueWindowAdapter.h"

#include "app/queue_window/QueueWindow.h"
#include "foundation/widgets/WindowSpaces.h"
#include "platform/desktop/qt/QtWindows.h"

#include <QMenu>

QueueWindowAdapter::QueueWindowAdapter(std::unique_ptr<QueueWindow> window)
    : window_(std::move(window)) {}

QueueWindowAdapter::~QueueWindowAdapter() = default;

bool QueueWindowAdapter::isVisible() const {
    return window_->isVisible();
}

bool QueueWindowAdapter::isKeyWindow() const {
    return window_->isActiveWindow();
}

platform::WindowID QueueWindowAdapter::windowID() const {
    return platform::windowIDOf(window_.get());
}

void QueueWindowAdapter::openInCurrentSpace() {
    OV::openInCurrentSpace(window_.get());
}

void QueueWindowAdapter::toggleActivationInCurrentSpace() {
    OV::toggleActivationInCurrentSpace(window_.get());
}

void QueueWindowAdapter::close() {
    window_->close();
}

void QueueWindowAdapter::setContextMenu(QMenu* menu) {
    QObject::disconnect(contextMenuRequests_);
    // A right click in the table goes up to the window, which the table leaves it to.
    window_->setContextMenuPolicy(menu ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
    if (menu)
        contextMenuRequests_ = QObject::connect(window_.get(), &QWidget::customContextMenuRequested,
                                                [window = window_.get(), menu](const QPoint& at) {
                                                    menu->popup(window->mapToGlobal(at));
                                                });
}

void QueueWindowAdapter::clear() {
    window_->clear();
}

void QueueWindowAdapter::scrollToRow(std::size_t row, std::function<void()> andDo) {
    window_->queueView().scrollToRow(static_cast<int>(row), andDo);
}

QWidget* QueueWindowAdapter::sheetHost() const {
    return window_.get();
}

void QueueWindowAdapter::setOnClickedRow(ClickedRow block) {
    // Without a block of the delegate's, the window pastes a clicked row itself.
    if (!block)
        block = [window = window_.get()](int row, Qt::KeyboardModifiers modifiers) {
            window->clickedRow(row, modifiers);
        };
    window_->queueView().setOnClickedRow(std::move(block));
}

void QueueWindowAdapter::setAfterDraggedOut(std::function<void()> block) {
    window_->setAfterDraggedOut(std::move(block));
}

void QueueWindowAdapter::setOnShownChanged(ShownChanged block) {
    window_->setOnVisibleChanged(std::move(block));
}
