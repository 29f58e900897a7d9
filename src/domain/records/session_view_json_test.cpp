/*
 * Checks the JSON of session snapshots, annotations and the helper's reply. Snapshots are only
 * written, so one test compares the whole text and another the order of the keys. Annotations are
 * written and read back, while the helper's reply is only read, from literal text. The error
 * checks compare messages without the position at their end.
 */
#include <gtest/gtest.h>

#include "domain/records/helper_output_json.h"
#include "domain/records/session_view_json.h"

namespace quillon {
namespace {

// The exact text, two spaces to a level: absent values are null, empty lists and maps stay on one
// line, and the throughput is 0.0 because it is written as a floating-point number.
const char kReadySnapshot[] =
    "{\n"
    "  \"view\": {\n"
    "    \"sessionId\": \"ready\",\n"
    "    \"state\": {\n"
    "      \"status\": \"idle\",\n"
    "      \"startedAt\": \"2026-01-01T00:00:00.000Z\",\n"
    "      \"endedAt\": null,\n"
    "      \"error\": null\n"
    "    },\n"
    "    \"request\": null,\n"
    "    \"adapter\": null,\n"
    "    \"devices\": [],\n"
    "    \"descriptors\": [],\n"
    "    \"decodedEvents\": [],\n"
    "    \"diagnostics\": [],\n"
    "    \"timeline\": [],\n"
    "    \"statistics\": {\n"
    "      \"totalPackets\": 0,\n"
    "      \"totalBytes\": 0,\n"
    "      \"errorCount\": 0,\n"
    "      \"throughputBps\": 0.0,\n"
    "      \"transferTypes\": {},\n"
    "      \"topEndpoints\": [],\n"
    "      \"droppedEvents\": 0\n"
    "    },\n"
    "    \"filters\": {\n"
    "      \"deviceKey\": null,\n"
    "      \"endpoint\": null,\n"
    "      \"direction\": null,\n"
    "      \"transferType\": null,\n"
    "      \"text\": null,\n"
    "      \"hex\": null\n"
    "    },\n"
    "    \"annotations\": [],\n"
    "    \"metadata\": {}\n"
    "  }\n"
    "}";

TEST(SessionViewJson, EmptyWorkbenchSnapshot) {
  std::string out;
  JsonWriter w(out, JsonWriter::Style::Pretty);
  // The view is written as an entry, so the test has to supply the enclosing object.
  w.begin_object();
  write_view_field_pretty(w, new_session_snapshot("ready", "2026-01-01T00:00:00.000Z"));
  w.end_object();
  EXPECT_EQ(out, kReadySnapshot);
}

TEST(SessionViewJson, FilledSnapshotKeepsOrder) {
  SessionView v = new_session_snapshot("import-1", "2026-01-01T00:00:00.000Z");
  // The title is set before the origin, yet the text checked below has the origin first: the
  // metadata comes out in key order, not in order of insertion.
  v.metadata["title"] = "Capture";
  v.metadata["origin"] = "built-in-lab";
  v.adapter = CaptureAdapter{"linux-usbmon0", HostPlatform::Linux, "All", AdapterStatus::Available, ""};
  v.request = CaptureRequest{"linux-usbmon0", CaptureScope::All, std::nullopt, 65535, std::nullopt, std::nullopt};
  UsbDeviceSummary d;
  d.key = "linux:1:7";
  d.platform = HostPlatform::Linux;
  v.devices.push_back(d);
  v.annotations.push_back({"note-1", "packet", "packet-1", "check \"this\"", "2026-01-01T00:00:01.000Z"});
  std::string out;
  JsonWriter w(out, JsonWriter::Style::Pretty);
  write_session_view_pretty(w, v);
  const char* keys[] = {"\"sessionId\"",   "\"state\"",      "\"request\"",    "\"adapter\"",    "\"devices\"",
                        "\"descriptors\"", "\"decodedEvents\"", "\"diagnostics\"", "\"timeline\"", "\"statistics\"",
                        "\"filters\"",     "\"annotations\"", "\"metadata\""};
  // Each search starts at the beginning of the text, so growing offsets prove the order. The first
  // key is found at offset 1, just after the opening brace, which is already greater than 0.
  std::size_t last = 0;
  for (const char* key : keys) {
    // A line break, exactly two spaces and a quote match only keys of the outermost object; nested
    // keys are indented further.
    const auto at = out.find(std::string("\n  ") + key);
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GT(at, last) << key;
    last = at;
  }
  EXPECT_NE(out.find("\"metadata\": {\n    \"origin\": \"built-in-lab\",\n    \"title\": \"Capture\"\n  }"),
            std::string::npos);
  EXPECT_NE(out.find("\"adapter\": {\n    \"id\": \"linux-usbmon0\""), std::string::npos);
  EXPECT_NE(out.find("\"devices\": [\n    {\n      \"key\": \"linux:1:7\""), std::string::npos);
}

TEST(AnnotationJson, RoundTripAndRules) {
  // The text holds a quote, a backslash and a line break, which JSON must escape.
  SessionAnnotation a{"note-1", "packet", "packet-4", "quote \" backslash \\ line\nbreak", "2026-01-01T00:00:00Z"};
  std::string out;
  write_annotation_json(out, a);
  // In the raw literal the backslashes belong to the JSON itself, so the line break is expected as
  // the two characters \n.
  EXPECT_EQ(out, R"({"id":"note-1","targetKind":"packet","targetId":"packet-4",)"
                 R"("text":"quote \" backslash \\ line\nbreak","createdAt":"2026-01-01T00:00:00Z"})");
  EXPECT_EQ(*read_annotation_json(out), a);
  // The same annotation with its keys reversed must read the same, as an object's keys are matched
  // by name.
  auto reversed = read_annotation_json(
      R"({"createdAt":"2026-01-01T00:00:00Z","text":"quote \" backslash \\ line\nbreak","targetId":"packet-4",)"
      R"("targetKind":"packet","id":"note-1"})");
  ASSERT_TRUE(reversed.ok()) << reversed.error();
  EXPECT_EQ(*reversed, a);
  std::string pretty;
  JsonWriter w(pretty, JsonWriter::Style::Pretty);
  write_annotation_pretty(w, a);
  EXPECT_EQ(*read_annotation_json(pretty), a);

