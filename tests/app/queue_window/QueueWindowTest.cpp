/*
 * Tests of the queue window over the fixture's store, queue, recorded actions, defaults and
 * virtual run loop. Most tests first create clippings with text() or clipping(), save them and
 * bind the queue to the context with syncWithMOC, and only then build the window with makeWindow()
 * or shownWindow(). They drive the window by calling it directly, by sending synthesized Qt events
 * to the table's viewport, or by posting notifications. Results are read back through arranged(),
 * actions->pasted and the defaults.
 */
#include "QueueWindowTestSupport.h"
#include "app/application/QueueWindowAdapter.h"
#include "app/presentation/PasteboardContentsCache.h"
#include "app/queue_window/QueueDragContents.h"
#include "capture/pasting/PasteboardContentsTransformer.h"
#include "capture/queue/PasteboardContentsSortOrders.h"
#include "capture/queue/QueueMgr.h"
#include "platform/base/NotificationCenter.h"
#include "platform/desktop/qt/WindowPlacement.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

// MARK: The window

TEST_F(QueueWindowTest, FloatsAsAToolWindowThatNeverTakesTheFocus) {
    // The flags are read before the window is ever shown, so the window must set them when it is
    // built.
    auto window = makeWindow();
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Tool));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));

    // Each call of the visibility hook is recorded, so one show and one close must report exactly
    // true and then false, with no repeats.
    std::vector<bool> visible;
    window->setOnVisibleChanged([&](bool shown) { visible.push_back(shown); });
    window->show();
    window->close();
    EXPECT_EQ(visible, (std::vector<bool>{true, false}));
}

// The size the user gave the window is kept in the settings: a window brought back from
// another desktop, or by the next start, has it again.
TEST_F(QueueWindowTest, KeepsTheSizeTheUserGaveIt) {
    // With no stored size, the window starts at the 320 by 480 default.
    auto window = makeWindow();
    EXPECT_EQ(window->size(), QSize(320, 480)) << "the first time";
    window->show();
    window->resize(500, 600);
    // Closing writes the size under QueueWindow::sizeKey, and the next window built reads it back.
    window->close();
    window = makeWindow();
    EXPECT_EQ(window->size(), QSize(500, 600));
    window->show();
    window->resize(410, 300);
    // Destroying a window that is still shown must store its size as well, not only closing it.
    window.reset(); // the program ends with the window shown
    EXPECT_EQ(makeWindow()->size(), QSize(410, 300));
    // A stored value that cannot be read as a size falls back to the 320 by 480 default.
    defaults->set(QueueWindow::sizeKey, "nonsense");
    EXPECT_EQ(makeWindow()->size(), QSize(320, 480));
}

// Where the user left the window is kept too, and it comes up there each time, the next
// start included; a place off the screens now (a monitor less) is brought onto them.
TEST_F(QueueWindowTest, ComesUpWhereTheUserLeftIt) {
    // Points are offsets from the primary screen's available top-left, so the test holds wherever
    // that area begins.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    auto window = makeWindow();
    window->show();
    window->move(screen.topLeft() + QPoint(150, 120));
    window->close();
    // The stored position is the text that platform::textOfPoint gives for the point the window
    // was moved to.
    EXPECT_EQ(defaults->stringForKey(QueueWindow::positionKey),
              platform::textOfPoint(screen.topLeft() + QPoint(150, 120)));
    // Moving the hidden window stands in for a window manager, so showing it must put it back at
    // the stored place.
    window->move(screen.topLeft() + QPoint(5, 5)); // as a window manager might
    window->show();
    EXPECT_EQ(window->pos(), screen.topLeft() + QPoint(150, 120)) << "shown again";
    window.reset();
    window = makeWindow();
    window->show();
    EXPECT_EQ(window->pos(), screen.topLeft() + QPoint(150, 120)) << "the next start";
    window.reset();

    // A point 3000 pixels past the primary screen's bottom-right corner stands for a place left on
    // a monitor that is gone.
    defaults->set(QueueWindow::positionKey,
                  platform::textOfPoint(screen.bottomRight() + QPoint(3000, 3000)));
    window = makeWindow();
    window->show();
    // Both the frame's top-left and the client area's bottom-right must lie inside the screen, so
    // the whole window is pulled back on, not only its corner.
    EXPECT_TRUE(screen.contains(window->frameGeometry().topLeft()));
    EXPECT_TRUE(screen.contains(window->geometry().bottomRight()));
    // Moving the window back onto the screen leaves its size at the default, since no size was
    // given in this test.
    EXPECT_EQ(window->size(), QSize(320, 480));
}

