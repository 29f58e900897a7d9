// CSV, HTML, plain-text and JSON renderings of small hand-made sessions.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "backend/capture/import/capture_import.h"
#include "backend/export/csv_export.h"
#include "backend/export/export_test_support.h"
#include "backend/export/html_report.h"
#include "backend/export/json_export.h"
#include "backend/export/pcapng_export.h"
#include "backend/export/text_report.h"
#include "backend/storage/session_loader.h"
#include "backend/storage/session_writer.h"
#include "domain/transaction/kernel_drop_points.h"
#include "domain/session/session_test_capture.h"
#include "domain/testing/packet_id_forms.h"
#include "domain/testing/urb_script.h"
#include "domain/transaction/drop_spans.h"
#include "domain/transaction/pairing.h"
#include "pcap-core/testing/capture_file_builder.h"
#include "usb-core/stats/failed_transfer.h"
#include "usb-core/testing/link_header_builder.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

using export_test::lines_of;
using export_test::row;
using export_test::session_with_rows;

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// ---- CSV -------------------------------------------------------------------

TEST(CsvExport, EmptySessionIsTheHeaderLineOnly) {
  EXPECT_EQ(render_csv_export(CaptureSession{}),
            "seq,rel_ms,endpoint,class,length,latency_us,status,summary,payload_hex,device\n");
}

TEST(CsvExport, RowFieldsQuotingAndAbsentValues) {
  CaptureSession s = session_with_rows(0);
  TransactionRow quoted = row(1, 0.0, R"(ASCII "OK", then more)");
  TransactionRow failed = row(2, 12.3456, "Bulk IN \xC2\xB7 STALL");
  failed.durationUs.reset();
  failed.status = -32;
  failed.actualLength = 512;
  failed.endpointLabel = "0x02 OUT";
  failed.badge = "MSC";
  s.rows = {quoted, failed};
  s.payloads["packet-1"] = {0x4F, 0x4B, 0x0D, 0x0A};
  EXPECT_EQ(render_csv_export(s),
            "seq,rel_ms,endpoint,class,length,latency_us,status,summary,payload_hex,device\n"
            "1,0.000,\"0x81 IN\",\"BULK\",64,250,0,\"ASCII \"\"OK\"\", then more\",4f4b0d0a,\"\"\n"
            "2,12.346,\"0x02 OUT\",\"MSC\",512,,-32,\"Bulk IN \xC2\xB7 STALL\",,\"\"\n");
}

// An IN submission that nothing completed.
TransactionRow pending_in(std::uint64_t seq) {
  TransactionRow r = row(seq, 0.0, "Bulk IN (64 B requested)");
  r.completePacketId.reset();
  r.direction = UsbDirection::In;
  r.durationUs.reset();
  r.status.reset();
  return r;
}

// An IN submission that never completed received nothing: it has no actual
// length in any export, whatever the submission asked for. An OUT one, or a
// completed IN one, keeps its length.
TEST(TextExports, PendingInRowsHaveNoActualLength) {
  CaptureSession s = session_with_rows(0);
  TransactionRow pending = pending_in(1);
  pending.requestedLength = pending.actualLength = 64;
  TransactionRow pending_out = pending;
  pending_out.seq = 2;
  pending_out.direction = UsbDirection::Out;
  pending_out.endpointLabel = "0x02 OUT";
  TransactionRow done = row(3, 1.0, "Bulk IN");
  done.direction = UsbDirection::In;
  s.rows = {pending, pending_out, done};

  const auto csv = lines_of(render_csv_export(s));
  ASSERT_EQ(csv.size(), 4u);
  EXPECT_EQ(csv[1].rfind("1,0.000,\"0x81 IN\",\"BULK\",,,,\"", 0), 0u) << csv[1];
  EXPECT_EQ(csv[2].rfind("2,0.000,\"0x02 OUT\",\"BULK\",64,,,\"", 0), 0u) << csv[2];
  EXPECT_EQ(csv[3].rfind("3,1.000,\"0x81 IN\",\"BULK\",64,250,0,\"", 0), 0u) << csv[3];

  const std::string json = render_json_export(s);
  EXPECT_EQ(count_of(json, "\"actualLength\": null"), 1u);
  EXPECT_EQ(count_of(json, "\"actualLength\": 64"), 2u);

  EXPECT_NE(render_html_row(pending).find("<td>BULK</td><td>\xE2\x80\x94</td>"), std::string::npos);
  EXPECT_NE(render_html_row(pending_out).find("<td>BULK</td><td>64 B</td>"), std::string::npos);
}

// A capture the kernel dropped events from: the row whose completion went
// with them reads LOST in every format, a row still waiting does not, and
// every format says how many events are missing.
TEST(TextExports, DroppedCompletionsReadLostAndTheReportsSayWhatWasLost) {
  CaptureSession s = session_with_rows(0);
  TransactionRow lost = pending_in(1);
  lost.completionLost = true;
  const TransactionRow waiting = pending_in(2);
  s.rows = {lost, waiting};
  s.snapshot.statistics.droppedEvents = 12894;
  const std::string said = "The kernel dropped 12894 USB events during this capture";

  const auto csv = lines_of(render_csv_export(s));
  ASSERT_EQ(csv.size(), 3u);
  EXPECT_EQ(csv[1].rfind("1,0.000,\"0x81 IN\",\"BULK\",,,LOST,\"", 0), 0u) << csv[1];
  EXPECT_EQ(csv[2].rfind("2,0.000,\"0x81 IN\",\"BULK\",,,,\"", 0), 0u) << csv[2];

  const std::string json = render_json_export(s);
  EXPECT_EQ(count_of(json, "\"statusName\": \"LOST\""), 1u);
  EXPECT_EQ(count_of(json, "\"statusName\": null"), 1u);
  EXPECT_EQ(count_of(json, "\"status\": null"), 2u);
  EXPECT_EQ(count_of(json, "\"droppedEvents\": 12894"), 1u);

  EXPECT_NE(render_html_row(lost).find("<td>\xE2\x80\x94</td><td>LOST</td>"), std::string::npos) << render_html_row(lost);
  EXPECT_EQ(render_html_row(waiting).find("LOST"), std::string::npos);
  EXPECT_EQ(count_of(render_html_report(s), said), 1u);

  const std::string text = render_text_report(s);
  EXPECT_EQ(count_of(text, said), 1u);
  const auto text_lines = lines_of(text);
  const auto table_row = [&](const char* seq) {
    return *std::find_if(text_lines.begin(), text_lines.end(), [&](const std::string& l) { return l.rfind(seq, 0) == 0; });
  };
  EXPECT_NE(table_row("1 ").find("    LOST  Bulk IN"), std::string::npos) << table_row("1 ");
  EXPECT_NE(table_row("2 ").find("\xE2\x80\x94  Bulk IN"), std::string::npos) << table_row("2 ");

  // Nothing dropped: nothing said.
  s.snapshot.statistics.droppedEvents = 0;
  EXPECT_EQ(render_text_report(s).find("The kernel dropped"), std::string::npos);
  EXPECT_EQ(render_html_report(s).find("The kernel dropped"), std::string::npos);
}

