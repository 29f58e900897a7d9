#include "backend/storage/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <utility>

#include "backend/storage/schema.h"
#include "platform-core/files/temp_file.h"

namespace quillon {

std::string map_store_error(const std::string& engine_text) { return engine_text; }

std::string map_json_error(const std::string& json_text) { return json_text; }

bool is_engine_out_of_memory(const std::string& text) { return text == sqlite3_errstr(SQLITE_NOMEM); }

std::string wrap_store_error_text(const std::string& temp_path, const std::string& os_text) {
  ::unlink(temp_path.c_str());
  return "failed to persist temporary file path: " + os_text;
}

Result<SessionStore> create_store(const std::string& path) {
  auto db = Database::open(path, OpenMode::ReadWriteCreate);
  if (!db) return make_error(map_store_error(db.error()));
  SessionStore store{path, std::move(db.value()), std::nullopt, 0};
  if (Status st = init_store_schema(store); !st) return make_error(st.error());
  return store;
}

namespace {

// Connection settings, identity pragmas, then a schema batch.
Status lay_out(SessionStore& store, const char* pragmas, const char* schema) {
  if (Status st = store.db.exec(pragmas); !st) return make_error(map_store_error(st.error()));
  // Pragmas take no bound parameters; both values are our own constants.
  std::string identity = "PRAGMA application_id = " + std::to_string(kQtraceApplicationId) +
                         "; PRAGMA user_version = " + std::to_string(kQtraceSchemaVersion) + ";";
  if (Status st = store.db.exec(identity.c_str()); !st) return make_error(map_store_error(st.error()));
  if (Status st = store.db.exec(schema); !st) return make_error(map_store_error(st.error()));
  return {};
}

Status sync_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_error(errno_text(errno));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return make_error(errno_text(err));
  return {};
}

Status file_size_of(Database& db, sqlite3_int64& size) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods == nullptr) {
    return make_error(sqlite3_errstr(SQLITE_CANTOPEN));
  }
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK) return make_error(sqlite3_errstr(SQLITE_IOERR));
  return {};
}

// The most pages a write-ahead log beside the file can add to it: one per
// frame (a 24-byte frame header and a page) after the log's 32-byte header.
sqlite3_int64 pages_in_log(const std::string& path, sqlite3_int64 page_size) {
  struct stat st {};
  if (page_size <= 0 || ::stat((plain_file_name(path) + "-wal").c_str(), &st) != 0 || st.st_size <= 32) return 0;
  return (st.st_size - 32) / (page_size + 24);
}

// A file cut short: the header's page count (kept by every writer since
// long ago) reaches past the end of the file and of the pages its
// write-ahead log holds. Pages a load never reads would not show the loss,
// so it is checked here.
Status check_whole_file(Database& db, const std::string& path, sqlite3_int64 size) {
  auto pages = db.pragma_int("page_count");
  if (!pages) return make_error(map_store_error(pages.error()));
  auto page_size = db.pragma_int("page_size");
  if (!page_size) return make_error(map_store_error(page_size.error()));
  if (*page_size <= 0) return {};
  const sqlite3_int64 logged = db.reads_through_log() ? pages_in_log(path, *page_size) : 0;
  if (*pages > 0 && *pages > size / *page_size + logged) return make_error(sqlite3_errstr(SQLITE_CORRUPT));
  return {};
}

// The tables a load reads.
constexpr std::string_view kLoadedTables[] = {"manifest", "devices",     "transfers",      "payloads",
                                              "filters",  "annotations", "descriptors",    "decoded_events",
                                              "diagnostics", "timeline", "statistics"};

bool is_loaded_table(std::string_view name) {
  for (std::string_view table : kLoadedTables) {
    if (sqlite3_strnicmp(table.data(), name.data(), static_cast<int>(table.size())) == 0 &&
        name.size() == table.size()) {
      return true;
    }
  }
  return false;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         sqlite3_strnicmp(text.data(), prefix.data(), static_cast<int>(prefix.size())) == 0;
}

