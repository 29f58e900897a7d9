#include "backend/storage/views.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <future>
#include <system_error>
#include <thread>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backend/storage/queries.h"
#include "backend/storage/record_json.h"
#include "usb-core/memory/thread_room.h"
#include "usb-core/text/payload_text.h"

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

  // The shared text equal to `text`, made (and remembered) when new.
  SharedText get(std::string_view text) {
    for (const SharedText& known : known_) {
      if (known.view() == text) return known;
    }
    SharedText made(text);
    if (known_.size() < limit_) known_.push_back(made);
    return made;
  }

 private:
  std::size_t limit_;
  std::vector<SharedText> known_;
};

// Enough for every endpoint of a device and for the devices of a usual capture.
constexpr std::size_t kSharedDeviceKeys = 32;
constexpr std::size_t kSharedEndpointLabels = 32;

constexpr std::string_view kManifestQuery =
    "SELECT session_id, state_json, request_json, metadata_json FROM manifest LIMIT 2";
constexpr std::string_view kTransfersQuery =
    "SELECT json, payload_preview_hex, payload_preview_ascii, payload_preview_length, payload_truncated\n"
    "    FROM transfers ORDER BY seq";
// The same rows with the column that pairs them with payload rows, and seq.
// Read first in rowid order, a plain scan of the table, which is seq order
// unless a record was written twice; the rows are then read again in seq
// order.
constexpr std::string_view kTransfersByRowidQuery =
    "SELECT json, payload_preview_hex, payload_preview_ascii, payload_preview_length, payload_truncated, data_ref,\n"
    "    seq FROM transfers ORDER BY rowid";
constexpr std::string_view kTransfersBySeqQuery =
    "SELECT json, payload_preview_hex, payload_preview_ascii, payload_preview_length, payload_truncated, data_ref,\n"
    "    seq FROM transfers ORDER BY seq";
// One reader's share of a large file's rows, by rowid.
constexpr std::string_view kTransfersRangeQuery =
    "SELECT json, payload_preview_hex, payload_preview_ascii, payload_preview_length, payload_truncated, data_ref,\n"
    "    seq FROM transfers WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid";
// Payload rows once each, in the order they were written; transfers are
// paired with them by data_ref, as the join below does.
constexpr std::string_view kPayloadRowsQuery = "SELECT id, bytes FROM payloads ORDER BY rowid";
constexpr std::string_view kTransferRefsQuery = "SELECT id, data_ref FROM transfers WHERE data_ref IS NOT NULL";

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


// Reads the compact JSON form the writer stores for a transfer, and nothing
// else: its keys in the writer's order, no whitespace, strings without
// escapes, plain integers in range. For such a text it gives what the JSON
// reader gives; for any other text it gives up (false), and the row is read
// by the JSON reader, which also words any error.
class CompactTransferText {
 public:
  explicit CompactTransferText(std::string_view text) : s_(text) {}

  struct Fields {
    std::string_view id, timestamp, urb_id, event_type, device_key, endpoint_label;
    std::optional<std::string_view> data_ref;
    UsbTransfer* out;
  };

