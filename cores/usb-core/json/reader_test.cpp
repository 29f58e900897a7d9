// Error texts and positions of the JSON reader, exercised through small
// records so that the record rules and the JSON grammar are both covered.
#include <gtest/gtest.h>

#include <string>

#include "usb-core/records/diagnostic_json.h"
#include "usb-core/records/usb_transfer_json.h"

namespace quillon {
namespace {

// Returns a fixed marker on success, so one table can hold accepted and refused texts and compare
// both as plain strings.
std::string setup_error(std::string_view text) {
  auto r = read_setup_packet_json(text);
  return r.ok() ? std::string("<ok>") : r.error();
}

std::string ref_error(std::string_view text) {
  auto r = read_evidence_ref_json(text);
  return r.ok() ? std::string("<ok>") : r.error();
}

TEST(JsonReaderErrors, MalformedTextsWithPositions) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {R"({"kind")", "EOF while parsing an object at line 1 column 7"},
      {R"({"kind" "a"})", "expected `:` at line 1 column 9"},
      {R"({"kind":"a" "id":"b"})", "expected `,` or `}` at line 1 column 13"},
      {R"({"kind":"a","id":"b",})", "trailing comma at line 1 column 22"},
      {R"({"kind":"a",)", "EOF while parsing a value at line 1 column 12"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"kind":"a",1:2})", "key must be a string at line 1 column 13"},
      {R"({"kind":tru})", "expected ident at line 1 column 12"},
      {R"({"kind":nul)", "EOF while parsing a value at line 1 column 11"},
      {R"({"kind":"a\q"})", "invalid escape at line 1 column 12"},
      {R"({"kind":"a)", "EOF while parsing a string at line 1 column 10"},
      {R"({"kind":"a\)", "EOF while parsing a string at line 1 column 11"},
      {R"({"kind":"\u00zz"})", "invalid escape at line 1 column 15"},
      {R"({"kind":"\u00)", "EOF while parsing a string at line 1 column 13"},
      {R"({"kind":"\uDC00"})", "lone leading surrogate in hex escape at line 1 column 15"},
      {R"({"kind":"\uD800x"})", "unexpected end of hex escape at line 1 column 16"},
      {R"({"kind":"\uD800\nx"})", "unexpected end of hex escape at line 1 column 17"},
      {R"({"kind":"\uD800\u0041"})", "lone leading surrogate in hex escape at line 1 column 21"},
      {"{\"kind\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {"{\"kind\":\"a\xff\"}", "invalid unicode code point at line 1 column 12"},
      {"{\"kind\":\"\xed\xa0\x80\"}", "invalid unicode code point at line 1 column 13"},
      {R"({"x":})", "expected value at line 1 column 6"},
      {R"({"x":01})", "invalid number at line 1 column 7"},
      {R"({"x":-})", "invalid number at line 1 column 7"},
      {R"({"x":-)", "EOF while parsing a value at line 1 column 6"},
      {R"({"x":1.})", "invalid number at line 1 column 8"},
      {R"({"x":1.)", "EOF while parsing a value at line 1 column 7"},
      {R"({"x":1e})", "invalid number at line 1 column 8"},
      {R"({"x":1e)", "EOF while parsing a value at line 1 column 7"},
      {R"({"x":1e999})", "number out of range at line 1 column 10"},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x":[1,]})", "trailing comma at line 1 column 9"},
      {R"({"x":[1,)", "EOF while parsing a value at line 1 column 8"},
      {R"({"x":[1)", "EOF while parsing a list at line 1 column 7"},
      {R"({"kind":"a","id":"b"} x)", "trailing characters at line 1 column 23"},
      {R"(["a","b","c"])", "trailing characters at line 1 column 10"},
      {R"(["a","b",])", "trailing comma at line 1 column 10"},
      {"{\n  \"kind\": \"a\",\n  \"id\": 5\n}", "invalid type: integer `5`, expected a string at line 3 column 9"},
      {"{\"kind\":\"a\",\n\"id\":\"b\"\n}\n\nx", "trailing characters at line 5 column 1"},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the streamed text tells which case
  // failed.
  for (const auto& c : cases) EXPECT_EQ(ref_error(c.text), c.error) << c.text;
}

