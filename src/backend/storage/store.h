#pragma once
// An open session file: read-write while a save builds it, read-only while a
// load reads it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "backend/storage/db.h"
#include "usb-core/result.h"

namespace quillon {

// URB records go to disk in write transactions of this many records.
inline constexpr std::uint64_t kTransferBatchSize = 512;

struct SessionStore {
  std::string path;
  // Declared before the batch so that the batch is rolled back first when a
  // store is dropped, and the connection closed after it.
  Database db;
  // The write transaction begun by append_transfer, if one is open.
  std::optional<Transaction> batch;
  // URB records written since that transaction began.
  std::uint64_t batch_count = 0;

  bool batch_open() const { return batch.has_value(); }
};

// Opens (creating) the database read-write and lays out the schema.
Result<SessionStore> create_store(const std::string& path);
// Connection settings, identity pragmas and the schema batch.
Status init_store_schema(SessionStore& store);
// Commits what is open, checkpoints, switches to the DELETE journal mode and
// closes the connection; a failure to close is an error too.
Status finalize_store(SessionStore store);

// A whole file built in one go, for a save's private temporary file: the
// tables laid out without their secondary indexes and one write transaction
// open (the store's batch) that takes every row. Written with the same row
// writers and the bulk transfer writer; append_transfer must not be used on
// it. A session of kLargeSessionRecords URB records or more gets larger
// pages, one of kHugeSessionRecords larger still.
inline constexpr std::size_t kLargeSessionRecords = 16384;
inline constexpr std::size_t kHugeSessionRecords = 131072;
Result<SessionStore> create_bulk_store(const std::string& path, std::size_t records);
// Creates the secondary indexes, commits, closes the connection and syncs
// the file once.
Status finalize_bulk_store(SessionStore store);

// A bulk build of a large session can write its payload rows on a second
// connection, into a scratch file beside it that holds the payloads table
// alone (same definition, same settings), and copy them in at the end.
Result<SessionStore> create_payload_store(const std::string& path, std::size_t records);
// Commits and closes a payload store. No sync: the file is read once more,
// by copy_payload_rows, and then removed.
Status close_payload_store(SessionStore store);
// Copies every row of the closed payload store at `scratch_path` into the
// still empty payloads table of a bulk build, whose open batch is committed
// first and then begun again. The engine copies the rows and the id index
// as they are stored, in order, without decoding them.
Status copy_payload_rows(SessionStore& store, const std::string& scratch_path);

// Limits on one load: the longest text or BLOB it reads, and its work in
// SQLite virtual machine steps (a base plus so many per byte of the file).
inline constexpr int kMaxLoadedValueBytes = 256 * 1024 * 1024;
inline constexpr std::int64_t kLoadStepsBase = 50'000'000;
inline constexpr std::int64_t kLoadStepsPerByte = 64;

// Opens a session file read-only and checks its identity (application id
// and schema version), that the names it reads are plain tables of ours,
// and that it is whole. Its connection's work is bounded from here on.
Result<SessionStore> open_store_checked(const std::string& path);
// The text of an SQL failure during a load: the engine's text, or ours
// when the load ran out of its work bound.
std::string load_error_text(const Database& db, const std::string& engine_text);

// The texts of our errors: the engine's text and the JSON reader's or
// writer's text pass through unchanged.
std::string map_store_error(const std::string& engine_text);
// Whether an error text is the engine's own for a failed allocation.
bool is_engine_out_of_memory(const std::string& text);
std::string map_json_error(const std::string& json_text);
// "failed to persist temporary file path: {}" for a failed rename; deletes
// the temporary file.
std::string wrap_store_error_text(const std::string& temp_path, const std::string& os_text);

}  // namespace quillon
