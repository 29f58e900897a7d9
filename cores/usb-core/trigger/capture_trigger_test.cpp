/*
 * Checks the trigger from typed text to stop reason: normalizing, the checks the form uses,
 * compiling and matching. Most matching cases go through first_match, which compiles a fresh
 * trigger for one transfer, while the packet limit cases keep one compiled trigger across calls
 * because its counter is what they examine. The endpoint and hex tables run the form's check and
 * the matcher on the same text, so a change to one that the other does not follow shows up as a
 * failure. Reasons are mostly compared as whole strings, which makes their wording and order part
 * of what is fixed here.
 */
#include "usb-core/trigger/capture_trigger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usb-core/convert/transfer_fields.h"
#include "usb-core/decoder/test_transfers.h"

namespace quillon {
namespace {

using testing::Bytes;
using testing::hex_bytes;
using testing::make_transfer;
using testing::text_bytes;

// A default CaptureTrigger is disabled and would not compile, so the cases that need an armed one
// start from here.
CaptureTrigger enabled() {
  CaptureTrigger t;
  t.enabled = true;
  return t;
}

// Compiles and tests one transfer; empty text when nothing matched.
std::string first_match(const CaptureTrigger& trigger, const UsbTransfer& transfer, const Bytes& payload = {}) {
  // The counter restarts with each call, so this helper cannot show a limit being reached over
  // several transfers.
  auto compiled = compile_capture_trigger(trigger);
  EXPECT_TRUE(compiled);
  // The expectation above records a failure but does not leave the function, so this return keeps
  // an empty optional from being dereferenced.
  if (!compiled) return "";
  return match_capture_trigger(*compiled, transfer, payload).value_or("");
}

// Shared by many cases and never modified. It carries no status, which the text search cases rely
// on; cases that need a status build their own transfer.
const UsbTransfer kBulkIn = make_transfer(UsbTransferType::Bulk, 0x81);

TEST(CaptureTrigger, NormalizeTrimsAndDropsEmptyValues) {
  CaptureTrigger raw = enabled();
  raw.endpoint = " \t";
  raw.text = "\u3000";  // ideographic space
  raw.hex = "  ";
  raw.packetLimit = 0;
  raw.statusError = false;
  const auto clean = normalize_capture_trigger(raw);
  // Equality with a bare enabled trigger shows that blank fields become absent rather than staying
  // as empty strings, and that the limit of 0 is gone too.
  EXPECT_EQ(clean, enabled());
  EXPECT_FALSE(compile_capture_trigger(clean));

  // raw still holds its original values, since normalizing works on a copy. Blanks inside a value
  // must survive: "0x81 IN" needs its space to equal the endpoint label.
  raw.endpoint = " 0x81 IN ";
  raw.text = "\u00a0hello world\n";
  raw.hex = " de ad ";
  raw.packetLimit = 7;
  raw.direction = UsbDirection::In;
  const auto kept = normalize_capture_trigger(raw);
  EXPECT_EQ(kept.endpoint, "0x81 IN");
  EXPECT_EQ(kept.text, "hello world");
  EXPECT_EQ(kept.hex, "de ad");
  EXPECT_EQ(kept.packetLimit, 7u);
  EXPECT_EQ(kept.direction, UsbDirection::In);
  EXPECT_TRUE(kept.enabled);
}

TEST(CaptureTrigger, CompileNeedsAnEnabledTriggerWithSomethingToTest) {
  EXPECT_FALSE(compile_capture_trigger(std::nullopt));
  EXPECT_FALSE(compile_capture_trigger(enabled()));
  // Both an endpoint and a limit are set, so the missing enabled flag is the one thing that can
  // prevent compiling.
  CaptureTrigger disabled;
  disabled.endpoint = "0x81";
  disabled.packetLimit = 3;
  EXPECT_FALSE(compile_capture_trigger(disabled));
  CaptureTrigger empty_texts = enabled();
  empty_texts.endpoint = "";
  empty_texts.text = "";
  empty_texts.hex = "";
  EXPECT_FALSE(compile_capture_trigger(empty_texts));

  CaptureTrigger unknown_direction = enabled();
  // Unknown is a set value, not an absent one, so the trigger compiles even though it will accept
  // either direction.
  unknown_direction.direction = UsbDirection::Unknown;
  auto compiled = compile_capture_trigger(unknown_direction);
  ASSERT_TRUE(compiled);
  EXPECT_EQ(compiled->packetCounter, 0u);
  EXPECT_EQ(compiled->criteria, unknown_direction);

  std::optional<CompiledTrigger> none;
  EXPECT_FALSE(match_capture_trigger(none, kBulkIn, {}));
}

TEST(CaptureTrigger, PacketLimitCountsEveryTestedTransferFirst) {
  CaptureTrigger limit = enabled();
  limit.packetLimit = 3;
  auto compiled = compile_capture_trigger(limit);
  ASSERT_TRUE(compiled);
  EXPECT_FALSE(match_capture_trigger(*compiled, kBulkIn, {}));
  EXPECT_FALSE(match_capture_trigger(*compiled, kBulkIn, {}));
  EXPECT_EQ(match_capture_trigger(*compiled, kBulkIn, {}), "packet limit 3 reached");
  // The limit keeps firing once passed, and the reason gives the current count, not the configured
  // limit.
  EXPECT_EQ(match_capture_trigger(*compiled, kBulkIn, {}), "packet limit 4 reached");

  // Failing criteria still count, and the limit wins over a criterion match.
  CaptureTrigger both = enabled();
  // The calls run out, in, out, out, in. The second matches by endpoint at count 2; the fifth
  // satisfies both the endpoint and the limit, and the limit's reason is the one returned.
  both.packetLimit = 5;
  both.endpoint = "0x81";
  compiled = compile_capture_trigger(both);
  const auto out = make_transfer(UsbTransferType::Bulk, 0x02);
  EXPECT_FALSE(match_capture_trigger(*compiled, out, {}));
  EXPECT_EQ(match_capture_trigger(*compiled, kBulkIn, {}), "trigger matched endpoint 0x81");
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(match_capture_trigger(*compiled, out, {}));
  EXPECT_EQ(match_capture_trigger(*compiled, kBulkIn, {}), "packet limit 5 reached");
  EXPECT_EQ(compiled->packetCounter, 5u);
}

TEST(CaptureTrigger, EndpointMatchesLabelHexOrDecimal) {
  // 129 is 0x81 in decimal, direction bit included, so "1" and "0x01" name a different endpoint.
  // "81" is read as decimal, which is 0x51.
  const struct {
    const char* text;
    bool matches;
  } cases[] = {{"0x81", true}, {" 0X81 ", true}, {"0x81 IN", true}, {"0x81 in", true}, {"129", true},
               {"0x01", false}, {"1", false}, {"81", false}, {"0x81 OUT", false}};
  for (const auto& c : cases) {
    CaptureTrigger t = enabled();
    // The text is stored without normalizing, so " 0X81 " shows that the matcher trims and lowers
    // for itself while the reason repeats the blanks and capital.
    t.endpoint = c.text;
    const auto got = first_match(t, kBulkIn);
    EXPECT_EQ(!got.empty(), c.matches) << c.text;
    if (c.matches) {
      EXPECT_EQ(got, std::string("trigger matched endpoint ") + c.text);  // as stored
    }
  }
}

// The form takes an endpoint text exactly when some transfer of a live
// capture (any address byte the kernel reports) would match it.
TEST(CaptureTrigger, FormTakesTheEndpointsThatCanMatch) {
  std::vector<UsbTransfer> live;
  for (int byte = 0; byte < 256; ++byte) {
    UsbTransfer t = make_transfer(UsbTransferType::Bulk, 0);
    // The endpoint is set through the same helper for all 256 byte values. Byte 81 is among them,
    // yet the "81" case expects no match, so the result also depends on how that helper stores a
    // byte with any of bits 4 to 6 set.
    set_transfer_endpoint(t, static_cast<std::uint8_t>(byte));
    live.push_back(t);
  }
  // 143 is 0x8F, the highest IN address, and 15 the highest OUT address. "007" is refused because
  // the matcher writes decimals without leading zeros, whereas a packet limit of "007" is accepted
  // as 7.
  const struct {
    const char* text;
    bool usable;
  } cases[] = {
      {"", true},          {"  ", true},        {"0x81", true},      {" 0X8f ", true},   {"0x81 IN", true},
      {"0x02 out", true},  {"0x00 OUT", true},  {"0x80 in", true},   {"129", true},      {"0", true},
      {"15", true},        {"143", true},       {"zz", false},       {"xyz", false},     {"81", false},
      {"0x51", false},     {"0x81 OUT", false}, {"0x02 IN", false},  {"0x81 UNK", false}, {"0x81  IN", false},
      {"0x81IN", false},   {"0x1", false},      {"0x081", false},    {"1 IN", false},    {"007", false},
      {"+1", false},       {"256", false},      {"-1", false},       {"0x", false},      {"0xg1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trigger_endpoint_usable(c.text), c.usable) << '"' << c.text << '"';
    // Normalizing would drop a blank endpoint and leave nothing to test, so the compile assertion
    // below would fail for a text the form rightly accepts.
    if (std::string(c.text).find_first_not_of(' ') == std::string::npos) continue;
    CaptureTrigger t = enabled();
    t.endpoint = c.text;
    auto compiled = compile_capture_trigger(normalize_capture_trigger(t));
    ASSERT_TRUE(compiled);
    bool any = false;
    for (const UsbTransfer& transfer : live) any = any || match_capture_trigger(*compiled, transfer, {}).has_value();
    // Holds in both directions: an accepted text must match some transfer, and a refused one must
    // match none of the 256.
    EXPECT_EQ(any, c.usable) << '"' << c.text << '"';
  }
}

TEST(CaptureTrigger, FormTakesABlankOrReadableLimit) {
  // The longest value is 2^64 - 1, the largest that fits; the list below has its successor, which
  // the overflow check must refuse.
  for (const char* text : {"", " ", "5000", " +5000 ", "1", "007", "18446744073709551615"}) {
    EXPECT_TRUE(trigger_limit_usable(text)) << '"' << text << '"';
  }
  // A limit of 0 would be dropped: no limit, where one was asked for.
  for (const char* text : {"abc", "5k", "-5", "+", "1,000", "5 000", "18446744073709551616", "0", " +0 ", "000"}) {
    EXPECT_FALSE(trigger_limit_usable(text)) << '"' << text << '"';
  }
}

TEST(CaptureTrigger, DirectionTypeAndStatusError) {
  CaptureTrigger in_bulk = enabled();
  in_bulk.direction = UsbDirection::In;
  in_bulk.transferType = UsbTransferType::Bulk;
  EXPECT_EQ(first_match(in_bulk, kBulkIn), "trigger matched direction in, type bulk");
  EXPECT_EQ(first_match(in_bulk, make_transfer(UsbTransferType::Bulk, 0x02)), "");
  EXPECT_EQ(first_match(in_bulk, make_transfer(UsbTransferType::Interrupt, 0x81)), "");

  // Unknown acts as a wildcard: a control transfer on 0x00 and a bulk one on 0x81 both match. The
  // reason still lists the criterion because it was set.
  CaptureTrigger unknowns = enabled();
  unknowns.direction = UsbDirection::Unknown;
  EXPECT_EQ(first_match(unknowns, make_transfer(UsbTransferType::Control, 0x00)), "trigger matched direction unknown");
  unknowns.transferType = UsbTransferType::Unknown;
  EXPECT_EQ(first_match(unknowns, kBulkIn), "trigger matched direction unknown, type unknown");

  CaptureTrigger errors = enabled();
  errors.statusError = true;
  // The verdict depends on the kind of event as well as the status: -32 is an error on a callback
  // but not on a submission, and -2 is ignored on a callback but counts on a submit error.
  const struct {
    std::string_view kind;
    std::optional<std::int32_t> status;
    bool matches;
  } cases[] = {{kEventCallback, -32, true},       {kEventSubmitError, -19, true}, {kEventCallback, 0, false},
               {kEventCallback, std::nullopt, false}, {kEventSubmission, -32, false}, {kEventOther, -1, false},
               // A driver unlinking its own URBs or told of a short read it asked about: not an error.
               {kEventCallback, -2, false},           {kEventCallback, -104, false},  {kEventCallback, -121, false},
               {kEventSubmitError, -2, true},         {kEventCallback, -71, true}};
  for (const auto& c : cases) {
    auto t = make_transfer(UsbTransferType::Bulk, 0x02, c.kind);
    t.status = c.status;
    EXPECT_EQ(first_match(errors, t), c.matches ? "trigger matched status error" : "") << c.kind;
  }
}

TEST(CaptureTrigger, TextSearchesTheEventLineAndAsciiPreview) {
  auto stalled = make_transfer(UsbTransferType::Bulk, 0x81);
  stalled.status = -32;
  // Fields are joined by single spaces, so a needle may span several of them: "packet-7 linux:1:4
  // in" covers id, device and direction. Leading blanks in a needle are trimmed before the search,
  // but blanks inside it must match exactly.
  const struct {
    const char* text;
    UsbTransfer transfer;
    Bytes payload;
    bool matches;
  } cases[] = {
      {"BULK", kBulkIn, {}, true},
      {"0x81", kBulkIn, {}, true},
      {"-32", stalled, {}, true},
      {"packet-7 linux:1:4 in", kBulkIn, {}, true},
      {"Hello", kBulkIn, text_bytes("say hello\r\n"), true},
      {"hello..", kBulkIn, text_bytes("say hello\r\n"), true},  // control bytes preview as "."
      {"  in bulk 0x81 in", kBulkIn, {}, true},
      {"bulk 0x81 in  say", kBulkIn, text_bytes("say"), true},  // empty status leaves two spaces
      {"interrupt", kBulkIn, {}, false},
      {"callback", kBulkIn, {}, false},  // the event type is not searched
      {"2026", kBulkIn, {}, false},      // nor the timestamp
  };
  for (const auto& c : cases) {
    CaptureTrigger t = enabled();
    t.text = c.text;
    const auto got = first_match(t, c.transfer, c.payload);
    EXPECT_EQ(got, c.matches ? std::string("trigger matched text '") + c.text + "'" : "") << c.text;
  }
}

// The payload hex reads as the trace filter's does: pieces of whole bytes,
// each with an optional "0x". Anything else is refused, never armed.
TEST(CaptureTrigger, HexReadsAsBytesOrIsRefused) {
  // A digit count that is odd within one piece spoils the whole pattern: "55 5" is refused
  // although its first piece is a good byte. Separators alone are not blank text, so ", : -" is
  // refused while " " is accepted.
  const struct {
    const char* hex;
    const char* bytes;  // nullptr: refused
  } cases[] = {
      {"0x55 0x53 0x42 0x43", "55 53 42 43"},
      {"55 53 42 43", "55 53 42 43"},
      {"55534243", "55 53 42 43"},
      {"0x55534243", "55 53 42 43"},
      {"0x0a, 0xff", "0a ff"},  // as Copy C Array writes bytes
      {"0X0A,0XFF", "0a ff"},
      {"de:ad-BE\tef", "de ad be ef"},
      {"0x81", "81"},
      {"5a", "5a"},
      {"xyz", nullptr},
      {"0x", nullptr},
      {"5", nullptr},
      {"0a5", nullptr},
      {"0x5", nullptr},
      {"55 5", nullptr},
      {"0x0a,0xfg", nullptr},
      {"x55", nullptr},
      {", : -", nullptr},  // no bytes at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(trigger_hex_usable(c.hex), c.bytes != nullptr);
    CaptureTrigger t = enabled();
    t.hex = c.hex;
    const std::optional<std::string> problem = capture_trigger_problem(t);
    EXPECT_EQ(problem.has_value(), c.bytes == nullptr);
    if (problem) {
      EXPECT_EQ(*problem, std::string("payload hex '") + c.hex +
                              "' does not read as bytes: use 55 53 42 43 or 0x55, 0x53");
    }
    // Compiling checks only that a hex text is present, not that it reads as bytes, so even the
    // refused ones compile. capture_trigger_problem is the step that turns them away.
    auto compiled = compile_capture_trigger(t);
    ASSERT_TRUE(compiled);
    if (c.bytes != nullptr) {
      EXPECT_EQ(compiled->hexPattern, HexPattern::of(hex_bytes(c.bytes)));
    } else {
      // Should one reach a capture anyway, it matches nothing, not everything.
      EXPECT_EQ(first_match(t, kBulkIn, hex_bytes("00 55 53 42 43 0a ff 81 5a 05")), "");
    }
  }
  for (const char* blank : {"", " ", "\t"}) EXPECT_TRUE(trigger_hex_usable(blank)) << '"' << blank << '"';
}

// Bytes match in order and whole: never across the middle of two bytes.
TEST(CaptureTrigger, HexMatchesWholeBytesInOrder) {
  // A nibble search would wrongly find 5a inside "a5 a0" and 12 inside "01 23". The table also
  // covers a pattern longer than the payload, an empty payload, and "ead", whose odd length yields
  // no bytes to look for.
  const struct {
    const char* hex;
    const char* payload;
    bool matches;
  } cases[] = {
      {"0x55 0x53 0x42 0x43", "55 53 42 43 10 00 00 00", true},  // a mass-storage command
      {"55 53 42 43", "00 55 53 42 43", true},
      {"55534243", "55 53 42 53", false},
      {"0x0a, 0xff", "01 0a ff", true},
      {"0x0a, 0xff", "ff 0a", false},
      {"0x81", "10 81", true},
      {"0x81", "08 1f", false},  // the nibbles 0 8 1 in a row are no byte 81
      {"0x81", "10 08 1f", false},
      {"5a", "a5 a0", false},
      {"5a", "a5 5a", true},
      {"DE AD", "00 de ad 01", true},
      {"ead", "00 de ad 01", false},
      {"0x12", "01 23", false},
      {"0x12", "a0 12", true},
      {"dead", "de", false},
      {"de", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.hex) + " in " + c.payload);
    CaptureTrigger t = enabled();
    t.hex = c.hex;
    EXPECT_EQ(first_match(t, kBulkIn, hex_bytes(c.payload)),
              c.matches ? std::string("trigger matched hex '") + c.hex + "'" : "");
  }
}

// What the dialog refuses is refused in a trigger read from a file too,
// where it would otherwise be armed to never fire or dropped.
TEST(CaptureTrigger, ProblemNamesWhatCannotBeArmed) {
  // Each row gets its own enabled trigger and changes just the fields it is about, so a reported
  // problem can come from nothing else.
  const auto with = [](auto set) {
    CaptureTrigger t = enabled();
    set(t);
    return t;
  };
  const struct {
    CaptureTrigger trigger;
    std::optional<std::string> problem;
  } cases[] = {
      {enabled(), std::nullopt},
      {with([](CaptureTrigger& t) { t.statusError = true; t.hex = "55 53 42 43"; t.endpoint = "0x81 IN"; }),
       std::nullopt},
      {with([](CaptureTrigger& t) { t.packetLimit = 1; }), std::nullopt},
      {with([](CaptureTrigger& t) { t.endpoint = "81"; }),
       "endpoint '81' is not an endpoint: use 0x81, 0x81 IN or 129"},
      {with([](CaptureTrigger& t) { t.packetLimit = 0; }), "a packet limit of 0 stops nothing: use 1 or more"},
      {with([](CaptureTrigger& t) { t.hex = "xyz"; }),
       "payload hex 'xyz' does not read as bytes: use 55 53 42 43 or 0x55, 0x53"},
      // Not armed: nothing to refuse.
      {with([](CaptureTrigger& t) { t.enabled = false; t.hex = "xyz"; t.packetLimit = 0; }), std::nullopt},
  };
  // The optionals are compared whole: a row without a problem must return nothing, and the others
  // must match the message to the letter.
  for (const auto& c : cases) EXPECT_EQ(capture_trigger_problem(c.trigger), c.problem);
}

TEST(CaptureTrigger, AllSetCriteriaMustPassAndAreListedInOrder) {
  CaptureTrigger t = enabled();
  t.endpoint = "0x81";
  t.direction = UsbDirection::In;
  t.transferType = UsbTransferType::Bulk;
  t.statusError = true;
  t.text = "Stall";
  t.hex = "0xBEEF";
  auto stalled = make_transfer(UsbTransferType::Bulk, 0x81);
  stalled.status = -32;
  // One payload serves two criteria: its text part previews as "stall", found despite the capital
  // in "Stall", and the bytes be ef follow for the hex.
  const Bytes payload = testing::concat({text_bytes("stall"), hex_bytes("be ef 00")});
  EXPECT_EQ(first_match(t, stalled, payload),
            "trigger matched endpoint 0x81, direction in, type bulk, status error, text 'Stall', hex '0xBEEF'");
  // Only the status changes, so five criteria still hold and the empty result shows that a single
  // failing one is enough to block the match.
  stalled.status = 0;
  EXPECT_EQ(first_match(t, stalled, payload), "");
}

}  // namespace
}  // namespace quillon
