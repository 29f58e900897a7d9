#include "backend/storage/views.h"

#include <utility>
#include <vector>

#include "backend/storage/record_json.h"

namespace quillon {

namespace {

// Device keys and endpoint labels take few distinct values in a capture:
// records read back share one text per value, as converted records do,
// instead of holding a copy each.
class RepeatedTexts {
 public:
  explicit RepeatedTexts(std::size_t limit) : limit_(limit) {}

  void share(SharedText& text) {
    for (const SharedText& known : known_) {
      if (known == text) {
        text = known;
        return;
      }
    }
    if (known_.size() < limit_) known_.push_back(text);
  }

 private:
  std::size_t limit_;
  std::vector<SharedText> known_;
};

// Enough for every endpoint of a device and for the devices of a usual capture.
constexpr std::size_t kSharedDeviceKeys = 32;
constexpr std::size_t kSharedEndpointLabels = 32;

constexpr std::string_view kManifestQuery =
    "SELECT session_id, state_json, request_json, metadata_json FROM manifest LIMIT 1";
constexpr std::string_view kTransfersQuery =
    "SELECT json, payload_preview_hex, payload_preview_ascii, payload_preview_length, payload_truncated\n"
    "    FROM transfers ORDER BY seq";
constexpr std::string_view kPayloadsQuery =
    "SELECT transfers.id, payloads.bytes\n"
    "FROM transfers INNER JOIN payloads ON payloads.id = transfers.data_ref";

// A file may claim any count; no more than this is set aside up front.
constexpr std::int64_t kMaxReservedRecords = 1 << 24;

Result<Statement> prepare(SessionStore& store, std::string_view sql) {
  auto stmt = store.db.prepare(sql);
  if (!stmt) return make_error(load_error_text(store.db, stmt.error()));
  return stmt;
}

// Every row's `json` column (column 0), read as a Record.
template <class Record>
Result<std::vector<Record>> load_json_rows(SessionStore& store, std::string_view sql) {
  auto stmt = prepare(store, sql);
  if (!stmt) return make_error(stmt.error());
  std::vector<Record> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return make_error(load_error_text(store.db, row.error()));
    if (!*row) break;
    auto text = stmt->column_text_view(0);
    if (!text) return make_error(text.error());
    auto record = record_from_json<Record>(*text);
    if (!record) return make_error(map_json_error(record.error()));
    out.push_back(std::move(record.value()));
  }
  return out;
}

// The `json` column of a single-row table, or nothing when it has no row.
Result<std::optional<std::string>> load_single_json(SessionStore& store, std::string_view sql) {
  auto stmt = prepare(store, sql);
  if (!stmt) return make_error(stmt.error());
  auto row = stmt->step();
  if (!row) return make_error(load_error_text(store.db, row.error()));
  if (!*row) return std::optional<std::string>();
  auto text = stmt->column_text(0);
  if (!text) return make_error(text.error());
  return std::optional<std::string>(std::move(text.value()));
}

template <class Record>
Result<Record> parse_json(const std::string& text) {
  auto record = record_from_json<Record>(text);
  if (!record) return make_error(map_json_error(record.error()));
  return record;
}

}  // namespace

Result<std::optional<std::string>> load_statistics(SessionStore& store) {
  return load_single_json(store, "SELECT json FROM statistics LIMIT 1");
}

Result<SessionView> load_session_manifest(SessionStore& store) {
  std::string session_id, state_json, metadata_json;
  std::optional<std::string> request_json;
  {
    auto stmt = prepare(store, kManifestQuery);
    if (!stmt) return make_error(stmt.error());
    auto row = stmt->step();
    if (!row) return make_error(load_error_text(store.db, row.error()));
    if (!*row) return make_error("missing .qtrace manifest");
    auto id = stmt->column_text(0);
    if (!id) return make_error(id.error());
    auto state = stmt->column_text(1);
    if (!state) return make_error(state.error());
    auto request = stmt->column_optional_text(2);
    if (!request) return make_error(request.error());
    auto metadata = stmt->column_text(3);
    if (!metadata) return make_error(metadata.error());
    session_id = std::move(id.value());
    state_json = std::move(state.value());
    request_json = std::move(request.value());
    metadata_json = std::move(metadata.value());
  }

  SessionView view;
  view.sessionId = std::move(session_id);

  auto devices = load_json_rows<UsbDeviceSummary>(store, "SELECT json FROM devices ORDER BY rowid");
  if (!devices) return make_error(devices.error());
  view.devices = std::move(devices.value());

  auto diagnostics = load_json_rows<Diagnostic>(store, "SELECT json FROM diagnostics ORDER BY rowid");
  if (!diagnostics) return make_error(diagnostics.error());
  view.diagnostics = std::move(diagnostics.value());

  auto annotations = load_json_rows<SessionAnnotation>(store, "SELECT json FROM annotations ORDER BY rowid");
  if (!annotations) return make_error(annotations.error());
  view.annotations = std::move(annotations.value());

  auto filter_json = load_single_json(store, "SELECT json FROM filters LIMIT 1");
  if (!filter_json) return make_error(filter_json.error());
  if (*filter_json) {
    auto filter = parse_json<PacketFilter>(**filter_json);
    if (!filter) return make_error(filter.error());
    view.filters = std::move(filter.value());
  }

  auto statistics_json = load_statistics(store);
  if (!statistics_json) return make_error(statistics_json.error());
  if (*statistics_json) {
    auto statistics = parse_json<TransferStatistics>(**statistics_json);
    if (!statistics) return make_error(statistics.error());
    view.statistics = std::move(statistics.value());
  }

  auto state = parse_json<CaptureState>(state_json);
  if (!state) return make_error(state.error());
  view.state = std::move(state.value());

  if (request_json) {
    auto request = parse_json<CaptureRequest>(*request_json);
    if (!request) return make_error(request.error());
    view.request = std::move(request.value());
  }

  auto metadata = parse_json<TextMap>(metadata_json);
  if (!metadata) return make_error(metadata.error());
  view.metadata = std::move(metadata.value());
  return view;
}

