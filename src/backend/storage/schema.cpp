#include "backend/storage/schema.h"

namespace quillon {

const char* const kWriterPragmas =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA temp_store = MEMORY;"
    "PRAGMA busy_timeout = 5000;";

// A bulk build writes a private file that is deleted on any failure, so it
// needs no write-ahead log and no syncs until the one before the rename. The
// rollback journal stays, in memory, so that a failed statement is undone
// cleanly; for a fresh file it holds next to nothing, since pages added in a
// transaction are never journaled. The page cache is bounded (16 MiB; a
// larger one measured no faster). Pages are read back through that cache,
// not a memory map: the index builds scan the whole table, and page faults
// on a map measured slower than reads, besides holding every page of the
// table in the process's memory.
const char* const kBulkWriterPragmas =
    "PRAGMA journal_mode = MEMORY;"
    "PRAGMA synchronous = OFF;"
    "PRAGMA locking_mode = EXCLUSIVE;"
    "PRAGMA cache_size = -16384;"
    "PRAGMA busy_timeout = 5000;";

// The index builds after the rows sort their keys in runs as large as the
// page cache and merge them. A smaller cache (4 MiB) makes shorter runs and
// takes less memory. The keys arrive almost in order (every index ends in
// seq), and sorting them on the building thread alone measured faster than
// with the engine's helper threads, whose hand-offs cost more than they save.
const char* const kBulkIndexPragmas =
    "PRAGMA cache_size = -4096;"
    "PRAGMA threads = 0;";

// The page size comes first: it holds only while the file is still empty.
// Larger pages hold more of the usual transfer rows with less left over, so
// a large file is smaller than with the engine's 4 KiB, and each page costs
// the writer, the index builds' table scans and the reader once for more
// rows; a small file is larger, as each of its tables and indexes takes at
// least a page. Sessions from kLargeSessionRecords records get 16 KiB pages,
// from kHugeSessionRecords 64 KiB, the largest the engine allows.
const char* const kLargeFilePageSizePragma = "PRAGMA page_size = 16384;";
const char* const kHugeFilePageSizePragma = "PRAGMA page_size = 65536;";

// Each statement once; the full schema interleaves them in the file's
// order, and a bulk build creates the secondary indexes after the rows.
#define QTRACE_TABLE_MANIFEST \
  "CREATE TABLE IF NOT EXISTS manifest (\n" \
  "  id INTEGER PRIMARY KEY CHECK(id = 1),\n" \
  "  product TEXT NOT NULL,\n" \
  "  schema_version INTEGER NOT NULL,\n" \
  "  created_at TEXT NOT NULL,\n" \
  "  session_id TEXT NOT NULL,\n" \
  "  state_json TEXT NOT NULL,\n" \
  "  request_json TEXT,\n" \
  "  metadata_json TEXT NOT NULL\n" \
  ");\n"
#define QTRACE_TABLE_DEVICES \
  "CREATE TABLE IF NOT EXISTS devices (\n" \
  "  key TEXT PRIMARY KEY,\n" \
  "  json TEXT NOT NULL\n" \
  ");\n"
#define QTRACE_TABLE_TRANSFERS \
  "CREATE TABLE IF NOT EXISTS transfers (\n" \
  "  id TEXT PRIMARY KEY,\n" \
  "  seq INTEGER NOT NULL UNIQUE,\n" \
  "  device_key TEXT NOT NULL,\n" \
  "  timestamp TEXT NOT NULL,\n" \
  "  endpoint TEXT NOT NULL,\n" \
  "  endpoint_addr INTEGER NOT NULL,\n" \
  "  transfer_type TEXT NOT NULL,\n" \
  "  direction TEXT NOT NULL,\n" \
  "  status INTEGER,\n" \
  "  actual_length INTEGER NOT NULL DEFAULT 0,\n" \
  "  captured_length INTEGER NOT NULL DEFAULT 0,\n" \
  "  data_ref TEXT,\n" \
  "  payload_preview_hex TEXT NOT NULL DEFAULT '',\n" \
  "  payload_preview_ascii TEXT NOT NULL DEFAULT '',\n" \
  "  payload_preview_length INTEGER NOT NULL DEFAULT 0,\n" \
  "  payload_truncated INTEGER NOT NULL DEFAULT 0,\n" \
  "  json TEXT NOT NULL\n" \
  ");\n"
#define QTRACE_INDEX_TRANSFERS_SEQ_IDX \
  "CREATE INDEX IF NOT EXISTS transfers_seq_idx ON transfers(seq);\n"
#define QTRACE_INDEX_TRANSFERS_DEVICE_SEQ_IDX \
  "CREATE INDEX IF NOT EXISTS transfers_device_seq_idx ON transfers(device_key, seq);\n"
#define QTRACE_INDEX_TRANSFERS_ENDPOINT_ADDR_SEQ_IDX \
  "CREATE INDEX IF NOT EXISTS transfers_endpoint_addr_seq_idx ON transfers(endpoint_addr, seq);\n"
#define QTRACE_INDEX_TRANSFERS_DIRECTION_TYPE_SEQ_IDX \
  "CREATE INDEX IF NOT EXISTS transfers_direction_type_seq_idx ON transfers(direction, transfer_type, seq);\n"
#define QTRACE_TABLE_PAYLOADS \
  "CREATE TABLE IF NOT EXISTS payloads (\n" \
  "  id TEXT PRIMARY KEY,\n" \
  "  bytes BLOB NOT NULL,\n" \
  "  preview_hex TEXT NOT NULL DEFAULT '',\n" \
  "  preview_ascii TEXT NOT NULL DEFAULT '',\n" \
  "  preview_length INTEGER NOT NULL DEFAULT 0,\n" \
  "  truncated INTEGER NOT NULL DEFAULT 0\n" \
  ");\n"
#define QTRACE_TABLE_FILTERS \
  "CREATE TABLE IF NOT EXISTS filters (\n" \
  "  id INTEGER PRIMARY KEY CHECK(id = 1),\n" \
  "  json TEXT NOT NULL\n" \
  ");\n"
#define QTRACE_TABLE_ANNOTATIONS \
  "CREATE TABLE IF NOT EXISTS annotations (\n" \
  "  id TEXT PRIMARY KEY,\n" \
  "  target_kind TEXT NOT NULL,\n" \
  "  target_id TEXT NOT NULL,\n" \
  "  json TEXT NOT NULL\n" \
  ");\n"
#define QTRACE_TABLE_DESCRIPTORS \
  "CREATE TABLE IF NOT EXISTS descriptors (\n" \
  "  id TEXT PRIMARY KEY,\n" \
  "  device_key TEXT NOT NULL,\n" \
  "  packet_id TEXT,\n" \
  "  kind TEXT NOT NULL,\n" \
  "  json TEXT NOT NULL\n" \
  ");\n"
#define QTRACE_INDEX_DESCRIPTORS_PACKET_IDX \
  "CREATE INDEX IF NOT EXISTS descriptors_packet_idx ON descriptors(packet_id);\n"
#define QTRACE_TABLE_DECODED_EVENTS \
  "CREATE TABLE IF NOT EXISTS decoded_events (\n" \
  "  id TEXT PRIMARY KEY,\n" \
  "  packet_id TEXT NOT NULL,\n" \
  "  device_key TEXT NOT NULL,\n" \
  "  decoder TEXT NOT NULL,\n" \
  "  event_name TEXT NOT NULL,\n" \
  "  severity TEXT NOT NULL,\n" \
  "  json TEXT NOT NULL\n" \
  ");\n"
#define QTRACE_INDEX_DECODED_EVENTS_PACKET_IDX \
  "CREATE INDEX IF NOT EXISTS decoded_events_packet_idx ON decoded_events(packet_id);\n"
#define QTRACE_TABLE_DIAGNOSTICS \
  "CREATE TABLE IF NOT EXISTS diagnostics (\n" \
  "  id TEXT PRIMARY KEY,\n" \
  "  severity TEXT NOT NULL,\n" \
  "  json TEXT NOT NULL\n" \
  ");\n"
#define QTRACE_TABLE_TIMELINE \
  "CREATE TABLE IF NOT EXISTS timeline (\n" \
  "  id TEXT PRIMARY KEY,\n" \
  "  timestamp TEXT NOT NULL,\n" \
  "  severity TEXT NOT NULL,\n" \
  "  json TEXT NOT NULL\n" \
  ");\n"
#define QTRACE_TABLE_STATISTICS \
  "CREATE TABLE IF NOT EXISTS statistics (\n" \
  "  id INTEGER PRIMARY KEY CHECK(id = 1),\n" \
  "  json TEXT NOT NULL\n" \
  ");\n"

const char* const kSchemaSql =
    QTRACE_TABLE_MANIFEST
    QTRACE_TABLE_DEVICES
    QTRACE_TABLE_TRANSFERS
    QTRACE_INDEX_TRANSFERS_SEQ_IDX
    QTRACE_INDEX_TRANSFERS_DEVICE_SEQ_IDX
    QTRACE_INDEX_TRANSFERS_ENDPOINT_ADDR_SEQ_IDX
    QTRACE_INDEX_TRANSFERS_DIRECTION_TYPE_SEQ_IDX
    QTRACE_TABLE_PAYLOADS
    QTRACE_TABLE_FILTERS
    QTRACE_TABLE_ANNOTATIONS
    QTRACE_TABLE_DESCRIPTORS
    QTRACE_INDEX_DESCRIPTORS_PACKET_IDX
    QTRACE_TABLE_DECODED_EVENTS
    QTRACE_INDEX_DECODED_EVENTS_PACKET_IDX
    QTRACE_TABLE_DIAGNOSTICS
    QTRACE_TABLE_TIMELINE
    QTRACE_TABLE_STATISTICS;

const char* const kSchemaTablesSql =
    QTRACE_TABLE_MANIFEST
    QTRACE_TABLE_DEVICES
    QTRACE_TABLE_TRANSFERS
    QTRACE_TABLE_PAYLOADS
    QTRACE_TABLE_FILTERS
    QTRACE_TABLE_ANNOTATIONS
    QTRACE_TABLE_DESCRIPTORS
    QTRACE_TABLE_DECODED_EVENTS
    QTRACE_TABLE_DIAGNOSTICS
    QTRACE_TABLE_TIMELINE
    QTRACE_TABLE_STATISTICS;

const char* const kSchemaIndexesSql =
    QTRACE_INDEX_TRANSFERS_SEQ_IDX
    QTRACE_INDEX_TRANSFERS_DEVICE_SEQ_IDX
    QTRACE_INDEX_TRANSFERS_ENDPOINT_ADDR_SEQ_IDX
    QTRACE_INDEX_TRANSFERS_DIRECTION_TYPE_SEQ_IDX
    QTRACE_INDEX_DESCRIPTORS_PACKET_IDX
    QTRACE_INDEX_DECODED_EVENTS_PACKET_IDX;

const char* const kPayloadsTableSql = QTRACE_TABLE_PAYLOADS;

const char* const kClearTablesSql =
    "DELETE FROM manifest;"
    "DELETE FROM devices;"
    "DELETE FROM transfers;"
    "DELETE FROM payloads;"
    "DELETE FROM filters;"
    "DELETE FROM annotations;"
    "DELETE FROM descriptors;"
    "DELETE FROM decoded_events;"
    "DELETE FROM diagnostics;"
    "DELETE FROM timeline;"
    "DELETE FROM statistics;";

const char* const kFinishSql = "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE;";

}  // namespace quillon