// More rows went without the completion they were due than events were
// dropped: no row reads LOST in any format, and the reports say how many
// rows the drops may have cost.
TEST(TextExports, RowsTheDropsMayHaveCostAreCountedNotNamed) {
  CaptureSession s = session_with_rows(0);
  for (std::uint64_t seq = 1; seq <= 3; ++seq) {
    TransactionRow row = pending_in(seq);
    row.completionMaybeLost = true;
    s.rows.push_back(row);
  }
  s.snapshot.statistics.droppedEvents = 2;
  const std::string said =
      "The kernel dropped 2 USB events during this capture. Up to 2 of the 3 transfers whose completion went "
      "missing lost it to the drops; the capture does not tell which";
  EXPECT_EQ(render_csv_export(s).find("LOST"), std::string::npos);
  EXPECT_EQ(render_json_export(s).find("LOST"), std::string::npos);
  const std::string html = render_html_report(s);
  EXPECT_EQ(count_of(html, said), 1u);
  EXPECT_EQ(html.find("LOST"), std::string::npos);
  const std::string text = render_text_report(s);
  EXPECT_EQ(count_of(text, said), 1u);
  EXPECT_EQ(text.find("LOST"), std::string::npos);
}

// A pair across a kernel drop: its completion may be a later submission's,
// and so may its status. Every
// format gives it no latency and says it spans the drop where its status
// would stand, as the table does; none shows the completion's status (OK or
// a failure alike) beside it, nor the time between as a latency.
TEST(TextExports, PairsAcrossAKernelDropSayItAndGiveNoLatencyNorStatus) {
  for (const std::int32_t borrowed : {0, -32}) {
    SCOPED_TRACE(borrowed);
    CaptureSession s = session_with_rows(0);
    TransactionRow spanning = row(1, 0.0, "Interrupt IN (8 B)");
    spanning.durationUs = 33'030'000;
    spanning.status = borrowed;
    spanning.spansKernelDrop = true;
    const TransactionRow measured = row(2, 1.0, "Interrupt IN (8 B)");
    s.rows = {spanning, measured};
    s.snapshot.statistics.droppedEvents = 8;

    const auto csv = lines_of(render_csv_export(s));
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_EQ(csv[1].rfind("1,0.000,\"0x81 IN\",\"BULK\",,,SPANS DROP,\"", 0), 0u) << csv[1];
    EXPECT_EQ(csv[2].rfind("2,1.000,\"0x81 IN\",\"BULK\",64,250,0,\"", 0), 0u) << csv[2];

    const std::string json = render_json_export(s);
    EXPECT_EQ(count_of(json, "\"durationUs\": null,\n      \"spansKernelDrop\": true"), 1u) << json;
    EXPECT_EQ(count_of(json, "\"durationUs\": 250,\n      \"spansKernelDrop\": false"), 1u);
    EXPECT_EQ(count_of(json, "\"status\": null,\n      \"statusName\": \"SPANS DROP\",\n      \"statusTitle\": "
                             "\"Paired across a kernel drop\""),
              1u)
        << json;
    EXPECT_EQ(count_of(json, "\"statusName\": \"OK\""), 1u);  // the measured row's own
    EXPECT_EQ(count_of(json, "\"statusName\": \"STALL\""), 0u);

    EXPECT_NE(render_html_row(spanning).find("<td>\u2014</td><td>\u2014</td><td>SPANS DROP</td>"), std::string::npos)
        << render_html_row(spanning);

    const std::string text = render_text_report(s);
    const auto text_lines = lines_of(text);
    const auto spanning_line = std::find_if(text_lines.begin(), text_lines.end(),
                                            [](const std::string& l) { return l.rfind("1 ", 0) == 0; });
    ASSERT_NE(spanning_line, text_lines.end());
    EXPECT_NE(spanning_line->find("\u2014 SPANS DROP  Interrupt IN"), std::string::npos) << *spanning_line;
    EXPECT_EQ(count_of(text, "SPANS DROP: Paired across a kernel drop \u2014 The kernel dropped events between"), 1u)
        << text;
    EXPECT_EQ(text.find("-32"), std::string::npos);  // no legend entry for the borrowed status

    for (const std::string& out : {render_csv_export(s), json, render_html_report(s), text}) {
      EXPECT_EQ(out.find("33030000"), std::string::npos);
      EXPECT_EQ(out.find("STALL"), std::string::npos);
      EXPECT_EQ(out.find("-32"), std::string::npos);
    }
  }
}

