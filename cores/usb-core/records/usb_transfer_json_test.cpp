/*
 * Pins the JSON form of URB records and setup packets: exact text, key order, accepted input forms
 * and error wording with its column. Most record cases start from one bulk IN completion, change
 * some fields, write it and compare what is read back with the changed record. Malformed input
 * goes through transfer_error, which turns each outcome into a text to compare. Setup packets are
 * also read on their own, and the pretty entry writers are checked inside an object the test
 * opens.
 */
#include <gtest/gtest.h>

#include "usb-core/records/record_samples_test.h"
#include "usb-core/records/usb_transfer_json.h"

namespace quillon {
namespace {

using test::bulk_in_completion;

// An accepted text yields "<ok>", so a case that should fail but does not shows up as an ordinary
// mismatch, and error() is not called on a Result that holds a value.
std::string transfer_error(std::string_view text) {
  auto r = read_transfer_json(text);
  return r.ok() ? std::string("<ok>") : r.error();
}

// Compares the whole text, so a change of key order, spacing or number format fails here. Endpoint
// 0x81 is written as the decimal 129, and the absent setup keeps its key with null.
TEST(TransferJson, CompactFormOfTheFixtureTransfer) {
  std::string out;
  write_transfer_json(out, bulk_in_completion());
  EXPECT_EQ(out,
            R"({"id":"packet-1","timestamp":"2026-01-01T00:00:00.000000Z","urbId":"ffff8f0c2a3b4c00",)"
            R"("eventType":"callback","deviceKey":"linux:1:7","bus":1,"address":7,"direction":"in",)"
            R"("endpoint":129,"endpointLabel":"0x81 IN","transferType":"bulk","status":0,)"
            R"("requestedLength":64,"actualLength":26,"capturedLength":26,"setup":null,"dataRef":"payload-1"})");
}

// Absence has two spellings that must read alike: a key with null, which the writer produces, and
// a key left out. The fixture has no setup packet to begin with, so only the other four optionals
// are reset.
TEST(TransferJson, AbsentOptionalsAreNullAndReadBack) {
  UsbTransfer t = bulk_in_completion();
  t.eventType = "submission";
  t.bus.reset();
  t.address.reset();
  t.status.reset();
  t.dataRef.reset();
  std::string out;
  write_transfer_json(out, t);
  EXPECT_NE(out.find(R"("bus":null,"address":null,)"), std::string::npos);
  EXPECT_NE(out.find(R"("status":null,)"), std::string::npos);
  EXPECT_NE(out.find(R"("setup":null,"dataRef":null})"), std::string::npos);
  auto back = read_transfer_json(out);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, t);
  // Leaving the optional keys out reads the same record.
  auto without = read_transfer_json(
      R"({"id":"packet-1","timestamp":"2026-01-01T00:00:00.000000Z","urbId":"ffff8f0c2a3b4c00",)"
      R"("eventType":"submission","deviceKey":"linux:1:7","direction":"in","endpoint":129,)"
      R"("endpointLabel":"0x81 IN","transferType":"bulk","requestedLength":64,"actualLength":26,)"
      R"("capturedLength":26})");
  ASSERT_TRUE(without.ok()) << without.error();
  // This text lacks bus, address, status, setup and dataRef, yet must equal the record whose text
  // held null for each of them.
  EXPECT_EQ(*without, t);
}

// Each of the five low bits of the mask switches one optional field, which gives 2^5 = 32 cases.
// Mask 5 (binary 00101), for example, sets bus and status and leaves address, setup and dataRef
// absent.
TEST(TransferJson, EveryCombinationOfOptionalsRoundTrips) {
  for (unsigned mask = 0; mask < 32; ++mask) {
    UsbTransfer t = bulk_in_completion();
    // 65535 is the largest value the 16-bit field holds.
    t.bus = (mask & 1) ? std::optional<std::uint16_t>(65535) : std::nullopt;
    // A present 0 must stay apart from an absent address, so a reader or writer that treats zero
    // as missing fails here.
    t.address = (mask & 2) ? std::optional<std::uint16_t>(0) : std::nullopt;
    t.status = (mask & 4) ? std::optional<std::int32_t>(-1073741820) : std::nullopt;
    t.setup = (mask & 8) ? std::optional<UsbSetupPacket>(UsbSetupPacket{0x80, 6, 0x0100, 0, 18}) : std::nullopt;
    t.dataRef = (mask & 16) ? std::optional<std::string>("payload-9") : std::nullopt;
    test::expect_round_trip(t, read_transfer_json);
  }
}

TEST(TransferJson, SharedTextsWithEscapesRoundTrip) {
  UsbTransfer t = bulk_in_completion();
  // Not a valid RFC 3339 time: the compact timestamp must also carry arbitrary text unchanged,
  // including characters JSON has to escape.
  t.timestamp = "2026-01-01T00:00:00\"\\\n\u00e9Z";
  t.urbId = "";
  std::string out;
  write_transfer_json(out, t);
  EXPECT_NE(out.find(R"("timestamp":"2026-01-01T00:00:00\"\\\n)" "\u00e9" R"(Z","urbId":"",)"), std::string::npos) << out;
  auto back = read_transfer_json(out);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, t);
  EXPECT_TRUE(back->urbId.empty());
}

TEST(TransferJson, ExtremeValuesRoundTrip) {
  UsbTransfer t = bulk_in_completion();
  t.status = -32;
  // This is 2^64 - 1, the top of the field's range. A double cannot hold it exactly, so a reader
  // or writer that went through floating point would change it.
  t.requestedLength = 18446744073709551615ull;
  t.actualLength = 0;
  t.endpoint = 0x81;
  t.direction = UsbDirection::Out;  // disagreement with bit 7 is carried, not checked
  // Outside the four event texts the capture paths produce; it must survive as open text.
  t.eventType = "something-else";
  t.endpointLabel = "tab\there \"quoted\" \\ line\nbreak";
  std::string out;
  write_transfer_json(out, t);
  EXPECT_NE(out.find(R"("status":-32)"), std::string::npos);
  EXPECT_NE(out.find(R"("requestedLength":18446744073709551615)"), std::string::npos);
  auto back = read_transfer_json(out);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, t);

