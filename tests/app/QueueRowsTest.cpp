/*
 * Tests of the queue window's rows, run on the QueueWindowTest fixture. They cover the height
 * rules for pictures and text, how a row's height comes from its display cache and is stored back,
 * and the refresher that remeasures visible rows at once and the others after a delay on virtual
 * time. They also check the row delegate's painting pixel by pixel, and the view tracker's
 * periodic exit checks. Tests that need a window add clippings, save, sync the queue with the
 * store, then make the window and load its caches, in that order.
 */
#include "QueueWindowTestSupport.h"
#include "app/PasteboardContentsCache.h"
#include "app/ViewTracker.h"

#include <QPainter>
#include <QScrollBar>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

// MARK: Row heights

struct ImageHeightCase {
    // A picture's width and height, whether its row is bounded, and the row height the rules must
    // give for it.
    double width, height;
    bool bounded;
    double expected;
};

TEST_F(QueueWindowTest, RowHeightsOfPicturesScaleToTheWidthAndNeverEnlarge) {
    QueueRowHeights rules = QueueRowHeights::withDefaultFont(424); // 400 available
    const ImageHeightCase cases[] = {
        {100, 50, false, 64},    // kept: 50 + 14
        {1000, 500, false, 214}, // 400 × 500 / 1000 + 14
        {1000, 500, true, rules.maxBoundedRowHeight},
        {0, 50, false, 32}, // no width: 0 + 14, raised to the minimum
    };
    // The size is streamed into the failure message to name the case that failed.
    for (const ImageHeightCase& c : cases)
        EXPECT_DOUBLE_EQ(rules.rowHeightForImageSize(c.width, c.height, c.bounded), c.expected)
            << c.width << "×" << c.height;
}

TEST_F(QueueWindowTest, RowHeightsOfTextAreBoundedUnlessExpanded) {
    QueueRowHeights rules = QueueRowHeights::withDefaultFont(424);
    // One line of text gets the 32-pixel minimum, the same minimum a picture with no width is
    // raised to.
    EXPECT_DOUBLE_EQ(rules.rowHeightForText(TextObject("one line"), true), 32);
    std::string twenty;
    for (int line = 0; line < 20; ++line)
        twenty += "line\n";
    EXPECT_DOUBLE_EQ(rules.rowHeightForText(TextObject(twenty), true), rules.maxBoundedRowHeight);
    // Bounded, twenty lines stop at the maximum; unbounded, they run past three bounded rows.
    EXPECT_GT(rules.rowHeightForText(TextObject(twenty), false), 3 * rules.maxBoundedRowHeight);
}

// The stored 77 is used while the clipping has no display cache. Once the caches load, the
// measured 60 + 14 = 74 takes its place and is written back to the clipping.
TEST_F(QueueWindowTest, ARowsHeightComesFromItsCacheAndIsStored) {
    auto tall = image("Tall", 100, 100, 60);
    // A one-line text, to show that text rows measured from their cache also get the 32 minimum.
    auto loose = text("Loose", 200, "x");
    tall->setRowHeight(77);
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    QueueRowHeights rules = QueueRowHeights::withDefaultFont(424);
    // Without a cache: the stored height.
    EXPECT_DOUBLE_EQ(queueRowHeightForContents(*tall, rules, true), 77);
    auto window = makeWindow();
    loadCaches(*window);
    ASSERT_NE(displayCacheOf(*tall), nullptr);
    EXPECT_DOUBLE_EQ(queueRowHeightForContents(*tall, rules, true), 74); // 60 + 14
    EXPECT_EQ(tall->rowHeight(), 74);
    EXPECT_DOUBLE_EQ(queueRowHeightForContents(*loose, rules, true), 32);
}

// MARK: The refresher

