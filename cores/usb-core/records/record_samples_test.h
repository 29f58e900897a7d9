#pragma once
// Sample records shared by the record JSON tests.
#include <string>

#include "usb-core/json/writer.h"
#include "usb-core/records/usb_transfer.h"

namespace quillon::test {

// The bulk IN completion used by the native acceptance fixture.
inline UsbTransfer bulk_in_completion() {
  UsbTransfer t;
  t.id = "packet-1";
  t.timestamp = "2026-01-01T00:00:00.000000Z";
  t.urbId = "ffff8f0c2a3b4c00";
  t.eventType = "callback";
  t.deviceKey = "linux:1:7";
  t.bus = 1;
  t.address = 7;
  t.direction = UsbDirection::In;
  t.endpoint = 0x81;
  t.endpointLabel = "0x81 IN";
  t.transferType = UsbTransferType::Bulk;
  t.status = 0;
  t.requestedLength = 64;
  t.actualLength = 26;
  t.capturedLength = 26;
  t.dataRef = "payload-1";
  return t;
}

// Compact and pretty text of a value through its write_value overload.
template <class T>
std::string compact_text(const T& value) {
  std::string out;
  JsonWriter w(out);
  write_value(w, value);
  return out;
}

template <class T>
std::string pretty_text(const T& value) {
  std::string out;
  JsonWriter w(out, JsonWriter::Style::Pretty);
  write_value(w, value);
  return out;
}

// Both forms read back equal through `read` (a read_*_json function).
template <class T, class Read>
void expect_round_trip(const T& value, Read read) {
  for (const std::string& text : {compact_text(value), pretty_text(value)}) {
    auto back = read(text);
    ASSERT_TRUE(back.ok()) << back.error() << "\n" << text;
    EXPECT_TRUE(*back == value) << text;
  }
}

}  // namespace quillon::test
