#include "app/queue_window/QueueWindow.h"

#include "app/queue_window/QueueMgrActions.h"
#include "capture/queue/QueueMgr.h"
#include "model/PasteboardDB.h"
#include "platform/base/NotificationCenter.h"
#include "platform/desktop/qt/WindowPlacement.h"
#include "platform/desktop/x11/X11WindowFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>
#include <string>

namespace {

constexpr const char* dontConfirmToClearQueueKey = "DontConfirmToClearQueue";
constexpr QSize defaultSize(320, 480);

// Below this area (in pixels) the empty-queue note would not fit.
constexpr int minEmptyQueueLabelArea = 20000;

// Command and Control of the original keyboard are Ctrl and Super here.
constexpr Qt::KeyboardModifiers noPasteModifiers =
    Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier;

// A window of one of Tovrelle's programs ("tovrelle", "tovrelle-pdf", ...), by its class.
bool isTovrelleWindow(const std::string& instance, const std::string& className) {
    const auto ours = [](const std::string& name) {
        return QString::fromStdString(name).startsWith(u"tovrelle", Qt::CaseInsensitive);
    };
    return ours(instance) || ours(className);
}

} // namespace

QueueWindow::QueueWindow(std::shared_ptr<PasteboardContentsQueue> queue,
                         std::shared_ptr<QueueWindowActions> actions,
                         std::shared_ptr<PasteboardContentsCacheLoader> loader,
                         platform::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent, floatingWindowFlags), queue_(std::move(queue)), actions_(std::move(actions)),
      defaults_(defaults) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(platform::sizeOfText(defaults_.stringForKey(sizeKey)).value_or(defaultSize));

    titleField_ = new QLabel(this);
    titleField_->setAlignment(Qt::AlignCenter);
    queueView_ = new QueueTable(queue_, std::move(loader), this);
    emptyQueueLabel_ = new QLabel(QString::fromUtf8(emptyQueueText), queueView_);
    emptyQueueLabel_->setAlignment(Qt::AlignCenter);
    emptyQueueLabel_->setWordWrap(true);
    emptyQueueLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(titleField_);
    layout->addWidget(queueView_, 1);

    queueView_->setOnClickedRow(
        [this](int row, Qt::KeyboardModifiers modifiers) { clickedRow(row, modifiers); });
    queueView_->setOnDeleteRow([this](const auto& clipping) { deleteContents(clipping); });
    queueView_->dataSource().setOnEndOfDragging(
        [this](const auto& dragged, Qt::DropAction action) { draggingEnded(dragged, action); });

    auto refresh = [this] {
        showQueueLengthInWindowTitle();
        showEmptyQueueLabelIfNeeded();
    };
    QAbstractItemModel& model = queueView_->dataSource();
    connect(&model, &QAbstractItemModel::rowsInserted, this, refresh);
    connect(&model, &QAbstractItemModel::rowsRemoved, this, refresh);
    connect(&model, &QAbstractItemModel::modelReset, this, refresh);
    refresh();
}

QueueWindow::~QueueWindow() {
    keepFrame();
}

void QueueWindow::keepFrame() {
    if (size() != platform::sizeOfText(defaults_.stringForKey(sizeKey)).value_or(defaultSize))
        defaults_.set(sizeKey, platform::textOfSize(size()));
    // A window never shown has no place of its own yet; one hidden again before it went
    // where it was placed keeps the place it had. On X11 the frame is read from the X server:
    // Qt's may still be the window's own position inside it.
    if (!placed_ || platform::awaitsFrame(*this)) return;
    const std::optional<QPoint> frame = QGuiApplication::platformName() == "xcb"
                                            ? platform::x11FramePosition(*this)
                                            : std::optional(pos());
    if (!frame) return;
    if (const std::string position = platform::textOfPoint(*frame);
        defaults_.stringForKey(positionKey) != position)
        defaults_.set(positionKey, position);
}

void QueueWindow::setVisible(bool visible) {
    const bool onX11 = QGuiApplication::platformName() == "xcb";
    // A hide the window manager hasn't finished yet would take the window away again.
    showWaits_ = visible && !isVisible() && onX11 && platform::x11ShowOnceWithdrawn(*this, [this] {
                     if (showWaits_) setVisible(true);
                 });
    if (showWaits_) return;
    // Each time it comes up, where the user left it (the window manager would place it anew,
    // under the pointer or at the corner of the screen), on the screens there are now.
    if (visible && !isVisible()) {
        if (auto position = platform::pointOfText(defaults_.stringForKey(positionKey)))
            platform::placeWindow(*this, position, size());
        placed_ = true;
    }
    // Where it is, read while it is still on screen: once hidden, the window manager has
    // taken its frame away.
    const bool hides = !visible && isVisible();
    if (hides) keepFrame();
    QWidget::setVisible(visible);
    if (hides && onX11) platform::x11WindowHidden(*this);
}

