#include "domain/transaction/transaction_json.h"

#include <concepts>
#include <string>

#include "domain/transaction/drop_spans.h"
#include "domain/transaction/kernel_drops.h"
#include "domain/transaction/status_explanation.h"
#include "usb-core/records/usb_transfer_json.h"
#include "usb-core/text/payload_text.h"

namespace quillon {
namespace {

void text(JsonWriter& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string_value(value);
}

template <MadeText Id>
void text(JsonWriter& w, std::string_view key, const Id& value) {
  typename Id::Buffer buffer;
  text(w, key, value.view(buffer));
}

void optional_text(JsonWriter& w, std::string_view key, const OptionalCompactId& value) {
  if (value) return text(w, key, *value);
  w.key(key);
  w.null_value();
}

void unsigned_number(JsonWriter& w, std::string_view key, std::uint64_t value) {
  w.key(key);
  w.uint_value(value);
}

void flag(JsonWriter& w, std::string_view key, bool value) {
  w.key(key);
  w.bool_value(value);
}

// A preview held as bytes renders to printable ASCII: its hex text needs no
// escaping and its ASCII text only before quotes and backslashes, so both are
// rendered straight into the output. (The writer adds nothing before a value
// that follows a key.)
void preview_fields(JsonWriter& w, const PayloadPreview& preview) {
  if (const PayloadPreview::Texts* texts = preview.texts()) {
    text(w, "payloadPreviewHex", texts->hex);
    text(w, "payloadPreviewAscii", texts->ascii);
    return;
  }
  std::string& out = w.out();
  w.key("payloadPreviewHex");
  out += '"';
  preview.append_hex(out);
  out += '"';
  w.key("payloadPreviewAscii");
  out += '"';
  for (const std::uint8_t b : preview.bytes()) {
    const char c = ascii_preview_char(b);
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

}  // namespace

void write_transaction_row_json(JsonWriter& w, const TransactionRow& row) {
  w.begin_object();
  unsigned_number(w, "seq", row.seq);
  text(w, "txId", row.txId);
  text(w, "urbId", row.urbId);
  text(w, "primaryPacketId", row.primaryPacketId);
  optional_text(w, "submitPacketId", row.submitPacketId);
  optional_text(w, "completePacketId", row.completePacketId);
  text(w, "timestamp", row.timestamp);
  w.key("relMs");
  w.f64_value(row.relMs);
  w.key("durationUs");
  if (const std::optional<std::uint64_t> latency = measured_latency(row)) {
    w.uint_value(*latency);
  } else {
    w.null_value();
  }
  flag(w, "spansKernelDrop", row.spansKernelDrop);  // why a completed pair has no latency
  text(w, "deviceKey", row.deviceKey);
  unsigned_number(w, "endpoint", row.endpoint);
  text(w, "endpointLabel", row.endpointLabel);
  write_direction_field_pretty(w, "direction", row.direction);
  write_transfer_type_field_pretty(w, "transferType", row.transferType);
  w.key("status");
  if (row.spansKernelDrop) {
    // Its completion may answer a later submission: that status is not its own.
    w.null_value();
    text(w, "statusName", kDropSpanName);
    text(w, "statusTitle", kDropSpanTitle);
  } else if (row.status) {
    // The short name and title beside the number, so that a reader need not
    // know every platform's codes.
    const StatusExplanation explained = explain_row_status(row);
    w.int_value(*row.status);
    text(w, "statusName", explained.label);
    text(w, "statusTitle", explained.title);
  } else if (reads_lost(row)) {
    w.null_value();  // no status was seen
    text(w, "statusName", kLostStatusName);
    text(w, "statusTitle", kLostStatusTitle);
  } else {
    w.null_value();
    w.key("statusName");
    w.null_value();
    w.key("statusTitle");
    w.null_value();
  }
  flag(w, "isError", row.isError);
  unsigned_number(w, "requestedLength", row.requestedLength);
  if (!shows_actual_length(row)) {
    w.key("actualLength");
    w.null_value();
  } else {
    unsigned_number(w, "actualLength", row.actualLength);
  }
  unsigned_number(w, "capturedLength", row.capturedLength);
  write_setup_field_pretty(w, "setup", row.setup);
  text(w, "summary", row.summary);
  text(w, "badge", row.badge);
  preview_fields(w, row.payloadPreview);
  flag(w, "payloadTruncated", row.payloadTruncated);
  w.end_object();
}

void write_transactions_field_pretty(JsonWriter& w, std::string_view key, ChunkedSpan<TransactionRow> rows) {
  w.key(key);
  w.begin_array();
  for (const TransactionRow& row : rows) write_transaction_row_json(w, row);
  w.end_array();
}

}  // namespace quillon