TEST_F(QueueWindowTest, TitleCountsTheQueueAndTheEmptyNoteNeedsRoom) {
    // The title is the application display name followed by the queue count in parentheses.
    QGuiApplication::setApplicationDisplayName("Tovrelle");
    auto a = text("A", 100, "one");
    save();
    // The queue is bound after the save, so it starts out holding A.
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = makeWindow();
    EXPECT_EQ(window->titleField().text(), "Tovrelle (1)");
    // Only a save follows, with no new sync: the bound queue and the title follow the context's
    // saves.
    text("B", 200, "two");
    save();
    EXPECT_EQ(window->titleField().text(), "Tovrelle (2)");

    // 100 by 200 gives 20000 square pixels, which is room enough for the note; 199 rows of pixels
    // below fall short of it.
    window->queueView().resize(100, 200);
    window->showEmptyQueueLabelIfNeeded();
    EXPECT_TRUE(window->emptyQueueLabel().isHidden()); // rows in the queue
    // The confirmation is turned off so that clear() empties the queue at once.
    defaults->set("DontConfirmToClearQueue", platform::Value(true));
    window->clear();
    EXPECT_EQ(window->titleField().text(), "Tovrelle (0)");
    EXPECT_FALSE(window->emptyQueueLabel().isHidden());
    EXPECT_EQ(window->emptyQueueLabel().text().toStdString(),
              "The queue is empty.\n\nWhen this window is open, new clipboard contents will be "
              "recorded here.");
    window->queueView().resize(100, 199); // 19900 square pixels: too small for the note
    window->showEmptyQueueLabelIfNeeded();
    EXPECT_TRUE(window->emptyQueueLabel().isHidden());
}

TEST_F(QueueWindowTest, ClearAsksFirstAndRemembersNotToAsk) {
    text("A", 100, "one");
    text("B", 200, "two");
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = makeWindow();

    // The handler runs on the modal confirmation that clear() opens, and answers it in place of
    // the user.
    whenMessageBoxRuns([](QMessageBox& box) {
        EXPECT_EQ(box.text(), "Are you sure you want to remove all clippings from the queue?");
        // Not transient for the queue window, which takes no focus: closing the alert must
        // give the focus back to the application the user works in. Above the window.
        EXPECT_EQ(box.parentWidget(), nullptr);
        EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
        ASSERT_NE(box.checkBox(), nullptr);
        // Ticking the check box and then cancelling must still store the choice, while removing
        // nothing.
        box.checkBox()->setChecked(true);
        buttonTitled(box, "Cancel")->click();
    });
    window->clear();
    // The first clear() was cancelled; the second must run without any box, because the setting
    // was stored.
    EXPECT_EQ(arranged(), (Names{"A", "B"})); // cancelled, but the next clear asks no more
    EXPECT_TRUE(defaults->boolForKey("DontConfirmToClearQueue"));
    window->clear();
    EXPECT_EQ(arranged(), Names{});
}