// The keyboard's first interrupt IN, submitted before a kernel drop and
// paired after it with a completion that failed with EPROTO and carried a
// report, as pairing and the drop marks leave it: no export counts it among
// the errors, names it as the top error, or shows the completion's length or
// bytes as its own. The failed completion's finding names its frame.
TEST(TextExports, APairAcrossAKernelDropShowsNothingItsCompletionBrought) {
  testing::UrbScript script;
  script.submit("k", 0, UsbTransferType::Interrupt, 0x81);
  script.complete("k", 52'600'000, UsbTransferType::Interrupt, 0x81, -71, {0, 0, 0x09, 0, 0, 0, 0, 0});
  CaptureSession s = session_with_rows(0);
  s.records = script.events;
  s.payloads = script.payloads;
  s.rows = build_transaction_index(script.events, {});
  s.snapshot.statistics.droppedEvents = 8;
  s.snapshot.statistics.errorCount = 1;  // the completion's, as the capture counted it
  s.snapshot.diagnostics = diagnose_failed_transfer(script.events[1].transfer);
  mark_drop_spans(s.rows, s.records, std::vector<KernelDropPoint>{{0, 8}});
  ASSERT_TRUE(s.rows[0].spansKernelDrop);

  const std::string text = render_text_report(s);
  const auto text_lines = lines_of(text);
  const auto top = std::find_if(text_lines.begin(), text_lines.end(),
                                [](const std::string& l) { return l.rfind("Top error: ", 0) == 0; });
  ASSERT_NE(top, text_lines.end());
  EXPECT_EQ(top->find("Tx #"), std::string::npos) << *top;
  const auto line = std::find_if(text_lines.begin(), text_lines.end(),
                                 [](const std::string& l) { return l.rfind("1 ", 0) == 0; });
  ASSERT_NE(line, text_lines.end());
  EXPECT_NE(line->find("\u2014 SPANS DROP  Interrupt IN (64 B requested)"), std::string::npos) << *line;

  const auto csv = lines_of(render_csv_export(s));
  ASSERT_EQ(csv.size(), 2u);
  EXPECT_EQ(csv[1].rfind("1,0.000,\"0x81 IN\",\"INTR\",,,SPANS DROP,\"Interrupt IN (64 B requested)\",,", 0), 0u)
      << csv[1];
  const std::string json = render_json_export(s);
  EXPECT_EQ(count_of(json, "\"isError\": true"), 0u) << json;
  EXPECT_EQ(count_of(json, "\"actualLength\": null"), 1u) << json;
  EXPECT_EQ(count_of(json, "\"payloadPreviewHex\": \"00 00 09"), 0u) << json;
  const std::string html = render_html_report(s);
  EXPECT_EQ(html.find("<tr class=\"err\">"), std::string::npos);
  for (const std::string& out : {text, csv[1], html}) {
    EXPECT_EQ(out.find("EPROTO"), std::string::npos);
    EXPECT_EQ(out.find("0/64"), std::string::npos);
    EXPECT_EQ(out.find("00 00 09"), std::string::npos);
    EXPECT_EQ(out.find("000009"), std::string::npos);
  }
}

// Reads CSV as RFC 4180 does: quoted fields may hold commas, quotes ("") and
// line breaks. Returns the records as lists of fields.
std::vector<std::vector<std::string>> parse_rfc4180(const std::string& text) {
  std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    std::string& field = records.back().back();
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      records.back().emplace_back();
    } else if (c == '\n') {
      records.emplace_back(1);
    } else {
      field += c;
    }
  }
  if (records.back().size() == 1 && records.back()[0].empty()) records.pop_back();
  return records;
}