  bool read(Fields& f) {
    UsbTransfer& t = *f.out;
    std::string_view direction, type;
    std::uint64_t endpoint = 0;
    if (!(lit("{\"id\":") && str(f.id) && lit(",\"timestamp\":") && str(f.timestamp) && lit(",\"urbId\":") &&
          str(f.urb_id) && lit(",\"eventType\":") && str(f.event_type) && lit(",\"deviceKey\":") &&
          str(f.device_key) && lit(",\"bus\":") && optional_uint(t.bus) && lit(",\"address\":") &&
          optional_uint(t.address) && lit(",\"direction\":") && str(direction) && lit(",\"endpoint\":") &&
          uint(endpoint, 0xFF) && lit(",\"endpointLabel\":") && str(f.endpoint_label) &&
          lit(",\"transferType\":") && str(type) && lit(",\"status\":") && optional_status(t.status) &&
          lit(",\"requestedLength\":") && uint(t.requestedLength, UINT64_MAX) && lit(",\"actualLength\":") &&
          uint(t.actualLength, UINT64_MAX) && lit(",\"capturedLength\":") && uint(t.capturedLength, UINT64_MAX) &&
          lit(",\"setup\":") && setup(t.setup) && lit(",\"dataRef\":"))) {
      return false;
    }
    if (lit("null")) {
      f.data_ref.reset();
    } else {
      std::string_view ref;
      if (!str(ref)) return false;
      f.data_ref = ref;
    }
    if (!lit("}") || p_ != s_.size()) return false;
    auto dir = parse_json_text<UsbDirection>(direction);
    auto kind = parse_json_text<UsbTransferType>(type);
    if (!dir || !kind) return false;
    t.direction = *dir;
    t.transferType = *kind;
    t.endpoint = static_cast<std::uint8_t>(endpoint);
    return true;
  }

 private:
  bool lit(std::string_view text) {
    if (s_.substr(p_, text.size()) != text) return false;
    p_ += text.size();
    return true;
  }
  bool str(std::string_view& out) {
    if (p_ >= s_.size() || s_[p_] != '"') return false;
    const std::size_t start = ++p_;
    while (p_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[p_]);
      if (c == '"') {
        out = s_.substr(start, p_ - start);
        ++p_;
        return true;
      }
      if (c == '\\' || c < 0x20) return false;
      ++p_;
    }
    return false;
  }
  bool digits(std::uint64_t& out, std::uint64_t max) {
    if (p_ >= s_.size() || s_[p_] < '0' || s_[p_] > '9') return false;
    if (s_[p_] == '0' && p_ + 1 < s_.size() && s_[p_ + 1] >= '0' && s_[p_ + 1] <= '9') return false;
    std::uint64_t value = 0;
    while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') {
      const std::uint64_t digit = static_cast<std::uint64_t>(s_[p_] - '0');
      if (value > (max - digit) / 10) return false;
      value = value * 10 + digit;
      ++p_;
    }
    // A fraction or an exponent is for the JSON reader to judge.
    if (p_ < s_.size() && (s_[p_] == '.' || s_[p_] == 'e' || s_[p_] == 'E')) return false;
    out = value;
    return true;
  }
  template <class T>
  bool uint(T& out, std::uint64_t max) {
    std::uint64_t value = 0;
    if (!digits(value, max)) return false;
    out = static_cast<T>(value);
    return true;
  }
  bool optional_uint(std::optional<std::uint16_t>& out) {
    if (lit("null")) {
      out.reset();
      return true;
    }
    std::uint16_t value = 0;
    if (!uint(value, 0xFFFF)) return false;
    out = value;
    return true;
  }
  bool optional_status(std::optional<std::int32_t>& out) {
    if (lit("null")) {
      out.reset();
      return true;
    }
    const bool negative = lit("-");
    std::uint64_t magnitude = 0;
    if (!digits(magnitude, negative ? 2147483648ULL : 2147483647ULL)) return false;
    out = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude));
    return true;
  }
  bool setup(std::optional<UsbSetupPacket>& out) {
    if (lit("null")) {
      out.reset();
      return true;
    }
    UsbSetupPacket packet;
    if (!(lit("{\"bmRequestType\":") && uint(packet.bmRequestType, 0xFF) && lit(",\"bRequest\":") &&
          uint(packet.bRequest, 0xFF) && lit(",\"wValue\":") && uint(packet.wValue, 0xFFFF) &&
          lit(",\"wIndex\":") && uint(packet.wIndex, 0xFFFF) && lit(",\"wLength\":") &&
          uint(packet.wLength, 0xFFFF) && lit("}"))) {
      return false;
    }
    out = packet;
    return true;
  }

  std::string_view s_;
  std::size_t p_ = 0;
};