std::unique_ptr<QueueWindow>
QueueWindow::createForQueueMgr(const std::shared_ptr<QueueMgr>& queueMgr,
                               std::shared_ptr<PasteboardContentsCacheLoader> loader,
                               platform::UserDefaults& defaults) {
    auto window = std::make_unique<QueueWindow>(queueMgr->queue(),
                                                std::make_shared<QueueMgrActions>(queueMgr),
                                                std::move(loader), defaults);
    window->queueView().dataSource().setRecorder(queueMgr->recorder());
    // Rows of clippings that couldn't be saved are marked, until a later save takes them.
    window->unsavedObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        QueueMgr::unsavedClippingsNotification, nullptr,
        [view = &window->queueView()](const platform::Notification&) {
            view->viewport()->update();
        });
    // A store recovered in use has its clippings read again: their rows are drawn anew.
    window->recoveredObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        PasteboardDB::storeRecoveredNotification, nullptr,
        [view = &window->queueView()](const platform::Notification&) {
            view->viewport()->update();
        });
    return window;
}

void QueueWindow::showQueueLengthInWindowTitle() {
    const QString title = QStringLiteral("%1 (%2)")
                              .arg(QGuiApplication::applicationDisplayName())
                              .arg(queueView_->dataSource().rowCount());
    // Each new title is a property change the window manager answers: only a new count.
    if (title == windowTitle()) return;
    titleField_->setText(title);
    setWindowTitle(title);
}

void QueueWindow::showEmptyQueueLabelIfNeeded() {
    const QSize size = queueView_->size();
    const bool show = queueView_->dataSource().rowCount() == 0 &&
                      size.width() * size.height() >= minEmptyQueueLabelArea;
    emptyQueueLabel_->setGeometry(queueView_->rect().adjusted(12, 0, -12, 0));
    emptyQueueLabel_->setVisible(show);
}

void QueueWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    showEmptyQueueLabelIfNeeded();
}

void QueueWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (onVisibleChanged_) onVisibleChanged_(true);
    // The window manager puts the window on top as it maps it, over a dialog of the PDF tool
    // or of this program that came while it was hidden. Once the map is on its way (the show
    // event comes before it), it goes under them again.
    if (QGuiApplication::platformName() == "xcb")
        QTimer::singleShot(0, this, [this] {
            if (isVisible()) platform::x11StackUnder(*this, isTovrelleWindow);
        });
}

std::optional<QRect> QueueWindow::frameWhereShown() const {
    if (isVisible()) return frameGeometry();
    const auto position = platform::pointOfText(defaults_.stringForKey(positionKey));
    if (!position) return std::nullopt;
    return QRect(*position, size().grownBy(platform::frameMarginsOf(*this)));
}

void QueueWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (onVisibleChanged_) onVisibleChanged_(false);
}

void QueueWindow::clear() {
    if (queue_->arrangedObjectsArray().empty()) {
        QApplication::beep();
        return;
    }
    if (defaults_.boolForKey(dontConfirmToClearQueueKey)) {
        deleteAllContents();
        return;
    }
    // Not transient for this window: when the alert closes, the window manager would hand
    // the focus to its parent, which takes none, and the application the user worked in
    // would be left without it. Shown over this window all the same.
    QMessageBox alert;
    alert.setWindowFlag(Qt::WindowStaysOnTopHint);
    alert.setWindowTitle(QGuiApplication::applicationDisplayName());
    alert.setText(QStringLiteral("Are you sure you want to remove all clippings from the queue?"));
    QPushButton* removeAll = alert.addButton(QStringLiteral("Remove All"), QMessageBox::AcceptRole);
    alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(removeAll);
    auto* suppression = new QCheckBox(QStringLiteral("Do not ask again"), &alert);
    alert.setCheckBox(suppression);
    alert.adjustSize();
    alert.move(frameGeometry().center() - alert.rect().center());
    alert.exec();
    if (alert.clickedButton() == removeAll) deleteAllContents();
    if (suppression->isChecked()) defaults_.set(dontConfirmToClearQueueKey, platform::Value(true));
}

// The queue empties at once; the clippings are deleted in the background. A batch paste
// under way learns of each deletion and skips what is gone.
void QueueWindow::deleteAllContents() {
    actions_->clearQueue();
}

void QueueWindow::clickedRow(int row, Qt::KeyboardModifiers modifiers) {
    if (modifiers & noPasteModifiers) return;
    if (row < 0 || row >= queueView_->dataSource().rowCount()) return;
    if (beforeClickPaste_) beforeClickPaste_();
    actions_->pasteContentsAtIndexSet(platform::IndexSet(std::size_t(row)), {});
}

void QueueWindow::deleteContents(const std::shared_ptr<PasteboardContents>& clipping) {
    const platform::IndexSet rows =
        queueView_->dataSource().currentRowsOf(PasteboardContents::Clippings{clipping});
    if (!rows.empty()) actions_->deleteContentsAtIndexSet(rows);
}

void QueueWindow::draggingEnded(const PasteboardContents::Clippings& dragged,
                                Qt::DropAction action) {
    // A copy taken by another application is the clipping delivered, as after a paste.
    if (action != Qt::CopyAction) return;
    const platform::IndexSet rows = queueView_->dataSource().currentRowsOf(dragged);
    if (rows.empty()) return;
    actions_->setDisablesQueueChange(true);
    actions_->deleteContentsAtIndexSet(rows);
    actions_->setDisablesQueueChange(false);
    if (afterDraggedOut_) afterDraggedOut_();
}