// A text cell that a spreadsheet would run as a formula gets a leading
// apostrophe; numbers (a negative status, a negative time) stay numbers.
TEST(CsvExport, TextCellsThatLookLikeFormulasAreNeutralised) {
  struct Case {
    std::string text;
    std::string cell;
  };
  const std::vector<Case> cases = {
      {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
      {"+1+1", "'+1+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\t=1", "'\t=1"},
      {"\r=1", "'\r=1"},
      {"Bulk IN = 64 bytes", "Bulk IN = 64 bytes"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CaptureSession s = session_with_rows(1);
    s.rows[0].summary = c.text;
    s.rows[0].endpointLabel = c.text;
    s.rows[0].badge = c.text;
    s.rows[0].relMs = -1.5;
    s.rows[0].status = -32;
    const auto records = parse_rfc4180(render_csv_export(s));
    ASSERT_EQ(records.size(), 2u);
    ASSERT_EQ(records[1].size(), 10u);
    EXPECT_EQ(records[1][1], "-1.500");
    EXPECT_EQ(records[1][2], c.cell);
    EXPECT_EQ(records[1][3], c.cell);
    EXPECT_EQ(records[1][6], "-32");
    EXPECT_EQ(records[1][7], c.cell);
  }
}

// Endpoint and class labels come from session files and may hold anything: a
// comma, a quote or a line break stays inside its field instead of shifting
// the columns or forging a row.
TEST(CsvExport, TextFieldsHoldingSeparatorsStayOneField) {
  CaptureSession s = session_with_rows(2);
  s.rows[0].endpointLabel = "0x81 IN\n99,0.000,forged,ROW,1,1,0,\"x\",";
  s.rows[0].badge = "A,\"B\"";
  s.rows[1].endpointLabel = "0x02 OUT\r\n";
  s.rows[1].summary = "line\nbreak";
  const auto records = parse_rfc4180(render_csv_export(s));
  ASSERT_EQ(records.size(), 3u);
  for (const auto& record : records) EXPECT_EQ(record.size(), 10u);
  EXPECT_EQ(records[1][0], "1");
  EXPECT_EQ(records[1][2], s.rows[0].endpointLabel);
  EXPECT_EQ(records[1][3], s.rows[0].badge);
  EXPECT_EQ(records[2][0], "2");
  EXPECT_EQ(records[2][2], s.rows[1].endpointLabel);
  EXPECT_EQ(records[2][7], "line\nbreak");
}

TEST(CsvExport, PayloadIsCutAt128BytesAndFoundThroughTheRowsPacketIds) {
  CaptureSession s = session_with_rows(2);
  s.payloads["packet-1"] = PayloadBytes(300, 0xA5);
  s.payloads["packet-2"] = {};  // empty under the primary and submit ids: fall back to the completion
  s.rows[1].primaryPacketId = "packet-2";
  s.rows[1].submitPacketId = "packet-2";
  s.rows[1].completePacketId = "packet-9";
  s.payloads["packet-9"] = {0x01, 0xFE};
  const auto lines = lines_of(render_csv_export(s));
  ASSERT_EQ(lines.size(), 3u);
  std::string a5;
  for (int i = 0; i < 128; ++i) a5 += "a5";
  // The payload is the column before the device.
  const auto payload_of = [](const std::string& line) {
    const std::size_t end = line.rfind(',');
    return line.substr(line.rfind(',', end - 1) + 1, end - line.rfind(',', end - 1) - 1);
  };
  EXPECT_EQ(payload_of(lines[1]), a5);  // 256 digits of 300 bytes
  EXPECT_EQ(payload_of(lines[2]), "01fe");
  EXPECT_EQ(format_hex_limited(PayloadBytes{0x00, 0x0F, 0xF0}, 2), "000f");
}

TEST(CsvExport, RelativeTimeIsFixedPointWithoutExponent) {
  CaptureSession s = session_with_rows(3);
  s.rows[0].relMs = 0.0005;
  s.rows[1].relMs = 1.0e20;
  s.rows[2].relMs = 1234.5678;
  const auto lines = lines_of(render_csv_export(s));
  EXPECT_EQ(lines[1].substr(0, lines[1].find(",\"0x")), "1,0.001");
  EXPECT_EQ(lines[2].substr(0, lines[2].find(",\"0x")), "2,100000000000000000000.000");
  EXPECT_EQ(lines[3].substr(0, lines[3].find(",\"0x")), "3,1234.568");
}

// ---- HTML ------------------------------------------------------------------

TEST(HtmlReport, EscapesTheFourMarkupCharactersAndControls) {
  EXPECT_EQ(escape_html(R"(A&B <x> "q" it's &amp;)"), "A&amp;B &lt;x&gt; &quot;q&quot; it's &amp;amp;");
  EXPECT_EQ(escape_html("\xE7\xAB\xAF\xE7\x82\xB9"), "\xE7\xAB\xAF\xE7\x82\xB9");
  EXPECT_EQ(escape_html("<\x1B[1m>\n\xE2\x80\xAE"), "&lt;\\x1B[1m&gt;\\x0A\\u202E");
}

TEST(HtmlReport, RowMarkupForNormalAndErrorRows) {
  TransactionRow ok = row(1, 1.005, "GET_DESCRIPTOR (Device \xC2\xB7 18 B)");
  EXPECT_EQ(render_html_row(ok),
            "<tr><td>#1</td><td>1.00 ms</td><td>0x81 IN</td><td>BULK</td><td>64 B</td><td>250 us</td><td>0</td>"
            "<td>GET_DESCRIPTOR (Device \xC2\xB7 18 B)</td></tr>");
  TransactionRow failed = row(7, 12.345, "<stall> & \"retry\"");
  failed.isError = true;
  failed.durationUs.reset();
  failed.status = -32;
  failed.actualLength = 512;
  EXPECT_EQ(render_html_row(failed),
            "<tr class=\"err\"><td>#7</td><td>12.35 ms</td><td>0x81 IN</td><td>BULK</td><td>512 B</td>"
            "<td>\xE2\x80\x94</td><td>-32</td><td>&lt;stall&gt; &amp; &quot;retry&quot;</td></tr>");
  failed.status.reset();
  EXPECT_NE(render_html_row(failed).find("<td>\xE2\x80\x94</td><td>\xE2\x80\x94</td>"), std::string::npos);
}

// Devices are named as the window names them, never by their internal key.
TEST(HtmlReport, DevicesAreNamedNotKeyed) {
  CaptureSession s = session_with_rows(0);
  UsbDeviceSummary named;
  named.key = "linux:1:2";
  named.product = "Probe";
  named.vid = "1209";
  named.pid = "0001";
  UsbDeviceSummary ids_only = named;
  ids_only.key = "linux:1:3";
  ids_only.product.reset();
  UsbDeviceSummary nameless;
  nameless.key = "windows:2:5";
  nameless.bus = 2;
  nameless.address = 5;
  s.snapshot.devices = {named, ids_only, nameless};
  const std::string html = render_html_report(s);
  EXPECT_NE(html.find("<tr><td>Probe (1209:0001)</td>"), std::string::npos);
  EXPECT_NE(html.find("<tr><td>1209:0001</td>"), std::string::npos);
  EXPECT_NE(html.find("<tr><td>USB Device Bus 2 Addr 5</td>"), std::string::npos);
  for (const char* key : {"linux:1:2", "linux:1:3", "windows:2:5"}) EXPECT_EQ(html.find(key), std::string::npos) << key;
}

TEST(HtmlReport, EmptySessionDocument) {
  CaptureSession s;
  s.snapshot.sessionId = "lab-x";
  s.title = R"(Tom's "A&B" <board>)";
  s.snapshot.statistics.totalPackets = 4;
  s.snapshot.statistics.totalBytes = 1024;
  s.snapshot.statistics.errorCount = 1;
  EXPECT_EQ(render_html_report(s),
            "<!doctype html><meta charset=\"utf-8\"><title>Quillon USB Report \xE2\x80\x94 "
            "Tom's &quot;A&amp;B&quot; &lt;board&gt;</title><style>"
            "body{font-family:system-ui,-apple-system,sans-serif;margin:28px;color:#111827;background:#f9fafb}"
            "h1{margin:0 0 8px}table{border-collapse:collapse;width:100%;background:#fff}"
            "th,td{border:1px solid #e5e7eb;padding:7px 10px;text-align:left;font-size:13px;"
            "font-variant-numeric:tabular-nums}th{background:#f3f4f6}.err td{background:#fef2f2;color:#991b1b}"
            "</style><main><h1>Quillon USB Protocol Report</h1><p><strong>Tom's &quot;A&amp;B&quot; &lt;board&gt;"
            "</strong> \xC2\xB7 Session <code>lab-x</code></p><p>Transactions: <strong>0</strong> \xC2\xB7 "
            "Packets: <strong>4</strong> \xC2\xB7 Bytes: <strong>1024</strong> \xC2\xB7 Errors: <strong>1</strong></p>"
            "<h2>Paired USB Transactions</h2><table><thead><tr><th>#</th><th>+Time</th><th>Endpoint</th>"
            "<th>Class</th><th>Len</th><th>Latency</th><th>Status</th><th>Summary</th></tr></thead><tbody>"
            "</tbody></table></main>");
}

TEST(HtmlReport, ShowsTheFirst1000RowsButCountsAll) {
  const CaptureSession s = session_with_rows(1500);
  const std::string html = render_html_report(s);
  EXPECT_EQ(count_of(html, "<tr><td>#"), 1000u);
  EXPECT_NE(html.find("<td>#1000</td>"), std::string::npos);
  EXPECT_EQ(html.find("<td>#1001</td>"), std::string::npos);
  EXPECT_NE(html.find("Transactions: <strong>1500</strong>"), std::string::npos);
  EXPECT_NE(html.find("Packets: <strong>3000</strong>"), std::string::npos);
  EXPECT_EQ(html.find('\n'), std::string::npos);
  EXPECT_EQ(join_html_rows(s.rows, 2), render_html_row(s.rows[0]) + render_html_row(s.rows[1]));
  EXPECT_EQ(join_html_rows(s.rows, 0), "");
}

// ---- plain text ------------------------------------------------------------

TEST(TextReport, HeaderBlockAndTopErrorSkipsWarnings) {
  CaptureSession s = session_with_rows(0);
  s.title = "Sensor hub";
  s.snapshot.state.status = CaptureStatus::Stopped;
  s.snapshot.statistics = {12, 4096, 3, 0.0, {}, {}};
  s.snapshot.diagnostics = {
      new_diagnostic(DiagnosticSeverity::Warning, "Slow enumeration", "", "", "", {}),
      new_diagnostic(DiagnosticSeverity::Error, "Endpoint 0x02 stalled", "", "", "", {}),
      new_diagnostic(DiagnosticSeverity::Error, "Second error", "", "", "", {}),
  };
  s.snapshot.descriptors.resize(2);
  s.snapshot.decodedEvents.resize(5);
  s.rows = {row(1, 0, "x"), row(2, 1, "y")};
  const auto lines = lines_of(render_text_report(s));
  const std::vector<std::string> expected = {
      "Quillon USB Lab Report",
      "Title: Sensor hub",
      "Session: import-3f1c",
      "Status: Stopped",
      "Transactions: 2",
      "Packets: 12",
      "Bytes: 4096",
      "Errors: 3",
      "Top error: Endpoint 0x02 stalled",
      "Descriptors: 2",
      "Decoded events: 5",
      "",
      "#           +ms EP        Type     Len   Status  Summary",
      std::string(86, '-'),
  };
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 14), expected);

  s.snapshot.diagnostics.resize(1);
  EXPECT_NE(render_text_report(s).find("\nTop error: none\n"), std::string::npos);
}