// A right click anywhere in the window, the table included, pops up the program's menu.
TEST_F(QueueWindowTest, ARightClickInTheWindowShowsTheProgramsMenu) {
    QMenu menu;
    menu.addAction("Quit Tovrelle");
    // The adapter takes ownership of the window and holds the menu that right clicks open.
    QueueWindowAdapter adapter(makeWindow());
    adapter.setContextMenu(&menu);
    adapter.window().show();
    // The event goes to the table's viewport, so the table must hand it on rather than keep it.
    QWidget* viewport = adapter.window().queueView().viewport();
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20),
                            viewport->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(viewport, &click);
    EXPECT_TRUE(menu.isVisible());
    menu.hide();

    // With the menu cleared, the same right click opens nothing.
    adapter.setContextMenu(nullptr);
    QContextMenuEvent again(QContextMenuEvent::Mouse, QPoint(20, 20),
                            viewport->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(viewport, &again);
    EXPECT_FALSE(menu.isVisible());
}

// Work that waits for the rows (a notice of the start) runs once the shown window has drawn
// them, after that drawing; at once for a window not shown, or once they have been drawn.
TEST_F(QueueWindowTest, WorkWaitingForTheRowsRunsAfterTheirFirstDrawing) {
    text("A", 100, "one");
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    QueueWindowAdapter adapter(makeWindow());
    Names ran;
    // For a hidden window the work runs at once, inside the call.
    adapter.whenRowsDrawn([&] { ran.push_back("while hidden"); });
    EXPECT_EQ(ran, Names{"while hidden"});

    adapter.window().show();
    adapter.whenRowsDrawn([&] { ran.push_back("first"); });
    adapter.whenRowsDrawn([&] { ran.push_back("second"); });
    // grab() paints the window synchronously, and that counts as the first drawing of the rows.
    adapter.window().grab(); // the first drawing of the rows
    // The queued work must not run inside the paint itself, only after it.
    EXPECT_EQ(ran, Names{"while hidden"}) << "not in the middle of the drawing";
    // The deferred work is reached by processing Qt events, polled for up to ten seconds of real
    // time and not of the virtual loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ran.size() < 3 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(ran, (Names{"while hidden", "first", "second"}));

    // Once the rows have been drawn, new work runs at once and in the order it was added.
    adapter.whenRowsDrawn([&] { ran.push_back("drawn already"); });
    EXPECT_EQ(ran.back(), "drawn already");
}

// MARK: Rows follow the queue

TEST_F(QueueWindowTest, RowsFollowInsertionsRemovalsAndMovesWithoutResets) {
    // The second argument orders the rows, lower first, as setRankInList(10) bringing C to the top
    // shows.
    auto a = text("A", 100, "one");
    auto b = text("B", 200, "two");
    auto c = text("C", 300, "three");
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = makeWindow();
    QueueTableDataSource& rows = window->queueView().dataSource();
    auto names = [&] {
        Names result;
        for (int row = 0; row < rows.rowCount(); ++row)
            result.push_back(rows.clippingAt(row)->name().value_or("-"));
        return result;
    };
    Names heard;
    // Every model signal is logged, so the test can prove that each change arrives as its own
    // fine-grained signal.
    QObject::connect(&rows, &QAbstractItemModel::rowsInserted, [&](auto&, int first, int last) {
        heard.push_back("insert " + std::to_string(first) + "-" + std::to_string(last));
    });
    QObject::connect(&rows, &QAbstractItemModel::rowsRemoved, [&](auto&, int first, int last) {
        heard.push_back("remove " + std::to_string(first) + "-" + std::to_string(last));
    });
    QObject::connect(&rows, &QAbstractItemModel::modelReset, [&] { heard.push_back("reset"); });
    QObject::connect(&rows, &QAbstractItemModel::layoutChanged, [&] { heard.push_back("move"); });
    EXPECT_EQ(names(), (Names{"A", "B", "C"}));

    text("D", 400, "four");
    save();
    EXPECT_EQ(names(), (Names{"A", "B", "C", "D"}));

    context().deleteObject(b);
    save();
    EXPECT_EQ(names(), (Names{"A", "C", "D"}));

    // A new rank moves the row; the selection goes with its clipping.
    window->queueView().selectionModel()->select(rows.index(1), QItemSelectionModel::Select);
    // After B's deletion the rows are A, C and D, so the selected row 1 is C; rank 10 puts C
    // before A.
    c->setRankInList(10);
    save();
    EXPECT_EQ(names(), (Names{"C", "A", "D"}));
    const auto selected = window->queueView().selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    // The selection followed C from row 1 to row 0.
    EXPECT_EQ(selected.front().row(), 0);
    // One insert for D, one remove for B and one layout change for the move, with no reset between
    // them.
    EXPECT_EQ(heard, (Names{"insert 3-3", "remove 1-1", "move"}));
}

