#pragma once

#include "app/AppQueueWindow.h"
#include "platform/base/ObserverToken.h"

#include <memory>

class PasteboardContentsQueue;
class PasteboardContentsQueueSorter;
class QListView;
class QWidget;

// A plain queue window: one line of text per clipping, in the queue's order, with the
// queue's length in the title. It floats above other windows and never takes the focus, so
// a click on a row pastes into the application that had it. The program shows it until the
// full queue window with previews takes its place.
class QueueListWindow final : public AppQueueWindow {
public:
    explicit QueueListWindow(std::shared_ptr<PasteboardContentsQueue> queue);
    ~QueueListWindow() override;

    QWidget* widget() const { return window_.get(); }
    QListView& list() const { return *list_; }

    bool isVisible() const override;
    bool isKeyWindow() const override;
    platform::WindowID windowID() const override;
    void openInCurrentSpace() override;
    void toggleActivationInCurrentSpace() override;
    void close() override;
    void clear() override;
    void scrollToRow(std::size_t row, std::function<void()> andDo) override;
    void setOnClickedRow(ClickedRow block) override { onClickedRow_ = std::move(block); }
    void setOnShownChanged(ShownChanged block) override { onShownChanged_ = std::move(block); }

private:
    class ShowWatcher;
    class RowsModel;

    void showQueueLengthInWindowTitle();

    std::shared_ptr<PasteboardContentsQueue> queue_;
    std::shared_ptr<PasteboardContentsQueueSorter> sorter_;
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<RowsModel> rows_;
    QListView* list_;
    std::unique_ptr<ShowWatcher> showWatcher_;
    platform::ObserverToken arrangedObserver_;
    ClickedRow onClickedRow_;
    ShownChanged onShownChanged_;
};