// The first error names its row, or its frame when no row holds its packet:
// errors of one URB address reused for several transfers read alike.
TEST(TextReport, TopErrorNamesItsRow) {
  struct Case {
    std::vector<EvidenceRef> related;
    std::string line;
  };
  const Case cases[] = {
      {{{"packet", "packet-3"}}, "Top error: URB 0xffff0001 failed (Tx #2)"},  // row 2's completion
      {{{"packet", "packet-4"}}, "Top error: URB 0xffff0001 failed (Tx #3)"},  // row 3's submission
      {{{"packet", "packet-77"}, {"packet", "packet-99"}}, "Top error: URB 0xffff0001 failed (frame 100)"},
      {{}, "Top error: URB 0xffff0001 failed"},
  };
  for (const Case& c : cases) {
    CaptureSession s = session_with_rows(3);
    s.snapshot.metadata["sourcePath"] = "bench.pcapng";
    s.records.emplace_back().transfer.id = "packet-99";  // an event no row holds
    s.snapshot.diagnostics = {
        new_diagnostic(DiagnosticSeverity::Warning, "Slow", "", "", "", {{"packet", "packet-1"}}),
        new_diagnostic(DiagnosticSeverity::Error, "URB 0xffff0001 failed", "", "", "", c.related),
    };
    EXPECT_EQ(lines_of(render_text_report(s)).at(8), c.line);
  }
}

// A session's texts reach no export as control characters: the text report
// and the HTML (each row one line) escape every one; a quoted CSV field keeps
// the line breaks and tabs it may hold.
TEST(TextExports, SessionTextsCarryNoControlCharacters) {
  CaptureSession s = session_with_rows(0);
  s.title = "Bench\x1B]0;owned\x07";
  TransactionRow r = row(1, 0, std::string("sum\0", 4) + "mary\xE2\x80\xA8two\tthree\r\nfour \xC2\x9B" "2J \xFF");
  r.endpointLabel = "0x81\xE2\x80\xAEIN";
  r.badge = "B\x7F";
  r.deviceKey = "linux:1:7";
  s.rows = {r};
  UsbDeviceSummary device;
  device.key = "linux:1:7";
  device.product = "Pad\x1B[31m\xE2\x81\xA6";
  s.snapshot.devices = {device};

  const std::string csv = render_csv_export(s);
  EXPECT_EQ(escape_control_characters(csv, LineBreaks::Keep), csv) << csv;
  EXPECT_NE(csv.find("\"sum\\x00mary\\u2028two\tthree\r\nfour \\u009B2J \\xFF\""), std::string::npos) << csv;
  EXPECT_NE(csv.find("\"0x81\\u202EIN\",\"B\\x7F\""), std::string::npos) << csv;
  EXPECT_NE(csv.find("\"Pad\\x1B[31m\\u2066\"\n"), std::string::npos) << csv;

  const std::string html = render_html_report(s);
  EXPECT_EQ(escape_control_characters(html), html) << html;
  EXPECT_NE(html.find("<td>sum\\x00mary\\u2028two\\x09three\\x0D\\x0Afour \\u009B2J \\xFF</td>"),
            std::string::npos);
  EXPECT_NE(html.find("Pad\\x1B[31m\\u2066"), std::string::npos);
  EXPECT_NE(html.find("<title>Quillon USB Report \u2014 Bench\\x1B]0;owned\\x07</title>"), std::string::npos);

  for (const std::string& line : lines_of(render_text_report(s))) {
    EXPECT_EQ(escape_control_characters(line), line) << line;
  }
}

TEST(TextReport, EmptySessionEndsWithTheRule) {
  const std::string text = render_text_report(CaptureSession{});
  const std::string tail = "Summary\n" + std::string(86, '-') + "\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_NE(text.find("\nStatus: Idle\n"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(TextReport, ColumnsCountCharactersAndLongValuesPushRight) {
  CaptureSession s = session_with_rows(0);
  TransactionRow failed = row(3, 2.9, "GET_DESCRIPTOR (BOS #0 \xC2\xB7 5 B) \xC2\xB7 STALL");
  failed.status = -32;
  failed.actualLength = 0;
  failed.endpointLabel = "0x00 IN";
  failed.badge = "ENUM";
  TransactionRow pending = row(123456, 98765.4321, "Bulk IN");
  pending.status.reset();
  pending.endpointLabel = "\xE7\xAB\xAF\xE7\x82\xB9 IN";  // two CJK characters: four columns are not assumed
  pending.badge = "\xC3\x9C" "BERLONG";
  pending.actualLength = 1234567;
  s.rows = {failed, pending};
  const auto lines = lines_of(render_text_report(s));
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[14], "3          2.90 0x00 IN   ENUM       0      -32  GET_DESCRIPTOR (BOS #0 \xC2\xB7 5 B) \xC2\xB7 STALL");
  EXPECT_EQ(lines[15],
            "123456  98765.43 \xE7\xAB\xAF\xE7\x82\xB9 IN     \xC3\x9C" "BERLONG 1234567        \xE2\x80\x94  Bulk IN");
  EXPECT_EQ(lines[17], "Statuses:");
  EXPECT_EQ(lines[18], "         -32  STALL: Endpoint stalled \u2014 Endpoint returned a STALL handshake (-EPIPE / "
                       "USBD_STATUS_STALL_PID).");
}