// MARK: Clicks

struct ClickCase {
    const char* name;
    Qt::KeyboardModifiers modifiers;
    bool pastes;
};

TEST_F(QueueWindowTest, ARowClickPastesThatRowUnlessCtrlSuperOrShiftIsHeld) {
    text("A", 100, "one");
    text("B", 200, "two");
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = makeWindow();
    int focusHandedBack = 0;
    // The hook runs once before each paste that a click makes, and never for a click that does not
    // paste.
    window->setBeforeClickPaste([&] { ++focusHandedBack; });
    const ClickCase cases[] = {
        {"plain", Qt::NoModifier, true},
        {"Alt (Option)", Qt::AltModifier, true},
        {"Ctrl (Command)", Qt::ControlModifier, false},
        {"Super (Control)", Qt::MetaModifier, false},
        {"Shift", Qt::ShiftModifier, false},
        {"Alt and Shift", Qt::AltModifier | Qt::ShiftModifier, false},
    };
    // The recordings are cleared for each case, so each expectation covers only that case's click.
    for (const ClickCase& click : cases) {
        actions->pasted.clear();
        focusHandedBack = 0;
        window->clickedRow(1, click.modifiers);
        EXPECT_EQ(actions->pasted, click.pastes ? std::vector<Names>{{"B"}} : std::vector<Names>{})
            << click.name;
        EXPECT_EQ(focusHandedBack, click.pastes ? 1 : 0) << click.name;
    }
}

TEST_F(QueueWindowTest, APressAndReleaseOnARowPastesItAndOnItsDeleteButtonRemovesIt) {
    text("A", 100, "one");
    text("B", 200, "two");
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    // A shown window lays out its rows, so visualRect gives real places to press.
    auto window = shownWindow();
    QueueTable& table = window->queueView();
    const QPoint inB = table.visualRect(table.dataSource().index(1)).center();
    auto send = [&](QEvent::Type type, Qt::KeyboardModifiers modifiers) {
        QMouseEvent event(type, inB, table.viewport()->mapToGlobal(inB), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          modifiers);
        QApplication::sendEvent(table.viewport(), &event);
    };
    send(QEvent::MouseButtonPress, Qt::NoModifier);
    send(QEvent::MouseButtonRelease, Qt::NoModifier);
    // A Shift press followed by a plain release must not paste, so the modifiers at the press
    // decide.
    send(QEvent::MouseButtonPress, Qt::ShiftModifier);
    send(QEvent::MouseButtonRelease, Qt::NoModifier);
    EXPECT_EQ(actions->pasted, (std::vector<Names>{{"B"}}));

    // A click on the row's delete button removes its clipping and pastes nothing.
    const QPoint button =
        QueueRowDelegate::deleteButtonRect(table.visualRect(table.dataSource().index(1))).center();
    // A full press and release goes onto the centre of row B's delete button.
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, button, table.viewport()->mapToGlobal(button), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(table.viewport(), &event);
    }
    EXPECT_EQ(arranged(), (Names{"A"}));
    // The delete-button click added nothing to the pastes, which still hold only the plain click.
    EXPECT_EQ(actions->pasted, (std::vector<Names>{{"B"}}));
}

