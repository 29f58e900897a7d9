/*
 * Builds the inputs a decoder test needs: payload bytes from hex digits or plain text, joined by
 * concat, and a transfer record with fixed identity values. make_transfer starts the record from a
 * transfer type and endpoint; with_setup takes a record by value and returns it with control setup
 * data, so the two calls nest in one expression.
 */
#pragma once
// Small builders of URB events for the decoder, statistics and trigger tests.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "usb-core/records/usb_transfer.h"

namespace quillon::testing {

using Bytes = std::vector<std::uint8_t>;

// "12 01 00 02" -> {0x12, 0x01, 0x00, 0x02}; spaces are ignored.
inline Bytes hex_bytes(std::string_view text) {
  Bytes out;
  // Holds the first digit of a pair, or -1 when none is waiting. A skipped character leaves a
  // waiting digit in place, so "1 2" gives 0x12; an unpaired last digit is dropped.
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

inline Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline UsbTransfer make_transfer(UsbTransferType type, std::uint8_t endpoint,
                                 std::string_view event_type = kEventCallback) {
  UsbTransfer t;
  t.id = "packet-7";
  t.timestamp = "2026-03-01T12:00:00.000250Z";
  t.urbId = "ffff8881";
  t.eventType = std::string(event_type);
  t.deviceKey = "linux:1:4";
  t.bus = 1;
  t.address = 4;
  t.endpoint = endpoint;
  // Bit 7 of the endpoint address gives the direction: 0x81 is In and is labelled "0x81 IN", 0x02
  // is Out. kDir is indexed by the enumerator's number, so its order must follow the enum.
  t.direction = (endpoint & 0x80) ? UsbDirection::In : UsbDirection::Out;
  static constexpr const char* kDir[] = {"IN", "OUT", "UNK"};
  char label[16];
  std::snprintf(label, sizeof label, "0x%02x %s", endpoint, kDir[static_cast<int>(t.direction)]);
  t.endpointLabel = label;
  t.transferType = type;
  return t;
}

inline UsbTransfer with_setup(UsbTransfer t, std::uint8_t request_type, std::uint8_t request,
                              std::uint16_t value = 0, std::uint16_t index = 0,
                              std::uint16_t length = 0) {
  t.setup = UsbSetupPacket{request_type, request, value, index, length};
  return t;
}

}  // namespace quillon::testing
