/*
 * Tests the SQLite wrapper: opening connections, preparing and binding statements, stepping rows
 * with nextRow and forEachRow, savepoints and their rollback, error messages and compaction. The
 * fixture opens a read-write database in a fresh scratch folder with one table t before each test
 * and closes it afterwards. Its helpers insert bare ids, read a single integer, list the ids in
 * order and check that no transaction was left open.
 */
#include "foundation/data/SQLite.h"

#include "foundation/data/SQLiteRow.h"
#include "foundation/data/SQLiteStatement.h"
#include "foundation/runtime/Error.h"
#include "tests/support/ScratchFolder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A subclass, to see that the savepoint rethrows the caught object and not a copy of its
// base.
class MarkedError : public OV::Error {
public:
    explicit MarkedError(const std::string& message) : OV::Error(message, 0) {}
};

class SQLiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The second argument false opens the file read-write; true, as in the failure test, opens
        // it read-only.
        db_ = OV::SQLite::open(pathOf("test.db"), false);
        db_->execute("create table t (id integer primary key, name text, body blob)");
    }

    void TearDown() override { db_.reset(); }

    std::string pathOf(const std::string& name) const { return scratch_ / name; }

    void insert(std::int64_t id) {
        db_->execute("insert into t (id) values (" + std::to_string(id) + ")");
    }

    std::int64_t queryInt(OV::SQLite& db, const std::string& sql) {
        auto statement = db.prepare(sql);
        auto row = statement->nextRow();
        // -1 stands for a query that gave no row.
        return row ? row->int64(0) : -1;
    }

    std::vector<std::int64_t> ids() {
        std::vector<std::int64_t> result;
        db_->prepare("select id from t order by id")->forEachRow([&](OV::SQLiteRow& row, bool*) {
            result.push_back(row.int64(0));
        });
        return result;
    }

    // Fails the test when the connection was left inside a transaction.
    void expectNoOpenTransaction() {
        EXPECT_NO_THROW({
            db_->execute("begin");
            db_->execute("commit");
        });
    }

    // Declared before db_, so the folder is destroyed after the connection.
    ScratchFolder scratch_;
    std::unique_ptr<OV::SQLite> db_;
};

TEST_F(SQLiteTest, TablesAndColumnsThatAreMissingAreReportedAsMissing) {
    EXPECT_EQ(db_->path(), pathOf("test.db"));
    EXPECT_TRUE(db_->hasTable("t"));
    EXPECT_FALSE(db_->hasTable("missing"));
    // A trailing space makes the name match no table.
    EXPECT_FALSE(db_->hasTable("T "));
    EXPECT_TRUE(db_->hasColumn("t", "name"));
    EXPECT_FALSE(db_->hasColumn("t", "missing"));
    // A missing table gives false rather than an error.
    EXPECT_FALSE(db_->hasColumn("missing", "id"));
}

TEST_F(SQLiteTest, ForEachRowStopsWhenAskedAndTheNextBindStartsOver) {
    for (int id = 1; id <= 5; ++id) {
        insert(id);
    }
    auto statement = db_->prepare("select id from t where id >= ? order by id");
    statement->bindInt64(1, 2);
    std::vector<std::int64_t> seen;
    statement->forEachRow([&](OV::SQLiteRow& row, bool* stop) {
        seen.push_back(row.int64(0));
        *stop = true;
    });
    EXPECT_THAT(seen, ElementsAre(2));

    // The statement is part way through its rows: binding must reset it first.
    seen.clear();
    statement->bindInt64(1, 4);
    statement->forEachRow([&](OV::SQLiteRow& row, bool*) { seen.push_back(row.int64(0)); });
    EXPECT_THAT(seen, ElementsAre(4, 5));

    // A run without new bindings starts from the first row again, with the old values.
    seen.clear();
    statement->forEachRow([&](OV::SQLiteRow& row, bool*) { seen.push_back(row.int64(0)); });
    EXPECT_THAT(seen, ElementsAre(4, 5));
}

