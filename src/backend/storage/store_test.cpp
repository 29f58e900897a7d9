/*
 * Checks how session files are created, finished, reopened and refused, with real files on disk.
 * The fixture gives each test a temporary folder of its own and removes it afterwards. Several
 * tests write through create_store and finalize_store and then inspect the file on a second
 * connection, because finalize_store takes the store over and closes the first. The others put
 * together files that must be refused, or drop a store before it is finished.
 */
#include "backend/storage/store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend/storage/schema.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/quillon-store-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing out of the fixture.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A plain SQLite file with the given identity pragmas.
  std::string plain_db(const std::string& name, const std::string& pragmas) {
    std::string path = (dir_ / name).string();
    auto db = Database::open(path, OpenMode::ReadWriteCreate);
    EXPECT_TRUE(db.ok());
    EXPECT_TRUE(db->exec(("CREATE TABLE t(x);" + pragmas).c_str()).ok());
    return path;
  }

  fs::path dir_;
};

TEST_F(StoreTest, FinishedStoreCarriesIdentityAndStandsAlone) {
  std::string path = (dir_ / "empty.qtrace").string();
  auto store = create_store(path);
  ASSERT_TRUE(store.ok()) << store.error();
  EXPECT_EQ(store->path, path);
  EXPECT_FALSE(store->batch_open());
  ASSERT_TRUE(finalize_store(std::move(store.value())).ok());
  // Left-over WAL files would mean that the session file could not be copied or moved on its own.
  EXPECT_FALSE(fs::exists(path + "-wal"));
  EXPECT_FALSE(fs::exists(path + "-shm"));

  auto checked = open_store_checked(path);
  ASSERT_TRUE(checked.ok()) << checked.error();
  EXPECT_EQ(*checked->db.pragma_int("application_id"), 1364480579);
  EXPECT_EQ(*checked->db.pragma_int("user_version"), 3);
  auto mode = checked->db.prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode->step().ok());
  EXPECT_EQ(*mode->column_text(0), "delete");
}

TEST_F(StoreTest, OpenCheckedRefusesWhatIsNotASessionFile) {
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // the loader opens it.
  std::ofstream(dir_ / "notes.txt") << std::string(4096, 'x');
  struct Case {
    std::string path;
    std::string error;
  };
  // plain.db fails on its application_id, while v2.db carries the accepted id and so gets as far
  // as the version. A version of -1 is worded as out of range, not as unsupported.
  const std::vector<Case> cases = {
      {(dir_ / "missing.qtrace").string(), "unable to open database file"},
      {(dir_ / "notes.txt").string(), "file is not a database"},
      {plain_db("plain.db", ""), "unsupported .qtrace application_id 0"},
      {plain_db("negative.db", "PRAGMA application_id = -2;"), "unsupported .qtrace application_id -2"},
      {plain_db("v2.db", "PRAGMA application_id = 1364480579; PRAGMA user_version = 2;"),
       "unsupported .qtrace schema version 2"},
      {plain_db("vneg.db", "PRAGMA application_id = 1364480579; PRAGMA user_version = -1;"),
       "user_version out of range: -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto store = open_store_checked(c.path);
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error(), c.error);
  }
  // The loader never creates the file it was asked to read.
  EXPECT_FALSE(fs::exists(dir_ / "missing.qtrace"));
}

TEST_F(StoreTest, LoaderConnectionCannotWrite) {
  std::string path = (dir_ / "s.qtrace").string();
  auto store = create_store(path);
  ASSERT_TRUE(store.ok());
  ASSERT_TRUE(finalize_store(std::move(store.value())).ok());
  auto checked = open_store_checked(path);
  ASSERT_TRUE(checked.ok()) << checked.error();
  EXPECT_FALSE(checked->db.exec("DELETE FROM transfers;").ok());
  // Defensive mode refuses schema edits even where writing would be allowed.
  int defensive = -1;
  // A value of -1 asks for the current setting without changing it.
  sqlite3_db_config(checked->db.handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
  EXPECT_EQ(defensive, 1);
  // Starts at -1 so that a call which fills in nothing cannot pass for the expected 0.
  int trusted = -1;
  sqlite3_db_config(checked->db.handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted);
  EXPECT_EQ(trusted, 0);
}

TEST_F(StoreTest, PathsAreNeverReadAsUris) {
  // With URI names, "file:a.qtrace?mode=memory" would be an in-memory
  // database and the save would "succeed" into nothing.
  fs::path previous = fs::current_path();
  fs::current_path(dir_);
  // The name is relative because a URI has to begin with "file:"; hence the change of working
  // directory above.
  const std::string name = "file:a.qtrace?mode=memory";
  auto store = create_store(name);
  ASSERT_TRUE(store.ok()) << store.error();
  EXPECT_TRUE(finalize_store(std::move(store.value())).ok());
  auto reopened = open_store_checked(name);
  fs::current_path(previous);
  EXPECT_TRUE(reopened.ok()) << reopened.error();
  EXPECT_TRUE(fs::exists(dir_ / name));
  EXPECT_FALSE(fs::exists(dir_ / "a.qtrace"));
}

TEST_F(StoreTest, DroppedStoreDiscardsOpenBatch) {
  std::string path = (dir_ / "s.qtrace").string();
  {
    auto store = create_store(path);
    ASSERT_TRUE(store.ok());
    auto tx = Transaction::begin_immediate(store->db);
    ASSERT_TRUE(tx.ok());
    store->batch.emplace(std::move(tx.value()));
    // The insert has to succeed inside the open transaction, or the count of 0 below would prove
    // nothing about the rollback.
    ASSERT_TRUE(store->db.exec("INSERT INTO filters(id, json) VALUES(1, '{}');").ok());
  }
  auto reopened = Database::open(path, OpenMode::ReadOnlyUntrusted);
  ASSERT_TRUE(reopened.ok());
  auto count = reopened->prepare("SELECT count(*) FROM filters");
  ASSERT_TRUE(count.ok()) << count.error();
  ASSERT_TRUE(count->step().ok());
  EXPECT_EQ(*count->column_int64(0), 0);
}

}  // namespace
}  // namespace quillon
