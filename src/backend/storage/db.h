#pragma once
// A small RAII layer over the SQLite C API: a connection, prepared statements
// with numbered parameters, and a write transaction. Errors carry the
// engine's own text, or our own wording for type and range problems found
// while reading a column.
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "usb-core/result.h"

namespace quillon {

// The name the engine is given for a file path: one it would read as a URI
// or as its in-memory name is made to start with "./", so that it names
// the file.
std::string plain_file_name(const std::string& path);

class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as "?1" in the SQL text.
  Status bind_int64(int index, std::int64_t value);
  Status bind_text(int index, std::string_view value);
  Status bind_blob(int index, std::span<const std::uint8_t> value);
  Status bind_null(int index);
  // Bind without copying: the bytes must stay valid until the statement has
  // been stepped and reset.
  Status bind_text_ref(int index, std::string_view value);
  Status bind_blob_ref(int index, std::span<const std::uint8_t> value);
  Status bind_optional_text(int index, const std::optional<std::string>& value);

  // Runs one step: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Runs a statement that returns no rows to completion.
  Status execute();
  // Makes the statement ready for new bindings.
  void reset();

  // Column readers check the stored type: a value of another type is an
  // error, never a silent conversion. Columns are numbered from 0.
  bool column_is_null(int column) const;
  Result<std::string> column_text(int column) const;
  // The same text without a copy; valid until the next step or reset.
  Result<std::string_view> column_text_view(int column) const;
  Result<std::optional<std::string>> column_optional_text(int column) const;
  Result<std::int64_t> column_int64(int column) const;
  // A BLOB column (a zero-length BLOB reads as no bytes).
  Result<std::vector<std::uint8_t>> column_blob(int column) const;
  // The same bytes without a copy; valid until the next step or reset.
  Result<std::span<const std::uint8_t>> column_blob_view(int column) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  Status check(int rc);
  std::string type_error(int column, const char* expected) const;

  sqlite3_stmt* stmt_ = nullptr;
};

enum class OpenMode {
  // Read-write, created when missing; used by the writer.
  ReadWriteCreate,
  // Read-write, created when missing, for a save's own new file that no
  // other program can know of yet: no file locks are taken (the engine's
  // "unix-none" file layer), so a file system without them works.
  ReadWriteCreatePrivate,
  // Read-only, never created; defensive and with an untrusted schema, since
  // a session file may come from anyone. Opened as immutable: nothing is
  // created beside the file (no "-wal", "-shm" or "-journal") and a folder
  // the user cannot write works. The connection holds a read lock of its own,
  // so that no other program writes the file meanwhile; it waits a few
  // seconds for a writer, then fails with "... is in use". A file whose
  // writer stopped mid-change (a rollback journal to play back) is refused
  // with a clear error; changes in a write-ahead log beside it are read.
  ReadOnlyUntrusted,
};

class Database {
 public:
  Database() = default;
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Opens a plain file path; URI file names are never interpreted, so a path
  // beginning with "file:" names exactly that file.
  static Result<Database> open(const std::string& path, OpenMode mode);

  // Runs a batch of statements separated by semicolons.
  Status exec(const char* sql);
  Result<Statement> prepare(std::string_view sql);
  // A statement prepared once per connection and reused, reset and with its
  // bindings cleared. The pointer stays valid until the connection closes.
  Result<Statement*> cached(std::string_view sql);
  // Reads a pragma that returns one integer.
  Result<std::int64_t> pragma_int(const char* name);

  // Bounds the work of every statement run from now on, together: after
  // about `steps` virtual machine steps a running statement is interrupted
  // (SQLite's "interrupted" error) and work_limit_reached() turns true.
  void limit_work(std::int64_t steps);
  bool work_limit_reached() const { return budget_ != nullptr && budget_->remaining < 0; }

  // Closes the connection, reporting a failure to close.
  Status close();
  bool is_open() const { return db_ != nullptr; }
  // A read-only connection that reads changes from a write-ahead log beside
  // the file.
  bool reads_through_log() const { return through_log_; }
  std::string error_text() const;
  sqlite3* handle() const { return db_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  void release() noexcept;

  struct WorkBudget {
    std::int64_t remaining = 0;
  };

  sqlite3* db_ = nullptr;
  std::map<std::string, std::unique_ptr<Statement>, std::less<>> cache_;
  // Where the progress handler counts; on the heap so that it stays put
  // when the Database moves.
  std::unique_ptr<WorkBudget> budget_;
  // A reader's own descriptor of the file, holding its read lock.
  int reader_lock_ = -1;
  bool through_log_ = false;
};

// A write transaction begun with "BEGIN IMMEDIATE;" that is rolled back when
// dropped without a commit.
class Transaction {
 public:
  static Result<Transaction> begin_immediate(Database& db);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&& other) noexcept;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  Status commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  void rollback() noexcept;

  // The raw handle, so that moving the owning Database does not matter.
  sqlite3* db_ = nullptr;
};

}  // namespace quillon