TEST(TextReport, ControlAndBidiCharactersAreShownEscaped) {
  // Every session text in the report is escaped.
  CaptureSession s = session_with_rows(0);
  s.title = "Lab\x1B[31m";
  s.snapshot.sessionId = std::string("id\0", 3);
  s.snapshot.diagnostics = {new_diagnostic(DiagnosticSeverity::Error, "Stall\nForged: line", "", "", "", {})};
  TransactionRow r = row(1, 0, "sum\xE2\x80\xAEmary\x1B");
  r.endpointLabel = "EP\r1";
  r.badge = "B\x07";
  s.rows = {r};
  const std::string text = render_text_report(s);
  EXPECT_EQ(text.find('\x1B'), std::string::npos);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('\x07'), std::string::npos);
  EXPECT_EQ(text.find("\xE2\x80\xAE"), std::string::npos);
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[1], "Title: Lab\\x1B[31m");
  EXPECT_EQ(lines[2], "Session: id\\x00");
  EXPECT_EQ(lines[8], "Top error: Stall\\x0AForged: line");
  EXPECT_NE(lines[14].find("EP\\x0D1"), std::string::npos) << lines[14];
  EXPECT_NE(lines[14].find("B\\x07"), std::string::npos) << lines[14];
  EXPECT_NE(lines[14].find("sum\\u202Emary\\x1B"), std::string::npos) << lines[14];
}

// Windows and macOS codes in hex, each failing status explained once after
// the table, and a submission still waiting shows no received length.
TEST(TextReport, StatusesAreNamedAndExplained) {
  CaptureSession s = session_with_rows(0);
  TransactionRow timeout = row(1, 0, "GET_DESCRIPTOR (Device \xC2\xB7 64 B) \xC2\xB7 ETIME");
  timeout.status = -62;
  TransactionRow cancelled = row(2, 1, "Interrupt IN (cancelled) \xC2\xB7 CANCEL");
  cancelled.status = static_cast<std::int32_t>(0xC0010000u);
  TransactionRow again = timeout;
  again.seq = 3;
  TransactionRow waiting = row(4, 2, "Bulk IN (64 B requested)");
  waiting.status.reset();
  waiting.completePacketId.reset();
  waiting.direction = UsbDirection::In;
  s.rows = {timeout, cancelled, again, waiting};
  const auto lines = lines_of(render_text_report(s));
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_NE(lines[15].find(" 0xC0010000  Interrupt IN (cancelled)"), std::string::npos) << lines[15];
  EXPECT_NE(lines[17].find(" 0x81 IN   BULK       \xE2\x80\x94        \xE2\x80\x94  Bulk IN (64 B requested)"),
            std::string::npos)
      << lines[17];
  EXPECT_EQ(lines[19], "Statuses:");
  EXPECT_EQ(lines[20], "         -62  ETIME: No response from the device \u2014 No response packet within the bus "
                       "turn-around time (-ETIME).");
  EXPECT_EQ(lines[21], "  0xC0010000  CANCEL: Cancelled \u2014 Transfer canceled by host driver (USBD_STATUS_CANCELED).");
}

TEST(TextReport, ShowsTheFirst2000RowsButCountsAll) {
  for (std::size_t count : {1500u, 2500u}) {
    const std::string text = render_text_report(session_with_rows(count));
    EXPECT_EQ(lines_of(text).size(), 14 + std::min<std::size_t>(count, 2000)) << count;
    EXPECT_NE(text.find("\nTransactions: " + std::to_string(count) + "\n"), std::string::npos);
  }
}

TEST(TextReport, CaptureStatusNames) {
  const std::pair<CaptureStatus, const char*> cases[] = {
      {CaptureStatus::Idle, "Idle"},       {CaptureStatus::Starting, "Starting"}, {CaptureStatus::Running, "Running"},
      {CaptureStatus::Paused, "Paused"},   {CaptureStatus::Stopped, "Stopped"},   {CaptureStatus::Finished, "Finished"},
      {CaptureStatus::Failed, "Failed"},
  };
  for (const auto& [status, name] : cases) EXPECT_EQ(capture_status_name(status), name);
}

// ---- JSON ------------------------------------------------------------------

TEST(JsonExport, MemberOrderCountsAndPayloadOrder) {
  CaptureSession s = session_with_rows(2);
  s.title = "Quote \" and\ttab";
  s.records.resize(4);
  s.payloads = {{"packet-2", {0x01, 0xAB}}, {"packet-10", {0xFF}}, {"packet-1", {}}};
  const std::string json = render_json_export(s);
  ASSERT_FALSE(json.empty());
  const std::string head = "{\n  \"sessionId\": \"import-3f1c\",\n  \"title\": \"Quote \\\" and\\ttab\",\n";
  EXPECT_EQ(json.substr(0, head.size()), head);
  EXPECT_EQ(json.back(), '}');
  std::size_t last = 0;
  for (const char* key : {"\n  \"sessionId\": ", "\n  \"title\": ", "\n  \"view\": {", "\n  \"transactions\": [",
                          "\n  \"packetCount\": 4,", "\n  \"payloadsHex\": {"}) {
    const std::size_t at = json.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GT(at, last) << key;
    last = at;
  }
  EXPECT_EQ(json.substr(last),
            "\n  \"payloadsHex\": {\n    \"packet-1\": \"\",\n    \"packet-10\": \"ff\",\n"
            "    \"packet-2\": \"01 ab\"\n  }\n}");
}

