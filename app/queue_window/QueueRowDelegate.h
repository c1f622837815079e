#pragma once

#include "app/presentation/PasteboardContentsCacheLoader.h"
#include "app/presentation/QueueRowLayout.h"
#include "app/queue_window/QueueLinkPreviews.h"
#include "capture/queue/PasteboardContentsQueueRowHeighter.h"
#include "model/PasteboardContents.h"

#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

class QueueTableDataSource;

// Draws the queue's rows from the clippings' display caches and sizes them by the queue's
// row heighter, which measures text as the rows draw it (QueueRowLayout.h). Each row is a
// rounded, dashed panel, highlighted while `pressed`, with the clipping's text, picture, file
// icon and name, or colour swatch, and a delete button while the mouse is over it.
//
// Only rows that are drawn (or that the table asks for with prepareRow) load a cache: a row
// whose clipping has none yet is drawn empty while it loads (in the background unless the
// clipping has unsaved changes), and is redrawn, and re-measured, when it arrives.
//
// Heights are lazy, as in an item view with uniform rows: a row is as high as the default
// row (one line) until it comes near the view (setRowsNearView), so that laying out a table
// of many rows touches none of its clippings. Near the view a row without a cache is as high
// as its clipping's stored row height, read without any layout, and with its cache as
// measured. A row that leaves the view keeps the height it had there, and a measured height
// is kept until the width or the cache changes, or the table forgets it.
//
// A link row shows its page's picture beside the link once downloaded (QueueLinkPreviews.h);
// the row then grows to the picture's height.
//
// Caches are let go again (releaseCachesBeyond): those of the rows least recently drawn or
// prepared, beyond a bound. Such a row keeps its height, which its clipping stored when it
// was measured, and loads its cache anew when it shows again.
class QueueRowDelegate : public QStyledItemDelegate {
public:
    QueueRowDelegate(QueueTableDataSource& dataSource,
                     std::shared_ptr<PasteboardContentsCacheLoader> loader,
                     QObject* parent = nullptr);

    // What every row's cache holds at most: 300 characters, icons of the minimum row
    // height, pictures of the bounded row height.
    std::shared_ptr<const PasteboardContentsCacheLimit> cacheLimit() const;
    // The row heights: collapsed rows ask it for their height, and a row stores the answer in
    // its clipping (see rowHeightKeptInContents), so that it keeps it until its cache loads.
    const PasteboardContentsQueueRowHeighter& heighter() const { return heighter_; }
    // The width the rows are measured at: the table's viewport's (0 until set).
    void setQueueWidth(std::function<double()> width);
    double queueWidth() const { return queueWidth_ ? queueWidth_() : 0; }
    // The font the rows' text is drawn and measured in.
    const QFont& font() const { return font_; }
    // Runs when a row's cache has arrived, with the clipping (the table redraws its row).
    void setOnCacheLoaded(std::function<void(const std::shared_ptr<PasteboardContents>&)> block) {
        onCacheLoaded_ = std::move(block);
    }
    // The clippings whose rows draw pressed (a row about to be pasted flickers).
    void setPressed(const std::shared_ptr<PasteboardContents>& clipping, bool pressed);
    bool isPressed(const std::shared_ptr<PasteboardContents>& clipping) const {
        return pressed_.count(clipping) != 0;
    }

    // The link previews of the rows (the table tells it which rows show).
    QueueLinkPreviews& linkPreviews() const { return *linkPreviews_; }

