/*
 * Pins the exact text the writer produces: number forms, string escapes, UTF-8 repair, layout and
 * map order. Most cases compare whole strings, so a change of one space or digit fails them. The
 * float sweep goes further and reads each text back through JsonReader, which ties the writer and
 * the reader together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <limits>
#include <string>

#include "usb-core/json/binding.h"
#include "usb-core/json/float_text.h"
#include "usb-core/json/utf8.h"
#include "usb-core/json/writer.h"

namespace quillon {
namespace {

// With no container open, before_value() adds nothing, so the result is the bare number.
std::string f32_text(float v) {
  std::string out;
  JsonWriter(out).f32_value(v);
  return out;
}

std::string f64_text(double v) {
  std::string out;
  JsonWriter(out).f64_value(v);
  return out;
}

// The cases sit on both sides of the switch to exponent form, which differs by type: 1e-6f is
// still written out while the double 1e-6 is not, and 1e15 is written out while 1e16 is not.
TEST(JsonWriterNumbers, ShortestFloatForms) {
  struct Case {
    float value;
    const char* text;
  } f32_cases[] = {
      {0.95f, "0.95"},  {0.9f, "0.9"},     {1.0f, "1.0"},           {0.75f, "0.75"},
      {5.0f, "5.0"},    {0.0f, "0.0"},     {-0.0f, "-0.0"},         {2.5e-7f, "2.5e-7"},
      {1e-6f, "0.000001"}, {1e-7f, "1e-7"},  {1.5e-5f, "0.000015"}, {1e13f, "1e13"},     {1234567.0f, "1234567.0"},
      {0.1f, "0.1"},    {-3.25f, "-3.25"}, {3.4028235e38f, "3.4028235e38"}, {1e-45f, "1e-45"},
  };
  for (const auto& c : f32_cases) EXPECT_EQ(f32_text(c.value), c.text) << c.text;

  struct DCase {
    double value;
    const char* text;
  } f64_cases[] = {
      {0.0, "0.0"},      {1.5, "1.5"},         {1e16, "1e16"}, {1e15, "1000000000000000.0"}, {0.0001, "0.0001"},
      {1e-5, "0.00001"}, {1e-6, "1e-6"},    {123.456, "123.456"}, {0.1, "0.1"},   {18446744073709551616.0, "1.8446744073709552e19"},
  };
  for (const auto& c : f64_cases) EXPECT_EQ(f64_text(c.value), c.text) << c.text;

  // No value is written that cannot be read back.
  EXPECT_EQ(f32_text(std::numeric_limits<float>::quiet_NaN()), "null");
  EXPECT_EQ(f32_text(std::numeric_limits<float>::infinity()), "null");
  EXPECT_EQ(f64_text(-std::numeric_limits<double>::infinity()), "null");
}

TEST(JsonWriterNumbers, FloatTextReadsBackExactly) {
  // A sweep of 32-bit values, including awkward ones, written and read back.
  for (std::uint32_t bits = 0x00000001u; bits < 0x7f800000u; bits += 0x000f4243u) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    const std::string text = f32_text(v);
    JsonReader r(text);
    float back = 0.0f;
    ASSERT_TRUE(read_value(r, back)) << text;
    EXPECT_EQ(back, v) << text;
  }
}

TEST(JsonWriterStrings, EscapesOnlyWhatMustBe) {
  std::string out;
  append_json_string(out, "q\"b\\s/\b\t\n\f\r\x01\x1b\x1f\x7f \xc3\xa9");
  EXPECT_EQ(out, "\"q\\\"b\\\\s/\\b\\t\\n\\f\\r\\u0001\\u001b\\u001f\x7f \xc3\xa9\"");
  std::string nul;
  // The length is given because a plain literal would end at the zero byte.
  append_json_string(nul, std::string("a\0b", 3));
  EXPECT_EQ(nul, "\"a\\u0000b\"");
}

TEST(JsonWriterStrings, InvalidUtf8BecomesReplacementCharacter) {
  std::string out;
  append_json_string(out, "ok\xff\xc3");
  EXPECT_EQ(out, "\"ok\xef\xbf\xbd\xef\xbf\xbd\"");
  // An encoded surrogate is invalid UTF-8, and each of its three bytes becomes its own U+FFFD.
  EXPECT_EQ(to_valid_utf8("a\xed\xa0\x80z"), "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz");
  EXPECT_TRUE(is_valid_utf8("\xf4\x8f\xbf\xbf"));
  // One past U+10FFFF, the last code point; the next case is an overlong form of '/'.
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));
}

TEST(JsonWriterLayout, PrettyAndCompact) {
  auto build = [](JsonWriter& w) {
    w.begin_object();
    w.key("a");
    w.uint_value(1);
    w.key("list");
    w.begin_array();
    w.begin_object();
    w.key("b");
    w.null_value();
    w.end_object();
    w.int_value(-2);
    w.end_array();
    w.key("empty");
    w.begin_array();
    w.end_array();
    w.key("none");
    w.begin_object();
    w.end_object();
    w.end_object();
  };
  std::string compact;
  JsonWriter c(compact);
  build(c);
  EXPECT_EQ(compact, R"({"a":1,"list":[{"b":null},-2],"empty":[],"none":{}})");
  std::string pretty;
  JsonWriter p(pretty, JsonWriter::Style::Pretty);
  build(p);
  EXPECT_EQ(pretty,
            "{\n  \"a\": 1,\n  \"list\": [\n    {\n      \"b\": null\n    },\n    -2\n  ],\n  \"empty\": [],\n"
            "  \"none\": {}\n}");
}

TEST(JsonWriterMaps, KeysInByteOrder) {
  // The last key starts with byte 0xc3, which compares as unsigned and so sorts after the ASCII
  // keys.
  std::map<std::string, std::string> m{{"b", "1"}, {"B", "2"}, {"1", "3"}, {"ab", "4"}, {"a", "5"}, {"\xc3\xa9", "6"}};
  std::string out;
  append_compact_json(out, m);
  EXPECT_EQ(out, "{\"1\":\"3\",\"B\":\"2\",\"a\":\"5\",\"ab\":\"4\",\"b\":\"1\",\"\xc3\xa9\":\"6\"}");
}

}  // namespace
}  // namespace quillon