// Every name a load reads must be an ordinary table (with only stored
// columns) or an index of one. A view, trigger or virtual table under one of
// those names, or a computed column, would run the file's own SQL during a
// load: such a file is refused as if the table were missing.
Status check_schema(Database& db) {
  auto stmt = db.prepare("SELECT type, name, tbl_name, sql FROM sqlite_schema");
  if (!stmt) return make_error(load_error_text(db, stmt.error()));
  for (;;) {
    auto row = stmt->step();
    if (!row) return make_error(load_error_text(db, row.error()));
    if (!*row) break;
    auto text = [&](int column) {
      const unsigned char* value = sqlite3_column_text(stmt->handle(), column);
      return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    const std::string type = text(0), name = text(1), table = text(2), sql = text(3);
    const bool ours = is_loaded_table(name);
    if (!ours && !is_loaded_table(table)) continue;
    const bool plain_table = type == "table" && ours && name == table && starts_with_nocase(sql, "CREATE TABLE");
    const bool index = type == "index" && is_loaded_table(table);
    if (!plain_table && !index) return make_error("no such table: " + (ours ? name : table));
  }
  for (std::string_view table : kLoadedTables) {
    // Our own constant names: no bound parameter is needed.
    auto columns = db.prepare("SELECT count(*) FROM pragma_table_xinfo('" + std::string(table) + "') WHERE hidden != 0");
    if (!columns) return make_error(load_error_text(db, columns.error()));
    auto row = columns->step();
    if (!row) return make_error(load_error_text(db, row.error()));
    auto computed = *row ? columns->column_int64(0) : Result<std::int64_t>(0);
    if (!computed) return make_error(computed.error());
    if (*computed != 0) return make_error("no such table: " + std::string(table));
  }
  return {};
}

}  // namespace

Status init_store_schema(SessionStore& store) { return lay_out(store, kWriterPragmas, kSchemaSql); }

namespace {

Result<SessionStore> create_bulk_file(const std::string& path, std::size_t records, const char* schema) {
  // The save's own temporary file: nobody else knows of it before the
  // rename, so it is written without file locks.
  auto db = Database::open(path, OpenMode::ReadWriteCreatePrivate);
  if (!db) return make_error(map_store_error(db.error()));
  SessionStore store{path, std::move(db.value()), std::nullopt, 0};
  if (records >= kLargeSessionRecords) {
    const char* pragma = records >= kHugeSessionRecords ? kHugeFilePageSizePragma : kLargeFilePageSizePragma;
    if (Status st = store.db.exec(pragma); !st) return make_error(map_store_error(st.error()));
  }
  if (Status st = lay_out(store, kBulkWriterPragmas, schema); !st) return make_error(st.error());
  auto tx = Transaction::begin_immediate(store.db);
  if (!tx) return make_error(map_store_error(tx.error()));
  store.batch.emplace(std::move(tx.value()));
  return store;
}

Status commit_batch(SessionStore& store) {
  if (!store.batch) return {};
  if (Status st = store.batch->commit(); !st) return make_error(map_store_error(st.error()));
  store.batch.reset();
  store.batch_count = 0;
  return {};
}

}  // namespace

Result<SessionStore> create_bulk_store(const std::string& path, std::size_t records) {
  return create_bulk_file(path, records, kSchemaTablesSql);
}

Result<SessionStore> create_payload_store(const std::string& path, std::size_t records) {
  return create_bulk_file(path, records, kPayloadsTableSql);
}

Status close_payload_store(SessionStore store) {
  if (Status st = commit_batch(store); !st) return st;
  if (Status st = store.db.close(); !st) return make_error(map_store_error(st.error()));
  return {};
}

Status copy_payload_rows(SessionStore& store, const std::string& scratch_path) {
  // A database is attached outside a transaction only.
  if (Status st = commit_batch(store); !st) return st;
  {
    auto attach = store.db.prepare("ATTACH DATABASE ?1 AS payload_scratch");
    if (!attach) return make_error(map_store_error(attach.error()));
    if (Status st = attach->bind_text(1, plain_file_name(scratch_path)); !st) return make_error(map_store_error(st.error()));
    if (Status st = attach->execute(); !st) return make_error(map_store_error(st.error()));
  }
  auto tx = Transaction::begin_immediate(store.db);
  if (!tx) return make_error(map_store_error(tx.error()));
  store.batch.emplace(std::move(tx.value()));
  // Both tables have the same definition and the target is empty, so the
  // engine moves the stored rows and index entries across as they are.
  if (Status st = store.db.exec("INSERT INTO main.payloads SELECT * FROM payload_scratch.payloads;"); !st) {
    return make_error(map_store_error(st.error()));
  }
  return {};
}

