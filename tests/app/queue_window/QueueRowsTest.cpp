#include "QueueWindowTestSupport.h"
#include "app/controls/ViewTracker.h"
#include "app/presentation/PasteboardContentsCache.h"
#include "app/presentation/PasteboardContentsPresentationType.h"
#include "app/presentation/QueueRowLayout.h"
#include "foundation/widgets/ColorContrast.h"
#include "model/PasteboardContentsApp.h"
#include "platform/image/QtImage.h"
#include "tests/app/Artifacts.h"
#include "tests/support/PDFMaker.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace {
// While set on a thread, its questions for the pointer's position are counted.
thread_local bool countPointerQueries = false;
int pointerQueries = 0;
} // namespace

// Qt's widgets ask through here (on X11 each question is a round trip to the server).
QPoint QCursor::pos() {
    using Ask = QPoint (*)();
    static const auto ask = reinterpret_cast<Ask>(::dlsym(RTLD_NEXT, "_ZN7QCursor3posEv"));
    if (countPointerQueries) ++pointerQueries;
    return ask();
}

namespace {

using Names = std::vector<std::string>;

// MARK: Row heights

// The table's font's line height: what a row of text grows by per line.
double lineHeightOf(const QueueRowDelegate& delegate) {
    return queueRowLineHeight(delegate.font());
}

std::string linesOfText(int count) {
    std::string text = "line";
    for (int line = 1; line < count; ++line)
        text += "\nline";
    return text;
}

TEST_F(QueueWindowTest, TextIsMeasuredByWholeLinesOfTheRowsFont) {
    const QFont font = queueRowFont();
    const double line = queueRowLineHeight(font);
    EXPECT_NEAR(line, QFontMetricsF(font).height(), 1.0); // the font's, rounded to pixels
    platform::AttributedString large(
        "big", {{platform::AttributeName::font, platform::Font::system(3 * font.pixelSize())}});
    large.append("\nsmall", {});
    struct Case {
        const char* what;
        TextObject text;
        double width, maxHeight, expected;
    };
    const Case cases[] = {
        {"one line", TextObject("one line"), 400, 1000, line},
        {"three lines", TextObject(linesOfText(3)), 400, 1000, 3 * line},
        {"Windows line ends", TextObject("one\r\ntwo"), 400, 1000, 2 * line},
        {"the lines that fit", TextObject(linesOfText(9)), 400, 2.5 * line, 2 * line},
        {"always the first line", TextObject(linesOfText(3)), 400, 1, line},
        {"plain attributed text", TextObject(platform::AttributedString("a\nb")), 400, 1000,
         2 * line},
        {"a large font's line is the row's", TextObject(large), 400, 1000, 2 * line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(queueRowTextHeight(c.text, font, c.width, c.maxHeight), c.expected);
    }
    // A long line wraps at the width; a narrower width wraps it more.
    const TextObject sentence(std::string(40, 'w') + " " + std::string(40, 'w'));
    const double wide = queueRowTextHeight(sentence, font, 2000, 1000);
    const double narrow = queueRowTextHeight(sentence, font, 200, 1000);
    EXPECT_DOUBLE_EQ(wide, line);
    EXPECT_GE(narrow, 2 * line);
}

// A text is laid out once for measuring and drawing its row, and again only for another
// width or font: each answer is the one a fresh layout gives, in whatever order they are asked.
TEST_F(QueueWindowTest, ATextIsMeasuredAndDrawnAsLaidOutForItsOwnWidthAndFont) {
    const QFont font = queueRowFont();
    QFont bold = font;
    bold.setBold(true);
    const double line = queueRowLineHeight(font);
    // Wraps once at 300 in the row's font; its bold form is wider, and wraps at 280.
    const std::string sentence = std::string(20, 'm') + " " + std::string(20, 'm');
    const TextObject text(sentence);
    const double regular = QFontMetricsF(font).horizontalAdvance(QString::fromStdString(sentence));
    const double wide = std::ceil(regular) + 20;
    struct Case {
        const char* what;
        const QFont& font;
        double width, maxHeight;
        int lines;
    };
    const Case cases[] = {
        {"on one line when wide", font, wide, 1000, 1},
        {"wrapped when narrow", font, 60, 1000, 0},
        {"wide again", font, wide, 1000, 1},
        {"at most the lines that fit", font, 60, 1.5 * line, 1},
        {"all of them again", font, 60, 1000, 0},
    };
    const double narrowLines = queueRowTextHeight(text, font, 60, 1000) / line;
    ASSERT_GE(narrowLines, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double expected = (c.lines ? c.lines : narrowLines) * line;
        EXPECT_DOUBLE_EQ(queueRowTextHeight(text, c.font, c.width, c.maxHeight), expected);
    }
    // A wider font at the width that fitted the regular one wraps.
    if (QFontMetricsF(bold).horizontalAdvance(QString::fromStdString(sentence)) > wide) {
        EXPECT_DOUBLE_EQ(queueRowTextHeight(text, bold, wide, 1000), 2 * line);
    }

    // Drawn as measured: the second line has ink in a narrow box, none in a wide one, whichever
    // came first.
    const auto inkOfSecondLine = [&](double width) {
        QImage canvas(int(wide) + 10, int(4 * line), QImage::Format_ARGB32);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        painter.setPen(Qt::white);
        drawQueueRowText(painter, QRectF(0, 0, width, 3 * line), text, font, Qt::black);
        painter.end();
        int ink = 0;
        for (int y = int(line) + 1; y < int(2 * line); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                ink += QColor(canvas.pixel(x, y)).lightness() > 128;
        return ink;
    };
    EXPECT_EQ(inkOfSecondLine(wide), 0);
    EXPECT_GT(inkOfSecondLine(60), 0);
    EXPECT_EQ(inkOfSecondLine(wide), 0);
}

TEST_F(QueueWindowTest, ATextRowGrowsByItsLinesUpToFiveLines) {
    const int counts[] = {1, 2, 3, 5, 6, 20};
    std::vector<std::shared_ptr<PasteboardContents>> rows;
    for (int count : counts)
        rows.push_back(text("T" + std::to_string(count), 100 - count, linesOfText(count)));
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = shownWindow(400, 600);
    QueueTable& table = window->queueView();
    const auto& heighter = table.rowDelegate().heighter();
    const double line = lineHeightOf(table.rowDelegate());
    EXPECT_DOUBLE_EQ(heighter.maxBoundedRowHeight(), 14 + 5 * line);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(counts[index]);
        const double lines = std::min(counts[index], 5) * line;
        const double expected = std::ceil(std::max(32.0, std::min(lines + 1 + 14, 14 + 5 * line)));
        EXPECT_DOUBLE_EQ(heighter.rowHeightKeptInContents(*rows[index], true), expected);
        EXPECT_EQ(rows[index]->rowHeight(), expected);
        // An expanded row shows every line.
        EXPECT_DOUBLE_EQ(heighter.rowHeightForContents(*rows[index], false),
                         std::max(32.0, counts[index] * line + 15));
    }
    // The table lays its rows out at those heights.
    table.doItemsLayout();
    const auto row = table.dataSource().currentRowsOf(PasteboardContents::Clippings{rows[2]});
    ASSERT_EQ(row.count(), 1u);
    EXPECT_EQ(table.visualRect(table.dataSource().index(int(row.first()))).height(),
              int(std::ceil(3 * line + 15)));
}

TEST_F(QueueWindowTest, PictureRowsScaleToTheTableWidthAndNeverEnlarge) {
    auto window = makeWindow();
    window->resize(400, 300);
    window->show();
    const auto& heighter = window->queueView().rowDelegate().heighter();
    const double available = heighter.availableWidth();
    ASSERT_GT(available, 100);
    struct Case {
        int width, height;
        double expected;
    };
    const Case cases[] = {
        {100, 40, 54},                              // kept: 40 + 14
        {int(2 * available), 60, 44},               // halved to 30
        {int(4 * available), 40, 32},               // 10 + 14, raised to the minimum
        {200, 400, heighter.maxBoundedRowHeight()}, // collapsed to the bound
    };
    std::vector<std::shared_ptr<PasteboardContents>> rows;
    for (const Case& c : cases)
        rows.push_back(image(std::to_string(c.width) + "x" + std::to_string(c.height), 100, c.width,
                             c.height));
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    loadCaches(*window);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(rows[index]->name().value_or("-"));
        EXPECT_DOUBLE_EQ(heighter.rowHeightKeptInContents(*rows[index], true),
                         std::ceil(cases[index].expected));
    }
}

TEST_F(QueueWindowTest, AFileRowIsItsNameAndItsPictureBelow) {
    const auto folder = std::filesystem::path(std::getenv("HOME")) / "files";
    std::filesystem::create_directories(folder);
    const auto picture = folder / "picture.png";
    std::ofstream(picture, std::ios::binary) << pngOfSize(100, 40).view();
    const auto gone = folder / "gone.txt"; // never made: no picture, named from the path
    auto fileRow = [&](const std::string& name, const std::filesystem::path& path) {
        PasteboardContentsItemTypeAndData url;
        url.setFileURL(platform::URL::fileURL(path.string()));
        return clipping(name, 100, {{url}});
    };
    auto withPicture = fileRow("picture", picture);
    auto without = fileRow("gone", gone);
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = shownWindow(400, 300);
    const auto& heighter = window->queueView().rowDelegate().heighter();
    ASSERT_NE(displayCacheOf(*withPicture), nullptr);
    // The name's row (32), then the picture (40) 5 below it.
    EXPECT_DOUBLE_EQ(heighter.rowHeightKeptInContents(*withPicture, true), 32 + 5 + 40);
    EXPECT_DOUBLE_EQ(heighter.rowHeightKeptInContents(*without, true), 32);
}

TEST_F(QueueWindowTest, ARowsHeightComesFromItsCacheAndIsStored) {
    auto tall = image("Tall", 100, 100, 60);
    auto loose = text("Loose", 200, "x");
    tall->setRowHeight(77);
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = makeWindow();
    window->resize(400, 300);
    window->show();
    const auto& heighter = window->queueView().rowDelegate().heighter();
    // Without a cache: the stored height.
    EXPECT_DOUBLE_EQ(heighter.rowHeightKeptInContents(*tall, true), 77);
    loadCaches(*window);
    ASSERT_NE(displayCacheOf(*tall), nullptr);
    EXPECT_DOUBLE_EQ(heighter.rowHeightKeptInContents(*tall, true), 74); // 60 + 14
    EXPECT_EQ(tall->rowHeight(), 74);
    EXPECT_DOUBLE_EQ(heighter.rowHeightKeptInContents(*loose, true), 32);
}

// MARK: The refresher

TEST_F(QueueWindowTest, WidthChangesRemeasureVisibleRowsNowAndTheOthersLater) {
    for (int i = 0; i < 30; ++i)
        text("T" + std::to_string(i), 100 + i, "row " + std::to_string(i));
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = shownWindow(300, 240);
    QueueTable& table = window->queueView();
    table.verticalScrollBar()->setValue(5 * 32 + 10); // row 5 partly above the top

    std::vector<platform::IndexSet> noted;
    TableRowHeightsRefresher refresher(table, [&](const platform::IndexSet& rows, bool) {
        noted.push_back(rows);
        table.noteHeightChangedForRows(rows);
    });
    const platform::IndexSet visible = refresher.visibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.first(), 5u);
    const int firstTop = table.visualRect(table.dataSource().index(5)).top();

