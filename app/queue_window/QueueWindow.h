#pragma once

#include "app/queue_window/QueueTable.h"
#include "app/queue_window/QueueWindowActions.h"
#include "platform/base/ObserverToken.h"
#include "platform/base/UserDefaults.h"

#include <QLabel>
#include <QWidget>
#include <functional>
#include <memory>

// The queue window: a title with the queue's length, the queue table, and a note over an
// empty queue. It floats above other windows as a tool window that never takes the focus,
// so a click on a row pastes into the application that had it.
//
//     auto window = QueueWindow::createForQueueMgr(queueMgr, loader);
//     window->setBeforeClickPaste([&] { prepareFrontmostAppForPaste(...); });
//     window->show();
//
// A click on a row (without Command, Control or Shift held, i.e. Ctrl, Super or Shift here)
// pastes that row; rows dragged out and taken by another application (which is offered a
// copy of all their items) leave the queue, as after a paste. Every deletion the window asks for is
// resolved from the clippings themselves just before it is made, so a queue that changed meanwhile
// never loses another clipping.
class QueueMgr;

class QueueWindow : public QWidget {
public:
    // A tool window above every other window that never takes the focus.
    static constexpr Qt::WindowFlags floatingWindowFlags =
        Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;

    // The window's size ("<width>x<height>") and its frame's position ("<x>,<y>"), kept when
    // it is hidden or goes, and taken again each time it comes up (another desktop or
    // another start brings it back as it was; on screens that shrank meanwhile, as near as
    // fits).
    static constexpr const char* sizeKey = "QueueWindowSize";
    static constexpr const char* positionKey = "QueueWindowPosition";

    static constexpr const char* emptyQueueText =
        "The queue is empty.\n\nWhen this window is open, new clipboard contents will be "
        "recorded here.";

    QueueWindow(std::shared_ptr<PasteboardContentsQueue> queue,
                std::shared_ptr<QueueWindowActions> actions,
                std::shared_ptr<PasteboardContentsCacheLoader> loader,
                platform::UserDefaults& defaults = platform::UserDefaults::standard(),
                QWidget* parent = nullptr);
    ~QueueWindow() override;
    // The application's window: the manager's queue, its paste and delete calls, and its
    // recorder's transformer for rows dragged out.
    static std::unique_ptr<QueueWindow>
    createForQueueMgr(const std::shared_ptr<QueueMgr>& queueMgr,
                      std::shared_ptr<PasteboardContentsCacheLoader> loader,
                      platform::UserDefaults& defaults = platform::UserDefaults::standard());

    QueueTable& queueView() const { return *queueView_; }
    QLabel& titleField() const { return *titleField_; }
    QLabel& emptyQueueLabel() const { return *emptyQueueLabel_; }
    const std::shared_ptr<PasteboardContentsQueue>& queue() const { return queue_; }

    // Told each time the window is shown (true) or hidden (false): new clipboard contents
    // are recorded while it is visible.
    void setOnVisibleChanged(std::function<void(bool visible)> block) {
        onVisibleChanged_ = std::move(block);
    }
    // Runs before a row click pastes (the application hands the focus back there).
    void setBeforeClickPaste(std::function<void()> block) { beforeClickPaste_ = std::move(block); }
    // Runs after dragged rows left the queue for another application, as after a paste.
    void setAfterDraggedOut(std::function<void()> block) { afterDraggedOut_ = std::move(block); }

    // Showing places the window where the user left it. On X11 a show right after a hide
    // waits until the window manager is done with the hide (a few milliseconds). Shown, it
    // goes under the windows of Tovrelle's programs kept above others (a dialog of the PDF
    // tool, this program's own windows floating with it): they stay in front of it.
    void setVisible(bool visible) override;
    // The window's frame where it shows: where it is while shown; hidden, where it comes up
    // next (where it was left). Nothing for a window never placed.
    std::optional<QRect> frameWhereShown() const;

    void showQueueLengthInWindowTitle();
    void showEmptyQueueLabelIfNeeded();
    // Removes every clipping of the queue, after asking unless "DontConfirmToClearQueue".
    void clear();
    // What a click on the row with those modifiers does.
    void clickedRow(int row, Qt::KeyboardModifiers modifiers);
    // Removes the clipping, wherever it now stands; nothing when it left the queue.
    void deleteContents(const std::shared_ptr<PasteboardContents>& clipping);
    // Removes those of the dragged clippings that are still in the queue when another
    // application took them (the drag ended with Copy).
    void draggingEnded(const PasteboardContents::Clippings& dragged, Qt::DropAction action);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void deleteAllContents();
    void keepFrame();

    std::shared_ptr<PasteboardContentsQueue> queue_;
    std::shared_ptr<QueueWindowActions> actions_;
    platform::UserDefaults& defaults_; // the application's, alive for the program's life
    QLabel* titleField_;
    QueueTable* queueView_;
    QLabel* emptyQueueLabel_;
    std::function<void()> beforeClickPaste_;
    std::function<void()> afterDraggedOut_;
    std::function<void(bool)> onVisibleChanged_;
    platform::ObserverToken unsavedObserver_;
    platform::ObserverToken recoveredObserver_;
    bool placed_ = false;    // shown once: pos() is a place the window had
    bool showWaits_ = false; // for the window manager to finish the hide before
};
