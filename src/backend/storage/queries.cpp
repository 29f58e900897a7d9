#include "backend/storage/queries.h"

#include <concepts>
#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

#include "backend/storage/record_json.h"
#include "backend/storage/schema.h"
#include "usb-core/text/payload_text.h"
#include "usb-core/text/rfc3339.h"

namespace quillon {

namespace {

constexpr std::string_view kManifestSql = R"sql(INSERT OR REPLACE INTO manifest(
      id, product, schema_version, created_at, session_id, state_json, request_json, metadata_json
    ) VALUES(1, 'Quillon', ?1, ?2, ?3, ?4, ?5, ?6))sql";
constexpr std::string_view kDeviceSql = "INSERT OR REPLACE INTO devices(key, json) VALUES(?1, ?2)";
constexpr std::string_view kDescriptorSql =
    "INSERT OR REPLACE INTO descriptors(id, device_key, packet_id, kind, json) VALUES(?1, ?2, ?3, ?4, ?5)";
constexpr std::string_view kDecodedEventSql = R"sql(INSERT OR REPLACE INTO decoded_events(
      id, packet_id, device_key, decoder, event_name, severity, json
    ) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7))sql";
constexpr std::string_view kDiagnosticSql = "INSERT OR REPLACE INTO diagnostics(id, severity, json) VALUES(?1, ?2, ?3)";
constexpr std::string_view kTimelineSql =
    "INSERT OR REPLACE INTO timeline(id, timestamp, severity, json) VALUES(?1, ?2, ?3, ?4)";
constexpr std::string_view kFiltersSql = "INSERT OR REPLACE INTO filters(id, json) VALUES(1, ?1)";
constexpr std::string_view kAnnotationSql =
    "INSERT OR REPLACE INTO annotations(id, target_kind, target_id, json) VALUES(?1, ?2, ?3, ?4)";
constexpr std::string_view kStatisticsSql = "INSERT OR REPLACE INTO statistics(id, json) VALUES(1, ?1)";
constexpr std::string_view kPayloadSql = R"sql(INSERT OR REPLACE INTO payloads(
      id, bytes, preview_hex, preview_ascii, preview_length, truncated
    ) VALUES(?1, ?2, ?3, ?4, ?5, ?6))sql";
// The transfers table's columns in the order every transfer statement
// names them; what a record written again under its id keeps (its seq, or
// one more than the largest for a new id); and the previews of the payload
// row the dataRef (?11) names, '' and 0 when there is none.
#define QTRACE_TRANSFER_COLUMNS                                                                  \
  "id, seq, device_key, timestamp, endpoint, endpoint_addr, transfer_type, direction, status, " \
  "actual_length, captured_length, data_ref, payload_preview_hex, payload_preview_ascii, "       \
  "payload_preview_length, payload_truncated, json"
#define QTRACE_KEPT_SEQ \
  "COALESCE((SELECT seq FROM transfers WHERE id = ?1), (SELECT COALESCE(MAX(seq), 0) + 1 FROM transfers))"
#define QTRACE_DATA_REF_PREVIEWS                                  \
  "COALESCE((SELECT preview_hex FROM payloads WHERE id = ?11), ''), "   \
  "COALESCE((SELECT preview_ascii FROM payloads WHERE id = ?11), ''), " \
  "COALESCE((SELECT preview_length FROM payloads WHERE id = ?11), 0), " \
  "COALESCE((SELECT truncated FROM payloads WHERE id = ?11), 0)"

// A record written again under its id keeps its position; a new one goes
// after the last. The previews come from the payload row the record names,
// or are '' and 0 when there is none. (A VALUES row: an INSERT ... SELECT
// reading this table would go through a temporary table for every row.)
constexpr std::string_view kTransferSql =
    "INSERT OR REPLACE INTO transfers(" QTRACE_TRANSFER_COLUMNS ") VALUES(?1, " QTRACE_KEPT_SEQ
    ", ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, " QTRACE_DATA_REF_PREVIEWS ", ?12)";

// A bulk build's first try for each row: a plain INSERT, with the seq the
// writer counts itself (one more than the largest so far) and, when the
// payload row it names was written just before, that row's previews bound
// directly (?13 to ?16). A plain single-row INSERT needs no statement
// journal. When the id is taken already it fails without writing anything,
// and the row goes through an INSERT OR REPLACE statement instead.
constexpr std::string_view kBulkPayloadSql = R"sql(INSERT INTO payloads(
      id, bytes, preview_hex, preview_ascii, preview_length, truncated
    ) VALUES(?1, ?2, ?3, ?4, ?5, ?6))sql";