    const auto all = platform::IndexSet::range(0, 30);
    refresher.refreshHeightsOfRows(all, {}, false, 0.5, true);
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_EQ(noted[0], platform::IndexSet::range(visible.first(), visible.count()));
    EXPECT_EQ(table.visualRect(table.dataSource().index(5)).top(), firstTop);

    loop->advance(0.3);
    refresher.refreshHeightsOfRows(
        all, [](std::size_t row) { return row % 2 == 0; }, false, 0.5,
        true); // replaces the pending refresh
    ASSERT_EQ(noted.size(), 2u);
    loop->advance(0.4); // the first refresh would have been due at 0.5
    EXPECT_EQ(noted.size(), 2u);
    loop->advance(0.2);
    ASSERT_EQ(noted.size(), 3u);
    EXPECT_FALSE(noted[2].contains(1));
    EXPECT_TRUE(noted[2].contains(0));
    EXPECT_TRUE(noted[2].contains(28));
    EXPECT_FALSE(noted[2].contains(visible.first() + 1));
    EXPECT_FALSE(refresher.hasPendingRefresh());
}

TEST_F(QueueWindowTest, ANarrowerTableMakesAWrappedRowTaller) {
    std::string sentence;
    for (int word = 0; word < 12; ++word)
        sentence += "wording ";
    auto wrapped = text("Wrapped", 100, sentence);
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = shownWindow(900, 300);
    QueueTable& table = window->queueView();
    const int wide = table.visualRect(table.dataSource().index(0)).height();
    EXPECT_EQ(wrapped->rowHeight(), wide);

    window->resize(220, 300); // the table re-measures its visible rows at once
    table.doItemsLayout();
    const int narrow = table.visualRect(table.dataSource().index(0)).height();
    EXPECT_GT(narrow, wide);
    EXPECT_EQ(wrapped->rowHeight(), narrow);
}

// MARK: Many rows

// Rounds of what the shown window does by itself: the view's deferred layout passes, a
// paint (which loads the caches of the rows in view), the loads' ends and the timers due
// on the main loop within a second.
std::size_t rowsWithCaches(const PasteboardContents::Clippings& clippings) {
    return std::size_t(std::count_if(clippings.begin(), clippings.end(),
                                     [](const auto& each) { return displayCacheOf(*each); }));
}

TEST_F(QueueWindowTest, ManyRowsMeasureAndLoadOnlyWhatShowsAndThenRest) {
    constexpr int count = 2000;
    // Row 2 is five lines of text, the others one-line rows.
    for (int i = 0; i < count; ++i)
        if (i == 2)
            text("T2", 102, linesOfText(5));
        else
            make(
                Made{"T" + std::to_string(i), 100.0 + i, std::nullopt, "row " + std::to_string(i)});
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    const auto rows = queue->arrangedObjectsArray();
    ASSERT_EQ(rows.size(), std::size_t(count));
    // Row 2 stored a one-line row's height; row 1500, far out of view, stored a height its
    // one line doesn't need.
    rows[1500]->setRowHeight(80);
    for (const auto& row : rows)
        if (row != rows[1500]) row->setRowHeight(32);
    save();

    auto window = shownBuildingCachesAsAsked(400, 300, 10);
    QueueTable& table = window->queueView();
    QueueRowDelegate& delegate = table.rowDelegate();

    // Only the rows in view and a few around them were loaded and measured.
    const std::size_t loaded = rowsWithCaches(rows);
    EXPECT_GT(loaded, 0u);
    EXPECT_LT(loaded, 50u);
    EXPECT_LT(delegate.measurementCount(), 100u);
    const double fiveLines = 14 + 5 * lineHeightOf(delegate);
    EXPECT_EQ(table.visualRect(table.dataSource().index(2)).height(), int(fiveLines));
    EXPECT_EQ(rows[2]->rowHeight(), fiveLines);
    // A row that never came near the view has the default row's height, unmeasured.
    EXPECT_EQ(displayCacheOf(*rows[1500]), nullptr);
    EXPECT_EQ(table.visualRect(table.dataSource().index(1500)).height(),
              delegate.defaultRowHeight());

    // Nothing is measured or laid out again once the window has settled.
    const auto measured = delegate.measurementCount();
    const auto layouts = table.layoutCount();
    runWindow(*window, 10);
    EXPECT_EQ(delegate.measurementCount(), measured);
    EXPECT_EQ(table.layoutCount(), layouts);
    EXPECT_EQ(rowsWithCaches(rows), loaded);

    // Scrolled into view, the row loads and gets the height of its one line, then rests.
    table.scrollToRow(1500);
    runWindow(*window, 10);
    ASSERT_NE(displayCacheOf(*rows[1500]), nullptr);
    EXPECT_EQ(table.visualRect(table.dataSource().index(1500)).height(), 32);
    EXPECT_EQ(rows[1500]->rowHeight(), 32);
    EXPECT_LT(rowsWithCaches(rows), 100u);
    const auto measuredAfterScroll = delegate.measurementCount();
    const auto layoutsAfterScroll = table.layoutCount();
    runWindow(*window, 10);
    EXPECT_EQ(delegate.measurementCount(), measuredAfterScroll);
    EXPECT_EQ(table.layoutCount(), layoutsAfterScroll);
}