// Texts that repeat from row to row, shared instead of allocated again:
// device keys and endpoint labels take few values, a submission and its
// completion carry the same request id, and equal payloads the same
// previews.
struct RowTexts {
  RepeatedTexts device_keys{kSharedDeviceKeys};
  RepeatedTexts endpoint_labels{kSharedEndpointLabels};
  CompactUrbId last_urb_id;
  // The last row's preview and the texts it was read from: rows that repeat
  // them share one preview.
  std::string last_hex, last_ascii;
  PayloadPreview last_preview;

  template <class Text>
  static Text again(Text& last, std::string_view text) {
    if (last != text) last = Text(text);
    return last;
  }
  PayloadPreview preview_again(std::string_view hex, std::string_view ascii) {
    if (hex != last_hex || ascii != last_ascii) {
      last_preview = PayloadPreview::from_texts(hex, ascii);
      last_hex.assign(hex);
      last_ascii.assign(ascii);
    }
    return last_preview;
  }
};

// A preview longer than the writer ever makes (the first
// kPayloadPreviewLimit bytes of a payload) is cut to that length at a
// character boundary, so a file cannot make the views lay out megabytes of
// text per row.
std::string_view bounded_preview(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}
constexpr std::size_t kHexPreviewChars = payload_hex_preview_size(kPayloadPreviewLimit);
constexpr std::size_t kAsciiPreviewChars = kPayloadPreviewLimit;

// A text column's bytes as stored, valid until the next step.
std::string_view raw_text(const Statement& row, int column) {
  const unsigned char* text = sqlite3_column_text(row.handle(), column);
  const int size = sqlite3_column_bytes(row.handle(), column);
  if (text == nullptr || size <= 0) return {};
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
}

// The data_ref column of a transfer row: text, or none (NULL, or a value no
// payload id could equal).
struct RowRef {
  bool present = false;
  std::string_view text;
};

// One row of kTransfersByRowidQuery into `out` (a default record), with
// the row's data_ref in `ref`. Same results and errors as read_transfer_row.
Status read_transfer_row_into(const Statement& row, RowTexts& texts, PreviewedTransfer& out, RowRef& ref) {
  auto json = row.column_text_view(0);
  if (!json) return make_error(json.error());
  UsbTransfer& t = out.transfer;
  CompactTransferText compact(*json);
  CompactTransferText::Fields f{};
  f.out = &t;
  if (compact.read(f)) {
    t.id = f.id;
    t.timestamp = CompactTimestamp(f.timestamp);
    t.urbId = RowTexts::again(texts.last_urb_id, f.urb_id);
    t.eventType.assign(f.event_type);
    t.deviceKey = texts.device_keys.get(f.device_key);
    t.endpointLabel = texts.endpoint_labels.get(f.endpoint_label);
    if (f.data_ref) {
      t.dataRef.emplace(*f.data_ref);
    } else {
      t.dataRef.reset();
    }
  } else {
    auto transfer = record_from_json<UsbTransfer>(*json);
    if (!transfer) return make_error("conversion error from type text at column 0 (json): " + transfer.error());
    t = std::move(transfer.value());
    texts.device_keys.share(t.deviceKey);
    texts.endpoint_labels.share(t.endpointLabel);
  }
  auto hex = row.column_text_view(1);
  if (!hex) return make_error(hex.error());
  const std::string_view hex_text = bounded_preview(*hex, kHexPreviewChars);
  auto ascii = row.column_text_view(2);
  if (!ascii) return make_error(ascii.error());
  out.payloadPreview = texts.preview_again(hex_text, bounded_preview(*ascii, kAsciiPreviewChars));
  auto length = row.column_int64(3);
  if (!length) return make_error(length.error());
  out.payloadPreviewLength = std::clamp<std::int64_t>(*length, 0, kPayloadPreviewLimit);
  auto truncated = row.column_int64(4);
  if (!truncated) return make_error(truncated.error());
  out.payloadTruncated = *truncated != 0;
  // Matched byte for byte, as the engine compares texts: not checked as
  // UTF-8, which it never needs to be.
  ref = RowRef{};
  if (sqlite3_column_type(row.handle(), 5) == SQLITE_TEXT) ref = RowRef{true, raw_text(row, 5)};
  return {};
}