TEST_F(SQLiteTest, NextRowStepsToTheEndAndABindStartsOver) {
    for (int id = 1; id <= 3; ++id) {
        insert(id);
    }
    auto statement = db_->prepare("select id from t where id >= ? order by id");
    statement->bindInt64(1, 2);
    auto row = statement->nextRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->int64(0), 2);
    row = statement->nextRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->int64(0), 3);
    // Past the last row nextRow returns null.
    EXPECT_EQ(statement->nextRow(), nullptr);

    // Binding after the end restarts the statement, so the next row is the first one with id >= 1.
    statement->bindInt64(1, 1);
    row = statement->nextRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->int64(0), 1);
    // Binding part way through restarts it too: the query for id >= 3 begins at 3, not at the row
    // after 1.
    statement->bindInt64(1, 3);
    row = statement->nextRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->int64(0), 3);
}

TEST_F(SQLiteTest, ValuesComeBackAsBound) {
    struct Case {
        std::int64_t id;
        std::string text;
        std::vector<std::uint8_t> blob;
        bool copy;
    };
    // A 5 MiB blob, far larger than one database page.
    std::vector<std::uint8_t> large(5 * 1024 * 1024);
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    // The cases cover both int64 extremes, empty and UTF-8 text, a blob with zero bytes inside and
    // an empty blob, alternately bound with and without copying.
    const std::vector<Case> cases = {
        {std::numeric_limits<std::int64_t>::min(), "", {}, true},
        {0, "caf\xc3\xa9", {0, 1, 2, 0}, false},
        {std::numeric_limits<std::int64_t>::max(), std::string(1000, 'x'), {0xff}, true},
        {42, "large", large, false},
    };

    auto insert = db_->prepare("insert into t (id, name, body) values (?, ?, ?)");
    for (const auto& c : cases) {
        insert->bindInt64(1, c.id);
        // With copy false the statement reads the caller's buffers, so each case's text and blob
        // stay alive in cases until the insert is stepped.
        insert->bindText(2, c.text, c.copy);
        insert->bindBlob(3, c.blob.data(), c.blob.size(), c.copy);
        // An insert yields no row: nextRow runs it and returns null.
        EXPECT_EQ(insert->nextRow(), nullptr);
        EXPECT_EQ(insert->changes(), 1);
    }
    insert.reset();

    auto select = db_->prepare("select id, name, body from t where id = ?");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        select->bindInt64(1, c.id);
        auto row = select->nextRow();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->columnCount(), 3);
        EXPECT_EQ(row->int64(0), c.id);
        // An empty text still reads back as a non-null, empty string, unlike NULL in the next
        // test.
        ASSERT_NE(row->text(1), nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(row->text(1))), c.text);
        const auto blob = row->blob(2);
        // Compared as ranges so that the empty blob matches an empty result.
        EXPECT_TRUE(std::equal(blob.begin(), blob.end(), c.blob.begin(), c.blob.end()));
    }
}

TEST_F(SQLiteTest, NullReadsAsNoTextAndNoBytes) {
    auto insert = db_->prepare("insert into t (id, name, body) values (1, ?, ?)");
    insert->bindNull(1);
    insert->bindNull(2);
    insert->nextRow();
    auto select = db_->prepare("select name, body from t");
    auto row = select->nextRow();
    ASSERT_NE(row, nullptr);
    // SQL NULL reads as a null text pointer and an empty blob.
    EXPECT_EQ(row->text(0), nullptr);
    EXPECT_TRUE(row->blob(1).empty());
}

TEST_F(SQLiteTest, ExecuteReturnsTheRowsChanged) {
    for (int id = 1; id <= 4; ++id) {
        insert(id);
    }
    // With ids 1 to 4, deleting those above 1 changes 3 rows.
    EXPECT_EQ(db_->execute("delete from t where id > 1"), 3);
}

TEST_F(SQLiteTest, ExpandedSQLShowsTheBoundValues) {
    auto statement = db_->prepare("select * from t where id = ? and name = ?");
    statement->bindInt64(1, 7);
    statement->bindText(2, "abc", true);
    // Bound text shows quoted in the expanded SQL.
    EXPECT_EQ(statement->expandedSQL(), "select * from t where id = 7 and name = 'abc'");
}