// Rows far from the view have the default row's height until they come near it; then they
// take their own, and the view stays where it was: the row at its top in its place, or the
// end in view when it showed the end.
TEST_F(QueueWindowTest, RowsComingIntoViewTakeTheirHeightsAndTheViewStaysPut) {
    constexpr int count = 400;
    // Every 50th row is five lines of text, stored as a one-line row.
    for (int i = 0; i < count; ++i)
        text("T" + std::to_string(i), 100.0 + i,
             i % 50 == 5 || i == count - 1 ? linesOfText(5) : "row " + std::to_string(i));
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    const auto rows = queue->arrangedObjectsArray();
    auto window = shownBuildingCachesAsAsked(400, 300, 3);
    QueueTable& table = window->queueView();
    QueueRowDelegate& delegate = table.rowDelegate();
    const int oneLine = delegate.defaultRowHeight();
    const int fiveLines = int(14 + 5 * lineHeightOf(delegate));
    auto heightOf = [&](int row) {
        return table.visualRect(table.dataSource().index(row)).height();
    };
    ASSERT_EQ(heightOf(5), fiveLines); // near the view from the start
    EXPECT_EQ(heightOf(255), oneLine);
    QScrollBar& bar = *table.verticalScrollBar();

    struct Case {
        const char* what;
        int topRow;  // the row scrolled to the top of the view
        int tallRow; // a five-line row that comes near the view with it
    };
    const Case cases[] = {
        {"a tall row below the top", 252, 255},
        {"a tall row just above the top", 158, 155},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        ASSERT_EQ(heightOf(each.tallRow), oneLine);
        const int wasAtTop = bar.value();
        bar.setValue(wasAtTop + table.visualRect(table.dataSource().index(each.topRow)).top() + 5);
        const QRect before = table.visualRect(table.dataSource().index(each.topRow));
        runWindow(*window, 3);
        EXPECT_EQ(heightOf(each.tallRow), fiveLines);
        EXPECT_NE(displayCacheOf(*rows[std::size_t(each.tallRow)]), nullptr);
        // The row at the top stayed where it was on screen.
        EXPECT_EQ(table.visualRect(table.dataSource().index(each.topRow)).top(), before.top());
    }

    // Scrolled to the end, the last row (five lines) comes into view and the end stays shown.
    ASSERT_EQ(heightOf(count - 1), oneLine);
    table.scrollToBottom();
    runWindow(*window, 3);
    EXPECT_EQ(heightOf(count - 1), fiveLines);
    EXPECT_EQ(bar.value(), bar.maximum());
    EXPECT_EQ(table.visualRect(table.dataSource().index(count - 1)).bottom(),
              table.viewport()->height() - 1);
}

// Scrolled through a long queue, the table keeps the caches of the rows it showed last and
// lets the others go; a row without its cache keeps the height its clipping stored, and rows
// whose height stays as it was never make the table lay itself out again.
TEST_F(QueueWindowTest, ScrollingALongQueueKeepsABoundedNumberOfCaches) {
    constexpr int count = 2000;
    for (int i = 0; i < count; ++i)
        make(Made{"T" + std::to_string(i), 100.0 + i, std::nullopt, "row " + std::to_string(i)});
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    const auto rows = queue->arrangedObjectsArray();
    auto window = shownBuildingCachesAsAsked(400, 300, 3);
    QueueTable& table = window->queueView();
    QueueRowDelegate& delegate = table.rowDelegate();
    const auto layouts = table.layoutCount();

    std::size_t mostHeld = 0;
    for (int row = 0; row < count; row += 7) {
        table.scrollToRow(row);
        runWindow(*window, 1);
        mostHeld = std::max(mostHeld, rowsWithCaches(rows));
        ASSERT_NE(displayCacheOf(*rows[std::size_t(row)]), nullptr) << row;
    }
    // The bound, and the rows that loaded since the last paint let caches go.
    EXPECT_GT(mostHeld, 20u);
    EXPECT_LE(mostHeld, 240u);
    EXPECT_LE(delegate.heldCacheCount(), 240u);
    EXPECT_EQ(displayCacheOf(*rows[0]), nullptr) << "long out of view";
    // Rows that load or let go keep their heights: the table never lays itself out again.
    EXPECT_EQ(table.layoutCount(), layouts);
    for (int row = 0; row < count; row += 97) {
        const QModelIndex index = table.dataSource().index(row);
        EXPECT_EQ(table.visualRect(index).height(),
                  delegate.sizeHint(QStyleOptionViewItem(), index).height())
            << row;
    }

    // Back at the top, the first rows load again and draw as before.
    const auto measured = delegate.measurementCount();
    table.scrollToRow(0);
    runWindow(*window, 2);
    EXPECT_NE(displayCacheOf(*rows[0]), nullptr);
    EXPECT_GT(delegate.measurementCount(), measured);
    EXPECT_EQ(table.layoutCount(), layouts);
    EXPECT_LE(rowsWithCaches(rows), 240u);
}

// Scrolling to a row asks where the pointer is only while it is over the list: the row
// under it then changes with the scroll (and is found again, by the view's own answer to
// its scroll bar).
TEST_F(QueueWindowTest, ScrollingAsksForThePointerOnlyWhileItIsOverTheList) {
    for (int i = 0; i < 60; ++i)
        make(Made{"T" + std::to_string(i), 100.0 + i, std::nullopt, "row " + std::to_string(i)});
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = shownBuildingCachesAsAsked(400, 300, 2);
    QueueTable& table = window->queueView();
    ASSERT_FALSE(table.viewport()->underMouse());
    const auto scrolledTo = [&](int row) {
        const int before = pointerQueries;
        const int value = table.verticalScrollBar()->value();
        countPointerQueries = true;
        table.scrollToRow(row);
        countPointerQueries = false;
        EXPECT_NE(table.verticalScrollBar()->value(), value) << "the table scrolled";
        return pointerQueries - before;
    };
    EXPECT_EQ(scrolledTo(59), 0);
    // Qt marks the list so when the pointer enters it.
    table.viewport()->setAttribute(Qt::WA_UnderMouse, true);
    EXPECT_GE(scrolledTo(0), 1);
}

// The rows of clippings are found through the table's index of the queue, which follows
// the queue's changes.
TEST_F(QueueWindowTest, CurrentRowsFollowTheQueueThroughItsChanges) {
    for (int i = 0; i < 50; ++i)
        make(Made{"T" + std::to_string(i), 100.0 + i, std::nullopt, "row " + std::to_string(i)});
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = makeWindow();
    QueueTableDataSource& source = window->queueView().dataSource();
    const auto check = [&] {
        const auto& array = queue->arrangedObjectsArray();
        for (std::size_t row = 0; row < array.size(); ++row)
            ASSERT_EQ(source.currentRowsOf({array[row]}), platform::IndexSet(row)) << row;
    };
    check();
    const auto gone = queue->arrangedObjectsArray()[3];
    actions->deleteContentsAtIndexSet(platform::IndexSet(3));
    EXPECT_TRUE(source.currentRowsOf({gone}).empty());
    check();
    make(Made{"new", 50.0, std::nullopt, "new first"});
    save();
    check();
    EXPECT_EQ(source.currentRowsOf({queue->arrangedObjectsArray().front()}), platform::IndexSet(0));
    // Rows that go from the top (a paste) or the end and rows that come at the end, one
    // after the other.
    for (int round = 0; round < 3; ++round) {
        const auto first = queue->arrangedObjectsArray().front();
        actions->deleteContentsAtIndexSet(platform::IndexSet(0));
        EXPECT_TRUE(source.currentRowsOf({first}).empty());
        check();
        make(Made{"end" + std::to_string(round), 1000.0 + round, std::nullopt, "at the end"});
        save();
        check();
        const auto last = queue->arrangedObjectsArray().back();
        actions->deleteContentsAtIndexSet(
            platform::IndexSet(queue->arrangedObjectsArray().size() - 1));
        EXPECT_TRUE(source.currentRowsOf({last}).empty());
        check();
        make(Made{"late" + std::to_string(round), 2000.0 + round, std::nullopt, "at the end"});
        save();
        check();
    }
}

// MARK: Drawing

