#include "backend/storage/db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "usb-core/json/utf8.h"

namespace quillon {

namespace {

// The engine's memory statistics take a global lock on every allocation,
// which no part of ours reads. They can only be turned off before the engine
// starts; every connection of ours opens here, so the first one does it. When
// something else in the process started the engine first, the call is
// refused and the statistics simply stay on.
void configure_engine_once() {
  static std::once_flag once;
  std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "integer";
    case SQLITE_FLOAT: return "real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "blob";
    default: return "null";
  }
}

// The engine's text for the last failure on `db`. A write past the process's
// file-size limit shows as a plain I/O error there; the user is told what
// actually stopped it.
std::string engine_error_text(sqlite3* db) {
  if (sqlite3_system_errno(db) == EFBIG) return "file too large";
  return sqlite3_errmsg(db);
}

// A read-only, immutable URI for a plain path: every byte but the unreserved
// ones and "/" percent-encoded, so that "?", "#" and "%" in a name stay part
// of it.
std::string immutable_uri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string name = plain_file_name(path);
  // "file://" would begin an authority: one leading slash names the same.
  std::size_t start = 0;
  while (name.size() - start > 1 && name[start] == '/' && name[start + 1] == '/') ++start;
  std::string uri = "file:";
  for (std::size_t i = start; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 0xF]);
    }
  }
  uri += "?immutable=1";
  return uri;
}

// Changes in a write-ahead log beside the file, which an immutable
// connection would not see.
bool has_pending_log(const std::string& path) {
  struct stat st {};
  return ::stat((plain_file_name(path) + "-wal").c_str(), &st) == 0 && st.st_size > 0;
}

// The engine's lock bytes in every database file: a writer about to write
// holds the pending byte, a writer in a transaction the reserved byte, and a
// writer that writes the file itself the whole shared range; readers hold
// read locks on the shared range.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kReservedByte = kPendingByte + 1;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;

int lock_range(int fd, int cmd, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return ::fcntl(fd, cmd, &lock);
}

