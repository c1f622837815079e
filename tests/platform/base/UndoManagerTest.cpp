#include "platform/base/UndoManager.h"

#include "platform/base/NotificationCenter.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using platform::UndoManager;

namespace {

// A counter edited through the undo manager: every change registers its inverse.
struct Counter {
    UndoManager& undo;
    int value = 0;

    void add(int amount) {
        value += amount;
        undo.registerUndo(this, [this, amount] { add(-amount); });
    }
};

// Records the undo manager's notices, by name.
struct Notices {
    explicit Notices(const UndoManager& manager) {
        for (const char* name :
             {UndoManager::checkpointNotification, UndoManager::didUndoChangeNotification,
              UndoManager::didRedoChangeNotification})
            tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, &manager,
                [this](const platform::Notification& n) { names.push_back(n.name); }));
    }
    std::vector<std::string> names;
    std::vector<platform::ObserverToken> tokens;
};

} // namespace

TEST(UndoManagerTest, UndoRunsTheInverseAndRedoRunsWhatTheUndoRegistered) {
    UndoManager undo;
    Counter counter{undo};
    EXPECT_FALSE(undo.canUndo());
    counter.add(5);
    counter.add(2);
    EXPECT_TRUE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());

    undo.undo();
    EXPECT_EQ(counter.value, 5);
    EXPECT_TRUE(undo.canRedo());
    undo.undo();
    EXPECT_EQ(counter.value, 0);
    EXPECT_FALSE(undo.canUndo());

    undo.redo();
    EXPECT_EQ(counter.value, 5);
    undo.redo();
    EXPECT_EQ(counter.value, 7);
    EXPECT_FALSE(undo.canRedo());
    undo.undo();
    EXPECT_EQ(counter.value, 5);
}

TEST(UndoManagerTest, ANewEditAfterAnUndoDropsTheRedoStackButRedoKeepsIt) {
    UndoManager undo;
    Counter counter{undo};
    counter.add(1);
    counter.add(10);
    undo.undo();
    undo.undo();
    undo.redo(); // registers onto the undo stack; the other undone step stays redoable
    EXPECT_TRUE(undo.canRedo());
    counter.add(100);
    EXPECT_FALSE(undo.canRedo());
    undo.undo();
    undo.undo();
    EXPECT_EQ(counter.value, 0);
}

TEST(UndoManagerTest, AGroupIsOneStepAndAnEmptyGroupIsNone) {
    UndoManager undo;
    Counter counter{undo};
    undo.beginUndoGrouping();
    undo.endUndoGrouping();
    EXPECT_FALSE(undo.canUndo());

    undo.beginUndoGrouping();
    counter.add(1);
    undo.beginUndoGrouping();
    counter.add(2);
    undo.endUndoGrouping();
    counter.add(3);
    undo.endUndoGrouping();
    undo.undo();
    EXPECT_EQ(counter.value, 0);
    EXPECT_FALSE(undo.canUndo());
    undo.redo();
    EXPECT_EQ(counter.value, 6);
}

TEST(UndoManagerTest, RemovingATargetsActionsDropsStepsLeftEmpty) {
    UndoManager undo;
    Counter mine{undo}, other{undo};
    mine.add(1);
    other.add(1);
    mine.add(1);
    undo.removeAllActions(&mine);
    undo.undo();
    EXPECT_EQ(other.value, 0);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(mine.value, 2);

    other.add(4);
    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

TEST(UndoManagerTest, PostsACheckpointForEveryStackChangeAndTheUndoAndRedoNotices) {
    UndoManager undo;
    UndoManager unrelated;
    Counter counter{undo};
    Notices notices(undo);
    counter.add(1);
    undo.undo();
    undo.redo();
    undo.removeAllActions();
    unrelated.registerUndo(nullptr, [] {});
    EXPECT_EQ(notices.names, (std::vector<std::string>{UndoManager::checkpointNotification,
                                                       UndoManager::didUndoChangeNotification,
                                                       UndoManager::didRedoChangeNotification,
                                                       UndoManager::checkpointNotification}));
}

TEST(UndoManagerTest, UndoWithNothingToUndoDoesNothing) {
    UndoManager undo;
    Notices notices(undo);
    undo.undo();
    undo.redo();
    EXPECT_TRUE(notices.names.empty());
}

// Whether the edits are where they were saved, step by step. The steps: "a" and "b" edit two
// counters, "u" undoes, "r" redoes, "s" saves, "g" and "e" open and close a group, "x" drops
// the actions of b's counter and "X" all actions. `saved` has one letter a step: "y" where
// the edits are at the saved state after it, "n" where not.
TEST(UndoManagerTest, TheSavedStateIsKnownAgainWhenUndoAndRedoComeBackToIt) {
    struct Case {
        const char* name;
        const char* steps;
        const char* saved;
    };
    const Case cases[] = {
        {"nothing done", "u", "y"},
        {"an edit undone", "aau", "nnn"},
        {"every edit undone", "aauu", "nnny"},
        {"undone and redone around the save", "asaurur", "nynynyn"},
        {"undone past the save and redone to it", "asurur", "nynyny"},
        {"a save after undoing", "aausr", "nnnyn"},
        {"an edit after an undo drops the way back", "asuaur", "nynnnn"},
        {"a group is one step", "sgaaeu", "yynnny"},
        {"an edit into the saved group", "gasaeuu", "ynynnnn"},
        {"the saved edit's undo dropped", "bsx", "nyy"},
        {"an unsaved edit's undo dropped", "sbxu", "ynnn"},
        {"every undo dropped while saved", "asX", "nyy"},
        {"every undo dropped with changes", "sbX", "ynn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(std::strlen(c.steps), std::strlen(c.saved));
        UndoManager undo;
        Counter a{undo}, b{undo};
        std::string saved;
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
            case 'a':
                a.add(1);
                break;
            case 'b':
                b.add(1);
                break;
            case 'u':
                undo.undo();
                break;
            case 'r':
                undo.redo();
                break;
            case 's':
                undo.markSaved();
                break;
            case 'g':
                undo.beginUndoGrouping();
                break;
            case 'e':
                undo.endUndoGrouping();
                break;
            case 'x':
                undo.removeAllActions(&b);
                break;
            case 'X':
                undo.removeAllActions();
                break;
            }
            saved += undo.isAtSavedState() ? 'y' : 'n';
        }
        EXPECT_EQ(saved, c.saved) << c.steps;
    }
}