// The rendering of the table's row `row` into an image of the row's size.
QImage renderRow(QueueTable& table, int row, QStyle::State state = QStyle::State_None) {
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
    auto window = shownWindow(300, 300);
    QueueTable& table = window->queueView();

    const QImage words = renderRow(table, 0);
    ASSERT_EQ(words.height(), 32);
    // The panel's grey fills the row; the white letters sit at the content's top left.
    EXPECT_NEAR(QColor(words.pixel(words.width() - 30, 16)).red(), 0.2 * 255 * 0.8, 12);
    int white = 0;
    for (int x = 12; x < 100; ++x)
        for (int y = 7; y < 25; ++y)
            if (QColor(words.pixel(x, y)).lightness() > 200) ++white;
    EXPECT_GT(white, 30);

    // The delete button shows while the mouse is over the row.
    const QPoint button = QueueRowDelegate::deleteButtonRect(words.rect()).center();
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

// A PDF row shows its first page below its name, as high as a collapsed row allows: white
// paper with the page's green rectangle (50..250 × 50..150 of an A4 page's 595 × 842 points).
TEST_F(QueueWindowTest, APDFRowShowsItsFirstPage) {
    clipping("PDF", 100, {{dataEntry("com.adobe.pdf", pdfWithPages(2))}});
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = shownWindow(320, 400);
    QueueTable& table = window->queueView();
    const auto& heighter = table.rowDelegate().heighter();
    const QImage row = renderRow(table, 0);
    const double pageHeight = heighter.maxBoundedRowHeight() - 14;
    ASSERT_EQ(row.height(), int(std::ceil(32 + 5 + pageHeight)));
    const double scale = pageHeight / 842;
    const int pageTop = 7 + (32 - 14) + 5;
    const auto onPage = [&](double x, double y) {
        return QColor(row.pixel(12 + int(x * scale), pageTop + int(y * scale)));
    };
    EXPECT_GT(onPage(450, 600).lightness(), 240) << "paper";
    const QColor green = onPage(150, 100);
    EXPECT_GT(green.green(), 80);
    EXPECT_LT(green.red(), 40);
    EXPECT_LT(green.blue(), 40);
    EXPECT_LT(QColor(row.pixel(12 + int(700 * scale), row.height() / 2)).lightness(), 100)
        << "the panel beside the page";
}

// Whether the row shows `text` beside its icon, pixel for pixel as the rows draw text there
// on the row's panel.
bool showsTextBesideIcon(const QImage& row, const std::string& text, const QFont& font) {
    const QRectF box(12 + 18 + 6, 7, row.width() - 24 - 18 - 6, row.height() - 14);
    const QColor panel = row.pixelColor(row.width() - 20, row.height() / 2);
    QImage expected = row.copy();
    {
        QPainter painter(&expected);
        painter.fillRect(box, panel);
        painter.setPen(Qt::white);
        drawQueueRowText(painter, box, TextObject(text), font, panel);
    }
    const QRect compared = box.toAlignedRect() & QRect(0, 7, row.width() - 12 - 30, 18);
    return row.copy(compared) == expected.copy(compared);
}

// A row of files names the first as it is, ":" and all, and says how many more there are.
TEST_F(QueueWindowTest, AFileRowNamesItsFirstFileAsItIsAndCountsTheOthers) {
    const auto folder = std::filesystem::path(std::getenv("HOME")) / "files";
    std::filesystem::create_directories(folder);
    std::vector<std::filesystem::path> files;
    for (const char* name : {"report 10:30.txt", "notes.txt", "plan.txt"}) {
        files.push_back(folder / name);
        std::ofstream(files.back()) << "text";
    }
    auto urlOf = [](const std::filesystem::path& path) {
        PasteboardContentsItemTypeAndData url;
        url.setFileURL(platform::URL::fileURL(path.string()));
        return url;
    };
    clipping("One", 100, {{urlOf(files[0])}});
    clipping("Three", 200, {{urlOf(files[0])}, {urlOf(files[1])}, {urlOf(files[2])}});
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = shownWindow(360, 300);
    QueueTable& table = window->queueView();
    const QFont& font = table.rowDelegate().font();
    const QImage one = renderRow(table, 0);
    const QImage three = renderRow(table, 1);
    saveBuildArtifact(one, "row-file-colon.png");
    saveBuildArtifact(three, "row-files.png");
    EXPECT_TRUE(showsTextBesideIcon(one, "report 10:30.txt", font));
    EXPECT_FALSE(showsTextBesideIcon(one, "report 10/30.txt", font))
        << "the check tells them apart";
    EXPECT_TRUE(showsTextBesideIcon(three, "report 10:30.txt and 2 more", font));
}

// A PDF copied as data (no file) has the row a PDF file has: the PDF icon with the document's
// name beside it, its title where it has one (in its Info entry or its XMP metadata), and its
// first page below, as high as a collapsed row allows.
TEST_F(QueueWindowTest, APDFCopiedAsDataHasTheRowOfAPDFFileNamedByItsTitle) {
    clipping("Info", 100, {{dataEntry("com.adobe.pdf", makePDF("Quarterly Figures"))}});
    clipping("XMP", 200,
             {{dataEntry("com.adobe.pdf", makePDF(std::nullopt, blackBoxContents, 0, "Minutes"))}});
    clipping("Untitled", 300, {{dataEntry("com.adobe.pdf", makePDF(std::nullopt))}});
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = shownWindow(360, 400);
    QueueTable& table = window->queueView();
    const QFont& font = table.rowDelegate().font();
    const auto& heighter = table.rowDelegate().heighter();
    // The 200 by 100 point page at the picture height of a collapsed row, below the name's
    // row (32) and 5 apart.
    const double pageHeight = heighter.maxBoundedRowHeight() - 14;
    const double scale = pageHeight / 100;
    const double pageTop = 7 + (32 - 14) + 5;
    const char* names[] = {"Quarterly Figures", "Minutes", "PDF document"};
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(names[index]);
        const QImage row = renderRow(table, index);
        saveBuildArtifact(row, "row-pdf-data-" + std::to_string(index) + ".png");
        EXPECT_TRUE(showsTextBesideIcon(row, names[index], font));
        EXPECT_EQ(row.height(), int(std::ceil(32 + 5 + pageHeight)));
        // The black box (10..60 points from the page's bottom left) on white paper.
        const auto onPage = [&](double x, double y) {
            return QColor(row.pixel(12 + int(x * scale), int(pageTop + y * scale)));
        };
        EXPECT_GT(onPage(150, 30).lightness(), 240) << "paper";
        EXPECT_LT(onPage(35, 65).lightness(), 40) << "the black box";
    }
}

// MARK: Rich text

// Pixels at least this light are the rows' white text.
int lightPixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (QColor(image.pixel(x, y)).lightness() > 160) ++count;
    return count;
}

// A red of text: red in hue, whether drawn as it is or lightened to read on the row.
bool isRedText(const QColor& c) {
    const int hue = c.hslHue();
    return c.red() > 150 && c.red() > std::max(c.green(), c.blue()) + 40 &&
           (hue <= 10 || hue >= 350);
}

int reddishPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isRedText(image.pixelColor(x, y))) ++count;
    return count;
}

// One line of rich text as a word processor writes it in RTF and a browser in HTML (with the
// plain text beside it): a 72 pt heading word in a font of its own, a bold word, an
// underlined one and a red one, the rest in the page's black.
const char* const richRTF = "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}"
                            "{\\colortbl;\\red0\\green0\\blue0;\\red255\\green0\\blue0;}"
                            "\\f0\\fs144\\cf1 Big\\fs24  \\b bold\\b0  \\ul under\\ulnone  "
                            "\\cf2 red\\cf1}";
const char* const richHTML =
    "<html><head><meta charset=\"utf-8\"></head><body><!--StartFragment-->"
    "<span style=\"font-size:72pt;font-family:Georgia;color:#000000\">Big</span> <b>bold</b> "
    "<u>under</u> <span style=\"color:#ff0000\">red</span><!--EndFragment--></body></html>";
const char* const richPlain = "Big bold under red";