  // The Windows status 0xC0000004 has its top bit set, so as a signed 32-bit value it is
  // 3221225476 - 4294967296 = -1073741820, and the JSON carries that negative number.
  t.status = static_cast<std::int32_t>(0xC0000004u);
  // Without this the text could still hold the first record, and the read below needs a single
  // document.
  out.clear();
  write_transfer_json(out, t);
  EXPECT_NE(out.find(R"("status":-1073741820)"), std::string::npos);
  EXPECT_EQ(read_transfer_json(out)->status, -1073741820);
}

TEST(TransferJson, ArrayForm) {
  // The first 16 values in field table order, ending with null for setup; only dataRef is missing,
  // so each case below can choose how the array ends.
  const std::string values =
      R"("packet-1","2026-01-01T00:00:00.000000Z","ffff8f0c2a3b4c00","callback","linux:1:7",1,7,"in",129,)"
      R"("0x81 IN","bulk",0,64,26,26,null)";
  auto full = read_transfer_json("[" + values + R"(,"payload-1"])");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(*full, bulk_in_completion());
  // dataRef may be left out of an object but not out of the array. The expected column is that of
  // the closing bracket: the size of the values plus one for each bracket.
  EXPECT_EQ(transfer_error("[" + values + "]"),
            "invalid length 16, expected struct UsbTransfer with 17 elements at line 1 column " +
                std::to_string(values.size() + 2));
  // With 18 elements the reader stops after the 17th and reports what follows as trailing
  // characters, not as a wrong length.
  EXPECT_EQ(transfer_error("[" + values + R"(,"payload-1",1])").substr(0, 19), "trailing characters");
}

