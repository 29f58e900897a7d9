// The text exports of the built-in labs: the lines that matter compared
// exactly, the HTML checked as one well-formed document and the JSON read back
// with our own reader.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "backend/capture/lab/lab_capture.h"
#include "backend/export/csv_export.h"
#include "backend/export/export_test_support.h"
#include "backend/export/html_report.h"
#include "backend/export/json_export.h"
#include "backend/export/text_report.h"
#include "domain/records/session_view_json.h"
#include "usb-core/json/binding.h"
#include "usb-core/json/reader.h"
#include "usb-core/records/capture_json.h"
#include "usb-core/records/decoded_event_json.h"
#include "usb-core/records/descriptor_node_json.h"
#include "usb-core/records/device_json.h"
#include "usb-core/records/diagnostic_json.h"
#include "usb-core/records/statistics_json.h"
#include "usb-core/records/trigger_filter_json.h"
#include "usb-core/text/payload_text.h"

namespace quillon {
namespace {

using export_test::lines_of;

// The session is loaded on the first call and kept for the rest of the run, so the stall lab tests
// share one copy. It is handed out as const because a change made by one test would show up in the
// next.
const CaptureSession& stall_lab() {
  static const CaptureSession session = load_lab_capture(LabCapture::Stm32EnumStall);
  return session;
}

TEST(LabExports, CsvOfTheStallLab) {
  const auto lines = lines_of(render_csv_export(stall_lab()));
  // One header line and 16 transactions, so lines[n] is the row with seq n. This is an ASSERT
  // because the checks below index up to lines[16].
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[0], "seq,rel_ms,endpoint,class,length,latency_us,status,summary,payload_hex,device");
  // Every row names its device as the sidebar does.
  const std::string device = ",\"STM32H7 Sensor Hub (HID+CDC) (0483:5740)\"";
  // The payload is 18 bytes, hence 36 hex digits. Its bytes 8 to 11, 83 04 40 57, are the
  // little-endian vendor and product ids that the device column shows as 0483:5740.
  EXPECT_EQ(lines[1], "1,0.000,\"0x80 IN\",\"ENUM\",18,180,0,\"GET_DESCRIPTOR (Device \xC2\xB7 18 B)\","
                      "12010002ef02014083044057000201020301" + device);
  // A transfer without data leaves payload_hex empty and unquoted: the comma that ends the summary
  // is followed directly by the one that begins `device`.
  EXPECT_EQ(lines[3], "3,2.900,\"0x80 IN\",\"ENUM\",0,490,-32,\"GET_DESCRIPTOR (BOS #0 \xC2\xB7 5 B) \xC2\xB7 STALL\"," + device);
  // The 9 bytes end in 0d 0a. The summary drops that line ending while the length and the hex keep
  // it.
  EXPECT_EQ(lines[6], "6,13.600,\"0x02 OUT\",\"CDC\",9,240,0,\"AT+VER?\",41542b5645523f0d0a" + device);
  // The stalled frame went to the CDC data interface's endpoint: its row is
  // the interface's, though nothing in it was decoded.
  EXPECT_EQ(lines[9], "9,30.200,\"0x02 OUT\",\"CDC\",0,4850,-32,"
                      "\"Bulk OUT (0/16 B) \xC2\xB7 [a5 5a 01 ff 10 00 01 02 03 04] \xC2\xB7 STALL\","
                      "a55a01ff100001020304050607080000" + device);
  // The summary contains a comma of its own, so the row only keeps its ten columns because the
  // text is quoted.
  EXPECT_EQ(lines[16], "16,81.300,\"0x82 IN\",\"CDC\",17,435,0,\"SENS:05,T=24.5C\",53454e533a30352c543d32342e35430d0a" + device);
}

TEST(LabExports, TextReportOfTheStallLab) {
  const auto lines = lines_of(render_text_report(stall_lab()));
  // Rows fill indexes 14 to 29, so transaction n is at lines[13 + n]. The last three lines are 30
  // to 32, of which 30 is counted but not compared.
  ASSERT_EQ(lines.size(), 14u + 16u + 3u);  // the table, then the one failing status explained
  const std::vector<std::string> header = {
      "Quillon USB Lab Report",
      "Title: STM32H7 \xE2\x80\x94 Bulk STALL & BOS Failure",
      "Session: lab-stm32-enum-stall",
      "Status: Finished",
      "Transactions: 16",
      "Packets: 32",
      "Bytes: 266",
      "Errors: 2",
      "Top error: USB transfer failed on 0x80 IN (Tx #3)",
      "Descriptors: 2",
      "Decoded events: 10",
      "",
      "#           +ms EP        Type     Len   Status  Summary",
      std::string(86, '-'),
  };
  // Compared as one vector, so a missing or swapped header line fails here. The size check above
  // guarantees that the 14 lines exist.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 14), header);
  // Times have two decimals here and three in the CSV: transaction 3 is 2.90 in this table and
  // 2.900 there.
  EXPECT_EQ(lines[14], "1          0.00 0x80 IN   ENUM      18        0  GET_DESCRIPTOR (Device \xC2\xB7 18 B)");
  EXPECT_EQ(lines[16], "3          2.90 0x80 IN   ENUM       0      -32  GET_DESCRIPTOR (BOS #0 \xC2\xB7 5 B) \xC2\xB7 STALL");
  // The index 0x0002 is the endpoint whose halt is cleared, the 0x02 OUT that stalled in
  // transaction 9.
  EXPECT_EQ(lines[23], "10        37.70 0x00 OUT  ENUM       0        0  CLEAR_FEATURE (ENDPOINT_HALT, idx=0x0002)");
  EXPECT_EQ(lines[31], "Statuses:");
  // rfind with position 0 can only match at the start, so this is a prefix test and the rest of
  // the explanation may change freely. Transactions 3 and 9 both failed with -32, yet the status
  // is listed once.
  EXPECT_EQ(lines[32].rfind("         -32  STALL: Endpoint stalled", 0), 0u) << lines[32];
}

TEST(LabExports, HtmlReportOfTheStallLab) {
  const std::string html = render_html_report(stall_lab());
  // The title's "&" must arrive as "&amp;", unlike in the text report, which prints it raw. The
  // prefix stops at <style>, so the style sheet itself is not pinned.
  EXPECT_EQ(html.rfind("<!doctype html><meta charset=\"utf-8\"><title>Quillon USB Report \xE2\x80\x94 "
                       "STM32H7 \xE2\x80\x94 Bulk STALL &amp; BOS Failure</title><style>",
                       0),
            0u);
  EXPECT_NE(html.find("<h1>Quillon USB Protocol Report</h1><p><strong>STM32H7 \xE2\x80\x94 Bulk STALL &amp; BOS "
                      "Failure</strong> \xC2\xB7 Session <code>lab-stm32-enum-stall</code></p><p>Transactions: "
                      "<strong>16</strong> \xC2\xB7 Packets: <strong>32</strong> \xC2\xB7 Bytes: <strong>266</strong> "
                      "\xC2\xB7 Errors: <strong>2</strong></p>"),
            std::string::npos);
  // A failing transaction's row carries the class "err"; the successful one checked next has a
  // bare <tr>.
  EXPECT_NE(html.find("<tr class=\"err\"><td>#3</td><td>2.90 ms</td><td>0x80 IN</td><td>ENUM</td><td>0 B</td>"
                      "<td>490 us</td><td>-32</td><td>GET_DESCRIPTOR (BOS #0 \xC2\xB7 5 B) \xC2\xB7 STALL</td></tr>"),
            std::string::npos);
  // The closing tags are part of the match, which proves that transaction 16 is the last row of
  // the table.
  EXPECT_NE(html.find("<tr><td>#16</td><td>81.30 ms</td><td>0x82 IN</td><td>CDC</td><td>17 B</td><td>435 us</td>"
                      "<td>0</td><td>SENS:05,T=24.5C</td></tr></tbody></table></main>"),
            std::string::npos);
  // The devices as the capture describes them come before the transactions.
  const std::size_t devices = html.find("<h2>USB Devices</h2>");
  // The position found is the starting point of the vendor and product search below, so the test
  // cannot go on without it.
  ASSERT_NE(devices, std::string::npos);
  EXPECT_LT(devices, html.find("<h2>Paired USB Transactions</h2>"));
  EXPECT_NE(html.find("<td>0483:5740</td>", devices), std::string::npos);
}

// Checks the markup the report uses: every element closed in order (meta is
// void), attribute values quoted, and text free of raw "<", ">" and of "&"
// outside the four entities we write. Returns the first problem, or "".
std::string html_problem(const std::string& html) {
  const std::string doctype = "<!doctype html>";
  if (html.rfind(doctype, 0) != 0) return "no doctype first";
  // Names of the elements still open, innermost last. A closing tag has to match the last one.
  std::vector<std::string> open;
  std::size_t i = doctype.size();
  auto entity_ok = [&](std::size_t at) {
    for (const char* e : {"&amp;", "&lt;", "&gt;", "&quot;"}) {
      // compare() cuts its range at the end of the string, so an "&" among the last characters is
      // simply unequal and nothing is read past the end.
      if (html.compare(at, std::string_view(e).size(), e) == 0) return true;
    }
    return false;
  };
  // At the top of each round `i` stands in text, never inside a tag: a tag is consumed whole below
  // and `i` is set just past its ">".
  while (i < html.size()) {
    const char c = html[i];
    if (c == '>') return "stray > at " + std::to_string(i);
    if (c == '&' && !entity_ok(i)) return "bare & at " + std::to_string(i);
    if (c != '<') {
      ++i;
      continue;
    }
    const bool closing = html.compare(i, 2, "</") == 0;
    std::size_t j = i + (closing ? 2 : 1);
    std::string name;
    while (j < html.size() && std::isalnum(static_cast<unsigned char>(html[j]))) name += html[j++];
    // Also reached by "< " and by "<!", so a comment or a second doctype in the report would be
    // rejected here.
    if (name.empty()) return "empty tag at " + std::to_string(i);
    while (j < html.size() && html[j] != '>') {
      if (html[j] == '<') return "< inside a tag at " + std::to_string(j);
      if (html[j] == '=') {
        // When "=" is the last character, html[j + 1] is the string's terminating null, which
        // counts as unquoted.
        if (html[j + 1] != '"') return "unquoted attribute at " + std::to_string(j);
        // The search starts after the opening quote, so an empty value ends at j + 2. Jumping to
        // the closing quote keeps a ">" or "=" inside the value from being taken for markup.
        const std::size_t end = html.find('"', j + 2);
        if (end == std::string::npos) return "unterminated attribute";
        j = end;
      }
      ++j;
    }
    if (j == html.size()) return "unterminated tag";
    if (closing) {
      // Only the innermost element may close. In "<p><b>x</p>" the last open name is "b", so
      // "</p>" is a problem although a "p" is open.
      if (open.empty() || open.back() != name) return "</" + name + "> does not close the open element";
      open.pop_back();
    } else if (name != "meta") {
      // Only meta is exempt. Another void element in the report, such as br, would stay on the
      // stack and be reported unless it is added to the condition above.
      open.push_back(name);
    }
    i = j + 1;
  }
  if (!open.empty()) return "<" + open.back() + "> left open";
  return "";
}

TEST(LabExports, EveryLabsHtmlIsOneWellFormedDocument) {
  // The checker is tried on bad input first, since one that always returned "" would pass every
  // lab. The doctype takes 15 characters and "<p>a " five more, which puts the "&" at 20.
  EXPECT_EQ(html_problem("<!doctype html><p>a & b</p>"), "bare & at 20");
  EXPECT_EQ(html_problem("<!doctype html><p><b>x</p></b>"), "</p> does not close the open element");
  for (const LabCatalogueEntry& entry : kLabCatalogue) {
    const std::string html = render_html_report(load_lab_capture(entry.value));
    EXPECT_EQ(html_problem(html), "") << entry.id;
    EXPECT_EQ(html.find('\n'), std::string::npos) << entry.id;
  }
}

// ---- JSON read back ----------------------------------------------------------

// Reads one object, handing each key to `member`, which reads the value.
bool read_object(JsonReader& r, const std::function<bool(const std::string&)>& member) {
  // `member` has to consume exactly the value of its key, or the next key is looked for in the
  // wrong place.
  if (r.peek_ws() != '{') return r.invalid_type("an object");
  if (!r.enter()) return false;
  r.advance();
  bool first = true;
  bool has = false;
  bool ok = true;
  std::string_view key;
  // The loop ends either with `ok` false on an error or with `has` false at the end of the object.
  // Failures inside break rather than return, so that leave() still matches enter().
  while ((ok = r.next_key(first, has)) && has) {
    if (!(ok = r.read_key(key))) break;
    // Copied because `key` is only a view and `member` goes on using the reader.
    const std::string name(key);
    if (!(ok = r.colon() && member(name))) break;
  }
  r.leave();
  return r.end_object(ok);
}

// The counterpart of read_object for arrays, with the same pairing of enter() and leave();
// `element` must consume exactly one value per call.
bool read_array(JsonReader& r, const std::function<bool()>& element) {
  if (r.peek_ws() != '[') return r.invalid_type("an array");
  if (!r.enter()) return false;
  r.advance();
  bool first = true;
  bool has = false;
  bool ok = true;
  while ((ok = r.next_element(first, has)) && has) {
    if (!(ok = element())) break;
  }
  r.leave();
  return r.end_array(ok);
}

// What one JSON export held. Keys and payloads are kept in vectors rather than maps so that their
// order in the file, and any duplicate, can be compared.
struct ReadBack {
  std::vector<std::string> keys;
  std::string sessionId;
  std::string title;
  std::vector<std::string> viewKeys;
  SessionView view;
  std::vector<std::pair<std::uint64_t, std::string>> rows;  // seq, summary
  std::uint64_t packetCount = 0;
  std::vector<std::pair<std::string, std::string>> payloadsHex;  // file order
};

// Fills the SessionView member by member and notes each key before reading it. A member added to
// the exported view needs a branch here as well as a place in the test's expected key list.
bool read_view(JsonReader& r, ReadBack& out) {
  SessionView& v = out.view;
  return read_object(r, [&](const std::string& key) {
    out.viewKeys.push_back(key);
    if (key == "sessionId") return read_value(r, v.sessionId);
    if (key == "state") return read_value(r, v.state);
    if (key == "request") return read_value(r, v.request);
    if (key == "adapter") return r.peek_ws() == 'n' && r.skip_value();  // the labs have none
    if (key == "devices") return read_value(r, v.devices);
    if (key == "descriptors") return read_value(r, v.descriptors.edit());
    if (key == "decodedEvents") {
      // Read into a plain vector first and moved into the view only once the whole list has been
      // read.
      std::vector<DecodedEvent> events;
      if (!read_value(r, events)) return false;
      v.decodedEvents = std::move(events);
      return true;
    }
    if (key == "diagnostics") return read_value(r, v.diagnostics.edit());
    if (key == "timeline") return read_value(r, v.timeline.edit());
    if (key == "statistics") return read_value(r, v.statistics);
    if (key == "filters") return read_value(r, v.filters);
    if (key == "annotations") return read_value(r, v.annotations);
    if (key == "metadata") return read_value(r, v.metadata);
    return r.fail_here("unexpected view member " + key);
  });
}

Result<ReadBack> read_json_export(const std::string& text) {
  JsonReader r(text);
  ReadBack out;
  const bool ok = read_object(r, [&](const std::string& key) {
    out.keys.push_back(key);
    if (key == "sessionId") return read_value(r, out.sessionId);
    if (key == "title") return read_value(r, out.title);
    if (key == "view") return read_view(r, out);
    if (key == "packetCount") return read_value(r, out.packetCount);
    if (key == "transactions") {
      return read_array(r, [&] {
        auto& row = out.rows.emplace_back();
        return read_object(r, [&](const std::string& field) {
          if (field == "seq") return read_value(r, row.first);
          if (field == "summary") return read_value(r, row.second);
          // The other fields of a row are skipped unread, so only seq and summary are compared
          // with the session.
          return r.skip_value();
        });
      });
    }
    if (key == "payloadsHex") {
      return read_object(r, [&](const std::string& id) {
        auto& entry = out.payloadsHex.emplace_back(id, "");
        return read_value(r, entry.second);
      });
    }
    return r.fail_here("unexpected member " + key);
  });
  // finish() is asked only after the object was read whole; either failure returns the reader's
  // error text.
  if (!ok || !r.finish()) return make_error(r.error_text());
  return out;
}

TEST(LabExports, EveryLabsJsonReadsBackIntoTheSameSession) {
  for (const LabCatalogueEntry& entry : kLabCatalogue) {
    const CaptureSession session = load_lab_capture(entry.value);
    const std::string json = render_json_export(session);
    auto back = read_json_export(json);
    ASSERT_TRUE(back.ok()) << entry.id << ": " << back.error();
    EXPECT_EQ(back->keys,
              (std::vector<std::string>{"sessionId", "title", "view", "transactions", "packetCount", "payloadsHex"}));
    EXPECT_EQ(back->viewKeys,
              (std::vector<std::string>{"sessionId", "state", "request", "adapter", "devices", "descriptors",
                                        "decodedEvents", "diagnostics", "timeline", "statistics", "filters",
                                        "annotations", "metadata"}));
    EXPECT_EQ(back->sessionId, entry.id);
    EXPECT_EQ(back->title, entry.title);
    // Compares the whole view at once, so a field lost or altered on the way out or back in fails
    // here.
    EXPECT_TRUE(back->view == session.snapshot) << entry.id;
    ASSERT_EQ(back->rows.size(), session.rows.size()) << entry.id;
    for (std::size_t i = 0; i < session.rows.size(); ++i) {
      EXPECT_EQ(back->rows[i].first, session.rows[i].seq);
      EXPECT_EQ(back->rows[i].second, session.rows[i].summary);
    }
    // Counts captured records, not transactions: the stall lab has 32 packets for its 16 rows.
    EXPECT_EQ(back->packetCount, session.records.size()) << entry.id;

    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& [id, bytes] : session.payloads) expected.emplace_back(id, format_payload_hex_preview(bytes));
    // The export lists payloads by id in plain string order, so the expected list is sorted the
    // same way instead of relying on the order of the session's container.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(back->payloadsHex, expected) << entry.id;
    EXPECT_NE(json.back(), '\n');
  }
}

TEST(LabExports, JsonOfTheCdcLabListsPacket10BeforePacket2) {
  const std::string json = render_json_export(load_lab_capture(LabCapture::CdcAtModem));
  // Ids compare character by character, and "1" sorts before "2". The match includes the opening
  // brace, so packet-10 is the very first entry. The bytes are spaced here, unlike in the CSV.
  EXPECT_NE(json.find("\n  \"packetCount\": 18,\n  \"payloadsHex\": {\n    \"packet-10\": \"41 54 2b 43 53 51 0d 0a\",\n"),
            std::string::npos);
  EXPECT_NE(json.find("\n    \"packet-2\": \"41 54 0d 0a\",\n"), std::string::npos);
}

}  // namespace
}  // namespace quillon