// Rows of rich text show it in the row's font and size, with the text's weight, underline
// and colours (a colour that would not read on the row in the row's ink); RTF and HTML look
// the same.
TEST_F(QueueWindowTest, RichTextRowsShowTheirFormattingInTheRowsFont) {
    const std::string text{platform::kUTTypeUTF8PlainText};
    clipping("RTF", 100,
             {{dataEntry("public.rtf", platform::Data::fromString(richRTF)),
               dataEntry(text, platform::Data::fromString(richPlain))}});
    clipping("HTML", 200,
             {{dataEntry("public.html", platform::Data::fromString(richHTML)),
               dataEntry(text, platform::Data::fromString(richPlain))}});
    clipping("Plain", 300, {{dataEntry(text, platform::Data::fromString(richPlain))}});
    // As `xclip -t text/html` offers it: HTML and nothing else.
    clipping("HTML alone", 400, {{dataEntry("public.html", platform::Data::fromString(richHTML))}});
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    EXPECT_EQ(arranged(), (Names{"RTF", "HTML", "Plain", "HTML alone"}));
    auto window = shownWindow(320, 400);
    QueueTable& table = window->queueView();
    const QImage rtf = renderRow(table, 0);
    const QImage html = renderRow(table, 1);
    const QImage plain = renderRow(table, 2);
    saveBuildArtifact(rtf, "row-rtf.png");
    saveBuildArtifact(html, "row-html.png");
    ASSERT_EQ(plain.height(), 32);
    EXPECT_EQ(rtf.height(), 32) << "one line of the row's font";
    EXPECT_EQ(html.height(), 32);
    EXPECT_EQ(rtf, html) << "the same look from RTF and HTML";
    EXPECT_EQ(renderRow(table, 3), html) << "HTML alone looks the same";

    // The heading word is drawn as the plain text draws it.
    const QFont font = table.rowDelegate().font();
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics metrics(font), boldMetrics(bold);
    const int left = 12;
    const int bigEnd = left + metrics.horizontalAdvance("Big ");
    EXPECT_EQ(rtf.copy(0, 0, bigEnd - 2, 32), plain.copy(0, 0, bigEnd - 2, 32));
    // The bold word has more ink than the plain one.
    const int boldEnd = bigEnd + boldMetrics.horizontalAdvance("bold");
    EXPECT_GT(lightPixels(rtf, QRect(bigEnd, 7, boldEnd - bigEnd, 18)),
              lightPixels(plain, QRect(bigEnd, 7, metrics.horizontalAdvance("bold"), 18)) * 11 /
                  10);
    // A line of white pixels under "under" that the plain row lacks.
    const int underStart = boldEnd + metrics.horizontalAdvance(" ") + 1;
    const int underWidth = metrics.horizontalAdvance("under") - 2;
    bool underlined = false;
    for (int y = 7 + metrics.ascent(); y < 7 + metrics.height() + 1 && !underlined; ++y)
        underlined = lightPixels(rtf, QRect(underStart, y, underWidth, 1)) >= underWidth * 9 / 10;
    EXPECT_TRUE(underlined);
    EXPECT_GT(reddishPixels(rtf), 10) << "the red word";
    EXPECT_EQ(reddishPixels(plain), 0);
}

// A clipping of a kind the table can't show: a grey question mark for its unknown source
// application, and its size in bytes beside it.
TEST_F(QueueWindowTest, AClippingOfAnUnknownKindShowsAQuestionMarkAndItsSize) {
    clipping("Custom", 100,
             {{dataEntry("com.example.custom", platform::Data(std::vector<std::uint8_t>(1234)))}});
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = shownWindow(300, 300);
    const QImage row = renderRow(window->queueView(), 0);
    ASSERT_EQ(row.height(), 32);
    // The circle's grey at the left of the icon box (content from 12, 7; icon 18 high).
    const QColor circle = row.pixel(12 + 3, 7 + 9);
    EXPECT_NEAR(circle.red(), 0.6 * 255, 12);
    EXPECT_NEAR(circle.blue(), 0.6 * 255, 12);
    int white = 0;
    for (int x = 12 + 24; x < 120; ++x)
        for (int y = 7; y < 25; ++y)
            if (QColor(row.pixel(x, y)).lightness() > 200) ++white;
    EXPECT_GT(white, 30) << "the size beside the icon";
}

// The row of a clipping of an unknown kind shows its source application's icon in place of
// the question mark.
TEST_F(QueueWindowTest, AClippingOfAnUnknownKindShowsItsApplicationsIcon) {
    auto custom = clipping(
        "Custom", 100,
        {{dataEntry("com.example.custom", platform::Data(std::vector<std::uint8_t>(1234)))}});
    QImage icon(20, 20, QImage::Format_ARGB32);
    icon.fill(QColor(0, 200, 0));
    custom->setApplication(PasteboardContentsApp::createWithName(
        "Writer", std::string("org.example.Writer"), platform::QtImage::image(icon), context()));
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = shownWindow(300, 300);
    const QImage row = renderRow(window->queueView(), 0);
    saveBuildArtifact(row, "row-application-icon.png");
    // The icon within the 18-pixel box at the content's top left (12, 7).
    for (const QPoint at : {QPoint(12 + 3, 7 + 9), QPoint(12 + 9, 7 + 3), QPoint(12 + 14, 7 + 14)})
        EXPECT_EQ(row.pixelColor(at), QColor(0, 200, 0)) << at.x() << "," << at.y();
}

// MARK: Word processors' rich text

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(APP_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The entries of what AbiWord offers for a copy (fixtures/abiword-<name>.*).
TADs abiwordOffer(const std::string& name, bool withPicture = false) {
    TADs entries{
        dataEntry("public.rtf", platform::Data::fromString(fixture("abiword-" + name + ".rtf"))),
        dataEntry("public.html", platform::Data::fromString(fixture("abiword-" + name + ".html"))),
        dataEntry(std::string(platform::kUTTypeUTF8PlainText),
                  platform::Data::fromString(fixture("abiword-" + name + ".txt")))};
    if (withPicture)
        entries.push_back(dataEntry(
            "public.png", platform::Data::fromString(fixture("abiword-" + name + ".png"))));
    return entries;
}

// AbiWord offers its formatted words as RTF and as HTML, and its HTML loses the blank before
// each formatted run: the row is drawn from the RTF, so the words keep their blanks and only
// "bold" is bold.
TEST_F(QueueWindowTest, AWordProcessorsTextIsDrawnFromItsRTF) {
    clipping("AbiWord", 100, {abiwordOffer("words")});
    auto entries = abiwordOffer("words");
    entries.erase(entries.begin() + 1); // without the HTML
    clipping("RTF", 200, {entries});
    text("Plain", 300, "plain underlined words and bold and red text");
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = shownWindow(420, 300);
    QueueTable& table = window->queueView();
    const QImage abiword = renderRow(table, 0);
    const QImage rtf = renderRow(table, 1);
    const QImage plain = renderRow(table, 2);
    saveBuildArtifact(abiword, "row-abiword-words.png");
    EXPECT_EQ(abiword, rtf) << "the RTF's look";

    // The words before and between the runs are where the plain text has them, unformatted:
    // "plain " and " and " after "underlined words".
    const QFontMetrics metrics(table.rowDelegate().font());
    const int left = 12;
    const auto sameAsPlain = [&](const std::string& before, const std::string& word) {
        const int start = left + metrics.horizontalAdvance(QString::fromStdString(before));
        // The first line only.
        const QRect area(start, 7, metrics.horizontalAdvance(QString::fromStdString(word)) - 1,
                         metrics.height());
        return abiword.copy(area) == plain.copy(area);
    };
    EXPECT_TRUE(sameAsPlain("", "plain")) << "not bold";
    EXPECT_FALSE(sameAsPlain("plain underlined words and ", "bold")) << "bold";

    // What the row shows: the words with their blanks, and only "bold" bold.
    const auto cache = displayCacheOf(*queue->arrangedObjectsArray().front());
    ASSERT_TRUE(cache && cache->text());
    const auto* shown = std::get_if<platform::AttributedString>(&*cache->text());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->string().starts_with("plain underlined words and bold and red text"))
        << shown->string();
    std::string bold;
    shown->enumerateAttributes({0, shown->length()}, [&](const platform::TextAttributes& attributes,
                                                         platform::TextRange range, bool&) {
        const auto* font = attributes.get<platform::Font>(platform::AttributeName::font);
        if (font && font->isBold()) bold += shown->attributedSubstring(range).string() + "|";
    });
    EXPECT_EQ(bold, "bold|");
}

// A one-line heading from Chromium (its HTML ends in line breaks) and AbiWord's words (its
// document's empty paragraphs after them) are rows of one line: a rich text's trailing line
// breaks make no empty lines under it.
TEST_F(QueueWindowTest, ARichTextsTrailingLineBreaksMakeNoEmptyLines) {
    clipping(
        "Chromium", 100,
        {{dataEntry("public.html", platform::Data::fromString(fixture("chromium-heading.html"))),
          dataEntry(std::string(platform::kUTTypeUTF8PlainText),
                    platform::Data::fromString(fixture("chromium-heading.txt")))}});
    clipping("AbiWord", 200, {abiwordOffer("words")});
    text("Plain", 300, "A heading here");
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = shownWindow(420, 300);
    QueueTable& table = window->queueView();
    const QImage heading = renderRow(table, 0);
    saveBuildArtifact(heading, "row-chromium-heading.png");
    const int oneLine = renderRow(table, 2).height();
    EXPECT_EQ(heading.height(), oneLine);
    EXPECT_EQ(renderRow(table, 1).height(), oneLine);
    // Still bold, as the heading was.
    const auto cache = displayCacheOf(*queue->arrangedObjectsArray().front());
    ASSERT_TRUE(cache && cache->text());
    const auto* shown = std::get_if<platform::AttributedString>(&*cache->text());
    ASSERT_TRUE(shown);
    const auto* font = shown->attributesAt(0).get<platform::Font>(platform::AttributeName::font);
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->isBold());
}

