/*
 * Carries AppQueueWindow onto a QueueWindow it owns, mostly forwarding to the window, its queue
 * view or the desktop-space helpers. Its own state serves whenRowsDrawn: blocks wait in
 * waitingForRows_ while a single DrawWatch filters the viewport's events for its first paint,
 * after which rowsDrawn_ stays set and the waiting blocks run in the order they came.
 * setContextMenu keeps one connection, replaced on each call.
 */
#include "app/application/QueueWindowAdapter.h"

#include "app/queue_window/QueueWindow.h"
#include "foundation/widgets/WindowSpaces.h"
#include "platform/desktop/qt/QtWindows.h"

#include <QEvent>
#include <QMenu>
#include <QTimer>
#include <utility>

// Hears the first paint of the table's viewport and, once that paint is done, runs `drawn`
// from the main loop.
class QueueWindowAdapter::DrawWatch final : public QObject {
public:
    // Parented to the viewport, so the watch is destroyed along with it.
    DrawWatch(QWidget& viewport, std::function<void()> drawn)
        : QObject(&viewport), drawn_(std::move(drawn)) {
        viewport.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched == parent()) {
            watched->removeEventFilter(this);
            // A zero-delay timer runs drawn_ after the paint event is done rather than inside it;
            // tied to this, the call is dropped if the watch dies first.
            QTimer::singleShot(0, this, drawn_);
        }
        // Answers false so the paint still reaches the viewport.
        return false;
    }

private:
    std::function<void()> drawn_;
};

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
    // Dropping the previous connection means a right click pops up only the latest menu; a null
    // menu puts the default back.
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
    // The view takes an int row, so the row is narrowed here.
    window_->queueView().scrollToRow(static_cast<int>(row), andDo);
}

std::optional<QRect> QueueWindowAdapter::frameWhereShown() const {
    return window_->frameWhereShown();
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

void QueueWindowAdapter::whenRowsDrawn(std::function<void()> block) {
    // Already drawn, or hidden: the block runs at once.
    if (rowsDrawn_ || !window_->isVisible()) {
        block();
        return;
    }
    waitingForRows_.push_back(std::move(block));
    // Only one watch exists at a time; later callers just join the waiting list.
    if (drawWatch_) return;
    drawWatch_ = new DrawWatch(*window_->queueView().viewport(), [this] {
        rowsDrawn_ = true;
        // deleteLater because this runs from the watch's own timer; deleting the watch at once
        // would destroy the object whose call is still running.
        drawWatch_->deleteLater();
        drawWatch_ = nullptr;
        // std::exchange empties the list before any block runs, so a block that calls
        // whenRowsDrawn runs at once (rowsDrawn_ is already set) instead of touching the list
        // being walked.
        for (auto& block : std::exchange(waitingForRows_, {}))
            block();
    });
}