bool no_locks_here(int err) { return err == ENOLCK || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// How long a load waits for another program's write to the file to end.
constexpr auto kWriterWait = std::chrono::seconds(5);

// Takes a read lock on the file's shared range as a reader of the engine
// does, so that no other program writes the file while it is read; waits
// while one is writing it. Returns the descriptor that holds the lock (-1
// where the file system has no locks or the file cannot be opened: the
// engine reports that), or an error once the wait is over.
Result<int> hold_reader_lock(const std::string& path) {
  const int fd = ::open(plain_file_name(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + kWriterWait;
  for (;;) {
    // The pending byte first, as the engine does: a writer waiting for the
    // readers to leave is not kept waiting by new ones.
    int rc = lock_range(fd, F_SETLK, F_RDLCK, kPendingByte, 1);
    if (rc == 0) {
      rc = lock_range(fd, F_SETLK, F_RDLCK, kSharedFirst, kSharedSize);
      const int err = errno;
      (void)lock_range(fd, F_SETLK, F_UNLCK, kPendingByte, 1);
      errno = err;
    }
    if (rc == 0) return fd;
    const int err = errno;
    if (no_locks_here(err)) return fd;
    if (err != EAGAIN && err != EACCES && err != EINTR) return fd;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return make_error("the session file \"" + path +
                        "\" is in use: another program is writing it. Try again when it has finished");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A rollback journal beside the file that the engine would play back: it
// begins with the journal's magic number and no writer holds the reserved
// byte (a writer in a transaction owns its journal). `lock_fd` is any open
// descriptor of the file.
bool has_hot_journal(const std::string& path, int lock_fd) {
  static constexpr unsigned char kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  const int fd = ::open((plain_file_name(path) + "-journal").c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  unsigned char head[8] = {};
  const bool magic = ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
                     std::memcmp(head, kMagic, sizeof head) == 0;
  ::close(fd);
  if (!magic) return false;
  if (lock_fd >= 0) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kReservedByte;
    probe.l_len = 1;
    if (::fcntl(lock_fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) return false;
  }
  return true;
}

}  // namespace

// Debian's SQLite is built to read URI file names even without the URI open
// flag. A relative path that looks like a URI, or a special name, gets a
// "./" so that it always names the plain file.
std::string plain_file_name(const std::string& path) {
  if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) return "./" + path;
  return path;
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Status Statement::check(int rc) {
  if (rc == SQLITE_OK) return {};
  return make_error(engine_error_text(sqlite3_db_handle(stmt_)));
}

Status Statement::bind_int64(int index, std::int64_t value) {
  return check(sqlite3_bind_int64(stmt_, index, value));
}

Status Statement::bind_text(int index, std::string_view value) {
  return check(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind_blob(int index, std::span<const std::uint8_t> value) {
  // A zero-length BLOB, never NULL: SQLite binds NULL for a null pointer.
  static const std::uint8_t kEmpty = 0;
  const void* data = value.empty() ? &kEmpty : value.data();
  return check(sqlite3_bind_blob64(stmt_, index, data, value.size(), SQLITE_TRANSIENT));
}

Status Statement::bind_text_ref(int index, std::string_view value) {
  return check(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8));
}

Status Statement::bind_blob_ref(int index, std::span<const std::uint8_t> value) {
  static const std::uint8_t kEmpty = 0;
  const void* data = value.empty() ? &kEmpty : value.data();
  return check(sqlite3_bind_blob64(stmt_, index, data, value.size(), SQLITE_STATIC));
}

Status Statement::bind_null(int index) { return check(sqlite3_bind_null(stmt_, index)); }

Status Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return make_error(engine_error_text(sqlite3_db_handle(stmt_)));
}

Status Statement::execute() {
  for (;;) {
    auto r = step();
    if (!r) return make_error(r.error());
    if (!*r) return {};
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::column_is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string Statement::type_error(int column, const char* expected) const {
  const char* name = sqlite3_column_name(stmt_, column);
  std::string out = "invalid column type ";
  out += type_name(sqlite3_column_type(stmt_, column));
  out += " at column ";
  out += std::to_string(column);
  if (name != nullptr) {
    out += " (";
    out += name;
    out += ")";
  }
  out += ", expected ";
  out += expected;
  return out;
}

Result<std::string_view> Statement::column_text_view(int column) const {
  if (column < 0 || column >= sqlite3_column_count(stmt_)) return make_error("column index out of range: " + std::to_string(column));
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return make_error(type_error(column, "text"));
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  int bytes = sqlite3_column_bytes(stmt_, column);
  if (text == nullptr || bytes <= 0) return std::string_view();
  const std::string_view view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes));
  if (!is_valid_utf8(view)) {
    return make_error("column " + std::to_string(column) + " holds text that is not valid UTF-8");
  }
  return view;
}

Result<std::string> Statement::column_text(int column) const {
  auto view = column_text_view(column);
  if (!view) return make_error(view.error());
  return std::string(*view);
}

Result<std::optional<std::string>> Statement::column_optional_text(int column) const {
  if (column >= 0 && column < sqlite3_column_count(stmt_) && column_is_null(column)) {
    return std::optional<std::string>();
  }
  auto text = column_text(column);
  if (!text) return make_error(text.error());
  return std::optional<std::string>(std::move(text.value()));
}

Result<std::int64_t> Statement::column_int64(int column) const {
  if (column < 0 || column >= sqlite3_column_count(stmt_)) return make_error("column index out of range: " + std::to_string(column));
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return make_error(type_error(column, "integer"));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<std::span<const std::uint8_t>> Statement::column_blob_view(int column) const {
  if (column < 0 || column >= sqlite3_column_count(stmt_)) return make_error("column index out of range: " + std::to_string(column));
  if (sqlite3_column_type(stmt_, column) != SQLITE_BLOB) return make_error(type_error(column, "blob"));
  const void* data = sqlite3_column_blob(stmt_, column);
  int bytes = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr || bytes <= 0) return std::span<const std::uint8_t>();
  return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(bytes));
}

Result<std::vector<std::uint8_t>> Statement::column_blob(int column) const {
  auto view = column_blob_view(column);
  if (!view) return make_error(view.error());
  return std::vector<std::uint8_t>(view->begin(), view->end());
}

// ---- Database ----

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      cache_(std::move(other.cache_)),
      budget_(std::move(other.budget_)),
      reader_lock_(std::exchange(other.reader_lock_, -1)),
      through_log_(other.through_log_) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    release();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    budget_ = std::move(other.budget_);
    reader_lock_ = std::exchange(other.reader_lock_, -1);
    through_log_ = other.through_log_;
  }
  return *this;
}

Database::~Database() { release(); }

void Database::release() noexcept {
  cache_.clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
  if (reader_lock_ >= 0) ::close(reader_lock_);
  reader_lock_ = -1;
}

Result<Database> Database::open(const std::string& path, OpenMode mode) {
  const bool untrusted = mode == OpenMode::ReadOnlyUntrusted;
  // A reader takes no lock through the engine (see below), so it holds one
  // of its own for as long as the connection is open.
  int reader_lock = -1;
  if (untrusted) {
    auto held = hold_reader_lock(path);
    if (!held) return make_error(held.error());
    reader_lock = *held;
    if (has_hot_journal(path, reader_lock)) {
      if (reader_lock >= 0) ::close(reader_lock);
      return make_error("the session file \"" + path +
                        "\" was left half-written: the program writing it stopped before it had finished, and its "
                        "unfinished change is still in \"" + path +
                        "-journal\". Open it once with a program that may write it, which undoes the change, then "
                        "open it here");
    }
  }
  // A log with changes beside the file belongs to a writer that is still at
  // work or was stopped: those changes are read through a plain read-only
  // connection. Nothing may be created beside a file opened for reading, so
  // that connection keeps the log's index in its own memory (exclusive
  // locking mode, set before the first read) instead of a "-shm" file, and
  // takes no file locks (which need write access in exclusive mode). The log
  // itself is only read. Otherwise the file is opened immutable.
  const bool through_log = untrusted && has_pending_log(path);
  int flags = !untrusted    ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX
              : through_log ? SQLITE_OPEN_READONLY
                            : SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
  const std::string name = untrusted && !through_log ? immutable_uri(path) : plain_file_name(path);
  const bool no_locks = through_log || mode == OpenMode::ReadWriteCreatePrivate;
  configure_engine_once();
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &raw, flags, no_locks ? "unix-none" : nullptr);
  Database db(raw);
  db.reader_lock_ = reader_lock;
  db.through_log_ = through_log;
  if (rc != SQLITE_OK) {
    return make_error(raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  }
  if (through_log) {
    // The log is opened on the first read: try one now, so that a log that
    // cannot be used gives a clear error.
    int applied = 0;
    if (sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &applied) != SQLITE_OK ||
        sqlite3_exec(raw, "PRAGMA locking_mode = EXCLUSIVE;", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(raw, "PRAGMA user_version;", nullptr, nullptr, nullptr) != SQLITE_OK) {
      return make_error("cannot read the changes in the session file's write-ahead log \"" + path + "-wal\" (" +
                        sqlite3_errmsg(raw) + ")");
    }
  }
  sqlite3_extended_result_codes(raw, 1);
  if (mode == OpenMode::ReadOnlyUntrusted) {
    int applied = 0;
    if (sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, &applied) != SQLITE_OK || applied != 1) {
      return make_error("could not make the connection defensive");
    }
    if (sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &applied) != SQLITE_OK || applied != 0) {
      return make_error("could not turn off the trusted schema");
    }
  }
  return db;
}