// Covers errors raised by the record rules instead of the grammar. A missing field is expected
// after the closing brace, so the 10 bytes of `{"id":"b"}` give column 10, whereas a duplicate is
// expected right after its second key. When a text breaks two rules, the earlier one wins: the
// null value is reported and the duplicate `kind` is not.
TEST(JsonReaderErrors, RecordRuleTexts) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"{}", "missing field `kind` at line 1 column 2"},
      {R"({"id":"b"})", "missing field `kind` at line 1 column 10"},
      {R"({"kind":"a"})", "missing field `id` at line 1 column 12"},
      {R"({"kind":"a","kind":"b"})", "duplicate field `kind` at line 1 column 18"},
      {R"({"kind":null,"kind":"b"})", "invalid type: null, expected a string at line 1 column 12"},
      // The position of a duplicate is taken after the whitespace that follows the key.
      {R"({"kind":"a","kind"  :"b"})", "duplicate field `kind` at line 1 column 20"},
      {R"([])", "invalid length 0, expected struct EvidenceRef with 2 elements at line 1 column 2"},
      {R"(["a"])", "invalid length 1, expected struct EvidenceRef with 2 elements at line 1 column 5"},
      {R"("packet")", "invalid type: string \"packet\", expected struct EvidenceRef at line 1 column 8"},
      {R"(5)", "invalid type: integer `5`, expected struct EvidenceRef at line 1 column 1"},
      {R"(-1.5)", "invalid type: floating point `-1.5`, expected struct EvidenceRef at line 1 column 4"},
      {R"(true)", "invalid type: boolean `true`, expected struct EvidenceRef at line 1 column 4"},
      {R"(null)", "invalid type: null, expected struct EvidenceRef at line 1 column 4"},
      {R"({"kind":["a"],"id":"b"})", "invalid type: sequence, expected a string at line 1 column 8"},
      {R"({"kind":{},"id":"b"})", "invalid type: map, expected a string at line 1 column 8"},
      {R"({"kind":"a\"b\n","id":1})", "invalid type: integer `1`, expected a string at line 1 column 23"},
  };
  for (const auto& c : cases) EXPECT_EQ(ref_error(c.text), c.error) << c.text;
}

// Separates a wrong kind from a wrong range. 1.0 and 1e2 are floats by their spelling and so
// invalid types, even though their values are whole, while 256 and -1 are integers outside u8 and
// so invalid values. The 23-digit integer does not fit 64 bits and must still be quoted digit for
// digit; it starts after 9 bytes, so column 9 + 23 = 32. The -0 case passes because parse_number
// clears the sign of an integer zero.
TEST(JsonReaderErrors, IntegerRangesAndKinds) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"[255,255,65535,65535,65535]", "<ok>"},
      {"[256,6,0,0,0]", "invalid value: integer `256`, expected u8 at line 1 column 4"},
      {"[-1,6,0,0,0]", "invalid value: integer `-1`, expected u8 at line 1 column 3"},
      {"[1.0,6,0,0,0]", "invalid type: floating point `1.0`, expected u8 at line 1 column 4"},
      {"[1e2,6,0,0,0]", "invalid type: floating point `100.0`, expected u8 at line 1 column 4"},
      {"[1,2,65536,0,0]", "invalid value: integer `65536`, expected u16 at line 1 column 10"},
      {"[1,2,\"3\",0,0]", "invalid type: string \"3\", expected u16 at line 1 column 8"},
      {"[1,2,3,null,0]", "invalid type: null, expected u16 at line 1 column 11"},
      {"[1,2,3,4,99999999999999999999999]",
       "invalid value: integer `99999999999999999999999`, expected u16 at line 1 column 32"},
      {"[-0,0,0,0,0]", "<ok>"},
      {R"({"bmRequestType":128,"bRequest":6,"wValue":256,"wLength":18})",
       "missing field `wIndex` at line 1 column 60"},
  };
  for (const auto& c : cases) EXPECT_EQ(setup_error(c.text), c.error) << c.text;
}

