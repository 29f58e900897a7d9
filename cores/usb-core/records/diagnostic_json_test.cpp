/*
 * Pins the JSON text and the reader's rules for findings, decoded events and timeline entries.
 * Exact strings are compared where key order, number format or indentation matters, and error
 * texts are compared with or without their position. Most malformed inputs are made by editing one
 * valid document, so that a single deviation explains each failure. Round trips go through the
 * shared helper, which writes the compact and the pretty form and reads both back.
 */
#include <gtest/gtest.h>

#include <limits>

#include "usb-core/records/decoded_event_json.h"
#include "usb-core/records/diagnostic_json.h"
#include "usb-core/records/record_samples_test.h"

namespace quillon {
namespace {

// Returns the error without its position suffix, so cases need not count columns. If " at line" is
// absent, find gives npos and substr keeps the whole text. An accepted input gives "<ok>", which
// no expected error equals.
std::string diagnostic_error(std::string_view text) {
  auto r = read_diagnostic_json(text);
  return r.ok() ? std::string("<ok>") : r.error().substr(0, r.error().find(" at line"));
}

// A valid finding that lacks just the two defaulted fields. Tests insert an extra member at index
// 1, right after the opening brace, which is why each inserted text ends with a comma.
const char kWithoutRuleAndConfidence[] =
    R"({"id":"diag-1","severity":"error","title":"t","evidence":"e","possibleCause":"c",)"
    R"("suggestedAction":"a","related":[]})";

TEST(DiagnosticJson, FreshDiagnosticCompactForm) {
  std::string out;
  write_diagnostic_json(out, new_diagnostic(DiagnosticSeverity::Info, "t", "e", "c", "a", {}));
  EXPECT_EQ(out,
            R"({"id":"","severity":"info","ruleId":"diagnostic.generic","confidence":0.75,"title":"t",)"
            R"("evidence":"e","possibleCause":"c","suggestedAction":"a","related":[]})");
  std::string producers;
  // The calls share one string because the writer appends to it and does not clear it.
  for (float c : {0.9f, 1.0f, 0.95f}) {
    write_diagnostic_json(producers, set_confidence(Diagnostic{}, "r", c));
  }
  // The comma in the pattern matters: without it 0.9 would also match inside 0.95. The floats must
  // appear in short form, not as the widened 0.899999976, and a whole number keeps its ".0".
  EXPECT_NE(producers.find(R"("confidence":0.9,)"), std::string::npos);
  EXPECT_NE(producers.find(R"("confidence":1.0,)"), std::string::npos);
  EXPECT_NE(producers.find(R"("confidence":0.95,)"), std::string::npos);
}

TEST(DiagnosticJson, DefaultsAndNulls) {
  auto d = read_diagnostic_json(kWithoutRuleAndConfidence);
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->ruleId, "");
  EXPECT_EQ(d->confidence, 0.75f);
  std::string again;
  write_diagnostic_json(again, *d);
  EXPECT_NE(again.find(R"("ruleId":"","confidence":0.75,)"), std::string::npos);

  // A default covers a missing key only. An explicit null is a type error, even though leaving the
  // same key out is accepted.
  std::string with_null_rule = kWithoutRuleAndConfidence;
  with_null_rule.insert(1, R"("ruleId":null,)");
  EXPECT_EQ(diagnostic_error(with_null_rule), "invalid type: null, expected a string");
  std::string with_null_confidence = kWithoutRuleAndConfidence;
  with_null_confidence.insert(1, R"("confidence":null,)");
  EXPECT_EQ(diagnostic_error(with_null_confidence), "invalid type: null, expected f32");
  std::string with_text_confidence = kWithoutRuleAndConfidence;
  with_text_confidence.insert(1, R"("confidence":"high",)");
  EXPECT_EQ(diagnostic_error(with_text_confidence), "invalid type: string \"high\", expected f32");
  // Keys match by exact case. "RuleId" is skipped as an unknown key, so ruleId keeps its empty
  // default and does not become "x".
  std::string case_differs = kWithoutRuleAndConfidence;
  case_differs.insert(1, R"("RuleId":"x",)");
  EXPECT_EQ(read_diagnostic_json(case_differs)->ruleId, "");

  // With every required field missing, the error names the first one in the table. The position is
  // that of the closing brace, column 2.
  auto empty = read_diagnostic_json("{}");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "missing field `id` at line 1 column 2");
}