TEST(JsonExport, EmptySessionHasEmptyContainers) {
  const std::string json = render_json_export(CaptureSession{});
  EXPECT_NE(json.find("\n  \"transactions\": [],\n  \"packetCount\": 0,\n  \"payloadsHex\": {}\n}"),
            std::string::npos);
}

TEST(JsonExport, CollectPayloadsHexOrdersByBytes) {
  // Ids that agree in their first 16 bytes, or differ only in length or by a
  // zero byte, still sort byte by byte.
  const std::string zero("ab\0", 3);
  const PayloadMap payloads = {
      {"packet-2", {0x0A}},  {"packet-10", {0x0B, 0x0C}}, {"packet-\xC3\xA9", {}},
      {"session-0001-packet-9", {}}, {"session-0001-packet-10", {}}, {"session-0001-pa", {}},
      {"ab", {}}, {zero, {}}, {"a", {}}, {"", {}},
  };
  std::vector<std::string> ids;
  for (const PayloadHexEntry& e : collect_payloads_hex(payloads)) ids.emplace_back(e.packetId);
  EXPECT_EQ(ids, (std::vector<std::string>{"", "a", "ab", zero, "packet-10", "packet-2", "packet-\xC3\xA9",
                                           "session-0001-pa", "session-0001-packet-10", "session-0001-packet-9"}));
  EXPECT_EQ(collect_payloads_hex(payloads)[4].bytes.size(), 2u);
}

// A session whose packet ids take another form exports what its own-id twin
// does, but for the ids themselves where an output prints them (the JSON
// export lists payloads in the order of their ids: its lines are compared
// as a set, without the commas between entries).
// The own-id output with each "packet-N" written as the renamed record N's id.
std::string as_renamed(const std::string& text, const std::vector<std::string>& ids) {
  static const std::regex kOwnId("packet-([0-9]+)(?![0-9])");
  std::string out;
  auto last = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), kOwnId), end; it != end; ++it) {
    out.append(last, (*it)[0].first);
    const std::size_t n = std::stoul((*it)[1].str());
    out += n < ids.size() ? ids[n] : (*it)[0].str();
    last = (*it)[0].second;
  }
  out.append(last, text.cend());
  return out;
}

TEST(TextExports, EveryFormOfPacketIdExportsAsTheSessionsOwnIds) {
  CaptureSession own = whole_session(test_capture::make_capture(11, 120));
  testing::rename_packet_ids(own, testing::PacketIdForm::Own);
  const auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == ',') line.pop_back();  // the last of a list has none
      out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const testing::PacketIdForm form : testing::kPacketIdForms) {
    SCOPED_TRACE(testing::packet_id_form_name(form));
    CaptureSession renamed = own;
    testing::rename_packet_ids(renamed, form);
    const std::vector<std::string> ids = testing::packet_ids_in_form(form, own.records.size());
    EXPECT_EQ(render_csv_export(renamed), as_renamed(render_csv_export(own), ids));
    EXPECT_EQ(render_text_report(renamed), as_renamed(render_text_report(own), ids));
    EXPECT_EQ(render_html_report(renamed), as_renamed(render_html_report(own), ids));
    EXPECT_EQ(lines(render_json_export(renamed)), lines(as_renamed(render_json_export(own), ids)));
  }
}

// A session whose kernel dropped events, saved under any form of packet id
// (colliding numbers and uuids among them), opens as its own-id twin: the
// same rows read SPANS DROP and LOST, with the same statuses, latencies and
// summaries, and every export says the same of them, frame labels included.
class KernelDropsUnderEveryIdForm : public export_test::ScratchDir {};

TEST_F(KernelDropsUnderEveryIdForm, OpenAsTheSessionsOwnIds) {
  CaptureSession own = whole_session(test_capture::make_capture(23, 600));
  // Submissions without a status, as usbmon records them: a row whose
  // completion went missing then reads LOST.
  for (std::size_t i = 0; i < own.records.size(); ++i) {
    if (own.records[i].transfer.eventType == kEventSubmission) own.records.edit(i).transfer.status.reset();
  }
  testing::rename_packet_ids(own, testing::PacketIdForm::Own);
  own.snapshot.metadata["sourcePath"] = "capture.pcapng";  // frames named by the file's numbers
  own.snapshot.metadata["title"] = "Drops";  // not each file's name
  own.snapshot.statistics.droppedEvents = 60;
  const std::vector<KernelDropPoint> points{{std::nullopt, 2}, {100, 15}, {333, 30}, {700, 45}, {1050, 60}};
  keep_kernel_drop_points(own.snapshot.metadata, points);
  const auto reopened = [&](const CaptureSession& session, const std::string& name) {
    const std::string file = path(name + ".qtrace").string();
    EXPECT_TRUE(save_session_file(file, session));
    Result<CaptureSession> loaded = load_session_file(file);
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error());
    return loaded ? std::move(*loaded) : CaptureSession{};
  };
  const CaptureSession own_loaded = reopened(own, "own");
  std::size_t spanning = 0;
  std::size_t lost = 0;
  for (const TransactionRow& row : own_loaded.rows) {
    spanning += row.spansKernelDrop;
    lost += row.completionLost;
  }
  ASSERT_GT(spanning, 0u);
  ASSERT_GT(lost, 0u);
  const std::string own_pcapng = render_pcapng_export(own_loaded);
  for (const testing::PacketIdForm form : testing::kPacketIdForms) {
    SCOPED_TRACE(testing::packet_id_form_name(form));
    CaptureSession renamed = own;
    testing::rename_packet_ids(renamed, form);
    const CaptureSession loaded = reopened(renamed, std::string(testing::packet_id_form_name(form)));
    ASSERT_EQ(loaded.rows.size(), own_loaded.rows.size());
    for (std::size_t i = 0; i < loaded.rows.size(); ++i) {
      const TransactionRow& row = loaded.rows[i];
      const TransactionRow& twin = own_loaded.rows[i];
      EXPECT_EQ(row.spansKernelDrop, twin.spansKernelDrop) << i;
      EXPECT_EQ(row.completionLost, twin.completionLost) << i;
      EXPECT_EQ(row.completionMaybeLost, twin.completionMaybeLost) << i;
      EXPECT_EQ(row.status, twin.status) << i;
      EXPECT_EQ(row.durationUs, twin.durationUs) << i;
      EXPECT_EQ(row.isError, twin.isError) << i;
      EXPECT_EQ(row.summary, twin.summary) << i;
    }
    const std::vector<std::string> ids = testing::packet_ids_in_form(form, own.records.size());
    EXPECT_EQ(render_csv_export(loaded), as_renamed(render_csv_export(own_loaded), ids));
    EXPECT_EQ(render_text_report(loaded), as_renamed(render_text_report(own_loaded), ids));
    EXPECT_EQ(render_html_report(loaded), as_renamed(render_html_report(own_loaded), ids));
    EXPECT_EQ(render_pcapng_export(loaded), own_pcapng);
  }
}