constexpr std::string_view kBulkTransferSql =
    "INSERT INTO transfers(" QTRACE_TRANSFER_COLUMNS
    ") VALUES(?1, ?17, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?13, ?14, ?15, ?16, ?12)";
constexpr std::string_view kBulkTransferLookupSql =
    "INSERT INTO transfers(" QTRACE_TRANSFER_COLUMNS
    ") VALUES(?1, ?17, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, " QTRACE_DATA_REF_PREVIEWS ", ?12)";

// A record written again under its id, with its previews bound as the
// plain INSERT binds them (?13 to ?16): it keeps its seq, like kTransferSql.
constexpr std::string_view kTransferReplaceSql =
    "INSERT OR REPLACE INTO transfers(" QTRACE_TRANSFER_COLUMNS ") VALUES(?1, " QTRACE_KEPT_SEQ
    ", ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?13, ?14, ?15, ?16, ?12)";

#undef QTRACE_TRANSFER_COLUMNS
#undef QTRACE_KEPT_SEQ
#undef QTRACE_DATA_REF_PREVIEWS

// Collects the first failure of a run of binds. Values are bound without a
// copy: run() steps and resets the statement while they are alive.
struct Binder {
  Statement& stmt;
  Status status{};

  void text(int i, std::string_view v) {
    if (status) status = stmt.bind_text_ref(i, v);
  }
  void optional_text(int i, const std::optional<std::string>& v) {
    if (!status) return;
    status = v ? stmt.bind_text_ref(i, *v) : stmt.bind_null(i);
  }
  // An id's or timestamp's text may be made on the spot: bound as a copy. (A template, so
  // that a std::string still picks the overload above.)
  template <MadeText Id>
  void text(int i, const Id& v) {
    typename Id::Buffer buffer;
    if (status) status = stmt.bind_text(i, v.view(buffer));
  }
  void optional_text(int i, const OptionalCompactId& v) {
    if (!status) return;
    if (!v) {
      status = stmt.bind_null(i);
      return;
    }
    text(i, *v);
  }
  void int64(int i, std::int64_t v) {
    if (status) status = stmt.bind_int64(i, v);
  }
  // SQLite integers are signed 64-bit; a larger count is refused rather
  // than stored wrapped.
  void uint64(int i, std::uint64_t v) {
    if (!status) return;
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      status = make_error("integer out of range for an SQLite column: " + std::to_string(v));
      return;
    }
    status = stmt.bind_int64(i, static_cast<std::int64_t>(v));
  }
  void blob(int i, std::span<const std::uint8_t> v) {
    if (status) status = stmt.bind_blob_ref(i, v);
  }
  void null(int i) {
    if (status) status = stmt.bind_null(i);
  }
};

// Prepares (once) and binds, then runs the statement.
template <class Bind>
Status run(SessionStore& store, std::string_view sql, Bind&& bind) {
  auto stmt = store.db.cached(sql);
  if (!stmt) return make_error(map_store_error(stmt.error()));
  Statement& s = **stmt;
  Binder binder{s};
  bind(binder);
  Status done = binder.status ? s.execute() : binder.status;
  s.reset();  // drops the borrowed values before they go out of scope
  if (!done) return make_error(map_store_error(done.error()));
  return {};
}

// The display names in ASCII lower case, which are the JSON texts.
std::string_view severity_text(DiagnosticSeverity severity) { return json_text(severity); }

}  // namespace

Status write_manifest_row(SessionStore& store, const SessionView& snapshot) {
  return write_manifest_row(store, snapshot, snapshot.metadata);
}

Status write_manifest_row(SessionStore& store, const SessionView& snapshot, const TextMap& metadata_map) {
  const std::string state = record_to_json(snapshot.state);
  std::optional<std::string> request;
  if (snapshot.request) request = record_to_json(*snapshot.request);
  const std::string metadata = record_to_json(metadata_map);
  const std::string now = format_now_rfc3339();
  return run(store, kManifestSql, [&](Binder& b) {
    b.int64(1, kQtraceSchemaVersion);
    b.text(2, now);
    b.text(3, snapshot.sessionId);
    b.text(4, state);
    b.optional_text(5, request);
    b.text(6, metadata);
  });
}

