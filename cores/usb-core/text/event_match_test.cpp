/*
 * Exercises endpoint labels and the event filter against one fixed transfer, a bulk IN on endpoint
 * 0x81 with status -32. Small builders each fill a single filter field, and a table pairs the
 * resulting filters with the expected verdict, with or without a payload. The later tests change
 * the transfer itself or combine several fields.
 */
#include "usb-core/text/event_match.h"

#include <gtest/gtest.h>

#include <vector>

#include "usb-core/text/endpoint_label.h"

namespace quillon {
namespace {

// 0x02 shows that the leading zero is kept, and 0xff covers digits above 9 together with the
// fallback suffix.
TEST(EndpointLabel, Forms) {
  EXPECT_EQ(format_endpoint_label(0x81, UsbDirection::In), "0x81 IN");
  EXPECT_EQ(format_endpoint_label(0x02, UsbDirection::Out), "0x02 OUT");
  EXPECT_EQ(format_endpoint_label(0xff, UsbDirection::Unknown), "0xff UNK");
}

// The endpoint and its label are set separately and must be changed together: the endpoint rows of
// the table match against both, 129 being 0x81 in decimal.
UsbTransfer bulk_in_stall() {
  UsbTransfer t;
  t.id = "packet-7";
  t.timestamp = "2026-01-01T00:00:00.000000Z";
  t.urbId = "ffff9a";
  t.eventType = "callback";
  t.deviceKey = "linux:1:7";
  t.direction = UsbDirection::In;
  t.endpoint = 0x81;
  t.endpointLabel = "0x81 IN";
  t.transferType = UsbTransferType::Bulk;
  t.status = -32;
  return t;
}

// `with_payload` chooses between the shared payload and none at all, and `name` is what a failure
// prints.
struct FilterCase {
  const char* name;
  PacketFilter filter;
  bool with_payload;
  bool passes;
};

// This builder and those below set one field and leave the rest at their defaults, so a row's
// verdict rests on that constraint alone.
PacketFilter device(const char* key) {
  PacketFilter f;
  f.deviceKey = key;
  return f;
}
PacketFilter endpoint(const char* text) {
  PacketFilter f;
  f.endpoint = text;
  return f;
}
PacketFilter direction(UsbDirection d) {
  PacketFilter f;
  f.direction = d;
  return f;
}
PacketFilter type(UsbTransferType t) {
  PacketFilter f;
  f.transferType = t;
  return f;
}
PacketFilter text(const char* t) {
  PacketFilter f;
  f.text = t;
  return f;
}
PacketFilter hex(const char* h) {
  PacketFilter f;
  f.hex = h;
  return f;
}

// The row "in bulk 0x81 IN -32" is lowercased and then found in the joined line "packet-7
// linux:1:7 in bulk 0x81 in -32", which pins the order of the fields. " - " and "  " both pass
// without a payload, the first by parsing to None and the second by being blank.
TEST(MatchEventText, FilterTable) {
  const FilterCase cases[] = {
      {"empty filter", {}, false, true},
      {"device equal", device("linux:1:7"), false, true},
      {"device is case-sensitive", device("Linux:1:7"), false, false},
      {"device is not trimmed", device(" linux:1:7"), false, false},
      {"empty device places no constraint", device(""), false, true},
      {"endpoint hex", endpoint("0x81"), false, true},
      {"endpoint decimal", endpoint("129"), false, true},
      {"endpoint label with case and spaces", endpoint("  0X81 in\u00a0"), false, true},
      {"endpoint bare hex digits", endpoint("81"), false, false},
      {"endpoint other", endpoint("0x01"), false, false},
      {"endpoint blank", endpoint(" \t"), false, true},
      {"direction in", direction(UsbDirection::In), false, true},
      {"direction out", direction(UsbDirection::Out), false, false},
      {"direction unknown", direction(UsbDirection::Unknown), false, true},
      {"type bulk", type(UsbTransferType::Bulk), false, true},
      {"type control", type(UsbTransferType::Control), false, false},
      {"type unknown", type(UsbTransferType::Unknown), false, true},
      {"text status", text("-32"), false, true},
      {"text display type", text(" BULK "), false, true},
      {"text spans fields", text("in bulk 0x81 IN -32"), false, true},
      {"text packet id", text("PACKET-7"), false, true},
      {"text in payload", text("hello"), true, true},
      {"text needs the payload", text("hello"), false, false},
      {"text not found", text("control"), true, false},
      {"text payload dots", text("o.w"), true, true},
      {"hex found", hex("6c 6c"), true, true},
      {"hex needs a payload", hex("6c"), false, false},
      {"hex not found", hex("ff"), true, false},
      {"hex invalid", hex("6"), true, false},
      {"hex parses to none", hex(" - "), false, true},
      {"hex blank", hex("  "), false, true},
  };
  // The zero byte previews as a dot, so the lowercased preview is "hello.w" and "o.w" matches. The
  // two 'l' bytes are what "6c 6c" finds.
  const std::vector<std::uint8_t> payload{'H', 'e', 'l', 'l', 'o', 0x00, 'W'};
  const UsbTransfer transfer = bulk_in_stall();
  for (const FilterCase& c : cases) {
    // Left unset, this is an absent payload, which is not the same as an empty span.
    std::optional<std::span<const std::uint8_t>> bytes;
    if (c.with_payload) bytes = payload;
    EXPECT_EQ(match_event_text(transfer, c.filter, bytes), c.passes) << c.name;
  }
}

// "control" matches here through the type alone, as no payload is given. With the status reset the
// line ends after the label, so "-32" has nothing to match.
TEST(MatchEventText, ControlTextAndAbsentStatus) {
  UsbTransfer t = bulk_in_stall();
  t.transferType = UsbTransferType::Control;
  t.status.reset();
  EXPECT_TRUE(match_event_text(t, text("control"), std::nullopt));
  EXPECT_FALSE(match_event_text(t, text("-32"), std::nullopt));
}

// The other four fields match in both checks, so the text alone flips the verdict.
TEST(MatchEventText, EveryTestMustPass) {
  PacketFilter f = device("linux:1:7");
  f.endpoint = "129";
  f.direction = UsbDirection::In;
  f.transferType = UsbTransferType::Bulk;
  f.text = "stall";
  // "stall" is not in the searchable line (the status prints as -32).
  EXPECT_FALSE(match_event_text(bulk_in_stall(), f, std::nullopt));
  f.text = "-32";
  EXPECT_TRUE(match_event_text(bulk_in_stall(), f, std::nullopt));
}

}  // namespace
}  // namespace quillon