  // Cuts the message before " at line", or keeps it whole if that is not there. A read that
  // succeeds gives "<ok>", which fails the comparison instead of asking for an error that does not
  // exist.
  auto error_of = [](std::string_view text) {
    auto r = read_annotation_json(text);
    return r.ok() ? std::string("<ok>") : r.error().substr(0, r.error().find(" at line"));
  };
  EXPECT_EQ(error_of(R"({"id":"n","targetKind":"packet","targetId":"p","text":"t"})"), "missing field `createdAt`");
  // The key is present but null, which is reported as a wrong type and not as a missing field.
  EXPECT_EQ(error_of(R"({"id":"n","targetKind":"packet","targetId":"p","text":null,"createdAt":"c"})"),
            "invalid type: null, expected a string");
  // Elements of an array are matched by position, so a short one is refused whole instead of
  // leaving the last field empty.
  EXPECT_EQ(error_of(R"(["n","packet","p","t"])"), "invalid length 4, expected struct SessionAnnotation with 5 elements");
  EXPECT_EQ(error_of("1"), "invalid type: integer `1`, expected struct SessionAnnotation");
}

TEST(HelperOutputJson, Reading) {
  // helperVersion is no field of the record: an unknown key is passed over, so a reply that says
  // more can still be read.
  auto ok = read_helper_output_json(
      R"({"success":true,"cancelled":false,"usbmonLoaded":true,"aclAppliedPaths":["/dev/usbmon0","/dev/usbmon1"],)"
      R"("udevRuleInstalled":true,"needsRestart":false,"message":"Done.","helperVersion":"2"})");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, (HelperOutput{true, false, true, {"/dev/usbmon0", "/dev/usbmon1"}, true, false, "Done."}));
  // The array form has no names; the true in second place lands in cancelled.
  auto array = read_helper_output_json(R"([false,true,false,[],false,false,"Cancelled."])");
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_TRUE(array->cancelled);
  EXPECT_TRUE(array->aclAppliedPaths.empty());

  auto error_of = [](std::string_view text) {
    auto r = read_helper_output_json(text);
    return r.ok() ? std::string("<ok>") : r.error().substr(0, r.error().find(" at line"));
  };
  EXPECT_EQ(error_of(R"({"success":true,"cancelled":false,"usbmonLoaded":true,"aclAppliedPaths":[],)"
                     R"("udevRuleInstalled":true,"needsRestart":false})"),
            "missing field `message`");
  // Six keys are missing here as well, but the wrong type is met first and is what gets reported.
  // A number does not pass for a boolean.
  EXPECT_EQ(error_of(R"({"success":1})"), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(error_of(R"({"aclAppliedPaths":[1]})"), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(error_of(R"({"aclAppliedPaths":"/dev/usbmon0"})"),
            "invalid type: string \"/dev/usbmon0\", expected a sequence");
  // A repeated key is an error; neither the first nor the last value wins.
  EXPECT_EQ(error_of(R"({"message":"a","message":"b"})"), "duplicate field `message`");
  EXPECT_EQ(error_of(R"([true,false,true,[],true,false])"),
            "invalid length 6, expected struct HelperOutput with 7 elements");
  // Plain text in place of JSON comes back as an error result, so callers must check ok() before
  // using the record.
  EXPECT_EQ(error_of("Not authorized"), "expected value");
}

}  // namespace
}  // namespace quillon
