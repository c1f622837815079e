// The one SQLite layer the store, the cloud database and the sync log stand on: opening,
// the statement cache, and the wait for another connection's lock.
#include "platform/sqlite/Connection.h"

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>

using platform::sqlite::Connection;
using platform::sqlite::Statement;
using platform::sqlite::StatementCache;

namespace {

// Read-write, created if missing, and in SQLite's multi-thread mode: SQLite puts no lock of its
// own around a connection, so each connection is used from one thread at a time.
constexpr int readWrite = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

// The parent folders don't exist, so SQLite cannot create the file, and the connection still holds
// SQLite's own code and message after the failure.
TEST(SQLiteConnectionTest, AFailedOpenKeepsSQLitesReason) {
    ScratchFolder folder;
    Connection connection;
    EXPECT_EQ(connection.open(folder / "missing/folder/file.db", readWrite), SQLITE_CANTOPEN);
    EXPECT_STREQ(connection.errorMessage(), "unable to open database file");
    // A second open on the same object replaces the half-open handle.
    EXPECT_EQ(connection.open(folder / "file.db", readWrite), SQLITE_OK);
    EXPECT_EQ(connection.execute("CREATE TABLE t (x)"), SQLITE_OK);
}

TEST(SQLiteConnectionTest, TheCacheGivesOneStatementPerTextResetWithItsBindingsCleared) {
    Connection connection;
    ASSERT_EQ(connection.open(":memory:", readWrite), SQLITE_OK);
    StatementCache<> cache(connection);
    // Statements are looked up by their SQL text, as the second lookup of the same text below
    // shows.
    Statement* first = cache.get("SELECT ?");
    ASSERT_NE(first, nullptr);
    first->bindInteger(1, 7);
    ASSERT_EQ(first->step(), SQLITE_ROW); // left part way through its run
    EXPECT_EQ(first->integerColumn(0), 7);

    // Same text, passed as a std::string this time. The same object comes back, reset and with its
    // bindings cleared, so stepping it starts a new run where parameter 1 is NULL.
    Statement* again = cache.get(std::string("SELECT ?"));
    EXPECT_EQ(again, first);
    ASSERT_EQ(again->step(), SQLITE_ROW);
    EXPECT_TRUE(again->isNullColumn(0));
    EXPECT_NE(cache.get("SELECT ?, ?"), first);

    // A text that fails to prepare gives nullptr, and the reason is left on the connection.
    EXPECT_EQ(cache.get("SELEKT 1"), nullptr);
    EXPECT_EQ(connection.extendedErrorCode(), SQLITE_ERROR);
    EXPECT_NE(std::string(connection.errorMessage()).find("syntax error"), std::string::npos);
}

TEST(SQLiteConnectionTest, ColumnsReadBytesAsStoredAndNullAsEmpty) {
    Connection connection;
    ASSERT_EQ(connection.open(":memory:", readWrite), SQLITE_OK);
    Statement statement;
    ASSERT_EQ(statement.prepare(connection.handle(), "SELECT ?, ?, ?, ?", false), SQLITE_OK);
    // Three bytes with a NUL in the middle, so binding and reading must go by length and not stop
    // at a terminator.
    const std::string withNul("a\0b", 3);
    statement.bindText(1, withNul, false);
    statement.bindBlob(2, withNul.data(), withNul.size(), true);
    statement.bindNull(3);
    statement.bindDouble(4, 2.5);
    ASSERT_EQ(statement.step(), SQLITE_ROW);
    EXPECT_EQ(statement.columnCount(), 4);
    // Read back through textBytes, the column keeps all three bytes.
    EXPECT_EQ(statement.textBytes(0), withNul);
    EXPECT_EQ(statement.blobColumn(1).size(), 3u);
    // Column 2 was bound NULL. It reads as an empty blob and as empty text bytes, but textColumn
    // gives nullptr.
    EXPECT_TRUE(statement.blobColumn(2).empty());
    EXPECT_EQ(statement.textBytes(2), "");
    EXPECT_EQ(statement.textColumn(2), nullptr);
    EXPECT_EQ(statement.doubleColumn(3), 2.5);
    EXPECT_STREQ(statement.sql(), "SELECT ?, ?, ?, ?");

    // The moved-from statement tests false. The new one keeps the same current row, where 2.5 read
    // as an integer gives 2.
    Statement moved(std::move(statement));
    EXPECT_FALSE(statement);
    EXPECT_EQ(moved.integerColumn(3), 2);
}

// Two connections to one file; `holder` takes the write lock.
class SQLiteLockTest : public testing::Test {
protected:
    // WAL mode, then BEGIN IMMEDIATE, leaves the holder inside a write transaction, so another
    // BEGIN IMMEDIATE on the file meets SQLITE_BUSY until the holder commits.
    void SetUp() override {
        ASSERT_EQ(holder.open(folder / "locked.db", readWrite), SQLITE_OK);
        ASSERT_EQ(waiter.open(folder / "locked.db", readWrite), SQLITE_OK);
        ASSERT_EQ(holder.execute("PRAGMA journal_mode=WAL; CREATE TABLE t (x)"), SQLITE_OK);
        ASSERT_EQ(holder.execute("BEGIN IMMEDIATE"), SQLITE_OK);
        EXPECT_FALSE(holder.isAutocommit());
    }

    ScratchFolder folder;
    Connection holder;
    Connection waiter;
};

TEST_F(SQLiteLockTest, WithoutAWaitALockedFileFailsAtOnce) {
    // No wait was set, so the busy result comes back on the first try.
    EXPECT_EQ(waiter.execute("BEGIN IMMEDIATE"), SQLITE_BUSY);
    EXPECT_EQ(waiter.extendedErrorCode(), SQLITE_BUSY);
}

TEST_F(SQLiteLockTest, TheWaitEndsWhenTheLockIsFree) {
    // With a wait set, the stop check is asked between retries of the locked call.
    waiter.waitForLocks(30'000);
    int asked = 0;
    // The holder commits while the waiter waits: its next try takes the lock.
    waiter.setStopCheck([&] {
        if (++asked == 3) {
            EXPECT_EQ(holder.execute("COMMIT"), SQLITE_OK);
        }
        return false;
    });
    EXPECT_EQ(waiter.execute("BEGIN IMMEDIATE; INSERT INTO t VALUES (1); COMMIT"), SQLITE_OK);
    // Three asks: the third commits the holder, the retry after it takes the lock, and the check
    // is not asked again.
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(waiter.changes(), 1);
    EXPECT_TRUE(waiter.isAutocommit());
}

TEST_F(SQLiteLockTest, TheStopCheckEndsTheWait) {
    waiter.waitForLocks(30'000);
    int asked = 0;
    // Returning true on the second ask ends the wait long before its limit, and the call gives up
    // with SQLITE_BUSY.
    waiter.setStopCheck([&] { return ++asked == 2; });
    EXPECT_EQ(waiter.execute("BEGIN IMMEDIATE"), SQLITE_BUSY);
    EXPECT_EQ(asked, 2);
}

} // namespace