// The answer of a "SELECT count(*) FROM ..." query.
Result<std::int64_t> count_rows(SessionStore& store, std::string_view count_sql) {
  auto stmt = prepare(store, count_sql);
  if (!stmt) return make_error(stmt.error());
  auto row = stmt->step();
  if (!row) return make_error(load_error_text(store.db, row.error()));
  return *row ? stmt->column_int64(0) : Result<std::int64_t>(0);
}

// Room for the rows a count names, as a hint only: the rows are counted
// again as they are read, and a count out of bounds reserves nothing.
template <class Container>
Status reserve_rows(SessionStore& store, std::string_view count_sql, Container& out) {
  auto n = count_rows(store, count_sql);
  if (!n) return make_error(n.error());
  if (*n > 0 && *n <= kMaxReservedRecords) out.reserve(static_cast<std::size_t>(*n));
  return {};
}

// The payload rows by id, each read once.
Result<std::unordered_map<std::string, PayloadBytes>> load_payload_rows(SessionStore& store) {
  std::unordered_map<std::string, PayloadBytes> out;
  if (Status st = reserve_rows(store, "SELECT count(*) FROM payloads", out); !st) return make_error(st.error());
  auto stmt = prepare(store, kPayloadRowsQuery);
  if (!stmt) return make_error(stmt.error());
  for (;;) {
    auto row = stmt->step();
    if (!row) return make_error(load_error_text(store.db, row.error()));
    if (!*row) break;
    // An id that is no text can equal no data_ref.
    if (sqlite3_column_type(stmt->handle(), 0) != SQLITE_TEXT) continue;
    const std::string_view id = raw_text(*stmt, 0);
    // Isochronous header rows are read by load_usbmon_iso; no data_ref names them.
    if (id.starts_with(kUsbmonIsoRowPrefix)) continue;
    auto bytes = stmt->column_blob_view(1);
    if (!bytes) return make_error(bytes.error());
    out.insert_or_assign(std::string(id), PayloadBytes(*bytes));
  }
  return out;
}

// Which payload row each record names: the record's own dataRef, unless
// the row's data_ref column says otherwise (then kept here, by index).
using DifferingRefs = std::vector<std::pair<std::size_t, std::optional<std::string>>>;
struct PayloadRefs {
  DifferingRefs differing;
};

// Keeps the row's data_ref under `index` when it is not the record's own.
void note_differing_ref(const PreviewedTransfer& record, const RowRef& ref, std::size_t index, DifferingRefs& out) {
  const OptionalCompactId& own = record.transfer.dataRef;
  const bool same = ref.present ? own && *own == ref.text : !own;
  if (same) return;
  std::optional<std::string> differing;
  if (ref.present) differing.emplace(ref.text.data(), ref.text.size());
  out.emplace_back(index, std::move(differing));
}

// Packet id to the bytes of the payload row its data_ref names; transfers
// that name the same row share its one copy.
using PayloadRows = std::unordered_map<std::string, PayloadBytes>;