// The hover delete button stands over the row's text, not under it: its place looks the
// same whatever text runs beneath.
TEST_F(QueueWindowTest, TheDeleteButtonIsDrawnOverTheText) {
    text("Long", 100, std::string(80, 'W'));
    text("Short", 200, "W");
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = shownWindow(320, 300);
    QueueTable& table = window->queueView();
    const QImage longRow = renderRow(table, 0, QStyle::State_MouseOver);
    const QImage shortRow = renderRow(table, 1, QStyle::State_MouseOver);
    saveBuildArtifact(longRow, "row-delete-button.png");
    const QRect button = QueueRowDelegate::deleteButtonRect(longRow.rect()).adjusted(-1, -1, 1, 1);
    EXPECT_EQ(longRow.copy(button), shortRow.copy(button));
    EXPECT_NE(longRow.copy(button.translated(-40, 0)), shortRow.copy(button.translated(-40, 0)))
        << "text runs up to the button";
}

// The text of a row leaves the delete button and the patch around it room: a first line
// that would run to the row's edge breaks before the button, and goes on below, so that the
// button covers no letter of it when it shows. A text that only filled that line takes two.
TEST_F(QueueWindowTest, TheDeleteButtonLeavesTheRowsTextRoom) {
    auto window = shownWindow(320, 300);
    QueueTable& table = window->queueView();
    const QFont font = queueRowFont();
    const double contentWidth = table.viewport()->width() - 24;
    const int fitting = int(contentWidth / QFontMetricsF(font).horizontalAdvance(u'm'));
    text("Long", 100, std::string(120, 'm'));
    text("One line", 200, std::string(std::size_t(fitting), 'm'));
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    loadCaches(*window);
    window->grab();
    table.doItemsLayout();
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        const QImage plain = renderRow(table, row);
        saveBuildArtifact(renderRow(table, row, QStyle::State_MouseOver),
                          "row-delete-button-room-" + std::to_string(row) + ".png");
        const QRect patch =
            QueueRowDelegate::deleteButtonRect(plain.rect()).adjusted(-3, -3, 3, 3) & plain.rect();
        EXPECT_EQ(lightPixels(plain, patch), 0) << "letters under the button";
        EXPECT_GT(lightPixels(plain, QRect(12, 7, 60, 14)), 0) << "the text's start";
    }
    const QImage oneLine = renderRow(table, 1);
    const double line = queueRowLineHeight(font);
    EXPECT_EQ(oneLine.height(), int(std::ceil(2 * line + 1 + 14))) << "the rest on a second line";
    EXPECT_GT(lightPixels(oneLine, QRect(12, 7 + int(line), 40, int(line) - 2)), 0);
}

// The pixels of `row` of red text.
std::vector<QColor> reddish(const QImage& row) {
    std::vector<QColor> found;
    for (int y = 0; y < row.height(); ++y)
        for (int x = 0; x < row.width(); ++x)
            if (const QColor c = row.pixelColor(x, y); isRedText(c)) found.push_back(c);
    return found;
}

// A row drawn over a table whose base is `base` (the palette's, as the table draws it).
QImage renderRowOver(QueueTable& table, int row, const QColor& base) {
    const QModelIndex index = table.dataSource().index(row);
    QStyleOptionViewItem option;
    option.palette.setColor(QPalette::Base, base);
    option.rect = QRect(QPoint(0, 0), table.rowDelegate().sizeHint(option, index));
    option.rect.setWidth(table.viewport()->width());
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(base);
    QPainter painter(&image);
    table.rowDelegate().paint(&painter, option, index);
    return image;
}

// Coloured text keeps its colour where it reads on the row (4.5:1 or more against the row's
// panel as it shows over the table) and is made lighter, in its own hue, where it doesn't:
// AbiWord's #cc0000 on the dark grey panel, over a light and a dark table.
TEST_F(QueueWindowTest, ColouredTextIsLightenedInItsHueUntilItReadsOnTheRow) {
    clipping("Red", 100, {abiwordOffer("words")});
    const char* yellowRTF = "{\\rtf1\\ansi{\\colortbl;\\red255\\green255\\blue102;}\\cf1 yellow}";
    clipping("Yellow", 200,
             {{dataEntry("public.rtf", platform::Data::fromString(yellowRTF)),
               dataEntry(std::string(platform::kUTTypeUTF8PlainText),
                         platform::Data::fromString("yellow"))}});
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = shownWindow(420, 300);
    QueueTable& table = window->queueView();
    for (const QColor base : {QColor(Qt::white), QColor(0x2b, 0x2b, 0x2b)}) {
        SCOPED_TRACE(base.name().toStdString());
        const QImage red = renderRowOver(table, 0, base);
        saveBuildArtifact(red, "row-red-text-over-" + base.name().mid(1).toStdString() + ".png");
        const QColor panel = red.pixelColor(red.width() - 20, red.height() - 4);
        // The glyphs' cores are the text's colour; their edges blend into the panel.
        const auto pixels = reddish(red);
        ASSERT_GT(pixels.size(), 20u) << "the red words stay red";
        const QColor ink =
            *std::max_element(pixels.begin(), pixels.end(), [&](const QColor& a, const QColor& b) {
                return contrastRatio(a, panel) < contrastRatio(b, panel);
            });
        EXPECT_GE(contrastRatio(ink, panel), 4.5) << ink.name().toStdString();
        EXPECT_LT(contrastRatio(QColor(0xcc, 0, 0), panel), 4.5)
            << "the fixture's red doesn't read";
        EXPECT_NEAR(ink.hslHue(), 0, 8) << "its own hue";

        // A colour that reads is drawn as it is.
        const QImage yellow = renderRowOver(table, 1, base);
        bool kept = false;
        for (int y = 0; y < yellow.height() && !kept; ++y)
            for (int x = 0; x < yellow.width() && !kept; ++x)
                kept = yellow.pixelColor(x, y) == QColor(255, 255, 102);
        EXPECT_TRUE(kept);
    }
}

// Text highlighted without a colour of its own (AbiWord's highlight, HTML's
// background-color) is drawn in a colour that reads on its highlight, not in the row's light
// ink: its glyphs' cores stand out from the yellow 4.5:1 or more.
TEST_F(QueueWindowTest, HighlightedTextReadsOnItsHighlight) {
    clipping("AbiWord", 100, {abiwordOffer("highlight")});
    auto rtfOnly = abiwordOffer("highlight");
    rtfOnly.erase(rtfOnly.begin() + 1);
    clipping("RTF", 200, {rtfOnly});
    clipping("HTML", 300,
             {{dataEntry("public.html",
                         platform::Data::fromString(
                             "<p>plain <span style=\"background-color:yellow\">highlighted "
                             "words</span> after</p>"))}});
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = shownWindow(420, 300);
    QueueTable& table = window->queueView();
    const QColor yellow(255, 255, 0);
    for (int row = 0; row < 3; ++row)
        for (const QColor base : {QColor(Qt::white), QColor(0x2b, 0x2b, 0x2b)}) {
            SCOPED_TRACE(arranged()[std::size_t(row)] + " over " + base.name().toStdString());
            const QImage image = renderRowOver(table, row, base);
            saveBuildArtifact(image, "row-highlight-" + std::to_string(row) + "-" +
                                         base.name().mid(1).toStdString() + ".png");
            QRect highlight;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y) == yellow) highlight |= QRect(x, y, 1, 1);
            ASSERT_GT(highlight.width(), 40) << "the highlight";
            double best = 1;
            for (int y = highlight.top(); y <= highlight.bottom(); ++y)
                for (int x = highlight.left(); x <= highlight.right(); ++x)
                    best = std::max(best, contrastRatio(image.pixelColor(x, y), yellow));
            EXPECT_GE(best, 4.5) << "the highlighted words read";
        }
}

