#pragma once

#include "app/application/AppQueueWindow.h"

#include <QMetaObject>
#include <functional>
#include <memory>
#include <vector>

class QueueWindow;

// The application's handle on its QueueWindow: shown and hidden on the current desktop, a
// row click handed to the delegate, the program's menu at a right click, and the window's
// shown and hidden notices, and work that waits for the rows to show first.
class QueueWindowAdapter final : public AppQueueWindow {
public:
    explicit QueueWindowAdapter(std::unique_ptr<QueueWindow> window);
    ~QueueWindowAdapter() override;

    QueueWindow& window() const { return *window_; }

    bool isVisible() const override;
    bool isKeyWindow() const override;
    platform::WindowID windowID() const override;
    void openInCurrentSpace() override;
    void toggleActivationInCurrentSpace() override;
    void close() override;
    void clear() override;
    void scrollToRow(std::size_t row, std::function<void()> andDo) override;
    QWidget* sheetHost() const override;
    std::optional<QRect> frameWhereShown() const override;
    void setContextMenu(QMenu* menu) override;
    void setOnClickedRow(ClickedRow block) override;
    void setAfterDraggedOut(std::function<void()> block) override;
    void setOnShownChanged(ShownChanged block) override;
    void whenRowsDrawn(std::function<void()> block) override;

private:
    class DrawWatch;

    std::unique_ptr<QueueWindow> window_;
    QMetaObject::Connection contextMenuRequests_;
    // Watches the table for its first drawing while blocks wait for it (a child of the
    // table's viewport, so it goes with the window); null before and after.
    DrawWatch* drawWatch_ = nullptr;
    std::vector<std::function<void()>> waitingForRows_;
    bool rowsDrawn_ = false;
};