Status write_device_row(SessionStore& store, const UsbDeviceSummary& device) {
  const std::string json = record_to_json(device);
  return run(store, kDeviceSql, [&](Binder& b) {
    b.text(1, device.key);
    b.text(2, json);
  });
}

Status write_descriptor_row(SessionStore& store, const UsbDescriptorNode& node) {
  const std::string json = record_to_json(node);
  return run(store, kDescriptorSql, [&](Binder& b) {
    b.text(1, node.id);
    b.text(2, node.deviceKey);
    b.optional_text(3, node.packetId);
    b.text(4, node.kind);
    b.text(5, json);
  });
}

Status write_decoded_event_row(SessionStore& store, const DecodedEvent& event) {
  const std::string json = record_to_json(event);
  return run(store, kDecodedEventSql, [&](Binder& b) {
    b.text(1, event.id);
    b.text(2, event.packetId);
    b.text(3, event.deviceKey);
    b.text(4, event.decoder);
    b.text(5, event.event);
    b.text(6, severity_text(event.severity));
    b.text(7, json);
  });
}

Status write_diagnostic_row(SessionStore& store, const Diagnostic& diagnostic) {
  const std::string json = record_to_json(diagnostic);
  return run(store, kDiagnosticSql, [&](Binder& b) {
    b.text(1, diagnostic.id);
    b.text(2, severity_text(diagnostic.severity));
    b.text(3, json);
  });
}

Status write_timeline_row(SessionStore& store, const TimelineEvent& entry) {
  const std::string json = record_to_json(entry);
  return run(store, kTimelineSql, [&](Binder& b) {
    b.text(1, entry.id);
    b.text(2, entry.timestamp);
    b.text(3, severity_text(entry.severity));
    b.text(4, json);
  });
}

Status write_filters_row(SessionStore& store, const PacketFilter& filter) {
  const std::string json = record_to_json(filter);
  return run(store, kFiltersSql, [&](Binder& b) { b.text(1, json); });
}

Status write_annotation_row(SessionStore& store, const SessionAnnotation& annotation) {
  const std::string json = record_to_json(annotation);
  return run(store, kAnnotationSql, [&](Binder& b) {
    b.text(1, annotation.id);
    b.text(2, annotation.targetKind);
    b.text(3, annotation.targetId);
    b.text(4, json);
  });
}

Status write_statistics_row(SessionStore& store, const TransferStatistics& statistics) {
  const std::string json = record_to_json(statistics);
  return run(store, kStatisticsSql, [&](Binder& b) { b.text(1, json); });
}

Status write_payload_row(SessionStore& store, std::string_view id, std::span<const std::uint8_t> bytes) {
  const std::size_t shown = std::min(bytes.size(), kPayloadPreviewLimit);
  std::span<const std::uint8_t> head = bytes.first(shown);
  const std::string hex = format_payload_hex_preview(head);
  const std::string ascii = format_payload_ascii_preview(head);
  return run(store, kPayloadSql, [&](Binder& b) {
    b.text(1, id);
    b.blob(2, bytes);
    b.text(3, hex);
    b.text(4, ascii);
    b.int64(5, static_cast<std::int64_t>(shown));
    b.int64(6, bytes.size() > kPayloadPreviewLimit ? 1 : 0);
  });
}

Status write_usbmon_iso_row(SessionStore& store, std::string_view packet_id, std::span<const std::uint8_t> bytes) {
  const std::string id = std::string(kUsbmonIsoRowPrefix) + std::string(packet_id);
  return run(store, "INSERT OR IGNORE INTO payloads(id, bytes) VALUES(?1, ?2)", [&](Binder& b) {
    b.text(1, id);
    b.blob(2, bytes);
  });
}

Status write_usbmon_header_row(SessionStore& store, std::span<const std::uint8_t> bytes) {
  return run(store, "INSERT OR IGNORE INTO payloads(id, bytes) VALUES(?1, ?2)", [&](Binder& b) {
    b.text(1, kUsbmonHeaderRowId);
    b.blob(2, bytes);
  });
}

namespace {

// Parameters ?1 to ?12 of both transfer statements.
void bind_transfer(Binder& b, const UsbTransfer& t, std::string_view json) {
  b.text(1, t.id);
  b.text(2, t.deviceKey);
  b.text(3, t.timestamp);
  b.text(4, t.endpointLabel);
  b.int64(5, t.endpoint);
  b.text(6, json_text(t.transferType));
  b.text(7, json_text(t.direction));
  if (t.status) {
    b.int64(8, *t.status);
  } else {
    b.null(8);
  }
  b.uint64(9, t.actualLength);
  b.uint64(10, t.capturedLength);
  b.optional_text(11, t.dataRef);
  b.text(12, json);
}

}  // namespace