// A press that misses the small delete button by a few pixels was meant for it: it neither
// pastes the row nor deletes it. Farther away a press is a click on the row.
TEST_F(QueueWindowTest, ANearMissOfTheDeleteButtonNeitherPastesNorDeletes) {
    // Offsets are written as 8 plus the gap, the case labels taking 8 pixels as the distance from
    // the button's centre to its edge.
    struct Case {
        const char* what;
        QPoint fromButtonCentre; // where the press and release go
        bool pastes, deletes;
    };
    const Case cases[] = {
        {"on the button", {0, 0}, false, true},
        {"7 px right of it", {8 + 7, 0}, false, false},
        {"6 px left of it", {-8 - 6, 0}, false, false},
        {"6 px below it", {0, 8 + 6}, false, false},
        {"6 px above and left", {-8 - 5, -8 - 5}, false, false},
        {"well left of it", {-8 - 30, 0}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds A and B again, because the previous case ended by emptying the store.
        text("A", 100, "one");
        text("B", 200, "two");
        save();
        ASSERT_TRUE(queue->syncWithMOC(opened.context));
        auto window = shownWindow(320, 300);
        QueueTable& table = window->queueView();
        const QRect row = table.visualRect(table.dataSource().index(0));
        // A row at least 32 pixels high keeps every offset inside row A, as the next assertion
        // checks.
        ASSERT_GE(row.height(), 32);
        const QPoint at = QueueRowDelegate::deleteButtonRect(row).center() + c.fromButtonCentre;
        ASSERT_TRUE(row.contains(at));
        actions->pasted.clear();
        for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, table.viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(table.viewport(), &event);
        }
        EXPECT_EQ(actions->pasted, c.pastes ? std::vector<Names>{{"A"}} : std::vector<Names>{});
        // Only the case on the button deletes A and leaves B alone; only the case 30 pixels past
        // the button pastes A.
        EXPECT_EQ(arranged(), c.deletes ? Names{"B"} : (Names{"A", "B"}));
        // The next case starts from an empty store.
        window.reset();
        for (const auto& each : queue->arrangedObjectsArray())
            context().deleteObject(each);
        save();
    }
}

// MARK: Deleting by identity

TEST_F(QueueWindowTest, DeletingARowFindsItsClippingWhereItNowStands) {
    auto a = text("A", 100, "one");
    auto b = text("B", 200, "two");
    auto c = text("C", 300, "three");
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = makeWindow();
    // C was row 2 when its delete was asked for; A went first (a paste's deferred deletion).
    context().deleteObject(a);
    save();
    // The delete is asked for by clipping, not by row, so it still finds C after A's removal moved
    // it up.
    window->deleteContents(c);
    EXPECT_EQ(arranged(), (Names{"B"}));
    window->deleteContents(c); // gone already: nothing else goes
    EXPECT_EQ(arranged(), (Names{"B"}));
}

// MARK: Dragging out

// Runs a drag of `rows` whose drop target does `duringDrag` and ends with `action`.
Qt::DropAction dragRows(QueueTable& table, const std::vector<int>& rows,
                        std::function<void(const QMimeData&)> duringDrag, Qt::DropAction action) {
    // The selection is cleared first, so only the given rows are dragged.
    table.selectionModel()->clearSelection();
    for (int row : rows)
        table.selectionModel()->select(table.dataSource().index(row), QItemSelectionModel::Select);
    // The runner stands in for the real drag loop; startDrag below calls it, with the drag's data,
    // while this function is still running.
    table.setDragRunner([&](std::unique_ptr<QMimeData> data, Qt::DropActions) {
        if (duringDrag) duringDrag(*data);
        return action;
    });
    struct Starter : QueueTable {
        using QueueTable::startDrag;
    };
    // The table's own protected member, reached through a pointer to it: no downcast.
    (table.*&Starter::startDrag)(Qt::CopyAction | Qt::MoveAction);
    // The result is the action the caller chose, handed back for convenience.
    return action;
}

struct DragEndCase {
    const char* name;
    Qt::DropAction action;
    Names left;
};