// Clamping belongs to set_confidence. Reading keeps whatever number was stored, so a value outside
// [0, 1] survives being read and written again.
TEST(DiagnosticJson, ConfidenceIsNotClampedOnReading) {
  std::string five = kWithoutRuleAndConfidence;
  five.insert(1, R"("confidence":5,)");
  auto d = read_diagnostic_json(five);
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->confidence, 5.0f);
  std::string out;
  write_diagnostic_json(out, *d);
  EXPECT_NE(out.find(R"("confidence":5.0,)"), std::string::npos);
  std::string exponent = kWithoutRuleAndConfidence;
  exponent.insert(1, R"("confidence":2.5e-7,)");
  EXPECT_EQ(read_diagnostic_json(exponent)->confidence, 2.5e-7f);
  // 1e300 is a valid double but beyond the range of float; the reader yields infinity and does not
  // report an error.
  std::string huge = kWithoutRuleAndConfidence;
  huge.insert(1, R"("confidence":1e300,)");
  EXPECT_EQ(read_diagnostic_json(huge)->confidence, std::numeric_limits<float>::infinity());
}

TEST(DiagnosticJson, ArrayFormLengths) {
  // Values in table order; ruleId and confidence may be left out only at the end.
  const std::string values[] = {R"("diag-1")", R"("info")", R"("r")", "0.5",     R"("t")",
                                R"("e")",      R"("c")",    R"("a")", R"([{"kind":"packet","id":"packet-1"}])"};
  // Entry n is the length reported when n values are given. With 2 values, ruleId and confidence
  // take their defaults and the first unfilled required field is title at index 4, so the error
  // says 4, not 2. The same holds for 3 and 4 values; from 5 on, the next required field is the
  // one at index n.
  const std::size_t expected_length[] = {0, 1, 4, 4, 4, 5, 6, 7, 8};
  for (std::size_t n = 0; n < 9; ++n) {
    std::string text = "[";
    for (std::size_t i = 0; i < n; ++i) text += (i ? "," : "") + values[i];
    text += "]";
    EXPECT_EQ(diagnostic_error(text), "invalid length " + std::to_string(expected_length[n]) +
                                          ", expected struct Diagnostic with 9 elements")
        << text;
  }
  std::string full = "[";
  for (std::size_t i = 0; i < 9; ++i) full += (i ? "," : "") + values[i];
  full += "]";
  auto d = read_diagnostic_json(full);
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->confidence, 0.5f);
  ASSERT_EQ(d->related.size(), 1u);
  // The array form also applies to nested records, and the error then names the inner struct and
  // its own element count.
  EXPECT_EQ(diagnostic_error(R"(["diag-1","info","r",0.5,"t","e","c","a",[["packet"]]])"),
            "invalid length 1, expected struct EvidenceRef with 2 elements");
}

// The reference kinds are open text, so "transaction" is kept like "packet". Equality covers every
// member, so the order of the references and the float 0.9 must survive both forms exactly.
TEST(DiagnosticJson, RelatedReferences) {
  Diagnostic d = set_confidence(
      new_diagnostic(DiagnosticSeverity::Error, "Stall", "EP 0x02", "cause", "action",
                     {{"packet", "packet-3"}, {"transaction", "tx-9"}, {"packet", "packet-1"}}),
      "usb.transfer.failed-completion", 0.9f);
  d.id = "diag-4";
  test::expect_round_trip(d, read_diagnostic_json);
  Diagnostic empty = d;
  empty.related.clear();
  // An empty list is written as [] and not left out, because the reader requires the key. In
  // pretty form it stays on the key's line.
  EXPECT_NE(test::compact_text(empty).find(R"("related":[]})"), std::string::npos);
  EXPECT_NE(test::pretty_text(empty).find("\"related\": []\n}"), std::string::npos);
  test::expect_round_trip(empty, read_diagnostic_json);

  std::string missing_id = kWithoutRuleAndConfidence;
  // 12 is the length of the replaced text, from the opening quote of "related" through the closing
  // bracket.
  missing_id.replace(missing_id.find(R"("related":[])"), 12, R"("related":[{"kind":"packet"}])");
  EXPECT_EQ(diagnostic_error(missing_id), "missing field `id`");
  auto ref = read_evidence_ref_json(R"({"id":"x"})");
  ASSERT_FALSE(ref.ok());
  // The first 20 characters are the message up to the closing backtick, which drops the position.
  EXPECT_EQ(ref.error().substr(0, 20), "missing field `kind`");
}

