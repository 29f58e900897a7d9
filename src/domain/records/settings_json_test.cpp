/*
 * Pins the JSON form of the settings from both sides: the exact text of the defaults, reading of
 * partial, positional and unknown input, the wording of reader errors, and a round trip of values
 * that are hard to escape or store.
 */
#include <gtest/gtest.h>

#include "domain/records/settings_json.h"

namespace quillon {
namespace {

// Compared byte for byte, so key order, indentation and the empty list on one line are all fixed
// by this text.
const char kDefaultSettingsText[] =
    "{\n"
    "  \"schemaVersion\": 1,\n"
    "  \"theme\": \"dark\",\n"
    "  \"language\": \"en\",\n"
    "  \"traceViewMode\": \"paired\",\n"
    "  \"showOscilloscope\": true,\n"
    "  \"followTail\": true,\n"
    "  \"leftSidebarOpen\": true,\n"
    "  \"snaplen\": 65535,\n"
    "  \"autoFixUsbmon\": false,\n"
    "  \"recentSessions\": []\n"
    "}";

// Cuts the message at " at line", so that the cases need not state a position. Without that part
// find returns npos and substr keeps the whole message. A successful read gives "<ok>", which
// matches no expected error.
std::string settings_error(std::string_view text) {
  auto r = read_settings_json(text);
  return r.ok() ? std::string("<ok>") : r.error().substr(0, r.error().find(" at line"));
}

TEST(SettingsJson, DefaultSettingsText) {
  std::string out;
  write_settings_pretty(out, AppSettings{});
  EXPECT_EQ(out, kDefaultSettingsText);
  // Nothing given, by key or by position, the written text itself, and an unknown key with a
  // nested value all have to end in the defaults.
  for (const char* text : {"{}", "[]", kDefaultSettingsText, " {\"future\": [1, {\"x\": null}]} "}) {
    auto r = read_settings_json(text);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, AppSettings{}) << text;
  }
}

TEST(SettingsJson, PartialObjectsAndArrays) {
  auto light = read_settings_json(R"({"theme":"light"})");
  ASSERT_TRUE(light.ok());
  AppSettings expected;
  expected.theme = ThemeMode::Light;
  EXPECT_EQ(*light, expected);
  // Array elements fill the fields in table order: 1 is schemaVersion and "light" is theme, and
  // the other eight keep their defaults.
  EXPECT_EQ(*read_settings_json(R"([1,"light"])"), expected);

  auto raw = read_settings_json(R"({"traceViewMode":"raw-urbs","extra":1})");
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw->traceViewMode, TraceViewMode::RawUrbs);
  std::string out;
  write_settings_pretty(out, *raw);
  EXPECT_NE(out.find("\"traceViewMode\": \"raw-urbs\""), std::string::npos);
  // An unknown key is skipped on reading, so it does not survive being written back.
  EXPECT_EQ(out.find("extra"), std::string::npos);

  // Values are taken as they stand; normalising them is the caller's job.
  auto odd = read_settings_json(R"({"schemaVersion":7,"snaplen":0,"language":""})");
  ASSERT_TRUE(odd.ok());
  EXPECT_EQ(odd->schemaVersion, 7u);
  EXPECT_EQ(odd->snaplen, 0u);
  EXPECT_EQ(odd->language, "");
}

// Variant names are case-sensitive, 4294967296 is one more than 32 bits hold, and a repeated key
// is refused even though both values are valid. The array case has ten good values, so the
// eleventh is what fails.
TEST(SettingsJson, ReaderErrors) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"traceViewMode":"raw"})", "unknown variant `raw`, expected `paired` or `raw-urbs`"},
      {R"({"theme":"Dark"})", "unknown variant `Dark`, expected one of `dark`, `light`, `system`"},
      {R"({"snaplen":"65535"})", "invalid type: string \"65535\", expected u64"},
      {R"({"snaplen":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"schemaVersion":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"followTail":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"theme":"dark","theme":"light"})", "duplicate field `theme`"},
      {R"({"recentSessions":[{"title":"t","path":"/p"}]})", "missing field `openedAtEpoch`"},
      {R"({"recentSessions":[{"title":"t","openedAtEpoch":1}]})", "missing field `path`"},
      {R"({"recentSessions":[["t","/p"]]})", "invalid length 2, expected struct RecentSession with 3 elements"},
      {R"({"recentSessions":{}})", "invalid type: map, expected a sequence"},
      {R"([1,"dark","en","paired",true,true,true,65535,false,[],0])", "trailing characters"},
      {R"("settings")", "invalid type: string \"settings\", expected struct AppSettings"},
  };
  for (const auto& c : cases) EXPECT_EQ(settings_error(c.text), c.error) << c.text;
}

TEST(SettingsJson, RecentSessionsRoundTrip) {
  AppSettings s;
  s.theme = ThemeMode::System;
  s.language = "zh-CN";
  s.showOscilloscope = false;
  s.snaplen = 1048576;
  s.autoFixUsbmon = true;
  // Covers quotes, backslashes, a multi-byte UTF-8 character and the largest 64-bit value, which
  // would not come back exact if it passed through a double.
  s.recentSessions = {{"Lab \"one\"", "/tmp/a b/\xe4\xb8\xad.qtrace", 1767225600},
                      {"two", "C:\\caps\\two.pcapng", 18446744073709551615ull}};
  std::string out;
  write_settings_pretty(out, s);
  EXPECT_NE(out.find("  \"recentSessions\": [\n    {\n      \"title\": \"Lab \\\"one\\\"\",\n      \"path\": "),
            std::string::npos);
  auto back = read_settings_json(out);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, s);
  auto one = read_recent_session_json(R"(["t","/p",5])");
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(*one, (RecentSession{"t", "/p", 5}));
}

}  // namespace
}  // namespace quillon