TEST_F(QueueWindowTest, ADragEndRemovesTheDraggedClippingsOnlyWhenAnotherAppTookThem) {
    // Only a copy counts as another application taking the clippings; a refusal or a move removes
    // nothing.
    const DragEndCase cases[] = {
        {"refused", Qt::IgnoreAction, {"B", "C", "E"}},
        {"copied", Qt::CopyAction, {"B", "E"}},
        {"moved", Qt::MoveAction, {"B", "C", "E"}},
    };
    for (const DragEndCase& drag : cases) {
        // Each case starts from an empty store; the queue is bound only when it has no context
        // yet, which is the first pass.
        for (const auto& each : queue->arrangedObjectsArray())
            context().deleteObject(each);
        save();
        if (!queue->managedObjectContext()) {
            ASSERT_TRUE(queue->syncWithMOC(opened.context));
        }
        auto a = text("A", 100, "one");
        text("B", 200, "two");
        text("C", 300, "three");
        text("D", 400, "four");
        save();
        auto window = makeWindow();
        int draggedOut = 0;
        window->setAfterDraggedOut([&] { ++draggedOut; });
        // The recorder is cleared, so each case sees only its own deletions.
        actions->deletedWhileQueueChangeDisabled.clear();
        // Rows 2 and 3 (C and D) are dragged; meanwhile A is deleted, E is recorded, and D
        // is deleted too: the drag's end must still take C, and only C.
        dragRows(
            window->queueView(), {2, 3},
            [&](const QMimeData&) {
                context().deleteObject(a);
                // Nothing is saved yet, so the arranged rows are still A, B, C and D, and index 3
                // is D.
                context().deleteObject(queue->arrangedObjectsArray().at(3));
                text("E", 500, "five");
                save();
            },
            drag.action);
        EXPECT_EQ(arranged(), drag.left) << drag.name;
        // For a copy, exactly one deletion runs while queue changes are turned off; for the other
        // actions none runs.
        EXPECT_EQ(actions->deletedWhileQueueChangeDisabled,
                  drag.action == Qt::CopyAction ? std::vector<bool>{true} : std::vector<bool>{})
            << drag.name;
        EXPECT_EQ(draggedOut, drag.action == Qt::CopyAction ? 1 : 0) << drag.name;
        // Queue changes must be turned back on after the drag, whatever action ended it.
        EXPECT_FALSE(actions->disablesQueueChange);
    }
}

TEST_F(QueueWindowTest, ADraggedClippingOffersAllItsItemsAndTheLocalType) {
    // Each of the three items holds one file URL, and the drag must offer all three, not only the
    // first.
    const std::string fileURL(platform::kUTTypeFileURL);
    clipping("Files", 100,
             {{dataEntry(fileURL, platform::Data::fromString("file:///tmp/one.txt"))},
              {dataEntry(fileURL, platform::Data::fromString("file:///tmp/two.txt"))},
              {dataEntry(fileURL, platform::Data::fromString("file:///tmp/three.txt"))}});
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = makeWindow();
    // Dragging row 0 alone builds the drag data straight from the data source, with no window drag
    // loop.
    auto data = window->queueView().dataSource().beginDragging(platform::IndexSet(0));
    EXPECT_TRUE(data->hasFormat("text/uri-list"));
    ASSERT_EQ(data->urls().size(), 3);
    EXPECT_EQ(data->urls().at(0).toString(), "file:///tmp/one.txt");
    EXPECT_EQ(data->urls().at(2).toString(), "file:///tmp/three.txt");
    // The local type lets the table itself recognize drags that came out of it.
    EXPECT_TRUE(data->hasFormat(localDragAndDropType));
    // A copy only: a file manager offered a move would move the files themselves.
    EXPECT_EQ(window->queueView().dataSource().supportedDragActions(), Qt::CopyAction);
}