// Checks both ends of the 32-bit signed range and the first value beyond each.
TEST(JsonReaderErrors, SignedStatusRange) {
  // Builds a record with every other field filled in and the status last, so that the status is
  // the only thing that varies between the calls.
  auto make = [](std::string status) {
    return R"({"id":"p","timestamp":"t","urbId":"u","eventType":"callback","deviceKey":"k","direction":"in",)"
           R"("endpoint":129,"endpointLabel":"0x81 IN","transferType":"bulk","requestedLength":0,)"
           R"("actualLength":0,"capturedLength":0,"status":)" +
           status + "}";
  };
  EXPECT_EQ(read_transfer_json(make("-2147483648"))->status, -2147483648LL);
  EXPECT_EQ(read_transfer_json(make("2147483647"))->status, 2147483647);
  auto low = read_transfer_json(make("-2147483649"));
  ASSERT_FALSE(low.ok());
  // Compares only the text up to `at `, 54 characters here and 53 below because the minus sign is
  // gone. The line and column are left out, so changing the sample record does not break the test.
  EXPECT_EQ(low.error().substr(0, 54), "invalid value: integer `-2147483649`, expected i32 at ");
  auto high = read_transfer_json(make("2147483648"));
  ASSERT_FALSE(high.ok());
  EXPECT_EQ(high.error().substr(0, 53), "invalid value: integer `2147483648`, expected i32 at ");
}

TEST(JsonReaderStrings, EscapesDecode) {
  auto r = read_evidence_ref_json(R"({"kind":"\"\\\/\b\f\n\r\t","id":"\u00e9\u4e2d\ud83d\ude00A"})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->kind, "\"\\/\b\f\n\r\t");
  // The literal is split before A because C++ hex escapes take as many digits as follow, and
  // `\x80A` would be read as one escape.
  EXPECT_EQ(r->id, "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80" "A");
}

// Raw bytes of 0x80 and above make parse_string run its UTF-8 check. Well-formed two-byte and
// four-byte sequences must pass it and arrive byte for byte.
TEST(JsonReaderStrings, RawUtf8IsKept) {
  auto r = read_evidence_ref_json("{\"kind\":\"\xc3\xa9t\xc3\xa9\",\"id\":\"\xf0\x9f\x98\x80\"}");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->kind, "\xc3\xa9t\xc3\xa9");
}

// Unknown keys are skipped with their values, which must still be JSON.
TEST(JsonReaderSkipping, UnknownValuesOfEveryKind) {
  // The capitalised `Kind` holds a number, so the read would fail if keys were matched without
  // regard to case. Unknown keys stand before, between and after the known ones, and one skipped
  // string contains an escape.
  auto r = read_evidence_ref_json(
      R"({"a":null,"b":[1,-2.5e3,{"c":[true,false]},"x\"y"],"kind":"k","Kind":7,"id":"i","z":{}})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (EvidenceRef{"k", "i"}));
}

// The depth includes the record's own object, so only depth - 1 brackets are added. The text
// before the first bracket is 25 bytes long, which the expected column in the depth test relies
// on.
std::string nested_arrays(int depth) {
  return R"({"kind":"k","id":"i","x":)" + std::string(static_cast<std::size_t>(depth - 1), '[') +
         std::string(static_cast<std::size_t>(depth - 1), ']') + "}";
}

TEST(JsonReaderDepth, At127ContainersReadsAnd128Fails) {
  // The record's own object is the first level.
  EXPECT_TRUE(read_evidence_ref_json(nested_arrays(127)).ok());
  // Depth 128 means one object and 127 arrays. The reader allows 127 open containers, so the last
  // opening bracket, byte 25 + 127 = 152, is the one refused.
  auto deep = read_evidence_ref_json(nested_arrays(128));
  ASSERT_FALSE(deep.ok());
  // Refused at the 128th opening bracket (column = bytes read, including it).
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column " + std::to_string(25 + 127));
  // The limit holds inside the generic values too.
  std::string maps = R"({"kind":"k","id":"i","x":)";
  // 127 maps inside the record's object make 128 containers, the same one-too-many as with the
  // arrays, but reached through the object branch of skip_value.
  for (int i = 0; i < 127; ++i) maps += R"({"a":)";
  maps += "1";
  for (int i = 0; i < 127; ++i) maps += "}";
  maps += "}";
  auto deep_maps = read_evidence_ref_json(maps);
  ASSERT_FALSE(deep_maps.ok());
  EXPECT_EQ(deep_maps.error().substr(0, 24), "recursion limit exceeded");
}

TEST(JsonReaderWhitespace, AroundTheValue) {
  EXPECT_TRUE(read_evidence_ref_json(" \t\r\n{ \"kind\" : \"k\" ,\n \"id\" : \"i\" }\n").ok());
  auto word = read_evidence_ref_json("{\"kind\":\"k\",\"id\":\"i\"}\nmore");
  ASSERT_FALSE(word.ok());
  EXPECT_EQ(word.error(), "trailing characters at line 2 column 1");
}

}  // namespace
}  // namespace quillon
