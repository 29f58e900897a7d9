/*
 * Tests of the SQLite layer against a real database file. The fixture gives each test its own path
 * and removes the file before and after, and each test opens a connection, builds a table t, then
 * writes and reads it back. They cover the strict column readers with their exact error texts, the
 * clearing of bindings in cached statements, and rollback when a transaction is dropped.
 */
#include "backend/storage/db.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quillon {
namespace {

// A scratch database file of its own for each test.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart, and the test name keeps tests within one process
    // apart.
    path_ = ::testing::TempDir() + "quillon-db-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    std::remove(path_.c_str());
  }
  void TearDown() override { std::remove(path_.c_str()); }

  Database scratch_db() {
    auto db = Database::open(path_, OpenMode::ReadWriteCreate);
    EXPECT_TRUE(db.ok()) << db.error();
    return std::move(db.value());
  }

  std::string path_;
};

TEST_F(DbTest, ColumnReadersRefuseOtherTypes) {
  Database db = scratch_db();
  // The columns have no declared type, so SQLite applies no affinity and keeps each value in the
  // storage class it was bound with; a TEXT column would turn -7 into text.
  ASSERT_TRUE(db.exec("DROP TABLE IF EXISTS t; CREATE TABLE t(a, b, c, d, e);").ok());
  auto insert = db.prepare("INSERT INTO t VALUES(?1, ?2, ?3, ?4, ?5)");
  ASSERT_TRUE(insert.ok()) << insert.error();
  ASSERT_TRUE(insert->bind_text(1, "text").ok());
  ASSERT_TRUE(insert->bind_int64(2, -7).ok());
  ASSERT_TRUE(insert->bind_blob(3, std::vector<std::uint8_t>{}).ok());
  ASSERT_TRUE(insert->bind_null(4).ok());
  ASSERT_TRUE(insert->bind_blob(5, std::vector<std::uint8_t>{0xff, 0xfe}).ok());
  ASSERT_TRUE(insert->execute().ok());
  // A bad parameter number is the engine's error, not a crash.
  EXPECT_FALSE(insert->bind_int64(9, 1).ok());

  // The cast relabels the bytes ff fe as text without checking them, which gives column 5 its
  // invalid UTF-8. The literal 1.5 supplies a real, and its own text serves as the column name.
  auto select = db.prepare("SELECT a, b, c, d, e, CAST(e AS TEXT), 1.5 FROM t");
  ASSERT_TRUE(select.ok());
  auto row = select->step();
  ASSERT_TRUE(row.ok() && *row);
  EXPECT_EQ(*select->column_text(0), "text");
  EXPECT_EQ(*select->column_int64(1), -7);
  // An empty BLOB stays a BLOB (not NULL) and reads as no bytes.
  auto empty = select->column_blob(2);
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(select->column_optional_text(3)->has_value());
  EXPECT_EQ(*select->column_blob(4), (std::vector<std::uint8_t>{0xff, 0xfe}));

  struct Case {
    int column;
    const char* want;
    std::string error;
  };
  // The row has columns 0 to 6, so 42 is out of range. NULL in column 3 is refused by both plain
  // readers, though the optional reader above accepts it.
  const std::vector<Case> cases = {
      {0, "integer", "invalid column type text at column 0 (a), expected integer"},
      {1, "text", "invalid column type integer at column 1 (b), expected text"},
      {3, "text", "invalid column type null at column 3 (d), expected text"},
      {3, "integer", "invalid column type null at column 3 (d), expected integer"},
      {6, "integer", "invalid column type real at column 6 (1.5), expected integer"},
      {0, "blob", "invalid column type text at column 0 (a), expected blob"},
      {5, "text", "column 5 holds text that is not valid UTF-8"},
      {42, "text", "column index out of range: 42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    std::string got;
    if (std::string(c.want) == "text") got = select->column_text(c.column).error();
    if (std::string(c.want) == "integer") got = select->column_int64(c.column).error();
    if (std::string(c.want) == "blob") got = select->column_blob(c.column).error();
    EXPECT_EQ(got, c.error);
  }
  EXPECT_FALSE(*select->step());
}

TEST_F(DbTest, CachedStatementIsResetForReuse) {
  Database db = scratch_db();
  ASSERT_TRUE(db.exec("DROP TABLE IF EXISTS t; CREATE TABLE t(v);").ok());
  // The passes bind 0, nothing and 2 to the same cached statement.
  for (int i = 0; i < 3; ++i) {
    auto insert = db.cached("INSERT INTO t VALUES(?1)");
    ASSERT_TRUE(insert.ok());
    // Left unbound, the parameter is NULL again, not the last value.
    if (i != 1) {
      ASSERT_TRUE((*insert)->bind_int64(1, i).ok());
    }
    ASSERT_TRUE((*insert)->execute().ok());
  }
  // The rows are 0, NULL and 2. Had the second pass kept the old 0, the sum would still be 2 but
  // count(v) would be 3, so count(v) is the telling check.
  auto count = db.prepare("SELECT count(*), count(v), sum(v) FROM t");
  ASSERT_TRUE(count->step().ok());
  EXPECT_EQ(*count->column_int64(0), 3);
  EXPECT_EQ(*count->column_int64(1), 2);
  EXPECT_EQ(*count->column_int64(2), 2);
}

TEST_F(DbTest, DroppedTransactionRollsBack) {
  Database db = scratch_db();
  ASSERT_TRUE(db.exec("DROP TABLE IF EXISTS t; CREATE TABLE t(v);").ok());
  {
    auto tx = Transaction::begin_immediate(db);
    ASSERT_TRUE(tx.ok()) << tx.error();
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES(1);").ok());
  }
  {
    // SQLite does not nest BEGIN, so this succeeds only if the dropped transaction has really
    // ended.
    auto tx = Transaction::begin_immediate(db);
    ASSERT_TRUE(tx.ok()) << tx.error();
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES(2);").ok());
    ASSERT_TRUE(tx->commit().ok());
  }
  {
    auto sum = db.prepare("SELECT sum(v) FROM t");
    ASSERT_TRUE(sum->step().ok());
    // A surviving first insert would make this 3.
    EXPECT_EQ(*sum->column_int64(0), 2);
    // A statement still alive keeps the connection from closing cleanly.
    EXPECT_FALSE(Database(std::move(db)).close().ok());
  }
}

}  // namespace
}  // namespace quillon