// A statement comes back to the connection when it goes and serves the next prepare of the
// same SQL: each prepare still starts unbound and from the first row, a statement dropped
// part way through leaves no transaction open, the same SQL can be prepared twice at once,
// and a schema change in between is seen.
TEST_F(SQLiteTest, ARepreparedStatementStartsFreshWhateverTheLastUseLeft) {
    for (std::int64_t id = 1; id <= 3; ++id)
        insert(id);
    // coalesce turns an unbound parameter, which is NULL, into 2, so a run reveals whether an
    // earlier binding survived.
    const std::string select = "select id from t where id >= coalesce(?, 2) order by id";
    {
        auto first = db_->prepare(select);
        first->bindInt64(1, 1);
        ASSERT_TRUE(first->nextRow()); // left part way through
    }
    expectNoOpenTransaction();
    const auto run = [&](OV::SQLiteStatement& statement) {
        std::vector<std::int64_t> found;
        statement.forEachRow([&](OV::SQLiteRow& row, bool*) { found.push_back(row.int64(0)); });
        return found;
    };
    auto again = db_->prepare(select);
    // A second live statement for the same SQL, prepared while again is still held; its binding of
    // 3 must not reach again.
    auto alongside = db_->prepare(select);
    alongside->bindInt64(1, 3);
    EXPECT_THAT(run(*again), ElementsAre(2, 3)); // the earlier 1 is no longer bound
    EXPECT_THAT(run(*alongside), ElementsAre(3));
    again.reset();
    alongside.reset();
    EXPECT_EQ(queryInt(*db_, "select count(*) from t"), 3);
    // Recreating t with another column between prepares; the next prepare of the same text must
    // see the new table, which holds only id 5.
    db_->execute("drop table t; create table t (id integer primary key, extra integer)");
    insert(5);
    EXPECT_EQ(queryInt(*db_, "select count(*) from t"), 1);
    EXPECT_THAT(run(*db_->prepare(select)), ElementsAre(5));
}

TEST_F(SQLiteTest, SavepointsNest) {
    db_->inSavepoint("outer", [&] {
        insert(1);
        // The inner savepoint rolls back only its insert of 2 and rethrows; the outer one goes on
        // to insert 3 and commits.
        EXPECT_THROW(db_->inSavepoint("inner",
                                      [&] {
                                          insert(2);
                                          throw OV::Error("inner failed", 0);
                                      }),
                     OV::Error);
        insert(3);
    });
    EXPECT_THAT(ids(), ElementsAre(1, 3));

    EXPECT_THROW(db_->inSavepoint("outer",
                                  [&] {
                                      insert(4);
                                      // The inner savepoint succeeds, but releasing it only folds
                                      // it into the outer one, so the outer failure undoes 5
                                      // together with 4.
                                      db_->inSavepoint("inner", [&] { insert(5); });
                                      throw std::runtime_error("outer failed");
                                  }),
                 std::runtime_error);
    EXPECT_THAT(ids(), ElementsAre(1, 3));
    expectNoOpenTransaction();
}

TEST_F(SQLiteTest, FailedWorkIsRolledBackWhateverItThrows) {
    insert(1);
    try {
        db_->inSavepoint("apply changes", [&] {
            insert(2);
            throw MarkedError("Can't apply change 'x': broken");
        });
        FAIL() << "no exception";
    } catch (const MarkedError& error) {
        // The same MarkedError object arrives, its message now led by the savepoint's name.
        EXPECT_EQ(error.message(),
                  "Error during transaction 'apply changes': Can't apply change 'x': broken");
    }
    EXPECT_THAT(ids(), ElementsAre(1));

    try {
        db_->inSavepoint("apply changes", [&] {
            insert(3);
            throw std::runtime_error("disk on fire");
        });
        FAIL() << "no exception";
    } catch (const OV::Error&) {
        FAIL() << "turned into OV::Error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "disk on fire");
    }
    EXPECT_THAT(ids(), ElementsAre(1));
    expectNoOpenTransaction();
}

TEST_F(SQLiteTest, AStatementThatFailedLeavesTheConnectionWritable) {
    auto add = db_->prepare("insert into t (id) values (?)");
    db_->inSavepoint("first", [&] {
        add->bindInt64(1, 1);
        add->nextRow();
    });
    // A duplicate key fails the step; the savepoint around it must still end cleanly, and
    // so must later ones that don't use the failed statement again.
    EXPECT_THROW(db_->inSavepoint("second",
                                  [&] {
                                      add->bindInt64(1, 1);
                                      add->nextRow();
                                  }),
                 OV::Error);
    db_->inSavepoint("third", [&] { insert(2); });
    EXPECT_THAT(ids(), ElementsAre(1, 2));
    expectNoOpenTransaction();
}