TEST(LegibleTextColourTest, ATextColourIsKeptOrShadedJustEnoughToRead) {
    const QColor dark(0x33, 0x33, 0x33), light(0xf0, 0xf0, 0xf0);
    struct Case {
        QColor ground, color;
        bool kept;
    };
    const Case cases[] = {
        {dark, QColor(255, 255, 102), true}, {dark, QColor(0xcc, 0, 0), false},
        {dark, QColor(0, 0, 0xcc), false},   {dark, Qt::black, false},
        {light, QColor(0, 0, 0x99), true},   {light, QColor(255, 255, 102), false},
        {light, Qt::white, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.color.name().toStdString() + " on " + c.ground.name().toStdString());
        const QColor made = legibleTextColorOn(c.ground, c.color);
        EXPECT_GE(contrastRatio(made, c.ground), 4.5);
        EXPECT_EQ(made == c.color, c.kept);
        // Shaded, not swapped for another colour: the hue of a coloured ink stays.
        if (c.color.hslSaturation() > 0 && made.hslSaturation() > 0) {
            EXPECT_NEAR(made.hslHue(), c.color.hslHue(), 3);
        }
        // Just enough: a step back towards the colour no longer reads.
        if (!c.kept && made.hslSaturation() > 0) {
            const double step = made.lightnessF() > c.color.lightnessF() ? -0.03 : 0.03;
            const QColor back = QColor::fromHslF(made.hslHueF(), made.hslSaturationF(),
                                                 float(made.lightnessF() + step));
            EXPECT_LT(contrastRatio(back, c.ground), 4.5);
        }
    }
}

// AbiWord's Ctrl+A of a line with a picture in it offers the picture beside the text: the row
// is the text with the picture where it stands, one line high.
TEST_F(QueueWindowTest, TextWithAPictureIsARichTextRowWithThePictureInPlace) {
    clipping("AbiWord", 100, {abiwordOffer("picture", true)});
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = shownWindow(420, 300);
    QueueTable& table = window->queueView();
    const QImage row = renderRow(table, 0);
    saveBuildArtifact(row, "row-abiword-picture.png");
    const auto cache = displayCacheOf(*queue->arrangedObjectsArray().front());
    ASSERT_TRUE(cache);
    EXPECT_EQ(pasteboardContentsPresentationTypeOfCache(*cache), PresentationType::text);
    // As high as its line of text (the document's empty paragraphs after it make no lines),
    // not as a picture's row.
    ASSERT_TRUE(cache->text());
    EXPECT_EQ(row.height(), int(std::ceil(table.rowDelegate().heighter().rowHeightForText(
                                TextObject(std::string("before the picture")), true))));

    // The picture's red and blue halves between the words before and after it.
    const auto columnsWhere = [&](const std::function<bool(QColor)>& test) {
        std::vector<int> columns;
        for (int x = 0; x < row.width(); ++x)
            for (int y = 7; y < 25; ++y)
                if (test(row.pixelColor(x, y))) {
                    columns.push_back(x);
                    break;
                }
        return columns;
    };
    const auto red = columnsWhere([](QColor c) { return isReddish(c.rgb()); });
    const auto blue = columnsWhere([](QColor c) { return isBluish(c.rgb()); });
    const auto white = columnsWhere([](QColor c) { return c.lightness() > 200; });
    ASSERT_FALSE(red.empty());
    ASSERT_FALSE(blue.empty());
    ASSERT_FALSE(white.empty());
    EXPECT_LT(red.back(), blue.front()) << "red half, then blue half";
    const QFontMetrics metrics(table.rowDelegate().font());
    EXPECT_NEAR(red.front(), 12 + metrics.horizontalAdvance("before the picture "), 3);
    EXPECT_LT(white.front(), red.front()) << "words before it";
    EXPECT_GT(white.back(), blue.back()) << "words after it";
}

TEST_F(QueueWindowTest, APressedRowIsHighlighted) {
    auto words = text("Words", 100, "x");
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = shownWindow(300, 300);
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
    auto window = shownWindow(320, 260);
    window->queueView().doItemsLayout();
    const QImage shot = window->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    saveBuildArtifact(shot, "queue-window.png");
}

// MARK: Repaints

// Counts a widget's paint events and the region they painted.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            region += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
    int paints = 0;
    QRegion region;
};

// A change of the queue repaints the rows it moved or changed, not the rows above them: a
// row inserted or removed repaints from its place down (a scroll moves what is on screen
// and paints what it uncovers), and what the window shows is what a full paint draws.
TEST_F(QueueWindowTest, AChangeRepaintsFromItsRowDownAndTheScreenMatchesAFullPaint) {
    for (int i = 0; i < 30; ++i)
        text("T" + std::to_string(i), 100.0 + i, "row " + std::to_string(i));
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = shownBuildingCachesAsAsked(400, 300, 3);
    QueueTable& table = window->queueView();
    const auto rectOf = [&](int row) { return table.visualRect(table.dataSource().index(row)); };
    // The layouts and paints due (posted events), and what they started.
    const auto settle = [&] {
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::processEvents();
            loop->runPending();
        }
    };
    // What the window shows: its backing store.
    const auto screen = [&] {
        return window->screen()
            ->grabWindow(window->winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto fullPaint = [&] {
        return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    settle();

    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> change;
        int firstMoved; // the rows above it keep their places and are not repainted
    };
    std::shared_ptr<PasteboardContents> inserted;
    const Case cases[] = {
        {"a row inserted in view", [] {},
         [&] {
             inserted = text("new", 102.5, "inserted");
             save();
         },
         3},
        {"a row removed in view", [] {},
         [&] {
             context().deleteObject(inserted);
             save();
         },
         3},
        {"the view at the end, a row added there and scrolled to", [&] { table.scrollToBottom(); },
         [&] {
             text("last", 1000, "last");
             save();
             settle();
             table.scrollToRow(table.dataSource().rowCount() - 1);
         },
         -1},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        each.prepare();
        settle();
        std::vector<QRect> above;
        for (int row = 0; row < each.firstMoved; ++row)
            above.push_back(rectOf(row));
        PaintCounter painted(*table.viewport());
        each.change();
        settle();
        for (int row = 0; row < each.firstMoved; ++row) {
            EXPECT_EQ(rectOf(row), above[std::size_t(row)]) << row;
            EXPECT_FALSE(painted.region.intersects(rectOf(row))) << row;
        }
        if (each.firstMoved >= 0) {
            EXPECT_TRUE(
                painted.region.contains(rectOf(each.firstMoved - 1).bottomLeft() + QPoint(0, 1)));
        }
        // At most the rows from the change down; the rows in view are 9.
        EXPECT_LT(painted.region.boundingRect().height(), table.viewport()->height());
        EXPECT_EQ(screen(), fullPaint());
    }
}

// The recorder looks a new application's icon up in the background and saves it after the
// application's first row was drawn: the row is drawn again with the icon, on its own,
// without laying the table out again.
TEST_F(QueueWindowTest, AnApplicationsIconThatComesLaterIsDrawnInItsRow) {
    auto custom = clipping(
        "Custom", 100,
        {{dataEntry("com.example.custom", platform::Data(std::vector<std::uint8_t>(1234)))}});
    auto application = PasteboardContentsApp::createWithName(
        "Writer", std::string("org.example.Writer"), {}, context());
    custom->setApplication(application);
    for (int i = 0; i < 5; ++i)
        text("T" + std::to_string(i), 200.0 + i, "row " + std::to_string(i));
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = shownBuildingCachesAsAsked(300, 300, 3);
    QueueTable& table = window->queueView();
    // Until the table has laid itself out and loaded its rows' caches.
    const auto settle = [&] {
        for (int pass = 0; pass < 10; ++pass) {
            const std::uint64_t before = table.layoutCount();
            QCoreApplication::processEvents();
            loop->runPending();
            QCoreApplication::processEvents();
            if (table.layoutCount() == before) return;
        }
    };
    const auto shownAt = [&](QPoint at) {
        return window->screen()
            ->grabWindow(window->winId())
            .toImage()
            .pixelColor(table.viewport()->mapTo(window.get(), at));
    };
    settle();
    const QRect first = table.visualRect(table.dataSource().index(0));
    // The circle's grey at the left of the icon box (content from 12, 7; icon 18 high).
    const QPoint inIcon = first.topLeft() + QPoint(12 + 3, 7 + 9);
    EXPECT_NEAR(shownAt(inIcon).red(), 0.6 * 255, 12) << "the question mark";
    const std::uint64_t layouts = table.layoutCount();

    PaintCounter painted(*table.viewport());
    QImage icon(20, 20, QImage::Format_ARGB32);
    icon.fill(QColor(0, 200, 0));
    application->setIcon(platform::QtImage::image(icon));
    save();
    settle();
    EXPECT_TRUE(painted.region.contains(first)) << "the row drawn again";
    EXPECT_EQ(shownAt(inIcon), QColor(0, 200, 0));
    saveBuildArtifact(window->screen()->grabWindow(window->winId()).toImage(),
                      "queue-icon-came-later.png");
    EXPECT_EQ(table.layoutCount(), layouts) << "no layout";
}

// In a long queue, a copy, a paste (the first row leaving), a row's new height and a row
// replaced ask the delegate for the heights of the rows they change (and of the few near the
// view) only: the other rows keep the heights they were laid out with, in places that follow
// one another without gaps. (The paste moves the current row, which scrolls to it.)
TEST_F(QueueWindowTest, AChangeInALongQueueMeasuresOnlyTheRowsItChanges) {
    constexpr int count = 3000;
    for (int i = 0; i < count; ++i)
        text("T" + std::to_string(i), 100.0 + i, "row " + std::to_string(i));
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = makeWindow();
    window->resize(400, 300);
    window->show();
    QueueTable& table = window->queueView();
    settleWithLoads();
    table.scrollToBottom();
    settleWithLoads();
    ASSERT_GE(table.measuredRowCount(), std::uint64_t(count));

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a copy",
         [&] {
             text("new", 5000, "copied");
             save();
             settleWithLoads();
             table.scrollToRow(table.dataSource().rowCount() - 1);
         }},
        {"the first row pasted",
         [&] {
             context().deleteObject(queue->arrangedObjectsArray().front());
             save();
         }},
        {"a row's height said to change",
         [&] { table.noteHeightChangedForRows(platform::IndexSet(count / 2)); }},
        {"a row's data changed",
         [&] {
             const QModelIndex index = table.dataSource().index(count / 3);
             emit table.dataSource().dataChanged(index, index);
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        const auto measured = table.measuredRowCount();
        each.change();
        settleWithLoads();
        EXPECT_GE(table.measuredRowCount(), measured);
        EXPECT_LE(table.measuredRowCount() - measured, 40u);
        const int rows = table.dataSource().rowCount();
        for (int row = 1; row < rows; ++row) {
            const QRect above = table.visualRect(table.dataSource().index(row - 1));
            const QRect rect = table.visualRect(table.dataSource().index(row));
            ASSERT_EQ(rect.top(), above.bottom() + 1) << row;
            ASSERT_GT(rect.height(), 0) << row;
        }
    }
}

// The keys move the current row: the arrows by one, the pages by a view's height, Home and
// End to the ends of the queue; the table scrolls to it.
TEST_F(QueueWindowTest, KeysMoveTheCurrentRowAndTheViewFollows) {
    for (int i = 0; i < 100; ++i)
        text("T" + std::to_string(i), 100.0 + i, "row " + std::to_string(i));
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = makeWindow();
    window->resize(400, 300);
    window->show();
    QueueTable& table = window->queueView();
    QCoreApplication::processEvents();
    loop->runPending();
    const auto press = [&](Qt::Key key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&table, &down);
        QCoreApplication::processEvents();
        return table.currentIndex().row();
    };
    const auto shows = [&](int row) {
        return table.viewport()->rect().contains(table.visualRect(table.dataSource().index(row)));
    };
    EXPECT_EQ(press(Qt::Key_Home), 0);
    EXPECT_EQ(press(Qt::Key_Down), 1);
    EXPECT_EQ(press(Qt::Key_Up), 0);
    EXPECT_EQ(press(Qt::Key_Up), 0);
    const int page = press(Qt::Key_PageDown);
    EXPECT_GT(page, 3);
    EXPECT_LT(page, 20);
    EXPECT_TRUE(shows(page));
    EXPECT_EQ(press(Qt::Key_End), 99);
    EXPECT_TRUE(shows(99));
    EXPECT_LT(press(Qt::Key_PageUp), 99);
    EXPECT_EQ(press(Qt::Key_Home), 0);
    EXPECT_TRUE(shows(0));
}