PayloadMap pair_payloads(const PayloadRows* rows, const std::vector<PreviewedTransfer>& records,
                         const PayloadRefs& refs) {
  PayloadMap out;
  if (rows->empty()) return out;
  out.reserve(std::min(records.size(), rows->size()));
  auto pair = [&](const CompactId& packet_id, const auto& data_ref) {
    if (!data_ref) return;
    auto found = rows->find(std::string(*data_ref));
    if (found != rows->end()) out.insert_or_assign(packet_id.str(), found->second);
  };
  std::size_t next_differing = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (next_differing < refs.differing.size() && refs.differing[next_differing].first == i) {
      pair(records[i].transfer.id, refs.differing[next_differing].second);
      ++next_differing;
    } else {
      pair(records[i].transfer.id, records[i].transfer.dataRef);
    }
  }
  return out;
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
    // A file of ours has exactly one: which of two would be the session is
    // not for the loader to guess.
    auto second = stmt->step();
    if (!second) return make_error(load_error_text(store.db, second.error()));
    if (*second) return make_error("more than one .qtrace manifest");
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
  const std::string hex_text(bounded_preview(*hex, kHexPreviewChars));
  auto ascii = row.column_text_view(2);
  if (!ascii) return make_error(ascii.error());
  out.payloadPreview = PayloadPreview::from_texts(hex_text, bounded_preview(*ascii, kAsciiPreviewChars));
  auto length = row.column_int64(3);
  if (!length) return make_error(length.error());
  out.payloadPreviewLength = std::clamp<std::int64_t>(*length, 0, kPayloadPreviewLimit);
  auto truncated = row.column_int64(4);
  if (!truncated) return make_error(truncated.error());
  out.payloadTruncated = *truncated != 0;
  return out;
}

namespace {

// The rows of `sql` (kTransfersByRowidQuery or kTransfersBySeqQuery)
// appended to `out`; false when a rowid-order read finds a row out of seq
// order.
Result<bool> read_transfer_rows(SessionStore& store, std::string_view sql, bool by_rowid,
                                std::vector<PreviewedTransfer>& out, PayloadRefs* refs) {
  auto stmt = prepare(store, sql);
  if (!stmt) return make_error(stmt.error());
  RowTexts texts;
  RowRef ref;
  std::int64_t last_seq = 0;
  for (;;) {
    auto row = stmt->step();
    if (!row) return make_error(load_error_text(store.db, row.error()));
    if (!*row) break;
    if (by_rowid) {
      if (sqlite3_column_type(stmt->handle(), 6) != SQLITE_INTEGER) return false;
      const std::int64_t seq = sqlite3_column_int64(stmt->handle(), 6);
      if (!out.empty() && seq <= last_seq) return false;
      last_seq = seq;
    }
    PreviewedTransfer& record = out.emplace_back();
    if (Status st = read_transfer_row_into(*stmt, texts, record, ref); !st) return make_error(st.error());
    if (refs != nullptr) note_differing_ref(record, ref, out.size() - 1, refs->differing);
  }
  return true;
}

Status reserve_for_transfers(SessionStore& store, std::vector<PreviewedTransfer>& out) {
  return reserve_rows(store, "SELECT count(*) FROM transfers", out);
}

// Every row in seq order, into an empty `out`.
Status load_transfer_rows_by_seq(SessionStore& store, std::vector<PreviewedTransfer>& out, PayloadRefs* refs) {
  if (Status st = reserve_for_transfers(store, out); !st) return st;
  auto read = read_transfer_rows(store, kTransfersBySeqQuery, false, out, refs);
  if (!read) return make_error(read.error());
  return {};
}

// The records in seq order, and where a row's data_ref differs from its
// record's dataRef, that data_ref: read in rowid order, which is seq order
// unless a record was written twice, and else again in seq order.
Status load_transfer_rows(SessionStore& store, std::vector<PreviewedTransfer>& out, PayloadRefs* refs) {
  if (Status st = reserve_for_transfers(store, out); !st) return st;
  auto in_order = read_transfer_rows(store, kTransfersByRowidQuery, true, out, refs);
  if (!in_order) return make_error(in_order.error());
  if (*in_order) return {};
  out.clear();
  if (refs != nullptr) refs->differing.clear();
  return load_transfer_rows_by_seq(store, out, refs);
}

// A large file's transfers are read by several connections at once, each
// a range of rowids, when the rowids have no gaps (as a save writes them):
// each reader then knows where its rows go. Smaller files, or files written
// otherwise, are read by the store's own connection.
constexpr std::int64_t kParallelReadRows = 32768;
constexpr unsigned kMaxTransferReaders = 4;

// One reader's share: rows [first, last] by rowid into `out`, which has
// room for all of them.
struct TransferRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  PreviewedTransfer* out = nullptr;
  // Filled by the reader: the rows read, and the seq of the first and last.
  std::size_t rows = 0;
  std::optional<std::int64_t> first_seq;
  std::int64_t last_seq = 0;
  // Set when a row is out of seq order or has no integer seq: the rows
  // before it were read.
  bool out_of_order = false;
  Status status{};
  DifferingRefs differing;  // by index within the range
  RowTexts texts;
};