Status write_transfer_row(SessionStore& store, const PreviewedTransfer& record) {
  const std::string json = record_to_json(record.transfer);
  return run(store, kTransferSql, [&](Binder& b) { bind_transfer(b, record.transfer, json); });
}

namespace {

// Texts the compact form holds as they are: printable ASCII without quotes
// or backslashes. Anything else is left to the JSON writer.
bool plain_json_text(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

template <MadeText Id>
bool plain_json_text(const Id& id) {
  typename Id::Buffer buffer;
  return plain_json_text(id.view(buffer));
}

void append_text(std::string& out, std::string_view text) {
  out.push_back('"');
  out.append(text);
  out.push_back('"');
}

template <MadeText Id>
void append_text(std::string& out, const Id& id) {
  out.push_back('"');
  id.append_to(out);
  out.push_back('"');
}

template <class Int>
void append_int(std::string& out, Int value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

template <class Int>
void append_optional_int(std::string& out, const std::optional<Int>& value) {
  if (value) {
    append_int(out, *value);
  } else {
    out += "null";
  }
}

// The transfer's compact JSON, the bytes write_transfer_json writes: keys in
// declaration order, no whitespace. Written here directly when every text
// needs no escaping (the usual case), else by the JSON writer.
void append_transfer_json(std::string& out, const UsbTransfer& t) {
  if (!(plain_json_text(t.id) && plain_json_text(t.timestamp) && plain_json_text(t.urbId) &&
        plain_json_text(t.eventType) && plain_json_text(t.deviceKey) && plain_json_text(t.endpointLabel) &&
        (!t.dataRef || plain_json_text(*t.dataRef)))) {
    write_transfer_json(out, t);
    return;
  }
  out += "{\"id\":";
  append_text(out, t.id);
  out += ",\"timestamp\":";
  append_text(out, t.timestamp);
  out += ",\"urbId\":";
  append_text(out, t.urbId);
  out += ",\"eventType\":";
  append_text(out, t.eventType);
  out += ",\"deviceKey\":";
  append_text(out, t.deviceKey);
  out += ",\"bus\":";
  append_optional_int(out, t.bus);
  out += ",\"address\":";
  append_optional_int(out, t.address);
  out += ",\"direction\":";
  append_text(out, json_text(t.direction));
  out += ",\"endpoint\":";
  append_int(out, t.endpoint);
  out += ",\"endpointLabel\":";
  append_text(out, t.endpointLabel);
  out += ",\"transferType\":";
  append_text(out, json_text(t.transferType));
  out += ",\"status\":";
  append_optional_int(out, t.status);
  out += ",\"requestedLength\":";
  append_int(out, t.requestedLength);
  out += ",\"actualLength\":";
  append_int(out, t.actualLength);
  out += ",\"capturedLength\":";
  append_int(out, t.capturedLength);
  out += ",\"setup\":";
  if (t.setup) {
    out += "{\"bmRequestType\":";
    append_int(out, t.setup->bmRequestType);
    out += ",\"bRequest\":";
    append_int(out, t.setup->bRequest);
    out += ",\"wValue\":";
    append_int(out, t.setup->wValue);
    out += ",\"wIndex\":";
    append_int(out, t.setup->wIndex);
    out += ",\"wLength\":";
    append_int(out, t.setup->wLength);
    out += "}";
  } else {
    out += "null";
  }
  out += ",\"dataRef\":";
  if (t.dataRef) {
    append_text(out, *t.dataRef);
  } else {
    out += "null";
  }
  out += "}";
}

// Steps a bulk INSERT whose values are bound: true when the row went in,
// false when its key is taken (nothing written), or the engine's error. The
// statement is reset; the values stay bound until the next record binds its
// own over them.
Result<bool> step_insert(SessionStore& store, Statement& s) {
  const int rc = sqlite3_step(s.handle());
  Result<bool> out = true;
  if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE) {
    out = false;
  } else if (rc != SQLITE_DONE) {
    out = make_error(map_store_error(sqlite3_errmsg(store.db.handle())));
  }
  sqlite3_reset(s.handle());
  return out;
}

}  // namespace

void make_payload_preview_texts(std::span<const std::uint8_t> payload, TransferRowTexts& out) {
  out.hex.clear();
  out.ascii.clear();
  std::span<const std::uint8_t> head = payload.first(std::min(payload.size(), kPayloadPreviewLimit));
  append_payload_hex_preview(out.hex, head);
  append_payload_ascii_preview(out.ascii, head);
}

void make_transfer_row_texts(const UsbTransfer& transfer, const std::span<const std::uint8_t>* payload,
                             TransferRowTexts& out) {
  out.json.clear();
  append_transfer_json(out.json, transfer);
  if (payload != nullptr) {
    make_payload_preview_texts(*payload, out);
  } else {
    out.hex.clear();
    out.ascii.clear();
  }
}

Status BulkTransferWriter::prepare(Statement*& slot, std::string_view sql) {
  if (slot != nullptr) return {};
  auto stmt = store_.db.cached(sql);
  if (!stmt) return make_error(map_store_error(stmt.error()));
  slot = *stmt;
  return {};
}

RowPreviews payload_row_previews(std::span<const std::uint8_t> payload, const TransferRowTexts& texts) {
  return RowPreviews{texts.hex, texts.ascii, static_cast<std::int64_t>(std::min(payload.size(), kPayloadPreviewLimit)),
                     payload.size() > kPayloadPreviewLimit ? 1 : 0};
}

Status BulkTransferWriter::write_payload(std::string_view id, std::span<const std::uint8_t> payload,
                                         const TransferRowTexts& texts) {
  if (Status st = prepare(payload_, kBulkPayloadSql); !st) return st;
  const RowPreviews previews = payload_row_previews(payload, texts);
  auto bind_payload = [&](Binder& b) {
    b.text(1, id);
    b.blob(2, payload);
    b.text(3, previews.hex);
    b.text(4, previews.ascii);
    b.int64(5, previews.length);
    b.int64(6, previews.truncated);
  };
  Binder binder{*payload_};
  bind_payload(binder);
  if (!binder.status) return make_error(map_store_error(binder.status.error()));
  auto inserted = step_insert(store_, *payload_);
  if (!inserted) return make_error(inserted.error());
  if (*inserted) return {};
  return run(store_, kPayloadSql, bind_payload);
}

namespace {

// A bulk build's plain INSERT of a transfer row (?17 the next seq): the seq
// counts on when the row went in; a record whose id was written before goes
// through `replace_sql` with the same values and keeps its seq.
template <class Bind>
Status insert_transfer_row(SessionStore& store, Statement& stmt, std::string_view replace_sql,
                           std::uint64_t& next_seq, Bind&& bind) {
  Binder binder{stmt};
  bind(binder);
  binder.int64(17, static_cast<std::int64_t>(next_seq));
  if (!binder.status) return make_error(map_store_error(binder.status.error()));
  auto inserted = step_insert(store, stmt);
  if (!inserted) return make_error(inserted.error());
  if (*inserted) {
    next_seq += 1;
    return {};
  }
  return run(store, replace_sql, bind);
}

}  // namespace

Status BulkTransferWriter::write_transfer(const PreviewedTransfer& record, std::string_view json,
                                          const RowPreviews& previews) {
  if (Status st = prepare(transfer_, kBulkTransferSql); !st) return st;
  return insert_transfer_row(store_, *transfer_, kTransferReplaceSql, next_seq_, [&](Binder& b) {
    bind_transfer(b, record.transfer, json);
    b.text(13, previews.hex);
    b.text(14, previews.ascii);
    b.int64(15, previews.length);
    b.int64(16, previews.truncated);
  });
}

Status BulkTransferWriter::write(const PreviewedTransfer& record, std::optional<std::string_view> payload_id,
                                 std::span<const std::uint8_t> payload, const TransferRowTexts& texts) {
  if (payload_id) {
    if (Status st = write_payload(*payload_id, payload, texts); !st) return st;
    if (record.transfer.dataRef && *record.transfer.dataRef == *payload_id) {
      return write_transfer(record, texts.json, payload_row_previews(payload, texts));
    }
  }
  // The previews come from whatever payload row the dataRef names by now.
  if (Status st = prepare(lookup_, kBulkTransferLookupSql); !st) return st;
  return insert_transfer_row(store_, *lookup_, kTransferSql, next_seq_,
                             [&](Binder& b) { bind_transfer(b, record.transfer, texts.json); });
}

}  // namespace quillon
