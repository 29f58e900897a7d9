#include "backend/storage/schema.h"

namespace quillon {

const char* const kWriterPragmas =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA temp_store = MEMORY;"
    "PRAGMA busy_timeout = 5000;";

const char* const kSchemaSql = R"sql(
CREATE TABLE IF NOT EXISTS manifest (
  id INTEGER PRIMARY KEY CHECK(id = 1),
  product TEXT NOT NULL,
  schema_version INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  session_id TEXT NOT NULL,
  state_json TEXT NOT NULL,
  request_json TEXT,
  metadata_json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS devices (
  key TEXT PRIMARY KEY,
  json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS transfers (
  id TEXT PRIMARY KEY,
  seq INTEGER NOT NULL UNIQUE,
  device_key TEXT NOT NULL,
  timestamp TEXT NOT NULL,
  endpoint TEXT NOT NULL,
  endpoint_addr INTEGER NOT NULL,
  transfer_type TEXT NOT NULL,
  direction TEXT NOT NULL,
  status INTEGER,
  actual_length INTEGER NOT NULL DEFAULT 0,
  captured_length INTEGER NOT NULL DEFAULT 0,
  data_ref TEXT,
  payload_preview_hex TEXT NOT NULL DEFAULT '',
  payload_preview_ascii TEXT NOT NULL DEFAULT '',
  payload_preview_length INTEGER NOT NULL DEFAULT 0,
  payload_truncated INTEGER NOT NULL DEFAULT 0,
  json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS transfers_seq_idx ON transfers(seq);
CREATE INDEX IF NOT EXISTS transfers_device_seq_idx ON transfers(device_key, seq);
CREATE INDEX IF NOT EXISTS transfers_endpoint_addr_seq_idx ON transfers(endpoint_addr, seq);
CREATE INDEX IF NOT EXISTS transfers_direction_type_seq_idx ON transfers(direction, transfer_type, seq);
CREATE TABLE IF NOT EXISTS payloads (
  id TEXT PRIMARY KEY,
  bytes BLOB NOT NULL,
  preview_hex TEXT NOT NULL DEFAULT '',
  preview_ascii TEXT NOT NULL DEFAULT '',
  preview_length INTEGER NOT NULL DEFAULT 0,
  truncated INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS filters (
  id INTEGER PRIMARY KEY CHECK(id = 1),
  json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS annotations (
  id TEXT PRIMARY KEY,
  target_kind TEXT NOT NULL,
  target_id TEXT NOT NULL,
  json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS descriptors (
  id TEXT PRIMARY KEY,
  device_key TEXT NOT NULL,
  packet_id TEXT,
  kind TEXT NOT NULL,
  json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS descriptors_packet_idx ON descriptors(packet_id);
CREATE TABLE IF NOT EXISTS decoded_events (
  id TEXT PRIMARY KEY,
  packet_id TEXT NOT NULL,
  device_key TEXT NOT NULL,
  decoder TEXT NOT NULL,
  event_name TEXT NOT NULL,
  severity TEXT NOT NULL,
  json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS decoded_events_packet_idx ON decoded_events(packet_id);
CREATE TABLE IF NOT EXISTS diagnostics (
  id TEXT PRIMARY KEY,
  severity TEXT NOT NULL,
  json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS timeline (
  id TEXT PRIMARY KEY,
  timestamp TEXT NOT NULL,
  severity TEXT NOT NULL,
  json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS statistics (
  id INTEGER PRIMARY KEY CHECK(id = 1),
  json TEXT NOT NULL
);
)sql";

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