// Reads one range on a connection of its own, opened and checked as the
// store's own was.
void read_transfer_range(const std::string& path, std::size_t capacity, TransferRange& range) {
  auto store = open_store_checked(path);
  if (!store) {
    range.status = make_error(store.error());
    return;
  }
  auto stmt = prepare(*store, kTransfersRangeQuery);
  if (!stmt) {
    range.status = make_error(stmt.error());
    return;
  }
  if (Status st = stmt->bind_int64(1, range.first); !st) {
    range.status = make_error(load_error_text(store->db, st.error()));
    return;
  }
  if (Status st = stmt->bind_int64(2, range.last); !st) {
    range.status = make_error(load_error_text(store->db, st.error()));
    return;
  }
  RowRef ref;
  for (;;) {
    auto row = stmt->step();
    if (!row) {
      range.status = make_error(load_error_text(store->db, row.error()));
      return;
    }
    if (!*row) return;
    if (sqlite3_column_type(stmt->handle(), 6) != SQLITE_INTEGER || range.rows == capacity) {
      range.out_of_order = true;
      return;
    }
    const std::int64_t seq = sqlite3_column_int64(stmt->handle(), 6);
    if (range.rows > 0 && seq <= range.last_seq) {
      range.out_of_order = true;
      return;
    }
    if (range.rows == 0) range.first_seq = seq;
    range.last_seq = seq;
    PreviewedTransfer& record = range.out[range.rows];
    if (Status st = read_transfer_row_into(*stmt, range.texts, record, ref); !st) {
      range.status = make_error(st.error());
      return;
    }
    note_differing_ref(record, ref, range.rows, range.differing);
    range.rows += 1;
  }
}

// The rowid of the first or the last row, or nothing for an empty table.
Result<std::optional<std::int64_t>> end_rowid(SessionStore& store, bool last) {
  auto stmt = prepare(store, last ? "SELECT rowid FROM transfers ORDER BY rowid DESC LIMIT 1"
                                  : "SELECT rowid FROM transfers ORDER BY rowid LIMIT 1");
  if (!stmt) return make_error(stmt.error());
  auto row = stmt->step();
  if (!row) return make_error(load_error_text(store.db, row.error()));
  if (!*row) return std::optional<std::int64_t>();
  auto rowid = stmt->column_int64(0);
  if (!rowid) return make_error(rowid.error());
  return std::optional<std::int64_t>(*rowid);
}