TEST_F(QueueWindowTest, WidthChangesRemeasureVisibleRowsNowAndTheOthersLater) {
    // Thirty one-line rows at 32 pixels each, 960 in all, far taller than the 240-pixel window.
    for (int i = 0; i < 30; ++i)
        text("T" + std::to_string(i), 100 + i, "row " + std::to_string(i));
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = makeWindow();
    window->resize(300, 240);
    window->show();
    loadCaches(*window);
    QueueTable& table = window->queueView();
    table.doItemsLayout();
    // Row 5 starts at 5 × 32 = 160, so scrolling to 170 leaves its top 10 pixels above the
    // viewport, and it is the first row that shows.
    table.verticalScrollBar()->setValue(5 * 32 + 10); // row 5 partly above the top

    std::vector<platform::IndexSet> noted;
    // Each set of rows the refresher reports is noted and passed on to the table, which lays them
    // out again as a real caller would.
    TableRowHeightsRefresher refresher(table, [&](const platform::IndexSet& rows, bool) {
        noted.push_back(rows);
        table.noteHeightChangedForRows(rows);
    });
    const platform::IndexSet visible = refresher.visibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.first(), 5u);
    // Where row 5 sits now, to check that remeasuring keeps the view anchored on it.
    const int firstTop = table.visualRect(table.dataSource().index(5)).top();

    const auto all = platform::IndexSet::range(0, 30);
    // Asks for every row with a 0.5 s delay: only the visible rows are reported now, in one set,
    // and the rest must wait.
    refresher.refreshHeightsOfRows(all, {}, false, 0.5, true);
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_EQ(noted[0], platform::IndexSet::range(visible.first(), visible.count()));
    // Row 5 keeps its place on screen after the visible rows are remeasured.
    EXPECT_EQ(table.visualRect(table.dataSource().index(5)).top(), firstTop);

    loop->advance(0.3);
    // A second request 0.3 s later, keeping only even rows, again reports the visible rows at once
    // and restarts the delay, so the delayed refresh is due at 0.3 + 0.5 = 0.8 s.
    refresher.refreshHeightsOfRows(
        all, [](std::size_t row) { return row % 2 == 0; }, false, 0.5,
        true); // replaces the pending refresh
    ASSERT_EQ(noted.size(), 2u);
    loop->advance(0.4); // the first refresh would have been due at 0.5
    EXPECT_EQ(noted.size(), 2u);
    // 0.7 + 0.2 = 0.9 s, past the 0.8 s due time, so the delayed refresh of the second request
    // runs.
    loop->advance(0.2);
    ASSERT_EQ(noted.size(), 3u);
    // The delayed set holds only rows the filter kept, such as 0 and 28, and leaves out the
    // visible rows, since those were remeasured at once; row 6 is even but visible.
    EXPECT_FALSE(noted[2].contains(1));
    EXPECT_TRUE(noted[2].contains(0));
    EXPECT_TRUE(noted[2].contains(28));
    EXPECT_FALSE(noted[2].contains(visible.first() + 1));
    EXPECT_FALSE(refresher.hasPendingRefresh());
}

// MARK: Drawing

// The rendering of the table's row `row` into an image of the row's size.
QImage renderRow(QueueTable& table, int row, QStyle::State state = QStyle::State_None) {
    // Paints the row through the table's delegate into a black image as tall as the row's size
    // hint and as wide as the viewport, so single pixels can be checked. `state` lets a test draw
    // the row hovered.
    const QModelIndex index = table.dataSource().index(row);
    QStyleOptionViewItem option;
    option.state = state;
    option.rect = QRect(QPoint(0, 0), table.rowDelegate().sizeHint(option, index));
    option.rect.setWidth(table.viewport()->width());
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    table.rowDelegate().paint(&painter, option, index);
    return image;
}

// Loose limits that tell the picture's red half from its blue half, and both from the grey panel.
bool isReddish(QColor color) {
    return color.red() > 200 && color.green() < 60 && color.blue() < 60;
}
bool isBluish(QColor color) {
    return color.blue() > 200 && color.red() < 60 && color.green() < 60;
}