// A copy while the window shows the end of the queue (as while recording): its row comes in
// at its own height, its cache loaded as the recorder's loader loads it (in the background
// where it isn't the new row's); the table is laid out and drawn once, the scroll bar drawn
// once, and of the view only the new row's place is painted: the rows above move up on
// screen without being drawn again.
TEST_F(QueueWindowTest, ACopyIsLaidOutAndPaintedOnceAtItsOwnHeight) {
    for (int i = 0; i < 30; ++i)
        text("T" + std::to_string(i), 100.0 + i, "row " + std::to_string(i));
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = makeWindow();
    window->resize(400, 300);
    window->show();
    QueueTable& table = window->queueView();
    QueueRowDelegate& delegate = table.rowDelegate();
    settleWithLoads();
    table.scrollToBottom();
    settleWithLoads();
    ASSERT_EQ(table.verticalScrollBar()->value(), table.verticalScrollBar()->maximum());

    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"a line", "copied"},
        {"three lines", "copied\nover\nthree lines"},
    };
    double created = 1000;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        const int rowsBefore = table.dataSource().rowCount();
        const QRect lastBefore = table.visualRect(table.dataSource().index(rowsBefore - 1));
        PaintCounter viewport(*table.viewport());
        PaintCounter scrollBar(*table.verticalScrollBar());
        const auto layouts = table.layoutCount();
        const auto measured = delegate.measurementCount();
        const auto copied = text("new", created++, each.text);
        save();
        // What the recorder's "when adding" event makes the table do.
        table.scrollToRow(table.dataSource().rowCount() - 1);
        settleWithLoads();

        ASSERT_EQ(table.dataSource().rowCount(), rowsBefore + 1);
        ASSERT_TRUE(displayCacheOf(*copied));
        const QRect row = table.visualRect(table.dataSource().index(rowsBefore));
        EXPECT_EQ(row.height(),
                  delegate.sizeHint({}, table.dataSource().index(rowsBefore)).height());
        EXPECT_EQ(row.bottom(), table.viewport()->height() - 1) << "the end is in view";
        // The row was measured once, from its cache, before the table's one layout.
        EXPECT_EQ(delegate.measurementCount(), measured + 1);
        EXPECT_EQ(table.layoutCount(), layouts + 1);
        EXPECT_EQ(scrollBar.paints, 1);
        EXPECT_EQ(viewport.paints, 1);
        // Only the new row's place; the row that was last moved up by its height, undrawn.
        EXPECT_TRUE(viewport.region.boundingRect().contains(row))
            << viewport.region.boundingRect().y();
        EXPECT_EQ(viewport.region.boundingRect().height(), row.height());
        EXPECT_EQ(table.visualRect(table.dataSource().index(rowsBefore - 1)),
                  lastBefore.translated(0, -row.height()));
    }
}

// Many rows at once at the end (a sync): the last ones, which show, are measured from their
// caches in the layout that brings them; the others' caches wait until they come near the
// view, so the main thread never builds them all at once.
TEST_F(QueueWindowTest, OfManyRowsAtOnceOnlyThoseThatShowHaveTheirCachesBuiltAtOnce) {
    for (int i = 0; i < 5; ++i)
        text("T" + std::to_string(i), 100.0 + i, "row " + std::to_string(i));
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = makeWindow();
    window->resize(400, 300);
    window->show();
    QueueTable& table = window->queueView();
    for (int pass = 0; pass < 4; ++pass) {
        QCoreApplication::processEvents();
        loop->runUntil([&] { return loader->loadingCount() == 0; }, 10);
    }
    std::vector<std::shared_ptr<PasteboardContents>> synced;
    for (int i = 0; i < 60; ++i)
        synced.push_back(text("S" + std::to_string(i), 1000.0 + i, "synced " + std::to_string(i)));
    save();
    table.doItemsLayout();
    std::vector<int> built;
    for (int i = 0; i < 60; ++i)
        if (displayCacheOf(*synced[std::size_t(i)])) built.push_back(i);
    ASSERT_EQ(built.size(), 24u);
    EXPECT_EQ(built.front(), 36);
    EXPECT_EQ(built.back(), 59);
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
    loop->advance(2.9);
    EXPECT_TRUE(tracker.mouseInView());
    loop->advance(0.1 + 2.0); // at most the tolerance later
    EXPECT_FALSE(tracker.mouseInView());
    EXPECT_FALSE(tracker.hasPendingExitCheck());
    EXPECT_EQ(heard, (Names{"entry", "exit"}));
}

} // namespace