TEST_F(SQLiteTest, AFailedCommitIsRolledBack) {
    db_->execute("pragma foreign_keys = on");
    // A deferred foreign key is checked only at the final release, so inserting 9, which has no
    // parent row in t, fails there.
    db_->execute("create table child (parent integer references t (id) deferrable initially "
                 "deferred)");
    try {
        db_->inSavepoint("copy log records", [&] { db_->execute("insert into child values (9)"); });
        FAIL() << "no exception";
    } catch (const OV::Error& error) {
        EXPECT_EQ(error.message(),
                  "Error during transaction 'copy log records': Can't execute SQLite statements "
                  "'release savepoint 'copy log records'': FOREIGN KEY constraint failed");
    }
    // After the failed release the work is rolled back, leaving child empty.
    EXPECT_EQ(queryInt(*db_, "select count(*) from child"), 0);
    expectNoOpenTransaction();
}

TEST_F(SQLiteTest, AFailedRollbackKeepsTheOriginalException) {
    // The work ends the savepoint itself, so there is nothing left to roll back to.
    EXPECT_THROW(db_->inSavepoint("replace data change",
                                  [&] {
                                      db_->execute("release savepoint 'replace data change'");
                                      throw std::runtime_error("original");
                                  }),
                 std::runtime_error);
    try {
        db_->inSavepoint("replace data change", [&] {
            db_->execute("release savepoint 'replace data change'");
            throw OV::Error("original", 0);
        });
        FAIL() << "no exception";
    } catch (const OV::Error& error) {
        // Only the savepoint's name is added to the original message; the failed rollback adds
        // nothing.
        EXPECT_EQ(error.message(), "Error during transaction 'replace data change': original");
    }
}

TEST_F(SQLiteTest, FailuresNameTheSQLButNeverTheBoundValues) {
    const std::string secret = "secret clipboard";
    const std::string insertSQL = "insert into t (id, name) values (?, ?)";
    insert(1);
    // 200 bytes of text are no database, yet open succeeds; the failure shows at first use, in
    // hasColumn.
    std::ofstream(pathOf("garbage.db")) << std::string(200, 'g');
    // A second, read-only connection to the file db_ has open.
    auto readOnly = OV::SQLite::open(pathOf("test.db"), true);
    auto garbage = OV::SQLite::open(pathOf("garbage.db"), false);
    auto statement = db_->prepare(insertSQL);
    auto bindDuplicate = [&] {
        statement->bindInt64(1, 1);
        // Id 1 already exists, so stepping after this fails with a UNIQUE error; the text bound is
        // the secret, not copied.
        statement->bindText(2, secret, false);
    };

    struct Case {
        std::string name;
        std::function<void()> action;
        std::string message;
    };
    // The folder "missing" doesn't exist, so even a read-write open can't create the file.
    const std::string missingPath = pathOf("missing/x.db");
    const std::string inStatement = " in SQLite statement '" + insertSQL + "': ";
    // Each message names the SQL and the kind and size of the value, never the value: 16 is the
    // length of "secret clipboard", the double shows with six significant digits as 0.333333, and
    // parameters 0, 3 and 9 lie outside the insert's two.
    const std::vector<Case> cases = {
        {"open read-write in a missing folder", [&] { OV::SQLite::open(missingPath, false); },
         "Can't open SQLite database at '" + missingPath + "': unable to open database file"},
        {"open read-only of a missing file", [&] { OV::SQLite::open(missingPath, true); },
         "Can't open SQLite database at '" + missingPath + "': unable to open database file"},
        {"write to a read-only connection", [&] { readOnly->execute("delete from t"); },
         "Can't execute SQLite statements 'delete from t': attempt to write a readonly database"},
        {"execute bad SQL", [&] { db_->execute("selec 1"); },
         "Can't execute SQLite statements 'selec 1': near \"selec\": syntax error"},
        {"prepare bad SQL", [&] { db_->prepare("select nope from t"); },
         "Can't create SQLite statement from 'select nope from t': no such column: nope"},
        {"check a column of a file that is not a database", [&] { garbage->hasColumn("t", "id"); },
         "Can't check if table 't' has column 'id':file is not a database"},
        {"vacuum inside a savepoint", [&] { db_->inSavepoint("s", [&] { db_->compact(); }); },
         "Error during transaction 's': Can't execute SQLite statements 'vacuum': cannot VACUUM "
         "from within a transaction"},
        {"bind text", [&] { statement->bindText(3, secret, true); },
         "Can't bind text of 16 bytes to parameter 3" + inStatement + "column index out of range"},
        {"bind blob", [&] { statement->bindBlob(0, secret.data(), 3, true); },
         "Can't bind blob of 3 bytes to parameter 0" + inStatement + "column index out of range"},
        {"bind integer", [&] { statement->bindInt64(9, -42); },
         "Can't bind -42 to parameter 9" + inStatement + "column index out of range"},
        {"bind double", [&] { statement->bindDouble(9, 1.0 / 3); },
         "Can't bind 0.333333 to parameter 9" + inStatement + "column index out of range"},
        {"bind null", [&] { statement->bindNull(9); },
         "Can't bind NULL to parameter 9" + inStatement + "column index out of range"},
        {"constraint in nextRow",
         [&] {
             bindDuplicate();
             statement->nextRow();
         },
         "Can't do next step of SQLite statement '" + insertSQL +
             "': UNIQUE constraint failed: t.id"},
        {"constraint in forEachRow",
         [&] {
             bindDuplicate();
             // forEachRow reports the same constraint failure with "execute" where nextRow says
             // "next step".
             statement->forEachRow([](OV::SQLiteRow&, bool*) {});
         },
         "Can't execute SQLite statement '" + insertSQL + "': UNIQUE constraint failed: t.id"},
        {"wrapped unsigned value",
         [&] {
             bindDuplicate();
             // -2 read as unsigned 64 bits is 2^64 - 2 = 18446744073709551614, the value the
             // message names.
             statement->checkNotWrapped(-2, "clock value");
         },
         "Invalid clock value 18446744073709551614 used in SQLite statement '" + insertSQL +
             "': 18446744073709551614 has been wrapped around to become -2 because SQLite "
             "supports signed but not unsigned 64-bit integers"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.action();
            ADD_FAILURE() << "no exception";
        } catch (const OV::Error& error) {
            EXPECT_EQ(error.message(), c.message);
            // Every error the wrapper throws here carries code 0.
            EXPECT_EQ(error.code(), 0);
            // The secret was bound by bindDuplicate before the later cases, so this catches any
            // message that prints bound values.
            EXPECT_THAT(error.message(), Not(HasSubstr("secret")));
        }
    }
}

