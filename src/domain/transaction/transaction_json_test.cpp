/*
 * Pins the pretty JSON of transaction rows to the character: field order, indentation, nulls and
 * escaping. export_rows wraps the rows in a small object, and each test compares the whole text it
 * returns. A field added, removed or moved in write_transaction_row_json therefore has to be
 * matched here.
 */
#include "domain/transaction/transaction_json.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// Another entry precedes the array, so the comma between entries and the nested indentation are
// covered too.
std::string export_rows(ChunkedSpan<TransactionRow> rows) {
  std::string out;
  JsonWriter w(out, JsonWriter::Style::Pretty);
  w.begin_object();
  w.key("sessionId");
  w.string_value("s");
  write_transactions_field_pretty(w, "transactions", rows);
  w.end_object();
  return out;
}

TEST(TransactionJson, EmptyListOnTheKeyLine) {
  EXPECT_EQ(export_rows({}), "{\n  \"sessionId\": \"s\",\n  \"transactions\": []\n}");
}

TEST(TransactionJson, RowsInFieldOrder) {
  // Both packet ids are set and no drop is spanned, so the actual length of 0 is written as a
  // number, not as null.
  TransactionRow control;
  control.seq = 1;
  control.txId = "tx-1";
  control.urbId = "ffff9a";
  control.primaryPacketId = "packet-2";
  control.submitPacketId = "packet-1";
  control.completePacketId = "packet-2";
  control.timestamp = "2026-01-01T00:00:00.000000Z";
  control.relMs = 0.0;
  control.durationUs = 125;
  control.deviceKey = "linux:1:7";
  control.endpoint = 0x80;
  control.endpointLabel = "0x80 IN";
  control.direction = UsbDirection::In;
  control.transferType = UsbTransferType::Control;
  // The row stores only the number; statusName and statusTitle are worked out from it while
  // writing. isError is copied as set.
  control.status = -32;
  control.isError = true;
  control.requestedLength = 18;
  control.setup = UsbSetupPacket{0x80, 0x06, 0x0100, 0, 18};
  control.summary = "GET_DESCRIPTOR (Device \u00b7 18 B) \u00b7 STALL";
  control.badge = "ENUM";

  // A completion without its submission. Absent ids, latency, status and setup come out as null,
  // but the unset urbId and deviceKey as empty strings.
  TransactionRow bulk;
  bulk.seq = 2;
  bulk.txId = "tx-2";
  bulk.primaryPacketId = "packet-3";
  bulk.completePacketId = "packet-3";
  bulk.timestamp = "2026-01-01T00:00:00.000250Z";
  bulk.relMs = 0.25;
  bulk.endpoint = 0x81;
  bulk.endpointLabel = "0x81 IN";
  bulk.direction = UsbDirection::In;
  bulk.transferType = UsbTransferType::Bulk;
  bulk.actualLength = 2;
  bulk.capturedLength = 2;
  bulk.summary = "Bulk IN (2 B) \u00b7 [22 5c]";
  bulk.badge = "BULK";
  // The bytes 0x22 and 0x5C are a quote and a backslash, so the ASCII field must gain a backslash
  // before each, while the hex needs none.
  bulk.payloadPreview = PayloadPreview::from_texts("22 5c", "\"\\");

  const std::vector<TransactionRow> rows{control, bulk};
  // A raw string, so backslashes stand here as in the output, and the middle dot is expected as
  // itself, not as an escape.
  const std::string expected = R"({
  "sessionId": "s",
  "transactions": [
    {
      "seq": 1,
      "txId": "tx-1",
      "urbId": "ffff9a",
      "primaryPacketId": "packet-2",
      "submitPacketId": "packet-1",
      "completePacketId": "packet-2",
      "timestamp": "2026-01-01T00:00:00.000000Z",
      "relMs": 0.0,
      "durationUs": 125,
      "spansKernelDrop": false,
      "deviceKey": "linux:1:7",
      "endpoint": 128,
      "endpointLabel": "0x80 IN",
      "direction": "in",
      "transferType": "control",
      "status": -32,
      "statusName": "STALL",
      "statusTitle": "Endpoint stalled",
      "isError": true,
      "requestedLength": 18,
      "actualLength": 0,
      "capturedLength": 0,
      "setup": {
        "bmRequestType": 128,
        "bRequest": 6,
        "wValue": 256,
        "wIndex": 0,
        "wLength": 18
      },
      "summary": "GET_DESCRIPTOR (Device · 18 B) · STALL",
      "badge": "ENUM",
      "payloadPreviewHex": "",
      "payloadPreviewAscii": "",
      "payloadTruncated": false
    },
    {
      "seq": 2,
      "txId": "tx-2",
      "urbId": "",
      "primaryPacketId": "packet-3",
      "submitPacketId": null,
      "completePacketId": "packet-3",
      "timestamp": "2026-01-01T00:00:00.000250Z",
      "relMs": 0.25,
      "durationUs": null,
      "spansKernelDrop": false,
      "deviceKey": "",
      "endpoint": 129,
      "endpointLabel": "0x81 IN",
      "direction": "in",
      "transferType": "bulk",
      "status": null,
      "statusName": null,
      "statusTitle": null,
      "isError": false,
      "requestedLength": 0,
      "actualLength": 2,
      "capturedLength": 2,
      "setup": null,
      "summary": "Bulk IN (2 B) · [22 5c]",
      "badge": "BULK",
      "payloadPreviewHex": "22 5c",
      "payloadPreviewAscii": "\"\\",
      "payloadTruncated": false
    }
  ]
})";
  EXPECT_EQ(export_rows(rows), expected);
}

}  // namespace
}  // namespace quillon
