/*
 * Tests undo and redo buttons bound to an undo manager. Each is enabled only while its manager has
 * something to undo or redo, and clicking runs the undo or redo. Other managers leave them alone,
 * and a null manager leaves them disabled. Changes made on another thread reach a button only when
 * the interface thread processes its events.
 */
#include "pdfeditor/RedoButton.h"
#include "pdfeditor/UndoButton.h"
#include "platform/base/UndoManager.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <gtest/gtest.h>
#include <thread>

TEST(UndoRedoButtonsTest, AreEnabledExactlyWhileThereIsSomethingToUndoOrRedo) {
    platform::UndoManager undo;
    UndoButton undoButton(&undo);
    RedoButton redoButton(&undo);
    int value = 0;
    // The undo handler calls add with the opposite amount, which registers the inverse while
    // undoing; that is what gives redo something to run.
    std::function<void(int)> add = [&](int amount) {
        value += amount;
        undo.registerUndo(&value, [&, amount] { add(-amount); });
    };
    const auto states = [&] {
        return std::make_pair(undoButton.isEnabled(), redoButton.isEnabled());
    };
    using States = std::pair<bool, bool>;

    EXPECT_EQ(states(), States(false, false));
    add(1);
    EXPECT_EQ(states(), States(true, false));
    undoButton.click();
    EXPECT_EQ(value, 0);
    EXPECT_EQ(states(), States(false, true));
    redoButton.click();
    EXPECT_EQ(value, 1);
    EXPECT_EQ(states(), States(true, false));
    undoButton.click();
    add(5); // a new edit empties the redo stack
    EXPECT_EQ(states(), States(true, false));
    undo.removeAllActions();
    EXPECT_EQ(states(), States(false, false));
}

TEST(UndoRedoButtonsTest, OtherUndoManagersDontTouchThem) {
    platform::UndoManager mine, other;
    UndoButton button(&mine);
    // A null target and an empty handler are enough to make the manager undoable.
    mine.registerUndo(nullptr, [] {});
    other.removeAllActions();
    EXPECT_TRUE(button.isEnabled());
}

TEST(UndoRedoButtonsTest, WithoutAnUndoManagerTheyStayDisabled) {
    UndoButton undoButton(nullptr);
    RedoButton redoButton(nullptr);
    undoButton.click();
    EXPECT_FALSE(undoButton.isEnabled());
    EXPECT_FALSE(redoButton.isEnabled());
}

TEST(UndoRedoButtonsTest, ChangesOnAnotherThreadReachTheButtonOnTheInterfaceThread) {
    platform::UndoManager undo;
    UndoButton button(&undo);
    // The join means the registration is done before the checks. The button still shows the old
    // state until events are processed.
    std::thread([&] { undo.registerUndo(nullptr, [] {}); }).join();
    EXPECT_FALSE(button.isEnabled()) << "not touched off the interface thread";
    QCoreApplication::processEvents();
    EXPECT_TRUE(button.isEnabled());
}