std::string Database::error_text() const { return db_ != nullptr ? sqlite3_errmsg(db_) : "database is closed"; }

Status Database::exec(const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string text = sqlite3_system_errno(db_) == EFBIG ? engine_error_text(db_)
                     : message != nullptr                ? std::string(message)
                                                         : engine_error_text(db_);
  sqlite3_free(message);
  return make_error(text);
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return make_error(sqlite3_errmsg(db_));
  }
  if (stmt == nullptr) return make_error("empty SQL statement");
  return Statement(stmt);
}

Result<Statement*> Database::cached(std::string_view sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end()) {
    it->second->reset();
    return it->second.get();
  }
  auto prepared = prepare(sql);
  if (!prepared) return make_error(prepared.error());
  auto owned = std::make_unique<Statement>(std::move(prepared.value()));
  Statement* raw = owned.get();
  cache_.emplace(std::string(sql), std::move(owned));
  return raw;
}

Result<std::int64_t> Database::pragma_int(const char* name) {
  auto stmt = prepare(std::string("PRAGMA ") + name);
  if (!stmt) return make_error(stmt.error());
  auto row = stmt->step();
  if (!row) return make_error(row.error());
  if (!*row) return make_error(std::string("PRAGMA ") + name + " returned no rows");
  return stmt->column_int64(0);
}

Status Database::close() {
  cache_.clear();
  if (db_ == nullptr) return {};
  int rc = sqlite3_close(db_);
  if (rc == SQLITE_OK) {
    db_ = nullptr;
    release();
    return {};
  }
  std::string text = engine_error_text(db_);
  sqlite3_close_v2(db_);
  db_ = nullptr;
  release();
  return make_error(text);
}

void Database::limit_work(std::int64_t steps) {
  if (db_ == nullptr) return;
  constexpr int kStepsPerCall = 1000;
  budget_ = std::make_unique<WorkBudget>(WorkBudget{steps});
  sqlite3_progress_handler(
      db_, kStepsPerCall,
      [](void* data) {
        auto* budget = static_cast<WorkBudget*>(data);
        budget->remaining -= kStepsPerCall;
        return budget->remaining < 0 ? 1 : 0;
      },
      budget_.get());
}

// ---- Transaction ----

Result<Transaction> Transaction::begin_immediate(Database& db) {
  if (Status st = db.exec("BEGIN IMMEDIATE;"); !st) return make_error(st.error());
  return Transaction(db.handle());
}

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
  if (this != &other) {
    rollback();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Transaction::~Transaction() { rollback(); }

Status Transaction::commit() {
  if (db_ == nullptr) return make_error("no transaction is open");
  char* message = nullptr;
  int rc = sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = sqlite3_system_errno(db_) == EFBIG ? engine_error_text(db_)
                       : message != nullptr                ? std::string(message)
                                                           : engine_error_text(db_);
    sqlite3_free(message);
    return make_error(text);  // still open: dropping it rolls back
  }
  db_ = nullptr;
  return {};
}

void Transaction::rollback() noexcept {
  if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) {
    sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
  }
  db_ = nullptr;
}

}  // namespace quillon