// A serial adapter on Windows, as USBPcap records it: a write that went out
// whole, one that stalled, a SET_LINE_CODING with its 7 bytes, a
// SET_CONFIGURATION without data, a read, and the completion of a write
// submitted before the capture began.
testing::Bytes windows_serial_capture() {
  const auto bulk = [](std::uint64_t irp, std::uint8_t endpoint) {
    testing::UsbpcapHeader h;
    h.irp_id = irp;
    h.endpoint = endpoint;
    h.transfer_type = 3;
    return h;
  };
  const auto control = [](std::uint64_t irp, std::uint8_t stage) {
    testing::UsbpcapHeader h;
    h.header_length = 28;
    h.irp_id = irp;
    h.endpoint = 0x00;
    h.transfer_type = 2;
    h.function = 0x0008;
    h.stage = stage;
    return h;
  };
  const auto done = [](testing::UsbpcapHeader h, std::uint32_t status) {
    h.info = 1;
    h.status = static_cast<std::int32_t>(status);
    if (h.transfer_type == 2) h.stage = 3;
    return h;
  };
  const std::vector<std::uint8_t> command = {'A', 'T', 'Z', '\r', '\n'};
  const std::vector<std::uint8_t> stalled = {0x55, 0xaa, 0x01, 0x02};
  const std::vector<std::uint8_t> line_coding = {0x21, 0x20, 0, 0, 0, 0, 7, 0, 0x80, 0x25, 0, 0, 0, 0, 8};
  const std::vector<std::uint8_t> configure = {0x00, 0x09, 1, 0, 0, 0, 0, 0};
  const std::vector<std::uint8_t> answer = {'O', 'K'};
  return testing::PcapBuilder(249)
      .record(1767225600, 100, bulk(0x10, 0x02).record(command))
      .record(1767225600, 300, done(bulk(0x10, 0x02), 0).record())
      .record(1767225600, 400, bulk(0x11, 0x02).record(stalled))
      .record(1767225600, 500, done(bulk(0x11, 0x02), 0xC0000004u).record())
      .record(1767225600, 600, control(0x20, 0).record(line_coding))
      .record(1767225600, 700, done(control(0x20, 0), 0).record())
      .record(1767225600, 800, control(0x21, 0).record(configure))
      .record(1767225600, 900, done(control(0x21, 0), 0).record())
      .record(1767225600, 1000, bulk(0x30, 0x81).record())
      .record(1767225600, 1100, done(bulk(0x30, 0x81), 0).record(answer))
      .record(1767225600, 1200, done(bulk(0x40, 0x02), 0).record())
      .bytes();
}

// The actual lengths a JSON export gives its rows, in order ("null" for none).
std::vector<std::string> json_actual_lengths(const std::string& json) {
  static const std::regex field("\"actualLength\": (null|[0-9]+)");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), field); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1].str());
  }
  return out;
}

// USBPcap writes an OUT transfer's bytes with its submission and a completion
// with none and no count: every export reads a write that succeeded by what
// its submission sent, and a failed one or one without its submission by no
// length, not as a write that sent nothing. The same holds once the session
// is saved and opened again; exported as usbmon and imported again, the
// successful writes keep their lengths.
class WindowsWrites : public export_test::ScratchDir {};

TEST_F(WindowsWrites, ReadWhatTheirSubmissionsSentInEveryExport) {
  const testing::Bytes file = windows_serial_capture();
  auto imported = import_capture(file, "serial.pcap");
  ASSERT_TRUE(imported) << imported.error();
  const CaptureSession& s = *imported;
  ASSERT_EQ(s.rows.size(), 6u);
  const std::vector<std::string> lengths = {"5", "null", "7", "0", "2", "null"};
  const std::string json = render_json_export(s);
  EXPECT_EQ(json_actual_lengths(json), lengths) << json;
  EXPECT_EQ(s.rows[1].summary, "Bulk OUT (4 B requested) \u00b7 [55 aa 01 02] \u00b7 STALL");
  EXPECT_EQ(s.rows[5].summary, "Bulk OUT (\u2014)");

  const auto csv = parse_rfc4180(render_csv_export(s));
  ASSERT_EQ(csv.size(), 7u);
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    EXPECT_EQ(csv[i + 1].at(4), lengths[i] == "null" ? "" : lengths[i]) << i;
  }
  EXPECT_NE(render_html_row(s.rows[0]).find("<td>CDC</td><td>5 B</td>"), std::string::npos);
  EXPECT_NE(render_html_row(s.rows[1]).find("<td>BULK</td><td>\u2014</td>"), std::string::npos);
  const std::string text = render_text_report(s);
  for (const char* said : {"0/5 B", "0/4 B", "0/7 B"}) {
    EXPECT_EQ(text.find(said), std::string::npos) << said;
    EXPECT_EQ(json.find(said), std::string::npos) << said;
  }

  const std::string saved = path("serial.qtrace").string();
  ASSERT_TRUE(save_session_file(saved, s));
  Result<CaptureSession> reopened = load_session_file(saved);
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_EQ(render_json_export(*reopened), json);

  const std::string usbmon = render_pcapng_export(s);
  auto again = import_capture(ByteSpan(reinterpret_cast<const std::uint8_t*>(usbmon.data()), usbmon.size()),
                              "serial.pcapng");
  ASSERT_TRUE(again) << again.error();
  ASSERT_EQ(again->rows.size(), 6u);
  for (const std::size_t i : {0, 2, 3, 4}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(again->rows[i].actualLength, s.rows[i].actualLength);
    EXPECT_EQ(again->rows[i].summary, s.rows[i].summary);
  }
}

}  // namespace
}  // namespace quillon
