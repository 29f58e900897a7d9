/*
 * Checks the USB lab report at two levels. Most tests fill a small CaptureSession by hand, turn it
 * into a ReportDocument and read its blocks back: the key facts at block 0, then headings whose
 * tables or paragraphs are found by heading text. The others render PDF bytes, compare two
 * renderings with each other, or write them to the artifact directory and run command-line PDF
 * tools on the result, skipping that part when a tool is missing. The builders at the top supply
 * the sessions, and the lookup helpers after them keep the tests independent of block positions
 * where they can. The closing fixture renders a generated lab capture once and shares the bytes
 * and the file among its tests.
 */
#include "backend/export/report/lab_report.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "backend/capture/lab/lab_capture.h"
#include "domain/transaction/pairing.h"
#include "pdf-core/report/pdf_test_support.h"
#include "pdf-core/report/renderer.h"
#include "usb-core/stats/failed_transfer.h"
#include "usb-core/text/payload_text.h"

namespace quillon {
namespace {

// Passed as the report time wherever output is compared, since two renderings can only match byte
// for byte if their "Generated" values are the same.
constexpr char kGenerated[] = "2026-01-01T00:00:00.000Z";

// Builds packet n of a bulk IN conversation on a single URB address, device and endpoint. Even
// numbers are submissions and odd ones completions, so transfers 0 and 1, 2 and 3, and so on can
// be paired. The captured length is left alone; the test of the payload cell sets it itself.
PreviewedTransfer transfer(int n, std::vector<std::uint8_t> payload = {}) {
  PreviewedTransfer p;
  UsbTransfer& t = p.transfer;
  t.id = "packet-" + std::to_string(n);
  t.timestamp = "2026-01-01T00:00:00.000000Z";
  t.urbId = "ffff8f0c2a3b4c00";
  t.eventType = n % 2 == 0 ? "submission" : "callback";
  t.deviceKey = "linux:1:7";
  t.direction = UsbDirection::In;
  t.endpoint = 0x81;
  t.endpointLabel = "0x81 IN";
  t.transferType = UsbTransferType::Bulk;
  // Submissions keep no status. Among the completions, odd multiples of three fail: 1 gives 0, 3
  // gives -71, 5 gives 0 and 9 gives -71.
  if (n % 2 == 1) t.status = n % 3 == 0 ? -71 : 0;
  t.requestedLength = 64;
  // The actual length follows the payload, so a call without one describes a transfer of 0 bytes
  // out of the 64 requested.
  t.actualLength = payload.size();
  p.payloadPreview = PayloadPreview(payload);
  p.payloadPreviewLength = payload.size();
  return p;
}

// Has no devices, records, rows, diagnostics or timeline, and no end time. Tests start from it and
// add just the part they are about.
CaptureSession empty_session() {
  CaptureSession s;
  s.snapshot = new_session_snapshot("import-1", "2026-01-01T00:00:00.000Z");
  s.title = "Empty";
  return s;
}

// Sets no manufacturer, serial, speed or class, so those inventory cells come out empty unless a
// test fills them in. The number goes into the key, the address and the product name, which makes
// several devices distinguishable.
UsbDeviceSummary device(int n) {
  UsbDeviceSummary d;
  d.key = "linux:1:" + std::to_string(n);
  d.bus = 1;
  d.address = static_cast<std::uint16_t>(n);
  d.vid = "0483";
  d.pid = "5740";
  d.product = "Device " + std::to_string(n);
  return d;
}

// A session with something in every section.
CaptureSession sample_session() {
  // The statistics below are written by hand and not counted from the records, so changing one
  // does not change the other. The tests expect these exact figures in the report.
  CaptureSession s = empty_session();
  SessionView& v = s.snapshot;
  v.sessionId = "lab-stm32-enum-fail";
  v.state.status = CaptureStatus::Finished;
  v.state.endedAt = "2026-01-01T00:00:01.000Z";
  v.devices = {device(7)};
  v.devices[0].manufacturer = "STMicroelectronics";
  v.devices[0].speed = "12";
  v.statistics.totalPackets = 6;
  v.statistics.totalBytes = 72;
  v.statistics.errorCount = 1;
  // The fraction matters: 1249.6 must show as 1250 bps, which tells rounding from cutting.
  v.statistics.throughputBps = 1249.6;
  // Control is given first here, yet the finished table is expected to list bulk before it.
  v.statistics.transferTypes = {{"control", 4}, {"bulk", 2}};
  v.statistics.topEndpoints = {{"0x00 OUT", 4, 18}, {"0x81 IN", 2, 54}};
  // The empty last argument means the finding refers to no packet, which leaves the first cell of
  // its table row blank.
  Diagnostic d = new_diagnostic(DiagnosticSeverity::Error, "Device descriptor stalled", "GET_DESCRIPTOR -32",
                                "Firmware rejects the request", "Check the descriptor table", {});
  d.confidence = 0.9f;
  v.diagnostics = {d};
  v.timeline = {{"tl-1", "2026-01-01T00:00:00.500Z", DiagnosticSeverity::Error, "Stall", "EPIPE on ep0", {}}};
  // Four payload bytes against 64 requested give the "4/64" length cell. Of the six records,
  // number 3 is the one with a failing status.
  for (int i = 0; i < 6; ++i) s.records.push_back(transfer(i, {0x12, 0x01, 0x00, 0x02}));
  return s;
}

// Returns the block count when no heading has this text, so a test can prove a section absent by
// comparing with that count.
std::size_t heading_index(const ReportDocument& doc, std::string_view text) {
  for (std::size_t i = 0; i < doc.blocks.size(); ++i) {
    if (const auto* h = std::get_if<ReportHeading>(&doc.blocks[i]); h && h->text == text) return i;
  }
  return doc.blocks.size();
}

// The block right after a heading.
const ReportBlock* after(const ReportDocument& doc, std::string_view heading) {
  // The bound covers both a missing heading, where i equals the block count, and a heading that is
  // the very last block. Either way the result is null.
  const std::size_t i = heading_index(doc, heading);
  return i + 1 < doc.blocks.size() ? &doc.blocks[i + 1] : nullptr;
}

// The reference points into the document, so the caller must keep the document in a variable for
// as long as it uses the table.
const ReportTable& table_after(const ReportDocument& doc, std::string_view heading) {
  const ReportBlock* block = after(doc, heading);
  // Throwing ends the test with a failure instead of reading a block that is absent or of another
  // kind.
  if (block == nullptr || !std::holds_alternative<ReportTable>(*block)) throw std::runtime_error("no table");
  return std::get<ReportTable>(*block);
}

// Gives empty text when the heading is missing or is followed by something other than a paragraph,
// so a comparison with the expected wording fails instead of crashing.
std::string paragraph_after(const ReportDocument& doc, std::string_view heading) {
  const ReportBlock* block = after(doc, heading);
  if (block == nullptr || !std::holds_alternative<ReportParagraph>(*block)) return {};
  return std::get<ReportParagraph>(*block).text;
}

// Relies on the key facts being the first block; at() and get() throw if they are not. The
// fallback text is distinct from an empty value, so a lost label cannot pass for a blank one.
std::string fact(const ReportDocument& doc, std::string_view label) {
  for (const auto& [l, v] : std::get<ReportKeyValueList>(doc.blocks.at(0)).pairs) {
    if (l == label) return v;
  }
  return "<missing>";
}

TEST(LabReport, EmptySessionShowsThePlaceholders) {
  const CaptureSession s = empty_session();
  const ReportDocument doc = build_lab_report_document(s, s.records, kGenerated);
  EXPECT_EQ(doc.title, "Quillon USB Lab Report");

  const auto& facts = std::get<ReportKeyValueList>(doc.blocks.at(0)).pairs;
  std::vector<std::string> labels;
  for (const auto& [label, value] : facts) labels.push_back(label);
  // Comparing the whole list pins the order of the labels as well as their presence.
  EXPECT_EQ(labels, (std::vector<std::string>{"Generated", "Session", "Status", "Started", "Ended", "Packets", "Bytes",
                                              "Errors", "Throughput", "Descriptors", "Decoded events"}));
  EXPECT_EQ(fact(doc, "Generated"), kGenerated);
  EXPECT_EQ(fact(doc, "Session"), "import-1");
  EXPECT_EQ(fact(doc, "Status"), "Idle");
  EXPECT_EQ(fact(doc, "Ended"), "live");
  EXPECT_EQ(fact(doc, "Throughput"), "0 bps");

  // One block of facts, four headings and three placeholder paragraphs make eight. The statistics
  // heading has no placeholder and is directly followed by the next heading.
  ASSERT_EQ(doc.blocks.size(), 8u);
  EXPECT_EQ(paragraph_after(doc, "USB Device Inventory"), "No USB device metadata recorded.");
  EXPECT_TRUE(std::holds_alternative<ReportHeading>(*after(doc, "Transfer & Endpoint Statistics")));
  EXPECT_EQ(paragraph_after(doc, "Diagnostics & Failure Evidence"), "No blocking USB protocol error detected.");
  EXPECT_EQ(paragraph_after(doc, "Key Captured Transfers"), "No packet rows captured.");
  // Unlike the other sections, bus events get no heading at all when there is nothing to list.
  EXPECT_EQ(heading_index(doc, "Notable Bus Events"), doc.blocks.size());
  for (const auto& block : doc.blocks) {
    if (const auto* h = std::get_if<ReportHeading>(&block)) {
      EXPECT_EQ(h->level, 1);
    }
  }
}

TEST(LabReport, SectionsOfAFullSession) {
  const CaptureSession s = sample_session();
  const ReportDocument doc = build_lab_report_document(s, s.records, kGenerated);
  EXPECT_EQ(fact(doc, "Status"), "Finished");
  EXPECT_EQ(fact(doc, "Ended"), "2026-01-01T00:00:01.000Z");
  EXPECT_EQ(fact(doc, "Throughput"), "1250 bps");
  EXPECT_EQ(fact(doc, "Packets"), "6");
  EXPECT_EQ(fact(doc, "Errors"), "1");

  const auto& devices = table_after(doc, "USB Device Inventory");
  EXPECT_EQ(devices.header.size(), 7u);
  // The serial and the class are unset in the sample and must appear as empty cells, keeping the
  // row at seven columns.
  EXPECT_EQ(devices.rows.at(0), (std::vector<std::string>{"Device 7", "0483:5740", "1/7", "STMicroelectronics", "",
                                                          "12", ""}));

  // Two tables follow this heading. table_after reaches just the first, so both are addressed by
  // their distance from the heading.
  const std::size_t stats = heading_index(doc, "Transfer & Endpoint Statistics");
  const auto& types = std::get<ReportTable>(doc.blocks.at(stats + 1));
  EXPECT_EQ(types.header, (std::vector<std::string>{"Transfer Type", "Packets"}));
  EXPECT_EQ(types.rows, (std::vector<std::vector<std::string>>{{"bulk", "2"}, {"control", "4"}}));
  const auto& endpoints = std::get<ReportTable>(doc.blocks.at(stats + 2));
  EXPECT_EQ(endpoints.rows.at(1), (std::vector<std::string>{"0x81 IN", "2", "54"}));

  const auto& diagnostics = table_after(doc, "Diagnostics & Failure Evidence");
  EXPECT_EQ(diagnostics.rows.at(0),
            (std::vector<std::string>{"", "Error", "90%", "Device descriptor stalled", "GET_DESCRIPTOR -32",
                                      "Firmware rejects the request", "Check the descriptor table"}));

  const auto& transfers = table_after(doc, "Key Captured Transfers");
  EXPECT_EQ(transfers.header, (std::vector<std::string>{"Packet", "Endpoint", "Type", "Status", "Len", "Payload"}));
  // The first record is packet-0, but frames count from one, so it reads "frame 1". It is a
  // submission, hence the empty status, and its length cell is actual over requested.
  EXPECT_EQ(transfers.rows.at(0), (std::vector<std::string>{"frame 1", "0x81 IN", "Bulk", "", "4/64", "12 01 00 02"}));
  // Row 3 is packet-3, the completion that transfer() gives -71.
  EXPECT_EQ(transfers.rows.at(3).at(3), "-71");

  const auto& events = table_after(doc, "Notable Bus Events");
  EXPECT_EQ(events.rows.at(0), (std::vector<std::string>{"2026-01-01T00:00:00.500Z", "Error", "Stall", "EPIPE on ep0"}));
}

// The sentence about drops is a paragraph between the facts and the first heading, present only
// when the drop count is above zero. Without it, block 1 is already the inventory heading.
TEST(LabReport, SaysHowManyEventsTheKernelDropped) {
  CaptureSession s = sample_session();
  const ReportDocument plain = build_lab_report_document(s, s.records, kGenerated);
  EXPECT_TRUE(std::holds_alternative<ReportHeading>(plain.blocks.at(1)));  // the facts, then the devices
  s.snapshot.statistics.droppedEvents = 12894;
  const ReportDocument doc = build_lab_report_document(s, s.records, kGenerated);
  ASSERT_TRUE(std::holds_alternative<ReportParagraph>(doc.blocks.at(1)));
  EXPECT_EQ(std::get<ReportParagraph>(doc.blocks.at(1)).text, "The kernel dropped 12894 USB events during this capture");
  // More rows went without the completion they were due than were dropped.
  s.snapshot.statistics.droppedEvents = 1;
  // Two rows in doubt against one dropped event: the drop can explain at most one of them, hence
  // "Up to 1 of the 2". The count of one also brings out the singular "event".
  for (std::size_t i = 0; i < 2; ++i) {
    TransactionRow row;
    row.seq = i + 1;
    row.completionMaybeLost = true;
    s.rows.push_back(row);
  }
  const ReportDocument unnamed = build_lab_report_document(s, s.records, kGenerated);
  ASSERT_TRUE(std::holds_alternative<ReportParagraph>(unnamed.blocks.at(1)));
  EXPECT_EQ(std::get<ReportParagraph>(unnamed.blocks.at(1)).text,
            "The kernel dropped 1 USB event during this capture. Up to 1 of the 2 transfers whose completion went "
            "missing lost it to the drops; the capture does not tell which");
}

// Exceeds several limits in one session: 12 devices are cut to 8, 100 diagnostics to 60 and 500
// transfers to 40. The timeline is filtered by severity instead.
TEST(LabReport, LongListsAreCut) {
  CaptureSession s = empty_session();
  for (int i = 0; i < 12; ++i) s.snapshot.devices.push_back(device(i));
  for (int i = 0; i < 100; ++i) s.snapshot.diagnostics.push_back(new_diagnostic(DiagnosticSeverity::Warning, "t", "e", "c", "a", {}));
  for (int i = 0; i < 500; ++i) s.records.push_back(transfer(i));
  // Informational events are not notable, so none of these 50 may reach the table.
  for (int i = 0; i < 50; ++i) s.snapshot.timeline.push_back({"tl", "t", DiagnosticSeverity::Info, "info", {}, {}});
  for (int i = 0; i < 3; ++i) {
    // The warnings go in at positions 0, 10 and 20, so they stand scattered among the
    // informational events and must be picked out in timeline order.
    s.snapshot.timeline.edit().insert(s.snapshot.timeline.edit().begin() + 10 * i,
                               {"tl", "t" + std::to_string(i), DiagnosticSeverity::Warning, "warn", std::nullopt, {}});
  }
  const ReportDocument doc = build_lab_report_document(s, s.records, kGenerated);
  EXPECT_EQ(table_after(doc, "USB Device Inventory").rows.size(), 8u);
  // The inventory says how many devices it leaves out.
  const std::size_t table = heading_index(doc, "USB Device Inventory") + 1;
  ASSERT_TRUE(std::holds_alternative<ReportParagraph>(doc.blocks.at(table + 1)));
  // 12 devices less the 8 listed leaves 4.
  EXPECT_EQ(std::get<ReportParagraph>(doc.blocks.at(table + 1)).text, "\u2026 and 4 more devices");
  EXPECT_EQ(table_after(doc, "Diagnostics & Failure Evidence").rows.size(), 60u);
  // The test never sets a confidence, so 75% is what a warning built this way shows by default.
  EXPECT_EQ(table_after(doc, "Diagnostics & Failure Evidence").rows[0][2], "75%");
  const auto& transfers = table_after(doc, "Key Captured Transfers");
  EXPECT_EQ(transfers.rows.size(), 40u);
  // The last row being frame 40 shows that the cut keeps the beginning of the capture, not its
  // end.
  EXPECT_EQ(transfers.rows.back().at(0), "frame 40");
  const auto& events = table_after(doc, "Notable Bus Events");
  ASSERT_EQ(events.rows.size(), 3u);
  // Row 2 is the warning inserted last, and its absent details become an empty cell.
  EXPECT_EQ(events.rows[2], (std::vector<std::string>{"t2", "Warning", "warn", ""}));
}

// All 45 events are errors and therefore qualify, which isolates the limit on the number of rows
// from the filter on severity.
TEST(LabReport, OnlyThirtyNotableEventsAreListed) {
  CaptureSession s = empty_session();
  for (int i = 0; i < 45; ++i) {
    s.snapshot.timeline.push_back({"tl", std::to_string(i), DiagnosticSeverity::Error, "e", {}, {}});
  }
  const ReportDocument doc = build_lab_report_document(s, s.records, kGenerated);
  EXPECT_EQ(table_after(doc, "Notable Bus Events").rows.size(), 30u);
}

// At most 16 bytes fit the cell; a longer payload says it was cut and how
// long it is.
TEST(LabReport, PayloadCellShowsSixteenBytesAndWhatWasCut) {
  struct Case {
    std::size_t bytes;
    std::uint64_t captured;
    const char* cell;
  };
  const Case cases[] = {
      {0, 0, ""},
      {16, 16, "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f"},
      {17, 17, "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \u2026 17 B"},
      {40, 40, "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \u2026 40 B"},
      // The preview holds the first 96 bytes; the length is the captured one.
      {300, 300, "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \u2026 300 B"},
  };
  for (const Case& c : cases) {
    CaptureSession s = empty_session();
    std::vector<std::uint8_t> payload(c.bytes);
    // Byte i holds the value i, so the expected cell shows which bytes were taken and in what
    // order. The cast wraps from 256 on, which is far beyond the 16 displayed.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
    s.records.push_back(transfer(1, payload));
    // transfer() does not set this. The 300-byte case needs it, because the shortened preview
    // alone could not tell the full length.
    s.records.back().transfer.capturedLength = c.captured;
    const ReportDocument doc = build_lab_report_document(s, s.records, kGenerated);
    EXPECT_EQ(table_after(doc, "Key Captured Transfers").rows.at(0).at(5), c.cell) << c.bytes;
  }
}

// Packets are named by the frame numbers the window shows: an imported
// file's by their place in the file (non-USB frames count), a live
// session's by their place among its records.
TEST(LabReport, TransfersAreNamedByTheirFrames) {
  CaptureSession s = empty_session();
  // The gaps in the ids separate the two naming schemes: by place these are frames 1, 2 and 3, by
  // id number plus one they are 4, 5 and 10.
  for (int n : {3, 4, 9}) s.records.push_back(transfer(n));
  // Captures the session by reference and builds a new document on every call, so the second call
  // sees the metadata changed in between.
  auto first_column = [&] {
    std::vector<std::string> names;
    const ReportDocument doc = build_lab_report_document(s, s.records, kGenerated);
    for (const auto& row : table_after(doc, "Key Captured Transfers").rows) names.push_back(row.at(0));
    return names;
  };
  EXPECT_EQ(first_column(), (std::vector<std::string>{"frame 1", "frame 2", "frame 3"}));
  // The presence of a source path is what marks the session as imported and switches the naming to
  // the numbers in the packet ids.
  s.snapshot.metadata["sourcePath"] = "/captures/keyboard.pcapng";
  EXPECT_EQ(first_column(), (std::vector<std::string>{"frame 4", "frame 5", "frame 10"}));
}

TEST(LabReport, ConfidenceAndThroughputRounding) {
  struct Case {
    float confidence;
    double throughput;
    std::string percent;
    std::string bps;
  };
  // 0.9f is stored slightly below 0.9, so cutting instead of rounding could show 89%. The
  // throughputs cover rounding down to zero, rounding up, and rounding down at a larger value. A
  // confidence of zero must read "0%" and not fall back to a default.
  for (const Case& c : {Case{0.9f, 0.4, "90%", "0 bps"}, Case{1.0f, 1249.6, "100%", "1250 bps"},
                        Case{0.0f, 125000.2, "0%", "125000 bps"}}) {
    CaptureSession s = empty_session();
    Diagnostic d = new_diagnostic(DiagnosticSeverity::Info, "t", "e", "c", "a", {});
    d.confidence = c.confidence;
    s.snapshot.diagnostics.push_back(d);
    s.snapshot.statistics.throughputBps = c.throughput;
    const ReportDocument doc = build_lab_report_document(s, s.records, kGenerated);
    EXPECT_EQ(table_after(doc, "Diagnostics & Failure Evidence").rows.at(0).at(2), c.percent);
    EXPECT_EQ(fact(doc, "Throughput"), c.bps);
  }
}

// Works on one device changed step by step, so each expectation depends on the fields set or reset
// before it. The order of preference it pins is product, then the id pair, then bus and address,
// then the key.
TEST(DescribeDeviceLabel, NameFallsBackToIdsThenKey) {
  UsbDeviceSummary d;
  d.key = "linux:3:9";
  d.vid = "1209";
  d.pid = "0001";
  d.address = 9;  // no bus: the location cell stays empty
  d.serial = "SN1";
  // With no product, the id pair serves as the name and also fills its own column.
  EXPECT_EQ(describe_device_label(d),
            (std::array<std::string, 7>{"1209:0001", "1209:0001", "", "", "SN1", "", ""}));

  // A vendor id alone makes no pair: the id cell becomes a dash and the name can no longer use it.
  d.pid.reset();
  EXPECT_EQ(describe_device_label(d)[0], "linux:3:9");
  EXPECT_EQ(describe_device_label(d)[1], "\u2014");
  d.bus = 3;  // where it sits names it before its internal key does
  EXPECT_EQ(describe_device_label(d)[0], "USB Device Bus 3 Addr 9");
  d.bus.reset();

  d.product = "Probe";
  d.bus = 3;
  d.deviceClass = "Communications";
  d.speed = "480";
  d.manufacturer = "Acme";
  // The product id is still unset here, so the dash stays even though a product name now leads the
  // row.
  EXPECT_EQ(describe_device_label(d),
            (std::array<std::string, 7>{"Probe", "\u2014", "3/9", "Acme", "SN1", "480", "Communications"}));
}

// A character neither report font has (an emoji) shows as "?" (the fonts
// lack U+FFFD too) and the report is made; a direction override is written
// as an escape, as every export writes it.
TEST(LabReport, UncoveredCharactersAreShownAsQuestionMarks) {
  CaptureSession s = sample_session();
  s.snapshot.devices[0].product = "Smile \xF0\x9F\x98\x80";
  s.snapshot.sessionId = "evil\u202Etxt";
  const auto pdf = build_lab_report(s, s.records, kGenerated);
  ASSERT_TRUE(pdf.ok()) << pdf.error();
  // The twin session spells out the replacement texts in plain characters. If substitution works,
  // both sessions must render to identical bytes, which checks the PDF without parsing it.
  CaptureSession plain = sample_session();
  plain.snapshot.devices[0].product = "Smile ?";
  // The doubled backslash puts the six visible characters of the escape into the text, not the
  // override character itself.
  plain.snapshot.sessionId = "evil\\u202Etxt";
  const auto expected = build_lab_report(plain, plain.records, kGenerated);
  ASSERT_TRUE(expected.ok()) << expected.error();
  EXPECT_EQ(pdf.value(), expected.value());
}

// The kernel reuses a URB address: three transfers on one URB that each fail
// with -62 give three findings that read alike, and each row of the table
// names its transaction, or its frame when no row holds the packet.
TEST(LabReport, DiagnosticsNameTheirRows) {
  CaptureSession s = empty_session();
  for (int i = 0; i < 6; ++i) {
    s.records.push_back(transfer(i));
    // Overwrites the statuses transfer() chose, 0 for packets 1 and 5 and -71 for packet 3, so
    // that the three findings have the same wording.
    if (i % 2 == 1) s.records.back().transfer.status = -62;
  }
  // Six events pair into three transactions: packets 0 and 1, 2 and 3, 4 and 5.
  s.rows = build_transaction_index(s.records, {});
  ASSERT_EQ(s.rows.size(), 3u);
  for (const PreviewedTransfer& record : s.records) {
    // Run over submissions and completions alike; the three failed completions supply the
    // findings.
    for (Diagnostic& d : diagnose_failed_transfer(record.transfer)) s.snapshot.diagnostics.push_back(std::move(d));
  }
  // Repeats the last finding so that its copy can lose its packet reference. The copy must still
  // get its own table row, with a blank place.
  s.snapshot.diagnostics.push_back(s.snapshot.diagnostics.back());
  s.snapshot.diagnostics.back().related = {};  // a finding about the capture itself
  s.rows.pop_back();                            // packet-5 is then in no row: frame 6

  const ReportDocument doc = build_lab_report_document(s, s.records, kGenerated);
  const ReportTable& table = table_after(doc, "Diagnostics & Failure Evidence");
  EXPECT_EQ(table.header.front(), "Row");
  std::vector<std::string> places;
  for (const auto& row : table.rows) {
    places.push_back(row.at(0));
    EXPECT_EQ(row.at(4), "URB ffff8f0c2a3b4c00 completed with status -62");
  }
  // Packets 1 and 3 are found in the two remaining transactions. Packet-5 is the sixth record of a
  // session without a source path, hence "frame 6".
  EXPECT_EQ(places, (std::vector<std::string>{"Tx #1", "Tx #2", "frame 6", ""}));
}

// A session's texts keep their line breaks in a cell and show every other
// control, separator or direction character as the escape every export
// writes, never as a blank or a missing glyph.
TEST(LabReport, SessionTextsShowControlCharactersEscaped) {
  CaptureSession s = sample_session();
  // The explicit length of 3 keeps the zero byte, at which a plain literal would end.
  s.snapshot.sessionId = std::string("id\0", 3) + "\x1B[2J";
  // The bytes are the UTF-8 forms of U+2028, a line separator, and U+0085, a control character.
  s.snapshot.devices[0].product = "Pad\xE2\x80\xA8\xC2\x85";
  s.snapshot.diagnostics[0].evidence = "first line\nsecond\tline\x07";
  // Two invisible direction characters, U+2066 and U+2069, around an x, then a byte that is not
  // valid UTF-8 and must be shown by its own value.
  s.snapshot.timeline.edit()[0].details = "\xE2\x81\xA6x\xE2\x81\xA9 \xFF";
  const ReportDocument doc = build_lab_report_document(s, s.records, kGenerated);
  EXPECT_EQ(fact(doc, "Session"), "id\\x00\\x1B[2J");
  EXPECT_EQ(table_after(doc, "USB Device Inventory").rows.at(0).at(0), "Pad\\u2028\\u0085");
  // The tab becomes the space every report text gets.
  EXPECT_EQ(table_after(doc, "Diagnostics & Failure Evidence").rows.at(0).at(4), "first line\nsecond line\\x07");
  EXPECT_EQ(table_after(doc, "Notable Bus Events").rows.at(0).at(3), "\\u2066x\\u2069 \\xFF");

  const auto pdf = build_lab_report(s, s.records, kGenerated);
  ASSERT_TRUE(pdf.ok()) << pdf.error();
  const auto path = testing::artifact_dir() / "lab-report-escaped-texts.pdf";
  testing::write_file(path, pdf.value());
  // Placed after the document checks and the rendering, so a machine without the tool still runs
  // those and skips only the text extraction.
  if (!testing::tool_available("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const auto text = testing::run_command("pdftotext -enc UTF-8 '" + path.string() + "' -");
  for (const char* shown : {"id\\x00\\x1B[2J", "Pad\\u2028", "\\u2066x\\u2069 \\xFF"}) {
    EXPECT_NE(text.output.find(shown), std::string::npos) << shown << "\n" << text.output;
  }
}

TEST(LabReport, SameSessionAndTimeGiveTheSameBytes) {
  const CaptureSession s = sample_session();
  const auto a = build_lab_report(s, s.records, kGenerated);
  const auto b = build_lab_report(s, s.records, kGenerated);
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(a.value(), b.value());
}

// Uses the overload that takes the current time, so its bytes differ from run to run and only the
// readable content is checked.
TEST(LabReport, RendersAReadablePdf) {
  CaptureSession s = sample_session();
  s.snapshot.devices.push_back(device(8));
  // A Chinese name must survive into the extracted text, which requires a font with these
  // characters and a mapping back to Unicode.
  s.snapshot.devices[1].product = "调试探针";
  const auto pdf = build_lab_report(s, s.records);
  ASSERT_TRUE(pdf.ok()) << pdf.error();
  const auto path = testing::artifact_dir() / "lab-report-sample.pdf";
  testing::write_file(path, pdf.value());

  if (!testing::tool_available("pdftotext") || !testing::tool_available("qpdf")) GTEST_SKIP() << "tools missing";
  const auto check = testing::run_command("qpdf --check '" + path.string() + "'");
  EXPECT_EQ(check.status, 0) << check.output;
  const auto text = testing::run_command("pdftotext -enc UTF-8 '" + path.string() + "' -");
  for (const char* expected : {"Quillon USB Lab Report", "USB Device Inventory", "Transfer & Endpoint Statistics",
                               "Diagnostics & Failure Evidence", "Key Captured Transfers", "Notable Bus Events",
                               "调试探针", "1250 bps"}) {
    EXPECT_NE(text.output.find(expected), std::string::npos) << expected;
  }
}

// The failing STM32 lab, as the acceptance run exports it.
class AcceptanceLabReport : public ::testing::Test {
 protected:
  // Runs once before the first test of the fixture. The file has to be on disk because the PDF
  // tools read it by path.
  static void SetUpTestSuite() {
    const auto& entry = lab_catalogue_entry(LabCapture::Stm32EnumStall);
    const CaptureSession session = build_stm32_lab_capture(entry.id, entry.title, false);
    auto pdf = build_lab_report(session, session.records, kGenerated);
    ASSERT_TRUE(pdf.ok()) << pdf.error();
    bytes_ = new std::vector<std::uint8_t>(pdf.value());
    // A second, separate rendering of the same session and time, kept for the determinism test.
    again_ = new std::vector<std::uint8_t>(build_lab_report(session, session.records, kGenerated).value());
    path_ = new std::filesystem::path(testing::artifact_dir() / "acceptance-lab-report.pdf");
    testing::write_file(*path_, *bytes_);
  }
  static void TearDownTestSuite() {
    delete bytes_;
    delete again_;
    delete path_;
  }
  // Owned by the suite: allocated in SetUpTestSuite, freed in TearDownTestSuite, and only read by
  // the tests in between.
  static std::vector<std::uint8_t>* bytes_;
  static std::vector<std::uint8_t>* again_;
  static std::filesystem::path* path_;
};
std::vector<std::uint8_t>* AcceptanceLabReport::bytes_ = nullptr;
std::vector<std::uint8_t>* AcceptanceLabReport::again_ = nullptr;
std::filesystem::path* AcceptanceLabReport::path_ = nullptr;

TEST_F(AcceptanceLabReport, IsDeterministic) { EXPECT_EQ(*bytes_, *again_); }

TEST_F(AcceptanceLabReport, PassesQpdfCheckAndExtractsItsSections) {
  if (!testing::tool_available("qpdf") || !testing::tool_available("pdftotext")) GTEST_SKIP() << "tools missing";
  const auto check = testing::run_command("qpdf --check '" + path_->string() + "'");
  EXPECT_EQ(check.status, 0) << check.output;
  // Checks the tool's own statement as well as its exit status.
  EXPECT_NE(check.output.find("No syntax or stream encoding errors"), std::string::npos) << check.output;
  const auto text = testing::run_command("pdftotext -enc UTF-8 '" + path_->string() + "' -");
  ASSERT_EQ(text.status, 0);
  for (const char* expected : {"Quillon USB Lab Report", "lab-stm32-enum-stall", "USB Device Inventory",
                               "Transfer & Endpoint Statistics", "Diagnostics & Failure Evidence",
                               "Key Captured Transfers"}) {
    EXPECT_NE(text.output.find(expected), std::string::npos) << expected;
  }
}

TEST_F(AcceptanceLabReport, EmbedsSubsetFontsAndRendersPagesForAPersonToLookAt) {
  if (!testing::tool_available("pdffonts") || !testing::tool_available("pdftoppm")) GTEST_SKIP() << "tools missing";
  const auto fonts = testing::run_command("pdffonts '" + path_->string() + "'");
  // A subset font carries a tag and a plus sign before its name, so the plus shows subsetting. The
  // trailing space ends the name, so a longer name starting with Inter does not match.
  EXPECT_NE(fonts.output.find("+Inter "), std::string::npos) << fonts.output;
  // These are the columns for embedded, subset and Unicode map, so one font must have all three.
  EXPECT_NE(fonts.output.find("yes yes yes"), std::string::npos) << fonts.output;
  const auto prefix = testing::artifact_dir() / "acceptance-lab-report-page";
  const auto r = testing::run_command("pdftoppm -r 110 -png '" + path_->string() + "' '" + prefix.string() + "'");
  ASSERT_EQ(r.status, 0) << r.output;
  // pdftoppm adds the page number to the prefix and pads it with zeros to the width of the page
  // count, so this name holds for a report of up to nine pages.
  EXPECT_TRUE(std::filesystem::exists(prefix.string() + "-1.png"));
}

}  // namespace
}  // namespace quillon