Status finalize_bulk_store(SessionStore store) {
  if (Status st = store.db.exec(kBulkIndexPragmas); !st) return make_error(map_store_error(st.error()));
  if (Status st = store.db.exec(kSchemaIndexesSql); !st) return make_error(map_store_error(st.error()));
  if (Status st = commit_batch(store); !st) return st;
  if (Status st = store.db.close(); !st) return make_error(map_store_error(st.error()));
  // The connection never synced: this is the one sync before the rename.
  return sync_file(store.path);
}

Status finalize_store(SessionStore store) {
  if (store.batch) {
    if (Status st = store.batch->commit(); !st) return make_error(map_store_error(st.error()));
    store.batch.reset();
    store.batch_count = 0;
  }
  if (Status st = store.db.exec(kFinishSql); !st) return make_error(map_store_error(st.error()));
  // SQLite answers a refused journal-mode change with the old mode rather
  // than an error; a file left in WAL mode is not a finished file.
  {
    auto mode = store.db.prepare("PRAGMA journal_mode");
    if (!mode) return make_error(map_store_error(mode.error()));
    auto row = mode->step();
    if (!row) return make_error(map_store_error(row.error()));
    auto text = *row ? mode->column_text(0) : Result<std::string>(make_error("no journal mode"));
    if (!text) return make_error(text.error());
    if (*text != "delete") return make_error("could not switch the journal mode to delete (still " + *text + ")");
  }
  if (Status st = store.db.close(); !st) return make_error(map_store_error(st.error()));
  return {};
}

Result<SessionStore> open_store_checked(const std::string& path) {
  auto db = Database::open(path, OpenMode::ReadOnlyUntrusted);
  if (!db) return make_error(map_store_error(db.error()));
  if (int rc = sqlite3_busy_timeout(db->handle(), 5000); rc != SQLITE_OK) {
    return make_error(map_store_error(db->error_text()));
  }
  // Bounds on what one load may cost, whatever the file holds: no text or
  // BLOB beyond kMaxLoadedValueBytes, temporary tables and sorts in memory
  // (never in files), and a number of steps that grows with the file's size
  // and is far above what reading a file of ours needs.
  sqlite3_limit(db->handle(), SQLITE_LIMIT_LENGTH, kMaxLoadedValueBytes);
  if (Status st = db->exec("PRAGMA temp_store = MEMORY;"); !st) return make_error(map_store_error(st.error()));
  sqlite3_int64 file_size = 0;
  if (Status st = file_size_of(*db, file_size); !st) return make_error(st.error());
  db->limit_work(kLoadStepsBase + kLoadStepsPerByte * file_size);

  auto app_id = db->pragma_int("application_id");
  if (!app_id) return make_error(map_store_error(app_id.error()));
  // The pragma reads the header's four bytes as a signed 32-bit number.
  if (*app_id != kQtraceApplicationId) {
    return make_error("unsupported .qtrace application_id " + std::to_string(*app_id));
  }
  auto version = db->pragma_int("user_version");
  if (!version) return make_error(map_store_error(version.error()));
  if (*version < 0) return make_error("user_version out of range: " + std::to_string(*version));
  if (*version != kQtraceSchemaVersion) {
    return make_error("unsupported .qtrace schema version " + std::to_string(*version));
  }
  if (Status st = check_schema(*db); !st) return make_error(st.error());
  if (Status st = check_whole_file(*db, path, file_size); !st) return make_error(st.error());
  return SessionStore{path, std::move(db.value()), std::nullopt, 0};
}

std::string load_error_text(const Database& db, const std::string& engine_text) {
  if (db.work_limit_reached()) return "the session file needs more work to read than a file of its size can";
  return map_store_error(engine_text);
}

}  // namespace quillon