    // Starts loading the row's cache unless it has one (rows about to come into view).
    void prepareRow(int row) const;
    // A row just inserted where it will show: it counts as near the view, and a text or link
    // of a modest size has its cache built at once, so that the layout that brings the row
    // in measures it at its own height and it is drawn once. Other rows load as prepareRow's.
    void prepareNewRow(int row);
    // The rows from `first` to `last` are near the view (none for -1): they are measured,
    // the others keep the height they last had, or the default row's.
    void setRowsNearView(int first, int last);
    bool isNearView(int row) const;
    // A row's height before it came near the view.
    int defaultRowHeight() const;
    // Forgets the row's measured height: the next size asked measures it again.
    void forgetMeasuredHeight(int row);
    // Lets go of the caches of the clippings least recently drawn or prepared until at most
    // `kept` remain; a cache being loaded stays.
    void releaseCachesBeyond(std::size_t kept);
    // How many clippings hold a cache the rows loaded and haven't let go yet.
    std::size_t heldCacheCount() const { return recentCaches_.size(); }
    // Whether cache loads run on the loading queue (the default) when the clipping has no
    // unsaved changes; without, they run at once (tests).
    void setLoadsInBackground(bool background) { loadsInBackground_ = background; }

    // For tests: how often a row was measured from its cache.
    std::uint64_t measurementCount() const { return measurementCount_; }

    // The row's delete button, shown while the mouse is over the row.
    static QRect deleteButtonRect(const QRect& rowRect);
    // The button and 8 pixels around it (within the row): a press there is meant for the
    // button, and one that misses it does nothing rather than paste the row.
    static QRect deleteButtonHoverRect(const QRect& rowRect);
    // The top right corner of a row's text that its lines leave to the delete button and the
    // patch of panel around it.
    QueueRowCorner textCorner() const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // A row's height as measured from its cache at a width.
    struct Measured {
        std::weak_ptr<const PasteboardContentsCache> cache;
        double width = 0;
        double height = 0;
    };

    // Asks the loader for a row's cache that paint() found missing, one load per clipping at
    // a time (in the background for saved clippings); onCacheLoaded_ then repaints the row.
    void loadCache(const std::shared_ptr<PasteboardContents>& clipping) const;
    // Marks the clipping's cache as the most recently used.
    void touchCache(const std::shared_ptr<PasteboardContents>& clipping) const;
    // Measured from the cache when it is loaded (kept per width and cache), else the height
    // the clipping last stored, so that sizing a row never reads or changes the store.
    double rowHeight(PasteboardContents& clipping) const;
    // What paint() draws on the panel: the clipping's cache as its presentation type shows it.
    void paintContents(QPainter& painter, const QRect& rowRect,
                       const std::shared_ptr<PasteboardContents>& clipping,
                       const PasteboardContentsCache& cache, const QColor& panelColor) const;

    QueueTableDataSource& dataSource_; // owns the rows; outlives the delegate (same table)
    std::shared_ptr<PasteboardContentsCacheLoader> loader_;
    std::shared_ptr<QueueLinkPreviews> linkPreviews_;
    QFont font_;
    QueueRowCorner textCorner_;
    std::function<double()> queueWidth_;
    PasteboardContentsQueueRowHeighter heighter_;
    std::function<void(const std::shared_ptr<PasteboardContents>&)> onCacheLoaded_;
    mutable std::set<std::shared_ptr<PasteboardContents>> beingLoaded_;
    std::set<std::shared_ptr<PasteboardContents>> pressed_;
    mutable std::unordered_map<const PasteboardContents*, Measured> measured_;
    // The rows near the view, and the height each row had when it was last there (the
    // clipping that had it, to tell a new clipping at the same address).
    std::unordered_set<const PasteboardContents*> nearView_;
    struct Kept {
        std::weak_ptr<PasteboardContents> clipping;
        int height = 0;
    };
    mutable std::unordered_map<const PasteboardContents*, Kept> kept_;
    // The clippings whose caches the rows hold, the most recently used first.
    struct RecentCache {
        const PasteboardContents* key;
        std::weak_ptr<PasteboardContents> clipping;
    };
    using RecentCaches = std::list<RecentCache>;
    mutable RecentCaches recentCaches_;
    mutable std::unordered_map<const PasteboardContents*, RecentCaches::iterator> recentCache_;
    bool loadsInBackground_ = true;
    mutable std::uint64_t measurementCount_ = 0;
};
