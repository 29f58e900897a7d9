#include "backend/storage/store.h"

#include <unistd.h>

#include <utility>

#include "backend/storage/schema.h"

namespace quillon {

std::string map_store_error(const std::string& engine_text) { return engine_text; }

std::string map_json_error(const std::string& json_text) { return json_text; }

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

Status init_store_schema(SessionStore& store) {
  if (Status st = store.db.exec(kWriterPragmas); !st) return make_error(map_store_error(st.error()));
  // Pragmas take no bound parameters; both values are our own constants.
  std::string identity = "PRAGMA application_id = " + std::to_string(kQtraceApplicationId) +
                         "; PRAGMA user_version = " + std::to_string(kQtraceSchemaVersion) + ";";
  if (Status st = store.db.exec(identity.c_str()); !st) return make_error(map_store_error(st.error()));
  if (Status st = store.db.exec(kSchemaSql); !st) return make_error(map_store_error(st.error()));
  return {};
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
  return SessionStore{path, std::move(db.value()), std::nullopt, 0};
}

}  // namespace quillon