TEST_F(QueueWindowTest, SeveralDraggedRowsAreWrittenAsOneBatchPaste) {
    text("A", 100, "one");
    text("B", 200, "two");
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = makeWindow();
    // The transformer is set to put the separator "--" between the parts.
    auto transformer = PasteboardContentsTransformer::create(defaults);
    transformer->setInsertsSeparator(true);
    transformer->setSeparatorText("--");
    // The data source asks for its transformer through this callback when it builds the drag text.
    window->queueView().dataSource().setContentsTransformer([&] { return transformer; });
    auto data = window->queueView().dataSource().beginDragging(platform::IndexSet::range(0, 2));
    EXPECT_EQ(data->text(), "one--two"); // the separator after each part but the last
}

// MARK: Dropping

TEST_F(QueueWindowTest, ADropBetweenRowsReranksTheDraggedClippings) {
    text("A", 100, "one");
    text("B", 200, "two");
    text("C", 300, "three");
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = makeWindow();
    QueueTableDataSource& rows = window->queueView().dataSource();
    auto data = rows.beginDragging(platform::IndexSet(2));
    // The third argument true marks a drop onto a row rather than between rows, and such a drop is
    // refused.
    EXPECT_FALSE(rows.acceptDrop(*data, 0, true)); // onto a row: refused
    QMimeData foreign;
    foreign.setText("from elsewhere");
    // Data without the local type is refused even when it is dropped between rows.
    EXPECT_FALSE(rows.acceptDrop(foreign, 0, false));
    EXPECT_TRUE(rows.acceptDrop(*data, 0, false));
    EXPECT_EQ(arranged(), (Names{"C", "A", "B"}));
    // Ending the drag as a move after a drop within the table removes nothing.
    rows.endDragging(Qt::MoveAction);
    EXPECT_EQ(arranged(), (Names{"C", "A", "B"})); // a drop in the table deletes nothing

    // The rank is stored: a queue fetched anew keeps the order.
    auto again = PasteboardContentsQueue::create();
    // A second queue with the same sort order, bound to the same context, reads the stored ranks
    // back.
    again->setSortDescriptors(pasteboardContentsSortDescriptors(5, true));
    ASSERT_TRUE(again->syncWithMOC(opened.context));
    EXPECT_EQ(namesOf(again->arrangedObjectsArray()), (Names{"C", "A", "B"}));
}

TEST_F(QueueWindowTest, DropsLandBetweenRows) {
    text("A", 100, "one");
    text("B", 200, "two");
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = shownWindow();
    QueueTable& table = window->queueView();
    const QRect b = table.visualRect(table.dataSource().index(1));
    // A point near a row's top drops before that row, and a point near its bottom drops after it.
    EXPECT_EQ(table.dropRowAt(QPoint(b.center().x(), b.top() + 2)), 1);     // above B
    EXPECT_EQ(table.dropRowAt(QPoint(b.center().x(), b.bottom() - 2)), 2);  // below B
    // A point below every row drops at the end, which is the row count.
    EXPECT_EQ(table.dropRowAt(QPoint(b.center().x(), b.bottom() + 40)), 2); // past the rows
}

TEST_F(QueueWindowTest, ADropAfterTheQueueChangedMovesTheDraggedClipping) {
    auto a = text("A", 100, "one");
    text("B", 200, "two");
    text("C", 300, "three");
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = makeWindow();
    QueueTableDataSource& rows = window->queueView().dataSource();
    // The drag data names C itself, not its row number.
    auto data = rows.beginDragging(platform::IndexSet(2)); // C
    context().deleteObject(a);
    save(); // C is now row 1; row 2 is past the end
    // After A's removal row 2 no longer exists, yet the drop still finds C and moves it to the
    // top.
    EXPECT_TRUE(rows.acceptDrop(*data, 0, false));
    EXPECT_EQ(arranged(), (Names{"C", "B"}));
}

} // namespace