// Reads the transfers as load_transfer_rows does, with the same results and
// errors, in ranges on several connections, and the payload rows meanwhile
// on one more. Nothing (and `out` left empty) when the file is not one to
// read so: small, or with gaps between its rowids.
Result<std::optional<PayloadRows>> load_transfers_in_parallel(SessionStore& store,
                                                              std::vector<PreviewedTransfer>& out, PayloadRefs& refs) {
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores < 2) return std::optional<PayloadRows>();
  auto counted = count_rows(store, "SELECT count(*) FROM transfers");
  if (!counted) return make_error(counted.error());
  const std::int64_t count = *counted;
  if (count < kParallelReadRows || count > kMaxReservedRecords) return std::optional<PayloadRows>();
  auto first = end_rowid(store, false);
  if (!first) return make_error(first.error());
  auto last = end_rowid(store, true);
  if (!last) return make_error(last.error());
  if (!*first || !*last || **last - **first + 1 != count) return std::optional<PayloadRows>();

  out.resize(static_cast<std::size_t>(count));
  const unsigned readers = std::min(cores, kMaxTransferReaders);
  std::vector<TransferRange> ranges(readers);
  std::vector<std::size_t> capacity(readers);
  const std::int64_t per = count / readers;
  std::int64_t next = **first;
  for (unsigned i = 0; i < readers; ++i) {
    TransferRange& range = ranges[i];
    const std::int64_t size = i + 1 == readers ? **last - next + 1 : per;
    range.first = next;
    range.last = next + size - 1;
    range.out = out.data() + (next - **first);
    capacity[i] = static_cast<std::size_t>(size);
    next += size;
  }
  Result<PayloadRows> payload_rows = PayloadRows{};
  {
    std::vector<std::future<void>> running;
    try {
      // The payload reader and every range reader, asked for at once: a
      // part of them would not read the file.
      require_room_for_threads(readers + 1);
      running.push_back(std::async(std::launch::async, [&] {
        auto payloads = open_store_checked(store.path);
        payload_rows = payloads ? load_payload_rows(*payloads) : Result<PayloadRows>(make_error(payloads.error()));
      }));
      for (unsigned i = 0; i < readers; ++i) {
        running.push_back(std::async(std::launch::async,
                                     [&, i] { read_transfer_range(store.path, capacity[i], ranges[i]); }));
      }
    } catch (const std::system_error&) {
      // No threads to spare: what was started ends, and one reader reads.
      for (std::future<void>& started : running) started.wait();
      out.clear();
      return std::optional<PayloadRows>();
    }
    for (std::future<void>& done : running) done.get();
  }

  // What one reader in rowid order would have met first: a failed row, or a
  // row out of seq order (at the start of a range, against the range
  // before), after which every row is read again in seq order.
  bool in_order = true;
  std::optional<std::int64_t> last_seq;
  for (const TransferRange& range : ranges) {
    if (range.first_seq && last_seq && *range.first_seq <= *last_seq) {
      in_order = false;
      break;
    }
    if (!range.status) return make_error(range.status.error());
    if (range.out_of_order || range.rows != static_cast<std::size_t>(range.last - range.first + 1)) {
      in_order = false;
      break;
    }
    if (range.rows > 0) last_seq = range.last_seq;
  }
  if (!in_order) {
    out.clear();
    if (Status st = load_transfer_rows_by_seq(store, out, &refs); !st) return make_error(st.error());
  } else {
    // Records of the later ranges share the first range's texts, as records
    // read by one reader do.
    RowTexts& shared = ranges.front().texts;
    for (std::size_t r = 0; r < ranges.size(); ++r) {
      const TransferRange& range = ranges[r];
      const std::size_t offset = static_cast<std::size_t>(range.out - out.data());
      for (const auto& [index, ref] : range.differing) refs.differing.emplace_back(offset + index, ref);
      if (r == 0) continue;
      for (std::size_t i = 0; i < range.rows; ++i) {
        UsbTransfer& t = range.out[i].transfer;
        shared.device_keys.share(t.deviceKey);
        shared.endpoint_labels.share(t.endpointLabel);
      }
    }
  }
  if (!payload_rows) return make_error(payload_rows.error());
  return std::optional<PayloadRows>(std::move(payload_rows.value()));
}

}  // namespace

Result<std::vector<PreviewedTransfer>> load_transfers(SessionStore& store) {
  std::vector<PreviewedTransfer> out;
  if (Status st = load_transfer_rows(store, out, nullptr); !st) return make_error(st.error());
  return out;
}