TEST_F(SQLiteTest, UnwrappedValuesPass) {
    auto statement = db_->prepare("select 1");
    // Zero and the largest int64 are not negative, so neither counts as wrapped.
    EXPECT_NO_THROW(statement->checkNotWrapped(0, "clock value"));
    EXPECT_NO_THROW(
        statement->checkNotWrapped(std::numeric_limits<std::int64_t>::max(), "clock value"));
}

TEST_F(SQLiteTest, CompactCheckpointsAndVacuumsAWriteAheadLogDatabase) {
    auto db = OV::SQLite::open(pathOf("wal.db"), false);
    db->execute("pragma journal_mode = wal");
    db->execute("create table log (id integer primary key, body blob)");
    const std::vector<std::uint8_t> body(4000, 0xab);
    // All 500 inserts run in one savepoint; the blob is bound without copying, since body outlives
    // every step.
    db->inSavepoint("fill", [&] {
        auto insert = db->prepare("insert into log (id, body) values (?, ?)");
        for (int id = 0; id < 500; ++id) {
            insert->bindInt64(1, id);
            insert->bindBlob(2, body.data(), body.size(), false);
            insert->nextRow();
        }
    });
    // Keeping 10 rows of 4000 bytes frees many pages, which the freelist check below confirms
    // before compaction.
    db->execute("delete from log where id >= 10");
    const auto pagesBefore = queryInt(*db, "pragma page_count");
    ASSERT_GT(queryInt(*db, "pragma freelist_count"), 0);

    db->compact();

    auto pragma = db->prepare("pragma journal_mode");
    auto mode = pragma->nextRow();
    ASSERT_NE(mode, nullptr);
    // The journal mode is still wal after compaction.
    EXPECT_STREQ(reinterpret_cast<const char*>(mode->text(0)), "wal");
    EXPECT_EQ(queryInt(*db, "pragma freelist_count"), 0);
    EXPECT_LT(queryInt(*db, "pragma page_count"), pagesBefore);
    EXPECT_EQ(queryInt(*db, "select count(*) from log"), 10);
    // 10 rows × 4000 bytes = 40000, so the kept data survived the vacuum.
    EXPECT_EQ(queryInt(*db, "select sum(length(body)) from log"), 10 * 4000);
}

} // namespace
