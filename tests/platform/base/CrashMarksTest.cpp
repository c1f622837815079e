/*
 * Tests crash marks: short names kept in fixed-size slots of a file, so that a later run finds
 * those a dead process never cleared. Children are forked, set and clear marks, and die by a
 * signal, and the parent reads the file as a new run would. CrashMarks::atPath gives one instance
 * per path, and an empty path keeps the marks in memory. set returns the slot index, or nothing
 * when the name doesn't fit or the file can't be made, and clear frees the slot for reuse.
 * Left-over marks keep their slots until clearLeftOver.
 */
#include "platform/base/CrashMarks.h"

#include "tests/support/ScratchFolder.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::CrashMarks;
using Names = std::vector<std::string>;

// Runs `work` in a child process, which then dies by `signal` without unwinding or flushing
// anything; answers whether it died that way.
template <typename Work> bool inAChildThatDies(int signal, Work work) {
    const pid_t child = fork();
    if (child == 0) {
        // The alarm ends a child that hangs after 30 seconds, so waitpid returns and the check
        // fails instead of blocking.
        alarm(30);
        const rlimit noCore{0, 0};
        // A zero core limit keeps the SIGSEGV child from writing a core dump.
        setrlimit(RLIMIT_CORE, &noCore);
        work();
        // raise ends the child with no unwinding. _exit(3) runs only if the signal didn't end it,
        // and status 3 is excluded from the sanitizer case below.
        std::raise(signal);
        _exit(3);
    }
    int status = 0;
    // A failed fork or wait counts as not having died the expected way.
    if (child < 0 || waitpid(child, &status, 0) != child) return false;
    // A sanitizer catches SIGSEGV and ends the process with an error status: still a death.
    return (WIFSIGNALED(status) && WTERMSIG(status) == signal) ||
           (signal == SIGSEGV && WIFEXITED(status) && WEXITSTATUS(status) != 0 &&
            WEXITSTATUS(status) != 3);
}

Names leftOverSeenByANewRun(const std::string& path) {
    return CrashMarks::marksInFile(path);
}

// Marks set in a process that then dies are there for the next run, whatever killed it,
// and only those not cleared before.
TEST(CrashMarksTest, MarksOfAProcessThatDiedAreLeftForTheNextRun) {
    for (int signal : {SIGKILL, SIGSEGV}) {
        SCOPED_TRACE(strsignal(signal));
        ScratchFolder folder;
        const std::string path = folder / "state/State.cache-marks";
        ASSERT_TRUE(inAChildThatDies(signal, [&] {
            auto marks = CrashMarks::atPath(path);
            const auto first = marks->set("tovrelle-store://a/PasteboardContents/p1");
            const auto second = marks->set("tovrelle-store://a/PasteboardContents/p22");
            marks->set("p3");
            if (!first || !second) _exit(4);
            marks->clear(*first);
            marks->clear(*second);
            marks->set("tovrelle-store://a/PasteboardContents/p4"); // takes the first slot
        }));
        // Slot 0 holds p4, slot 1 is cleared and slot 2 still holds p3, and the file yields the
        // marks in that order.
        EXPECT_EQ(leftOverSeenByANewRun(path),
                  (Names{"tovrelle-store://a/PasteboardContents/p4", "p3"}));
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // The file is readable and writable by its owner only.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_LE(info.st_size, static_cast<off_t>(3 * CrashMarks::slotSize))
            << "a slot per mark held at once, written in place";
    }
}

TEST(CrashMarksTest, LeftOverMarksStayUntilClearedAndKeepTheirSlots) {
    ScratchFolder folder;
    const std::string path = folder / "State.cache-marks";
    ASSERT_TRUE(inAChildThatDies(SIGKILL, [&] {
        auto marks = CrashMarks::atPath(path);
        marks->set("old one");
        marks->set("old two");
    }));
    auto marks = CrashMarks::atPath(path);
    // atPath returns the same pointer for the same path.
    EXPECT_EQ(marks, CrashMarks::atPath(path)) << "one instance per path";
    ASSERT_TRUE(marks->isBackedByFile());
    // The instance reads the killed child's marks from the file when it opens it.
    EXPECT_EQ(marks->leftOver(), (Names{"old one", "old two"}));
    const auto slot = marks->set("new");
    ASSERT_TRUE(slot);
    // Slots 0 and 1 hold the two left-over marks, so the first new mark goes to slot 2.
    EXPECT_EQ(*slot, 2u) << "left-over marks are not written over before they are kept";
    EXPECT_EQ(leftOverSeenByANewRun(path), (Names{"old one", "old two", "new"}));

    // clearLeftOver also frees the old slots in the file, leaving only the mark set in this run.
    marks->clearLeftOver();
    EXPECT_EQ(marks->leftOver(), Names{});
    EXPECT_EQ(marks->current(), Names{"new"});
    EXPECT_EQ(leftOverSeenByANewRun(path), Names{"new"});
    marks->clear(*slot);
    EXPECT_EQ(leftOverSeenByANewRun(path), Names{});
    EXPECT_EQ(marks->current(), Names{});
}

TEST(CrashMarksTest, NamesASlotCantHoldAreRefused) {
    ScratchFolder folder;
    auto marks = CrashMarks::atPath(folder / "State.cache-marks");
    // Exactly maxNameLength characters fit and one more doesn't. Empty names and names containing
    // a zero byte are refused as well.
    const std::string longest(CrashMarks::maxNameLength, 'x');
    const struct {
        std::string name;
        bool kept;
    } cases[] = {
        {"", false},
        {longest, true},
        {longest + "x", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        // Traced by size, since the names can be long or hold a zero byte.
        SCOPED_TRACE(c.name.size());
        const auto slot = marks->set(c.name);
        EXPECT_EQ(slot.has_value(), c.kept);
        if (slot) {
            EXPECT_EQ(leftOverSeenByANewRun(folder / "State.cache-marks"), Names{c.name});
            // Clearing after each kept name leaves the file empty for the next case, which the
            // final check confirms.
            marks->clear(*slot);
        }
    }
    EXPECT_EQ(leftOverSeenByANewRun(folder / "State.cache-marks"), Names{});
}

// Without a file the marks are kept in memory; a file that can't be made refuses marks, so
// that the caller keeps its guard elsewhere.
TEST(CrashMarksTest, WithoutAFile) {
    // An empty path means no file at all.
    auto inMemory = CrashMarks::atPath("");
    EXPECT_FALSE(inMemory->isBackedByFile());
    const auto slot = inMemory->set("a");
    ASSERT_TRUE(slot);
    EXPECT_EQ(inMemory->current(), Names{"a"});
    inMemory->clear(*slot);
    EXPECT_EQ(inMemory->current(), Names{});

    ScratchFolder folder;
    // A regular file where the folder should be makes the mark file impossible to create.
    folder.writeFile("blocker", "a file where the folder would be");
    auto unreachable = CrashMarks::atPath(folder / "blocker/State.cache-marks");
    EXPECT_FALSE(unreachable->isBackedByFile());
    EXPECT_FALSE(unreachable->set("a"));
    EXPECT_EQ(unreachable->current(), Names{});
}

} // namespace