Result<PayloadMap> load_payloads(SessionStore& store) {
  auto stmt = prepare(store, kTransferRefsQuery);
  if (!stmt) return make_error(stmt.error());
  // Records that carry only what the pairing needs.
  std::vector<PreviewedTransfer> records;
  for (;;) {
    auto row = stmt->step();
    if (!row) return make_error(load_error_text(store.db, row.error()));
    if (!*row) break;
    auto id = stmt->column_text_view(0);
    if (!id) return make_error(id.error());
    if (sqlite3_column_type(stmt->handle(), 1) != SQLITE_TEXT) continue;
    PreviewedTransfer& record = records.emplace_back();
    record.transfer.id = *id;
    record.transfer.dataRef = std::string(raw_text(*stmt, 1));
  }
  auto rows = load_payload_rows(store);
  if (!rows) return make_error(rows.error());
  return pair_payloads(&rows.value(), records, PayloadRefs{});
}

Result<TransfersAndPayloads> load_transfers_and_payloads(SessionStore& store,
                                                         const std::function<void(std::vector<PreviewedTransfer>&)>& alongside) {
  TransfersAndPayloads out;
  PayloadRefs refs;
  auto parallel = load_transfers_in_parallel(store, out.records, refs);
  if (!parallel) return make_error(parallel.error());
  PayloadRows rows;
  if (*parallel) {
    rows = std::move(**parallel);
  } else {
    if (Status st = load_transfer_rows(store, out.records, &refs); !st) return make_error(st.error());
    auto read = load_payload_rows(store);
    if (!read) return make_error(read.error());
    rows = std::move(read.value());
  }
  // The store is free from here: `alongside` may read the rest of the file
  // while the payloads are paired.
  std::future<void> other;
  if (alongside) {
    try {
      require_room_for_threads();
      other = std::async(std::launch::async, [&] { alongside(out.records); });
    } catch (const std::system_error&) {
      alongside(out.records);  // no thread to spare: one after the other
    }
  }
  out.payloads = pair_payloads(&rows, out.records, refs);
  if (other.valid()) other.get();
  return out;
}

Result<UsbmonIsoMap> load_usbmon_iso(SessionStore& store) {
  // The ids after the prefix are those below it with its last character
  // raised by one: a range of the table's key, read without a scan.
  std::string upper(kUsbmonIsoRowPrefix);
  upper.back() = static_cast<char>(upper.back() + 1);
  const std::string sql = "SELECT id, bytes FROM payloads WHERE id >= '" + std::string(kUsbmonIsoRowPrefix) +
                          "' AND id < '" + upper + "' ORDER BY rowid";
  auto stmt = prepare(store, sql);
  if (!stmt) return make_error(stmt.error());
  UsbmonIsoMap out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return make_error(load_error_text(store.db, row.error()));
    if (!*row) break;
    if (sqlite3_column_type(stmt->handle(), 0) != SQLITE_TEXT) continue;
    const std::string_view id = raw_text(*stmt, 0);
    if (!id.starts_with(kUsbmonIsoRowPrefix)) continue;
    auto bytes = stmt->column_blob(1);
    if (!bytes) return make_error(bytes.error());
    out.insert_or_assign(std::string(id.substr(kUsbmonIsoRowPrefix.size())), std::move(bytes.value()));
  }
  return out;
}

Result<std::vector<std::uint8_t>> load_usbmon_header_row(SessionStore& store) {
  auto stmt = prepare(store, "SELECT bytes FROM payloads WHERE id = '" + std::string(kUsbmonHeaderRowId) + "'");
  if (!stmt) return make_error(stmt.error());
  auto row = stmt->step();
  if (!row) return make_error(load_error_text(store.db, row.error()));
  if (!*row) return std::vector<std::uint8_t>{};
  auto bytes = stmt->column_blob(0);
  if (!bytes) return make_error(bytes.error());
  return std::move(bytes.value());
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