// The field writer needs an open object, hence begin_object first. The two entries show both
// shapes: an empty list on one line, and a filled one whose nested levels each indent by two more
// spaces.
TEST(DiagnosticJson, PrettyListEntry) {
  std::string out;
  JsonWriter w(out, JsonWriter::Style::Pretty);
  w.begin_object();
  write_diagnostics_field_pretty(w, "diagnostics", {});
  write_diagnostics_field_pretty(w, "more", {new_diagnostic(DiagnosticSeverity::Warning, "t", "e", "c", "a",
                                                            {{"packet", "packet-1"}})});
  w.end_object();
  EXPECT_EQ(out,
            "{\n  \"diagnostics\": [],\n  \"more\": [\n    {\n      \"id\": \"\",\n      \"severity\": \"warning\",\n"
            "      \"ruleId\": \"diagnostic.generic\",\n      \"confidence\": 0.75,\n      \"title\": \"t\",\n"
            "      \"evidence\": \"e\",\n      \"possibleCause\": \"c\",\n      \"suggestedAction\": \"a\",\n"
            "      \"related\": [\n        {\n          \"kind\": \"packet\",\n          \"id\": \"packet-1\"\n"
            "        }\n      ]\n    }\n  ]\n}");
}

TEST(DecodedEventJson, ReaderRulesAndRoundTrip) {
  UsbTransfer t = test::bulk_in_completion();
  DecodedEvent e = new_decoded_event(t, "cdc", "AT Command", "AT+CGMI", "", DiagnosticSeverity::Info);
  e.id = "ev-1";
  test::expect_round_trip(e, read_decoded_event_json);
  // The empty detail is written as "" and severity is the last key.
  EXPECT_NE(test::compact_text(e).find(R"("detail":"","severity":"info"})"), std::string::npos);

  auto error_of = [](std::string_view text) {
    auto r = read_decoded_event_json(text);
    return r.ok() ? std::string("<ok>") : r.error().substr(0, r.error().find(" at line"));
  };
  EXPECT_EQ(error_of(R"({"id":"","timestamp":"t","packetId":"p","deviceKey":"k","decoder":"d","event":"e",)"
                     R"("summary":"s","detail":""})"),
            "missing field `severity`");
  // Both id and severity are missing here, and the error names id.
  EXPECT_EQ(error_of(R"({"timestamp":"t","packetId":"p","deviceKey":"k","decoder":"d","event":"e",)"
                     R"("summary":"s","detail":""})"),
            "missing field `id`");
  EXPECT_EQ(error_of(R"(["","t","p","k","d","e","s",""])"),
            "invalid length 8, expected struct DecodedEvent with 9 elements");
  // All nine values are present, so the length is accepted; the null in the detail position fails
  // because detail is plain text, not an optional.
  EXPECT_EQ(error_of(R"(["","t","p","k","d","e","s",null,"info"])"), "invalid type: null, expected a string");
}

TEST(TimelineEventJson, ReaderRulesAndRoundTrip) {
  TimelineEvent e{"tl-1", "2026-11-28T10:15:00.036250Z", DiagnosticSeverity::Error,
                  "Bulk EP 0x02 OUT stalled (-EPIPE)", "Firmware rejected malformed 0xA55A frame length field.",
                  {{"packet", "packet-7"}}};
  test::expect_round_trip(e, read_timeline_event_json);
  // Without details the entry writes null, while an empty related list writes [].
  TimelineEvent bare = e;
  bare.details.reset();
  bare.related.clear();
  const std::string text = test::compact_text(bare);
  EXPECT_EQ(text, R"j({"id":"tl-1","timestamp":"2026-11-28T10:15:00.036250Z","severity":"error",)j"
                  R"j("label":"Bulk EP 0x02 OUT stalled (-EPIPE)","details":null,"related":[]})j");
  // Leaving out the details key reads the same as null: both give an entry equal to bare.
  auto without = read_timeline_event_json(
      R"j({"id":"tl-1","timestamp":"2026-11-28T10:15:00.036250Z","severity":"error",)j"
      R"j("label":"Bulk EP 0x02 OUT stalled (-EPIPE)","related":[]})j");
  ASSERT_TRUE(without.ok()) << without.error();
  EXPECT_EQ(*without, bare);

  // Both details and related are missing, but just related is an error, since details is optional.
  auto no_related = read_timeline_event_json(R"({"id":"x","timestamp":"t","severity":"info","label":"l"})");
  ASSERT_FALSE(no_related.ok());
  EXPECT_EQ(no_related.error().substr(0, 23), "missing field `related`");
  auto short_array = read_timeline_event_json(R"(["x","t","info","l",null])");
  ASSERT_FALSE(short_array.ok());
  EXPECT_EQ(short_array.error().substr(0, short_array.error().find(" at line")), "invalid length 5, expected struct TimelineEvent with 6 elements");
}

}  // namespace
}  // namespace quillon