TEST_F(QueueWindowTest, RowsDrawTheirTextAndPictures) {
    text("Words", 100, "WWWWWWWWWWWW");
    image("Picture", 200, 200, 40);
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = makeWindow();
    window->resize(300, 300);
    window->show();
    loadCaches(*window);
    QueueTable& table = window->queueView();

    // A one-line text row is 32 tall, the minimum the height rules give.
    const QImage words = renderRow(table, 0);
    ASSERT_EQ(words.height(), 32);
    // The panel's grey fills the row; the white letters sit at the content's top left.
    EXPECT_NEAR(QColor(words.pixel(words.width() - 30, 16)).red(), 0.2 * 255 * 0.8, 12);
    // More than 30 light pixels in the content's area, which starts at (12, 7), show that the
    // letters were drawn.
    int white = 0;
    for (int x = 12; x < 100; ++x)
        for (int y = 7; y < 25; ++y)
            if (QColor(words.pixel(x, y)).lightness() > 200) ++white;
    EXPECT_GT(white, 30);

    // The delete button shows while the mouse is over the row.
    const QPoint button = QueueRowDelegate::deleteButtonRect(words.rect()).center();
    // Five pixels below the button's centre stays dark when the row is drawn without the mouse
    // over it, and turns light when the row is drawn hovered.
    EXPECT_LT(QColor(words.pixel(button + QPoint(0, 5))).lightness(), 100);
    const QImage hovered = renderRow(table, 0, QStyle::State_MouseOver);
    EXPECT_GT(QColor(hovered.pixel(button + QPoint(0, 5))).lightness(), 130);

    const QImage picture = renderRow(table, 1);
    ASSERT_EQ(picture.height(), 54); // 40 + 14
    // Drawn at its own size from the content's top left: red, then blue, then the panel.
    EXPECT_TRUE(isReddish(picture.pixel(12 + 50, 7 + 20)));
    EXPECT_TRUE(isBluish(picture.pixel(12 + 150, 7 + 20)));
    EXPECT_FALSE(isBluish(picture.pixel(12 + 210, 7 + 20)));
}

TEST_F(QueueWindowTest, APressedRowIsHighlighted) {
    auto words = text("Words", 100, "x");
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = makeWindow();
    window->resize(300, 300);
    window->show();
    loadCaches(*window);
    // Marks the clipping as pressed through the delegate, which should paint the row's fill blue
    // instead of grey.
    window->queueView().rowDelegate().setPressed(words, true);
    const QImage row = renderRow(window->queueView(), 0);
    const QColor fill = row.pixel(row.width() - 30, 16);
    EXPECT_GT(fill.blue(), 150);
    EXPECT_LT(fill.red(), 30);
}

// A picture of the window with three rows, for people to look at: build/queue-window.png.
TEST_F(QueueWindowTest, RendersAWindowOfThreeRows) {
    QGuiApplication::setApplicationDisplayName("Tovrelle");
    text("A", 100, "The quick brown fox jumps over the lazy dog, twice over, to fill two lines.");
    image("B", 200, 160, 60);
    text("C", 300, "#3366cc");
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = makeWindow();
    window->resize(320, 260);
    window->show();
    loadCaches(*window);
    window->queueView().doItemsLayout();
    const QImage shot = window->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    // Walks up from the working directory to the nearest folder named build; when there is none,
    // the picture is not saved and the test still passes.
    std::filesystem::path folder = std::filesystem::current_path();
    while (folder.has_parent_path() && folder.filename() != "build" && folder != folder.root_path())
        folder = folder.parent_path();
    if (folder.filename() == "build")
        shot.save(QString::fromStdString((folder / "queue-window.png").string()));
}

// MARK: View tracker

TEST_F(QueueWindowTest, AViewTrackerCatchesExitsTheWindowNeverReported) {
    QWidget view;
    view.setGeometry(100, 100, 50, 40);
    view.show();
    QPoint mouse(0, 0);
    const QPoint inside = view.mapToGlobal(QPoint(10, 10));
    const QPoint justOutside = view.mapToGlobal(QPoint(-1, 10)); // within the 1-pixel margin
    const QPoint farOutside = view.mapToGlobal(QPoint(-20, 10));
    ViewTracker tracker(view, [&] { return mouse; });
    Names heard;
    tracker.setOnEntry([&] { heard.push_back("entry"); });
    tracker.setOnExit([&] { heard.push_back("exit"); });

    mouse = farOutside;
    tracker.mouseEntered(); // an entry with the mouse outside does nothing
    EXPECT_FALSE(tracker.mouseInView());
    mouse = justOutside;
    tracker.mouseEntered();
    EXPECT_TRUE(tracker.mouseInView());
    mouse = inside;
    loop->advance(3.0); // still inside: checks again
    EXPECT_TRUE(tracker.mouseInView());
    mouse = farOutside; // left without an exit event
    // A moment after the mouse left, no check has yet seen it outside, so the view still counts as
    // under the mouse.
    loop->advance(2.9);
    EXPECT_TRUE(tracker.mouseInView());
    loop->advance(0.1 + 2.0); // at most the tolerance later
    // Within the tolerance after leaving, a check reports the exit once and no further check stays
    // pending.
    EXPECT_FALSE(tracker.mouseInView());
    EXPECT_FALSE(tracker.hasPendingExitCheck());
    EXPECT_EQ(heard, (Names{"entry", "exit"}));
}

} // namespace