Result<PreviewedTransfer> read_transfer_row(const Statement& row) {
  PreviewedTransfer out;
  auto json = row.column_text_view(0);
  if (!json) return make_error(json.error());
  auto transfer = record_from_json<UsbTransfer>(*json);
  if (!transfer) {
    // Reported as a failed conversion of the text column, carrying the
    // JSON reader's text.
    return make_error("conversion error from type text at column 0 (json): " + transfer.error());
  }
  out.transfer = std::move(transfer.value());
  auto hex = row.column_text_view(1);
  if (!hex) return make_error(hex.error());
  out.payloadPreviewHex = *hex;
  auto ascii = row.column_text_view(2);
  if (!ascii) return make_error(ascii.error());
  out.payloadPreviewAscii = *ascii;
  auto length = row.column_int64(3);
  if (!length) return make_error(length.error());
  out.payloadPreviewLength = *length < 0 ? 0 : static_cast<std::uint64_t>(*length);
  auto truncated = row.column_int64(4);
  if (!truncated) return make_error(truncated.error());
  out.payloadTruncated = *truncated != 0;
  return out;
}

Result<std::vector<PreviewedTransfer>> load_transfers(SessionStore& store) {
  std::vector<PreviewedTransfer> out;
  {
    // A hint only: the rows are counted again as they are read.
    auto count = prepare(store, "SELECT count(*) FROM transfers");
    if (!count) return make_error(count.error());
    auto row = count->step();
    if (!row) return make_error(load_error_text(store.db, row.error()));
    auto n = *row ? count->column_int64(0) : Result<std::int64_t>(0);
    if (n && *n > 0 && *n <= kMaxReservedRecords) out.reserve(static_cast<std::size_t>(*n));
  }
  auto stmt = prepare(store, kTransfersQuery);
  if (!stmt) return make_error(stmt.error());
  RepeatedTexts device_keys(kSharedDeviceKeys);
  RepeatedTexts endpoint_labels(kSharedEndpointLabels);
  for (;;) {
    auto row = stmt->step();
    if (!row) return make_error(load_error_text(store.db, row.error()));
    if (!*row) break;
    auto record = read_transfer_row(*stmt);
    if (!record) return make_error(record.error());
    device_keys.share(record->transfer.deviceKey);
    endpoint_labels.share(record->transfer.endpointLabel);
    out.push_back(std::move(record.value()));
  }
  return out;
}

Result<PayloadMap> load_payloads(SessionStore& store) {
  auto stmt = prepare(store, kPayloadsQuery);
  if (!stmt) return make_error(stmt.error());
  PayloadMap out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return make_error(load_error_text(store.db, row.error()));
    if (!*row) break;
    auto id = stmt->column_text(0);
    if (!id) return make_error(id.error());
    auto bytes = stmt->column_blob(1);
    if (!bytes) return make_error(bytes.error());
    out.insert_or_assign(std::move(id.value()), std::move(bytes.value()));
  }
  return out;
}

Result<std::vector<UsbDescriptorNode>> load_descriptors(SessionStore& store) {
  return load_json_rows<UsbDescriptorNode>(store, "SELECT json FROM descriptors ORDER BY rowid");
}

Result<std::vector<DecodedEvent>> load_decoded_events(SessionStore& store) {
  auto events = load_json_rows<DecodedEvent>(store, "SELECT json FROM decoded_events ORDER BY rowid");
  if (!events) return events;
  RepeatedTexts device_keys(kSharedDeviceKeys);
  for (DecodedEvent& event : *events) device_keys.share(event.deviceKey);
  return events;
}

Result<std::vector<TimelineEvent>> load_timeline(SessionStore& store) {
  return load_json_rows<TimelineEvent>(store, "SELECT json FROM timeline ORDER BY rowid");
}

}  // namespace quillon
