// The store's headers come before Qt's, whose "slots" macro they would trip over.
#include "app/QueueListWindow.h"

#include "capture/PasteboardContentsQueue.h"
#include "capture/PasteboardContentsQueueSorter.h"
#include "capture/PasteboardContentsSortOrders.h"
#include "foundation/widgets/WindowSpaces.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/base/RunLoop.h"
#include "platform/desktop/qt/QtWindows.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QEvent>
#include <QListView>
#include <QVBoxLayout>

// Tells the window's owner when the window is shown or hidden.
class QueueListWindow::ShowWatcher final : public QObject {
public:
    explicit ShowWatcher(std::function<void(bool)> changed) : changed_(std::move(changed)) {}

protected:
    // Returns false so the window still handles its show and hide events.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) changed_(true);
        if (event->type() == QEvent::Hide) changed_(false);
        return false;
    }

private:
    std::function<void(bool)> changed_;
};

// The queue's clippings as rows of text, read when a row comes into view: a queue of a
// hundred thousand clippings costs nothing until it is scrolled.
class QueueListWindow::RowsModel final : public QAbstractListModel {
public:
    // Shares the queue with the window; rows are read from its arranged objects on each call.
    explicit RowsModel(std::shared_ptr<PasteboardContentsQueue> queue) : queue_(std::move(queue)) {}

    int rowCount(const QModelIndex& parent) const override {
        // A flat list: only the invisible root has rows.
        return parent.isValid() ? 0 : static_cast<int>(queue_->arrangedObjectsArray().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const auto& clippings = queue_->arrangedObjectsArray();
        if (role != Qt::DisplayRole || index.row() < 0 ||
            static_cast<std::size_t>(index.row()) >= clippings.size())
            return {};
        const auto& clipping = clippings[static_cast<std::size_t>(index.row())];
        const auto wrapper = clipping->itemsWrapper();
        // Uses the clipping's string, else its name, else "(no text)".
        std::string text = wrapper ? wrapper->readString().value_or("") : "";
        if (text.empty()) text = clipping->name().value_or("(no text)");
        // Runs of whitespace, line breaks included, collapse to single spaces, and the row keeps
        // at most 200 characters: "  a\n\nb " shows as "a b".
        return QString::fromStdString(text).simplified().left(200);
    }
    // A reset makes the view ask for the row count and the visible rows again. It is used on any
    // change of the arranged objects.
    void reload() {
        beginResetModel();
        endResetModel();
    }

private:
    std::shared_ptr<PasteboardContentsQueue> queue_;
};

QueueListWindow::QueueListWindow(std::shared_ptr<PasteboardContentsQueue> queue)
    : queue_(std::move(queue)), window_(std::make_unique<QWidget>()) {
    // The queue is shown in manual order.
    queue_->setSortDescriptors(pasteboardContentsSortDescriptors(POSortTag::manual, true));
    sorter_ = PasteboardContentsQueueSorter::create(
        queue_,
        [] {
            SortedKeyPaths keys;
            addSortedPasteboardContentsKeyPaths(POSortTag::manual, keys);
            return keys;
        },
        [] { return true; });

    // A tool window kept on top that takes no focus, and showing it doesn't activate it, so the
    // focus stays in the application in front.
    window_->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    window_->setObjectName("QueueWindow");
    window_->resize(320, 420);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    rows_ = std::make_unique<RowsModel>(queue_);
    list_ = new QListView(window_.get());
    list_->setModel(rows_.get());
    // Uniform sizes let the view measure one row instead of all of them, which keeps the lazy
    // model lazy.
    list_->setUniformItemSizes(true);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setWordWrap(false);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(list_);
    QObject::connect(list_, &QListView::clicked, [this](const QModelIndex& index) {
        // Reports the clicked row together with the modifier keys held at that moment.
        if (onClickedRow_) onClickedRow_(index.row(), QApplication::keyboardModifiers());
    });

    showWatcher_ = std::make_unique<ShowWatcher>([this](bool shown) {
        if (onShownChanged_) onShownChanged_(shown);
    });
    window_->installEventFilter(showWatcher_.get());
    // Every change of the arranged objects reloads the rows and the title.
    arrangedObserver_ = queue_->arrangedObjects().addObserver(
        platform::KeyValueObservingOptions{}, [this](const platform::KeyValueChange&) {
            rows_->reload();
            showQueueLengthInWindowTitle();
        });
    showQueueLengthInWindowTitle();
}

QueueListWindow::~QueueListWindow() {
    // The observer goes first, so no change reaches the window while it is being destroyed. The
    // filter is removed before the watcher it points to can go.
    arrangedObserver_.reset();
    window_->removeEventFilter(showWatcher_.get());
}

void QueueListWindow::showQueueLengthInWindowTitle() {
    const std::size_t count = queue_->arrangedObjectsArray().size();
    // The title carries the count in parentheses, with none when the queue is empty: three
    // clippings give the name followed by " (3)".
    window_->setWindowTitle(count == 0 ? QString("Tovrelle") : QString("Tovrelle (%1)").arg(count));
}

bool QueueListWindow::isVisible() const {
    return window_->isVisible();
}

bool QueueListWindow::isKeyWindow() const {
    return window_->isActiveWindow();
}

platform::WindowID QueueListWindow::windowID() const {
    return platform::windowIDOf(window_.get());
}

void QueueListWindow::openInCurrentSpace() {
    OV::openInCurrentSpace(window_.get());
}

void QueueListWindow::toggleActivationInCurrentSpace() {
    OV::toggleActivationInCurrentSpace(window_.get());
}

// Only hides: the window and its rows are kept for the next opening.
void QueueListWindow::close() {
    window_->hide();
}

void QueueListWindow::clear() {
    // A copy: each deletion rearranges the queue.
    const auto clippings = queue_->arrangedObjectsArray();
    // An empty queue means no deletion and no save.
    if (clippings.empty()) return;
    auto context = queue_->managedObjectContext();
    for (const auto& clipping : clippings)
        context->deleteObject(clipping);
    platform::ErrorInfo error;
    // All the deletions are saved together, once.
    context->save(&error);
}

void QueueListWindow::scrollToRow(std::size_t row, std::function<void()> andDo) {
    // A row beyond the queue's end neither scrolls nor runs andDo.
    if (row < queue_->arrangedObjectsArray().size())
        list_->scrollTo(rows_->index(static_cast<int>(row)));
    // andDo runs right after scrollTo is asked for.
    if (andDo && row < queue_->arrangedObjectsArray().size()) andDo();
}