namespace {

// MARK: Before a paste and while recording

TEST_F(QueueWindowTest, PastedRowsFlickerForATenthOfASecond) {
    auto a = text("A", 100, "one");
    auto b = text("B", 200, "two");
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = makeWindow();
    QueueRowDelegate& rows = window->queueView().rowDelegate();
    // The notice names B and its former place, row 1, as the clipping about to be pasted.
    platform::NotificationCenter::defaultCenter().post(
        QueueMgr::beforeEachPasteNotification, nullptr,
        {{QueueMgr::pastedObjectsKey, QueueMgr::Clippings{b}},
         {QueueMgr::originalLocsKey, platform::IndexSet(1)}});
    EXPECT_TRUE(rows.isPressed(b));
    EXPECT_FALSE(rows.isPressed(a));
    // Still pressed at 0.09 seconds and released by 0.11, so the flicker lasts about a tenth of a
    // second.
    loop->advance(0.09);
    EXPECT_TRUE(rows.isPressed(b));
    loop->advance(0.02);
    EXPECT_FALSE(rows.isPressed(b));
}

TEST_F(QueueWindowTest, RecordingScrollsToTheLastRow) {
    for (int i = 0; i < 20; ++i)
        text("T" + std::to_string(i), 100 + i, "row " + std::to_string(i));
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    // Twenty rows do not fit in a 300 by 200 window, so the new last row starts out of view.
    auto window = shownWindow(300, 200);
    QueueTable& table = window->queueView();
    // Rank 1000 puts the new clipping after every other, at row 20.
    auto last = text("Last", 1000, "new");
    save();
    // The caches are loaded and the layout redone first, so the row rectangles are final before
    // the check.
    loadCaches(*window);
    table.doItemsLayout();
    const QRect lastRow = table.visualRect(table.dataSource().index(20));
    EXPECT_FALSE(table.viewport()->rect().contains(lastRow));
    // The notice of added clippings is what scrolls the table, so the last row must be in view
    // afterwards.
    POEventer::notifyWhenAddingPOs(POEventer::Objects{last}, nullptr);
    EXPECT_TRUE(table.viewport()->rect().contains(table.visualRect(table.dataSource().index(20))));
}

// End and Home go to the last and the first row of the queue and bring it into view, whether
// or not a row was clicked (and so made current) before.
TEST_F(QueueWindowTest, EndAndHomeGoToTheLastAndTheFirstRow) {
    constexpr int rows = 60;
    for (int i = 0; i < rows; ++i)
        text("T" + std::to_string(i), 100 + i, "row " + std::to_string(i));
    save();
    ASSERT_TRUE(queue->syncWithMOC(opened.context));
    auto window = shownWindow(300, 200);
    QueueTable& table = window->queueView();
    auto inView = [&](int row) {
        return table.viewport()->rect().contains(table.visualRect(table.dataSource().index(row)));
    };
    auto key = [&](Qt::Key pressed) {
        QKeyEvent press(QEvent::KeyPress, pressed, Qt::NoModifier);
        QApplication::sendEvent(&table, &press);
        QKeyEvent release(QEvent::KeyRelease, pressed, Qt::NoModifier);
        QApplication::sendEvent(&table, &release);
    };
    auto click = [&](int row) {
        const QPoint at = table.visualRect(table.dataSource().index(row)).center();
        for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, table.viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(table.viewport(), &event);
        }
    };
    // With 60 rows in a 200-pixel-high window, the last row starts out of view.
    ASSERT_FALSE(inView(rows - 1));

    // The same keys are tried first with no current row and then after a click has made row 1
    // current.
    for (const bool clicked : {false, true}) {
        SCOPED_TRACE(clicked ? "after a click on a row" : "with no row clicked");
        // Each pass starts scrolled to the top.
        table.scrollToTop();
        if (clicked) click(1);
        key(Qt::Key_End);
        EXPECT_EQ(table.currentIndex().row(), rows - 1);
        EXPECT_TRUE(inView(rows - 1));
        key(Qt::Key_Home);
        EXPECT_EQ(table.currentIndex().row(), 0);
        EXPECT_TRUE(inView(0));
        // Home also scrolls the last row back out of view, so the view really moved and did not
        // just grow.
        EXPECT_FALSE(inView(rows - 1));
    }
}

} // namespace
