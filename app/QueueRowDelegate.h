#pragma once

// The store's headers come before Qt's, whose "slots" macro they would trip over.
#include "app/PasteboardContentsCacheLoader.h"
#include "app/QueueRowHeights.h"
#include "model/PasteboardContents.h"

#include <QStyledItemDelegate>
#include <functional>
#include <memory>
#include <set>

class QueueTableDataSource;

// Draws the queue's rows from the clippings' display caches and sizes them by the row
// height rules. A row whose clipping has no cache yet is drawn empty while the cache loads
// (in the background unless the clipping has unsaved changes); the row is redrawn and
// re-measured when it arrives. Each row is a rounded, dashed panel, highlighted while
// `pressed`, with the clipping's text, picture, file icon and name, or colour swatch, and
// a delete button while the mouse is over it.
class QueueRowDelegate : public QStyledItemDelegate {
public:
    QueueRowDelegate(QueueTableDataSource& dataSource,
                     std::shared_ptr<PasteboardContentsCacheLoader> loader,
                     QObject* parent = nullptr);

    // What every row's cache holds at most: 300 characters, icons of the minimum row
    // height, pictures of the bounded row height.
    std::shared_ptr<const PasteboardContentsCacheLimit> cacheLimit() const;
    // The height rules at the table's current width.
    QueueRowHeights heights() const;
    void setTableWidth(double width) { tableWidth_ = width; }
    // Runs when a row's cache has arrived, with the clipping (the table redraws its row).
    void setOnCacheLoaded(std::function<void(const std::shared_ptr<PasteboardContents>&)> block) {
        onCacheLoaded_ = std::move(block);
    }
    // The clippings whose rows draw pressed (a row about to be pasted flickers).
    void setPressed(const std::shared_ptr<PasteboardContents>& clipping, bool pressed);
    bool isPressed(const std::shared_ptr<PasteboardContents>& clipping) const {
        return pressed_.count(clipping) != 0;
    }

    // The row's delete button, shown while the mouse is over the row.
    static QRect deleteButtonRect(const QRect& rowRect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void loadCache(const std::shared_ptr<PasteboardContents>& clipping) const;

    QueueTableDataSource& dataSource_; // owns the rows; outlives the delegate (same table)
    std::shared_ptr<PasteboardContentsCacheLoader> loader_;
    double tableWidth_ = 0;
    std::function<void(const std::shared_ptr<PasteboardContents>&)> onCacheLoaded_;
    mutable std::set<std::shared_ptr<PasteboardContents>> beingLoaded_;
    std::set<std::shared_ptr<PasteboardContents>> pressed_;
};