TEST(TransferJson, RecordErrors) {
  std::string full;
  write_transfer_json(full, bulk_in_completion());
  // Removes the named keys from the complete text. It looks for the key with its quotes and colon,
  // so "endpoint" does not match "endpointLabel". The value is taken to end at the next comma or
  // brace, which holds for the keys removed below.
  auto without = [&](std::initializer_list<std::string_view> keys) {
    std::string text = full;
    for (auto key : keys) {
      const auto at = text.find("\"" + std::string(key) + "\":");
      const auto end = text.find_first_of(",}", text.find(':', at) + (key == "endpointLabel" ? 3 : 1));
      text.erase(at, end - at + (text[end] == ',' ? 1 : 0));
    }
    // Removing the last key would leave the comma before it in front of the closing brace, which
    // is not valid JSON.
    if (text[text.size() - 2] == ',') text.erase(text.size() - 2, 1);
    return text;
  };
  // Columns count from 1 and mark where reading stopped. In the truncated second case the repeated
  // key ends at column 14 and is reported there, before its missing colon is noticed. A null also
  // counts as a first occurrence, as the repeated bus shows.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"{}", "missing field `id` at line 1 column 2"},
      {R"({"id":"a","id")", "duplicate field `id` at line 1 column 14"},
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
      {R"({"bus":null,"bus":1})", "duplicate field `bus` at line 1 column 17"},
      {R"({"id":"a","direction":"IN"})",
       "unknown variant `IN`, expected one of `in`, `out`, `unknown` at line 1 column 26"},
      {R"({"id":"a","transferType":"Bulk"})",
       "unknown variant `Bulk`, expected one of `control`, `bulk`, `interrupt`, `isochronous`, `unknown` at line 1 "
       "column 31"},
      {R"({"endpoint":256})", "invalid value: integer `256`, expected u8 at line 1 column 15"},
      {R"({"endpoint":1.0})", "invalid type: floating point `1.0`, expected u8 at line 1 column 15"},
      {R"({"setup":[128,6,256,0]})",
       "invalid length 4, expected struct UsbSetupPacket with 5 elements at line 1 column 22"},
      {R"({"setup":{"bmRequestType":128,"bRequest":6,"wValue":65536}})",
       "invalid value: integer `65536`, expected u16 at line 1 column 57"},
      {R"({"setup":"x"})", "invalid type: string \"x\", expected struct UsbSetupPacket at line 1 column 12"},
      {R"({"direction":5})", "invalid type: integer `5`, expected one of `in`, `out`, `unknown` at line 1 column 14"},
      {R"({"direction":null})", "invalid type: null, expected one of `in`, `out`, `unknown` at line 1 column 17"},
      // Shared texts read with the same rules and errors as the other texts.
      {R"({"timestamp":5})", "invalid type: integer `5`, expected a string at line 1 column 14"},
      {R"({"urbId":null})", "invalid type: null, expected a string at line 1 column 13"},
      {R"({"urbId":["a"]})", "invalid type: sequence, expected a string at line 1 column 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(transfer_error(c.text), c.error) << c.text;
  // Only the start of the message is compared, since the column depends on the length of the
  // remaining text.
  EXPECT_EQ(transfer_error(without({"endpointLabel"})).substr(0, 31), "missing field `endpointLabel` a");
  // Of two missing fields the one earlier in the field table is reported: timestamp comes before
  // endpoint.
  EXPECT_EQ(transfer_error(without({"endpoint", "timestamp"})).substr(0, 27), "missing field `timestamp` a");
  EXPECT_EQ(transfer_error(without({"capturedLength"})).substr(0, 32), "missing field `capturedLength` a");
}

TEST(SetupPacketJson, Forms) {
  auto packet = read_setup_packet_json("[128, 6, 256, 0, 18]");
  ASSERT_TRUE(packet.ok()) << packet.error();
  // The Result and the optional are checked one after the other: ok() says the text was read,
  // has_value() that it held a packet.
  ASSERT_TRUE(packet->has_value());
  EXPECT_EQ(**packet, (UsbSetupPacket{128, 6, 256, 0, 18}));
  auto none = read_setup_packet_json("null");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  // The keys stand in reverse order, because an object is read by name and only the array form by
  // position.
  auto object = read_setup_packet_json(R"({"wLength":18,"wIndex":0,"wValue":256,"bRequest":6,"bmRequestType":128})");
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(**object, (UsbSetupPacket{128, 6, 256, 0, 18}));
  auto short_array = read_setup_packet_json("[128,6,256,0]");
  ASSERT_FALSE(short_array.ok());
  EXPECT_EQ(short_array.error(), "invalid length 4, expected struct UsbSetupPacket with 5 elements at line 1 column 13");
  // All five fields of a setup packet are required, so the object without wIndex fails and no zero
  // is filled in.
  auto missing = read_setup_packet_json(R"({"bmRequestType":128,"bRequest":6,"wValue":256,"wLength":18})");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().substr(0, 22), "missing field `wIndex`");
}

// The entry writers add a key and its value to an object the caller has opened, so begin_object
// and end_object must enclose them. The nested packet is indented one level deeper.
TEST(TransferJson, PrettyEntryWriters) {
  std::string out;
  JsonWriter w(out, JsonWriter::Style::Pretty);
  w.begin_object();
  write_direction_field_pretty(w, "direction", UsbDirection::In);
  write_transfer_type_field_pretty(w, "transferType", UsbTransferType::Control);
  write_setup_field_pretty(w, "setup", UsbSetupPacket{0x80, 6, 0x0100, 0, 18});
  write_setup_field_pretty(w, "none", std::nullopt);
  w.end_object();
  EXPECT_EQ(out,
            "{\n  \"direction\": \"in\",\n  \"transferType\": \"control\",\n  \"setup\": {\n"
            "    \"bmRequestType\": 128,\n    \"bRequest\": 6,\n    \"wValue\": 256,\n    \"wIndex\": 0,\n"
            "    \"wLength\": 18\n  },\n  \"none\": null\n}");
}

// An enumeration value may also be an object whose single key is the variant name, with null as
// its content.
TEST(TransferJson, EnumerationObjectForm) {
  std::string full;
  write_transfer_json(full, bulk_in_completion());
  const auto at = full.find(R"("direction":"in")");
  std::string object_form = full;
  // The 16 characters replaced are exactly "direction":"in", key and value together.
  object_form.replace(at, 16, R"("direction":{"in":null})");
  auto r = read_transfer_json(object_form);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->direction, UsbDirection::In);
  // Starts again from the untouched text so that the offset found in it still applies. Variant
  // names are case-sensitive in this form too.
  object_form = full;
  object_form.replace(at, 16, R"("direction":{"IN":null})");
  EXPECT_EQ(transfer_error(object_form).substr(0, 18), "unknown variant `I");
}

}  // namespace
}  // namespace quillon
