// Statistics, capture state/request/adapter, trigger, filter and text maps.
#include <gtest/gtest.h>

#include <limits>

#include "usb-core/records/capture_json.h"
#include "usb-core/records/record_samples_test.h"
#include "usb-core/records/statistics_json.h"
#include "usb-core/records/text_map_json.h"
#include "usb-core/records/trigger_filter_json.h"

namespace quillon {
namespace {

// Cuts the message before " at line", so cases need not count columns. A message without a
// position stays whole, because find() then returns npos. Success gives "<ok>", which makes an
// unexpected pass show up as a readable mismatch.
template <class Result>
std::string error_of(const Result& r) {
  return r.ok() ? std::string("<ok>") : r.error().substr(0, r.error().find(" at line"));
}

TEST(StatisticsJson, EmptyRecordCompactForm) {
  std::string out;
  write_statistics_json(out, TransferStatistics{});
  // The rate is a floating-point field, so its zero is written 0.0 while the counters are written
  // 0. Empty containers are written, not left out.
  EXPECT_EQ(out, R"({"totalPackets":0,"totalBytes":0,"errorCount":0,"throughputBps":0.0,"transferTypes":{},"topEndpoints":[],"droppedEvents":0})");
  auto back = read_statistics_json(out);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, TransferStatistics{});
}

TEST(StatisticsJson, RoundTripAndRules) {
  TransferStatistics s;
  s.totalPackets = 10;
  // The largest 64-bit value, which a double cannot hold exactly; it would come back changed if
  // the reader went through floating point.
  s.totalBytes = 18446744073709551615ull;
  s.errorCount = 2;
  s.throughputBps = 123456.789;
  // Given with interrupt first, while the text checked below has bulk first: the keys come out
  // sorted.
  s.transferTypes = {{"interrupt", 3}, {"bulk", 7}};
  s.topEndpoints = {{"0x81 IN", 6, 600}, {"0x02 OUT", 4, 16}};
  s.droppedEvents = 12894;
  test::expect_round_trip(s, read_statistics_json);
  // Files written before the kernel's drops were counted read as none dropped.
  auto older = read_statistics_json(
      R"({"totalPackets":3,"totalBytes":0,"errorCount":0,"throughputBps":0,"transferTypes":{},"topEndpoints":[]})");
  ASSERT_TRUE(older.ok()) << older.error();
  EXPECT_EQ(older->totalPackets, 3u);
  EXPECT_EQ(older->droppedEvents, 0u);
  EXPECT_NE(test::compact_text(s).find(R"("transferTypes":{"bulk":7,"interrupt":3})"), std::string::npos);

  // Infinity has no JSON form and is written as null, which the reader refuses for this field.
  // Such a record can therefore be written but not read back.
  s.throughputBps = std::numeric_limits<double>::infinity();
  const std::string text = test::compact_text(s);
  EXPECT_NE(text.find(R"("throughputBps":null)"), std::string::npos);
  EXPECT_EQ(error_of(read_statistics_json(text)), "invalid type: null, expected f64");

  // droppedEvents is missing here too, yet only topEndpoints is reported, since the former may be
  // absent.
  EXPECT_EQ(error_of(read_statistics_json(
                R"({"totalPackets":0,"totalBytes":0,"errorCount":0,"throughputBps":0,"transferTypes":{}})")),
            "missing field `topEndpoints`");
  EXPECT_EQ(error_of(read_endpoint_stat_json(R"({"endpoint":"0x81 IN","packets":1})")), "missing field `bytes`");
  // A record may also be given as an array of its fields in order. Two of the three elements are
  // present, so the length is reported rather than a field name.
  EXPECT_EQ(error_of(read_endpoint_stat_json(R"(["0x81 IN",1])")),
            "invalid length 2, expected struct EndpointStat with 3 elements");
  EXPECT_EQ(error_of(read_statistics_json(R"([0,0,0,0,{}])")),
            "invalid length 5, expected struct TransferStatistics with 7 elements");
  // The bad count is nested inside the map, which shows that map values get the same unsigned
  // check as direct fields.
  EXPECT_EQ(error_of(read_statistics_json(
                R"({"totalPackets":0,"totalBytes":0,"errorCount":0,"throughputBps":0,"transferTypes":{"bulk":-1},"topEndpoints":[]})")),
            "invalid value: integer `-1`, expected u64");
}

TEST(CaptureStateJson, RoundTripAndRules) {
  // Fills all four members, so both optional texts are carried through the round trip.
  CaptureState failed{CaptureStatus::Failed, "2026-01-01T00:00:00.000Z", "2026-01-01T00:00:05.000Z",
                      "usbmon read failed"};
  test::expect_round_trip(failed, read_capture_state_json);
  CaptureState running{CaptureStatus::Running, "2026-01-01T00:00:00.000Z", std::nullopt, std::nullopt};
  std::string out;
  write_capture_state_json(out, running);
  // The two absent optionals appear as null, so the set of keys does not depend on the state.
  EXPECT_EQ(out, R"({"status":"running","startedAt":"2026-01-01T00:00:00.000Z","endedAt":null,"error":null})");
  test::expect_round_trip(running, read_capture_state_json);

  EXPECT_EQ(error_of(read_capture_state_json(R"({"startedAt":"t"})")), "missing field `status`");
  EXPECT_EQ(error_of(read_capture_state_json(R"({"status":"idle"})")), "missing field `startedAt`");
  // Matching is case-sensitive: "Running" is the display text, not the JSON one, and the message
  // lists the accepted spellings in enum order.
  EXPECT_EQ(error_of(read_capture_state_json(R"({"status":"Running","startedAt":"t"})")),
            "unknown variant `Running`, expected one of `idle`, `starting`, `running`, `paused`, `stopped`, "
            "`finished`, `failed`");
  // In an object, endedAt and error could be left out; in an array the missing fourth element is
  // an error.
  EXPECT_EQ(error_of(read_capture_state_json(R"(["idle","t",null])")),
            "invalid length 3, expected struct CaptureState with 4 elements");
  EXPECT_EQ(error_of(read_capture_state_json("7")), "invalid type: integer `7`, expected struct CaptureState");
}

TEST(CaptureRequestJson, RoundTripAndRules) {
  CaptureRequest all{"linux-usbmon0", CaptureScope::All, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  std::string out;
  write_capture_request_json(out, all);
  EXPECT_EQ(out,
            R"({"adapterId":"linux-usbmon0","scope":"all","deviceKey":null,"snaplen":null,"captureDataBytes":null,"trigger":null})");
  test::expect_round_trip(all, read_capture_request_json);
  // Swaps the two keys and drops the optional ones. The result must equal the request written with
  // explicit nulls, so key order, absence and null make no difference.
  auto minimal = read_capture_request_json(R"({"scope":"all","adapterId":"linux-usbmon0"})");
  ASSERT_TRUE(minimal.ok()) << minimal.error();
  EXPECT_EQ(*minimal, all);

  CaptureTrigger trigger;
  trigger.enabled = true;
  trigger.endpoint = "0x81";
  trigger.direction = UsbDirection::In;
  trigger.packetLimit = 100;
  // Sets each optional member, with the byte count at the 64-bit maximum and a nested trigger.
  CaptureRequest device{"linux-usbmon3", CaptureScope::Device, "linux:3:2", 65535, 18446744073709551615ull, trigger};
  test::expect_round_trip(device, read_capture_request_json);
  EXPECT_NE(test::compact_text(device).find(R"("trigger":{"enabled":true,"endpoint":"0x81","direction":"in",)"),
            std::string::npos);

  // The reader takes each field by itself and does not tie deviceKey to the scope, so code that
  // uses a Device request has to handle a missing key.
  auto no_key = read_capture_request_json(R"({"adapterId":"a","scope":"device"})");
  ASSERT_TRUE(no_key.ok());
  EXPECT_FALSE(no_key->deviceKey);
  EXPECT_EQ(error_of(read_capture_request_json(R"({})")), "missing field `adapterId`");
  EXPECT_EQ(error_of(read_capture_request_json(R"({"adapterId":"a"})")), "missing field `scope`");
  auto bad_scope = read_capture_request_json(R"({"adapterId":"a","scope":"Device"})");
  ASSERT_FALSE(bad_scope.ok());
  // Keeps the position for once: column 33 is the closing quote of "Device". With just two
  // variants the message says "`all` or `device`" instead of "one of".
  EXPECT_EQ(bad_scope.error(), "unknown variant `Device`, expected `all` or `device` at line 1 column 33");
  EXPECT_EQ(error_of(read_capture_request_json(R"({"adapterId":"a","scope":"all","captureDataBytes":-1})")),
            "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(error_of(read_capture_request_json(R"(["a","all",null,null,null])")),
            "invalid length 5, expected struct CaptureRequest with 6 elements");
}

TEST(CaptureAdapterJson, AllKeysNeverNull) {
  std::string out;
  JsonWriter w(out, JsonWriter::Style::Pretty);
  // The detail is empty on purpose: it must be written as "" and not as null or left out.
  write_adapter_pretty(w, CaptureAdapter{"linux-usbmon0", HostPlatform::Linux, "All buses",
                                         AdapterStatus::PermissionDenied, ""});
  EXPECT_EQ(out,
            "{\n  \"id\": \"linux-usbmon0\",\n  \"platform\": \"linux\",\n  \"label\": \"All buses\",\n"
            "  \"status\": \"permission-denied\",\n  \"detail\": \"\"\n}");
}

TEST(TriggerJson, DefaultsEverywhere) {
  // Unlike the capture state, a trigger has no required field, so an empty object gives the
  // default record.
  auto empty = read_trigger_json("{}");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(*empty, CaptureTrigger{});
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  write_trigger_field_json(w, "trigger", *empty);
  // An absent trigger is written as null, whereas a default one is written in full with all its
  // keys.
  write_trigger_field_json(w, "none", std::nullopt);
  w.end_object();
  EXPECT_EQ(out,
            R"({"trigger":{"enabled":false,"endpoint":null,"direction":null,"transferType":null,)"
            R"("statusError":false,"text":null,"hex":null,"packetLimit":null},"none":null})");

  auto armed = read_trigger_json(R"({"enabled":true,"packetLimit":100})");
  ASSERT_TRUE(armed.ok());
  CaptureTrigger expected;
  expected.enabled = true;
  expected.packetLimit = 100;
  EXPECT_EQ(*armed, expected);

  // The trigger also accepts a short array and fills the rest with defaults: one element sets
  // enabled only, and none sets nothing. The state and request records refuse such arrays.
  auto short_array = read_trigger_json("[true]");
  ASSERT_TRUE(short_array.ok()) << short_array.error();
  CaptureTrigger enabled_only;
  enabled_only.enabled = true;
  EXPECT_EQ(*short_array, enabled_only);
  EXPECT_EQ(*read_trigger_json("[]"), CaptureTrigger{});

  EXPECT_EQ(error_of(read_trigger_json(R"({"direction":"IN"})")),
            "unknown variant `IN`, expected one of `in`, `out`, `unknown`");
  // Null is accepted here because direction is optional. The next case shows that enabled may be
  // missing but not null.
  EXPECT_FALSE(read_trigger_json(R"({"direction":null})")->direction);
  EXPECT_EQ(error_of(read_trigger_json(R"({"enabled":null})")), "invalid type: null, expected a boolean");
  EXPECT_EQ(error_of(read_trigger_json(R"({"enabled":1})")), "invalid type: integer `1`, expected a boolean");
  // A repeated field in a record is an error, even though the text map below accepts a repeated
  // key.
  EXPECT_EQ(error_of(read_trigger_json(R"({"hex":"a","hex":"b"})")), "duplicate field `hex`");
  EXPECT_EQ(error_of(read_trigger_json(R"("on")")), "invalid type: string \"on\", expected struct CaptureTrigger");

  // Awkward values on purpose: spaces around the endpoint, an empty text and a limit of 0. They
  // belong in the round trip because the JSON layer is not the place where a trigger is
  // normalised.
  CaptureTrigger full{true, " 0x81 ", UsbDirection::Out, UsbTransferType::Interrupt, true, "", "de ad", 0};
  test::expect_round_trip(full, read_trigger_json);
  std::string pretty;
  JsonWriter p(pretty, JsonWriter::Style::Pretty);
  p.begin_object();
  write_trigger_field_pretty(p, "trigger", full);
  p.end_object();
  // rfind() from position 0 can only match at the very start, so this checks the opening lines and
  // their indentation, not the whole text.
  EXPECT_EQ(pretty.rfind("{\n  \"trigger\": {\n    \"enabled\": true,\n    \"endpoint\"", 0), 0u) << pretty;
}

TEST(FilterJson, OptionalButCompleteArray) {
  std::string out;
  write_filter_json(out, PacketFilter{});
  EXPECT_EQ(out, R"({"deviceKey":null,"endpoint":null,"direction":null,"transferType":null,"text":null,"hex":null})");
  EXPECT_EQ(*read_filter_json(out), PacketFilter{});
  EXPECT_EQ(*read_filter_json("{}"), PacketFilter{});
  PacketFilter full{"linux:1:7", "0x81", UsbDirection::In, UsbTransferType::Bulk, "AT", "41 54"};
  test::expect_round_trip(full, read_filter_json);
  // A filter may omit keys in an object but not elements in an array. That differs from the
  // trigger, so the two readers cannot share one rule for short arrays.
  EXPECT_EQ(error_of(read_filter_json("[null,null,null,null,null]")),
            "invalid length 5, expected struct PacketFilter with 6 elements");
  EXPECT_EQ(error_of(read_filter_json(R"({"direction":"IN"})")),
            "unknown variant `IN`, expected one of `in`, `out`, `unknown`");
  // The empty array fails although the empty object above reads as a default filter.
  EXPECT_EQ(error_of(read_filter_json("[]")), "invalid length 0, expected struct PacketFilter with 6 elements");
  std::string pretty;
  JsonWriter w(pretty, JsonWriter::Style::Pretty);
  w.begin_object();
  write_filter_field_pretty(w, "filters", PacketFilter{});
  w.end_object();
  // The filter's keys sit at four spaces because the writer already has the outer object open; a
  // record continues at the depth it is given.
  EXPECT_EQ(pretty,
            "{\n  \"filters\": {\n    \"deviceKey\": null,\n    \"endpoint\": null,\n    \"direction\": null,\n"
            "    \"transferType\": null,\n    \"text\": null,\n    \"hex\": null\n  }\n}");
}

TEST(TextMapJson, OrderAndRepeats) {
  // Listed with title first, but written with origin first, so the output does not depend on the
  // order of insertion.
  TextMap m{{"title", "Lab"}, {"origin", "built-in-lab"}};
  std::string out;
  write_text_map_json(out, m);
  EXPECT_EQ(out, R"({"origin":"built-in-lab","title":"Lab"})");
  // For a repeated key the last value wins: title ends as "b". No error is raised, since the keys
  // are free text and not fixed fields.
  auto back = read_text_map_json(R"({"title":"a","sourcePath":"/x","title":"b"})");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, (TextMap{{"sourcePath", "/x"}, {"title", "b"}}));
  // Values must be strings; null does not stand for an absent entry here.
  EXPECT_EQ(error_of(read_text_map_json(R"({"title":null})")), "invalid type: null, expected a string");
  EXPECT_EQ(error_of(read_text_map_json(R"(["a"])")), "invalid type: sequence, expected a map");
  EXPECT_EQ(*read_text_map_json("{}"), TextMap{});
}

}  // namespace
}  // namespace quillon
