/*
 * Checks the Markdown that build_engineer_brief writes, mostly by comparing it with literal text.
 * A Session gathers what a brief is built from (snapshot, rows, records, payloads, findings), and
 * its build method hands them over, so a test changes the fields first and builds afterwards.
 * Tests of a single section start from all_off and switch on what they look at, which keeps other
 * sections' text out of the searches. The larger sessions come from failing_session, or from a URB
 * script whose events are paired into rows. Wording, punctuation and order in the output are all
 * pinned here, so a change to the brief's text needs the same change in these literals.
 */
#include "domain/brief/engineer_brief.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "domain/detail/packet_detail.h"
#include "domain/linter/protocol_linter.h"
#include "domain/testing/urb_script.h"
#include "domain/transaction/drop_spans.h"
#include "domain/transaction/pairing.h"
#include "usb-core/stats/failed_transfer.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

// Rows numbered from 1, each on its own packet id so payloads can be attached.
class Session {
 public:
  // The id shows up in the expected session lines. The source path decides how frames are
  // labelled: with it packet-6 reads "frame 7", and tests of a live capture clear the metadata so
  // that frames follow the place among the records instead.
  Session() {
    snapshot.sessionId = "ready";
    // An imported file: packet-N is its frame N + 1.
    snapshot.metadata["sourcePath"] = "capture.pcapng";
  }
  // The returned reference points into the `rows` vector, and the next call may move its elements.
  // Finish with one row, its payload included, before adding another.
  TransactionRow& row(UsbTransferType type, std::uint8_t ep, std::string label, std::string badge,
                      std::string summary) {
    TransactionRow& r = rows.emplace_back();
    // The row has already been added, so size() is its number counted from 1: the first row gets
    // 1. find_row can then go straight to position seq - 1.
    r.seq = rows.size();
    r.txId = "tx-" + std::to_string(r.seq);
    // Row 1 is on packet-2 and row 3 on packet-6, which an imported session shows as frames 3 and
    // 7. Annotations in the tests use these ids to point at a row's packet.
    r.primaryPacketId = "packet-" + std::to_string(2 * r.seq);
    // Rows share one device unless a test sets another key. The tally compares the key's text when
    // the addresses differ, so rows with equal keys add up however that text is stored.
    r.deviceKey = "linux:1:7";
    r.transferType = type;
    r.endpoint = ep;
    // Bit 7 of a USB endpoint address is the direction: 0x81 & 0x80 is not zero and gives In,
    // while 0x00 gives Out.
    r.direction = (ep & 0x80) ? UsbDirection::In : UsbDirection::Out;
    r.endpointLabel = std::move(label);
    r.badge = std::move(badge);
    r.summary = std::move(summary);
    // Zero is success and reads "OK (0)". No duration is set, so the latency column holds a dash
    // until a test gives one.
    r.status = 0;
    return r;
  }
  TransactionRow& bulk(std::string summary = "Bulk IN") {
    return row(UsbTransferType::Bulk, 0x81, "0x81 IN", "BULK", std::move(summary));
  }
  // The bytes are stored under the row's primary packet id, so a second call for the same row
  // replaces the first bytes.
  void payload(const TransactionRow& r, std::vector<std::uint8_t> bytes) { payloads[r.primaryPacketId] = std::move(bytes); }

  EngineerBrief build(const BriefOptions& options = {}, std::optional<std::uint64_t> selected = std::nullopt,
                      const ReferenceDiff* comparison = nullptr) const {
    // The optional arguments stay at their defaults, so each build finds the focus, the
    // descriptors and the diagnostics' rows for itself. A test can therefore change the session
    // between two builds without any kept result going stale.
    return build_engineer_brief(snapshot, rows, records, payloads, findings, comparison, selected, options);
  }

  SessionView snapshot;
  std::vector<TransactionRow> rows;
  // Empty unless a test fills it. Frame labels then depend on the packet id together with the
  // source path in the metadata.
  std::vector<PreviewedTransfer> records;
  PayloadMap payloads;
  std::vector<LintFinding> findings;
};

// Only the section flags change; the radius, the payload limit and the snippet language keep their
// defaults. The title, session, device and dropped-events lines and the bookmarks have no flag, so
// they can still appear.
BriefOptions all_off() {
  BriefOptions o;
  o.include_descriptors = o.include_status_notes = o.include_context_window = o.include_comparison =
      o.include_reproducer = false;
  return o;
}

// Every section is switched on here, yet none has anything to show. Without rows there is no
// focus, which rules out the window and the snippet, and without devices there is no device line.
TEST(EngineerBrief, EmptySession) {
  const EngineerBrief brief = Session().build();
  const std::string expected =
      "# USB Capture Summary (Quillon)\n\n- **Session**: `ready` | **Transactions**: 0 | **Errors**: 0 | **Total "
      "Bytes**: 0\n";
  EXPECT_EQ(brief.markdown, expected);
  EXPECT_EQ(brief.estimated_tokens, expected.size() / 4);
  EXPECT_EQ(brief.context_rows, 0u);
}

// A failing STM32 session: a vendor request stalls, the host clears the halt,
// and an interrupt endpoint answers late.
Session failing_session() {
  Session s;
  s.snapshot.sessionId = "lab-stm32-fail";
  // The brief prints this number as it stands and does not count rows: the session line says 2
  // errors although only row 3 is marked as failing.
  s.snapshot.statistics.errorCount = 2;
  s.snapshot.statistics.totalBytes = 1234;
  // The hub comes first in the list and has no device class, so nothing marks it as a hub. The
  // brief still describes the STM32, because the focus row's key is looked up before any fallback
  // to the list's order.
  UsbDeviceSummary hub;
  hub.key = "linux:1:1";
  hub.product = "Root Hub";
  UsbDeviceSummary stm;
  stm.key = "linux:1:7";
  stm.bus = 1;
  stm.address = 7;
  stm.vid = "0483";
  stm.pid = "5740";
  stm.product = "STM32 Virtual COM";
  stm.speed = "12";
  stm.deviceClass = "Communications";
  s.snapshot.devices = {hub, stm};

  UsbDescriptorNode device;
  device.kind = "device-descriptor";
  device.title = "Device Descriptor";
  // Fields are listed in the map's order, not the order written here: the expected line has "Max
  // Packet Size" first, since upper-case letters sort before lower-case ones.
  device.fields = {{"idVendor", "0x0483"}, {"Max Packet Size", "64"}};
  UsbDescriptorNode child;
  child.kind = "endpoint-descriptor";
  child.title = "Endpoint 0x81";
  device.children.push_back(child);  // children are not listed
  s.snapshot.descriptors = {device};

  // The brief writes the title, the evidence and the suggested action. "Stalled request." is in
  // none of them and so is missing from the expected text.
  s.snapshot.diagnostics.push_back(new_diagnostic(DiagnosticSeverity::Error, "USB transfer failed on 0x00 OUT",
                                                  "URB 7 completed with status -32", "Stalled request.",
                                                  "Check the vendor request handler.", {}));
  // packet-6 is the packet of row 3 below, hence "frame 7" in the expected text. The line break in
  // the note has to become a middle dot, or the rest of the note would leave its list item.
  s.snapshot.annotations.push_back(
      SessionAnnotation{"note-1", "packet-6", "packet-6", "Stall happens here\nafter the second frame", ""});

  TransactionRow& r1 = s.row(UsbTransferType::Control, 0x80, "0x80 IN", "ENUM", "GET_DESCRIPTOR (Device \u00b7 18 B)");
  r1.setup = UsbSetupPacket{0x80, 0x06, 0x0100, 0x0000, 18};
  // Durations are in microseconds and the table shows milliseconds: 250 / 1000 is written as
  // 0.25ms.
  r1.durationUs = 250;
  // The bar inside the summary would end the table cell early, so the brief must write it as
  // "a\|b".
  TransactionRow& r2 = s.bulk("Bulk IN (4 B) \u00b7 \"a|b\"");
  r2.relMs = 1.5;
  r2.durationUs = 120;
  TransactionRow& r3 = s.row(UsbTransferType::Control, 0x00, "0x00 OUT", "VEND", "VENDOR_REQ(0x5A) \u00b7 STALL");
  // A vendor request from host to device whose length of 6 matches the six payload bytes attached
  // below, so the setup block, the payload block and the snippet agree.
  r3.setup = UsbSetupPacket{0x40, 0x5A, 0x0001, 0x0000, 6};
  r3.relMs = 3.25;
  r3.status = -32;
  // The focus search reads this flag and not the status, so both are set. Without the flag the row
  // would not be the focus, and the heading would not say "Failing".
  r3.isError = true;
  // Attached before the next row is added, while r3 still refers to a live element.
  s.payload(r3, {0xA5, 0x5A, 0x00, 0xFF, 0x10, 0x20});
  TransactionRow& r4 =
      s.row(UsbTransferType::Control, 0x00, "0x00 OUT", "CTRL", "CLEAR_FEATURE (ENDPOINT_HALT, idx=0x0002)");
  r4.setup = UsbSetupPacket{0x02, 0x01, 0x0000, 0x0002, 0};
  // Times are written with two decimals, so this one is rounded to 3.90.
  r4.relMs = 3.904;
  r4.durationUs = 80;
  TransactionRow& r5 = s.row(UsbTransferType::Interrupt, 0x83, "0x83 IN", "INTR", "Interrupt IN");
  r5.relMs = 40;
  r5.durationUs = 16000;
  // A row can have a latency and no status. With no sign of a lost completion either, its status
  // cell is a dash and not LOST.
  r5.status.reset();

  // Linting comes last because the findings describe the rows as they are at this moment. Rows or
  // descriptors changed afterwards would not be reflected in the brief's findings.
  s.findings = lint_transactions(s.snapshot.descriptors, s.rows);
  return s;
}

// The verdict and counts are written by hand and have no link to the session, as the brief copies
// them without working anything out. The missing and extra counts are left unset and are expected
// to read 0.
ReferenceDiff golden_comparison() {
  ReferenceDiff diff;
  diff.reference_label = "golden run";
  diff.verdict = "First divergence at #3 (0x00 OUT): Status changed from OK (0) to STALL (-32).";
  diff.matched = 4;
  diff.changed = 1;
  return diff;
}

TEST(EngineerBrief, FailingSessionWithEverySection) {
  // The focus is row 3, at position 2. The radius of 4 reaches past both ends of the five rows, so
  // the window is cut to #1..#5 and context_rows is 5.
  const Session s = failing_session();
  const ReferenceDiff diff = golden_comparison();
  const EngineerBrief brief = s.build({}, std::nullopt, &diff);
  const std::string expected =
      "# USB Capture Summary (Quillon)\n"
      "\n"
      "- **Session**: `lab-stm32-fail` | **Transactions**: 5 | **Errors**: 2 | **Total Bytes**: 1234\n"
      "- **Device**: STM32 Virtual COM (`0483:5740`) \u00b7 Bus 1 Addr 7 \u00b7 Speed: 12 \u00b7 Class: "
      "Communications\n"
      "\n"
      "## USB Error & Status Notes\n"
      "- **[Error] Control pipe EP0 STALL (1 occurrence)** (`lint.protocol.ep0-stall`)\n"
      "  - Evidence: Device stalled control request at Tx #3. Enumeration or class control queries can fail.\n"
      "  - Firmware check: Check your EP0 setup handler switch for missing descriptor indices (BOS/String/HID "
      "Report) or wrong wLength clamping.\n"
      "- **[Error] USB transfer failed on 0x00 OUT**: URB 7 completed with status -32 \u2014 *Check the vendor "
      "request handler.*\n"
      "\n"
      "## Captured USB Descriptors\n"
      "- **Device Descriptor** (device-descriptor): Max Packet Size=64, idVendor=0x0483\n"
      "\n"
      "## Failing Context Window (Tx #1..#5)\n"
      "| # | +ms | EP | Type | Lat | Status | Summary |\n"
      "|---|-----|----|------|-----|--------|---------|\n"
      "| #1 | 0.00 | `0x80 IN` | ENUM | 0.25ms | OK (0) | GET_DESCRIPTOR (Device \u00b7 18 B) |\n"
      "| #2 | 1.50 | `0x81 IN` | BULK | 0.12ms | OK (0) | Bulk IN (4 B) \u00b7 \"a\\|b\" |\n"
      "| !#3 | 3.25 | `0x00 OUT` | VEND | \u2014 | STALL (-32) | VENDOR_REQ(0x5A) \u00b7 STALL |\n"
      "| #4 | 3.90 | `0x00 OUT` | CTRL | 0.08ms | OK (0) | CLEAR_FEATURE (ENDPOINT_HALT, idx=0x0002) |\n"
      "| #5 | 40.00 | `0x83 IN` | INTR | 16.00ms | \u2014 | Interrupt IN |\n"
      "\n"
      "### Focused Tx #3 Setup Packet\n"
      "- `bmRequestType`: 0x40 (Host \u2192 Device (OUT) \u00b7 Vendor \u00b7 Device)\n"
      "- `bRequest`: 0x5A (VENDOR_REQ(0x5A))\n"
      "- `wValue`: 0x0001\n"
      "- `wIndex`: 0x0000\n"
      "- `wLength`: 6 bytes\n"
      "\n"
      "### Focused Tx #3 Payload (6 bytes total)\n"
      "```text\n"
      "a5 5a 00 ff 10 20\n"
      "```\n"
      "\n"
      "## Comparison vs Reference Capture (`golden run`)\n"
      "- Verdict: First divergence at #3 (0x00 OUT): Status changed from OK (0) to STALL (-32).\n"
      "- Summary: 4 matched, 1 changed, 0 missing, 0 extra\n"
      "\n"
      "## Engineer Bookmarks & Notes\n"
      "- frame 7: Stall happens here \u00b7 after the second frame\n"
      "\n"
      "## Reproducer Snippet (Python (pyusb))\n"
      "```python\n"
      "import usb.core\n"
      "\n"
      "dev = usb.core.find(idVendor=0x0483, idProduct=0x5740)\n"
      "assert dev is not None, \"USB device not found\"\n"
      "resp = dev.ctrl_transfer(0x40, 0x5a, 0x0001, 0x0000, b\"\\xa5\\x5a\\x00\\xff\\x10\\x20\")\n"
      "print(resp)\n"
      "```\n";
  EXPECT_EQ(brief.markdown, expected);
  EXPECT_EQ(brief.context_rows, 5u);
  // The estimate counts bytes and not characters: a middle dot takes two bytes in UTF-8 and an em
  // dash three. Sizing the expected text the same way keeps the two equal.
  EXPECT_EQ(brief.estimated_tokens, expected.size() / 4);
}

TEST(EngineerBrief, OptionsOffLeaveTitleSessionDeviceAndBookmarks) {
  const Session s = failing_session();
  const ReferenceDiff diff = golden_comparison();
  // The comparison is handed over although its option is off, so its absence shows that the flag
  // alone can hide it.
  const EngineerBrief brief = s.build(all_off(), std::nullopt, &diff);
  EXPECT_EQ(brief.markdown,
            "# USB Capture Summary (Quillon)\n\n"
            "- **Session**: `lab-stm32-fail` | **Transactions**: 5 | **Errors**: 2 | **Total Bytes**: 1234\n"
            "- **Device**: STM32 Virtual COM (`0483:5740`) \u00b7 Bus 1 Addr 7 \u00b7 Speed: 12 \u00b7 Class: "
            "Communications\n"
            "\n## Engineer Bookmarks & Notes\n"
            "- frame 7: Stall happens here \u00b7 after the second frame\n");
  EXPECT_EQ(brief.context_rows, 0u);

  // Each option governs only its own section.
  const struct {
    // A pointer to the member lets one loop switch each flag in turn. A new section needs a line
    // in this table with the exact start of its heading.
    bool BriefOptions::*flag;
    const char* heading;
  } sections[] = {
      {&BriefOptions::include_status_notes, "\n## USB Error & Status Notes\n"},
      {&BriefOptions::include_descriptors, "\n## Captured USB Descriptors\n"},
      {&BriefOptions::include_context_window, "\n## Failing Context Window (Tx #1..#5)\n"},
      {&BriefOptions::include_comparison, "\n## Comparison vs Reference Capture (`golden run`)\n"},
      {&BriefOptions::include_reproducer, "\n## Reproducer Snippet (Python (pyusb))\n"},
  };
  for (const auto& section : sections) {
    BriefOptions only = all_off();
    only.*section.flag = true;
    const std::string md = s.build(only, std::nullopt, &diff).markdown;
    // This relies on failing_session having data for every section, because a section that is
    // switched on but has nothing to show writes no heading.
    EXPECT_NE(md.find(section.heading), std::string::npos) << section.heading;
    for (const auto& other : sections) {
      // Compares the pointers, not the text. That is enough to skip the section itself, since both
      // loops walk the same array.
      if (other.heading != section.heading) {
        EXPECT_EQ(md.find(other.heading), std::string::npos) << other.heading;
      }
    }
  }
  // No comparison, no comparison section even when asked for.
  EXPECT_EQ(s.build({}).markdown.find("## Comparison"), std::string::npos);
}

// The number goes into the title so that the cap test can tell which findings were written. The
// rule id is just a valid one, borrowed from the stall check.
LintFinding finding(int n) {
  return LintFinding{std::nullopt, "Finding " + std::to_string(n), "evidence", "fix", kLintEp0Stall,
                     DiagnosticSeverity::Warning};
}

// Each list is made longer than its limit: 7 findings for 6, 5 diagnostics for 4, 9 descriptor
// nodes for 8 with 10 fields each for 8, and 13 bookmarks for 12. The last entry allowed must be
// present and the next one absent.
TEST(EngineerBrief, SectionCaps) {
  Session s;
  for (int i = 1; i <= 7; ++i) s.findings.push_back(finding(i));
  for (int i = 1; i <= 5; ++i) {
    s.snapshot.diagnostics.push_back(new_diagnostic(DiagnosticSeverity::Info, "Diag " + std::to_string(i), "e",
                                                    "c", "a", {}));
  }
  for (int i = 1; i <= 9; ++i) {
    UsbDescriptorNode node;
    node.kind = "k";
    // The nodes differ only in their titles. With equal titles, kinds and fields they would count
    // as one descriptor read again, and a single line would remain.
    node.title = "Node " + std::to_string(i);
    // Ten fields, a to j. The map keeps them sorted, so the eight that are written are a to h.
    for (char c = 'a'; c <= 'j'; ++c) node.fields[std::string(1, c)] = "v";
    node.children.push_back(node);
    // The new name makes a child visible in the output if nested nodes were ever listed.
    node.children.back().title = "Child";
    s.snapshot.descriptors.push_back(node);
  }
  for (int i = 1; i <= 13; ++i) {
    // packet-1 to packet-13 are frames 2 to 14, so the twelfth and last bookmark shown is frame 13
    // and the thirteenth would be frame 14.
    s.snapshot.annotations.push_back(SessionAnnotation{"note", "packet", "packet-" + std::to_string(i), "n", ""});
  }
  const std::string md = s.build().markdown;
  EXPECT_NE(md.find("Finding 6**"), std::string::npos);
  EXPECT_EQ(md.find("Finding 7**"), std::string::npos);
  EXPECT_NE(md.find("- **[Info] Diag 4**: e \u2014 *a*\n"), std::string::npos);
  EXPECT_EQ(md.find("Diag 5"), std::string::npos);
  EXPECT_NE(md.find("- **Node 8** (k): a=v, b=v, c=v, d=v, e=v, f=v, g=v, h=v\n"), std::string::npos);
  EXPECT_EQ(md.find("Node 9"), std::string::npos);
  EXPECT_EQ(md.find("Child"), std::string::npos);
  EXPECT_NE(md.find("- frame 13: n\n"), std::string::npos);
  EXPECT_EQ(md.find("frame 14"), std::string::npos);

  // Diagnostics alone still open the notes section; a node without fields has an empty list.
  Session d;
  d.snapshot.diagnostics.push_back(new_diagnostic(DiagnosticSeverity::Warning, "T", "E", "C", "A", {}));
  d.snapshot.descriptors.emplace_back().title = "Bare";
  d.snapshot.descriptors.back().kind = "string-descriptor";
  EXPECT_EQ(d.build().markdown,
            "# USB Capture Summary (Quillon)\n\n"
            "- **Session**: `ready` | **Transactions**: 0 | **Errors**: 0 | **Total Bytes**: 0\n"
            "\n## USB Error & Status Notes\n- **[Warning] T**: E \u2014 *A*\n"
            "\n## Captured USB Descriptors\n- **Bare** (string-descriptor): \n");
}

// Enumeration reads the same descriptors more than once (the first 8 bytes of
// the device descriptor, then all 18; the configuration header, then the
// bundle): the brief shows each descriptor once, the fullest reading.
TEST(EngineerBrief, EachDescriptorOnce) {
  auto descriptor = [](std::string device, std::string kind, std::string title, TextMap fields) {
    UsbDescriptorNode node;
    node.deviceKey = std::move(device);
    node.kind = std::move(kind);
    node.title = std::move(title);
    node.fields = std::move(fields);
    return node;
  };
  Session s;
  // Positions 1, 2 and 8 add nothing to the full reading at 0, although that one comes from
  // address 0: the device key is not compared. Position 4 repeats 3. Position 5 has another bcdUSB
  // value, and 6 and 7 differ in their text, so each stays. The lines left are 0, 3, 5, 6 and 7,
  // in that order.
  s.snapshot.descriptors = {
      descriptor("linux:1:0", "device-descriptor", "Device",
                 {{"bcdUSB", "2.00"}, {"bMaxPacketSize0", "64"}, {"idVendor", "0x16c0"}}),
      descriptor("linux:1:4", "device-descriptor", "Device", {{"bcdUSB", "2.00"}, {"bMaxPacketSize0", "64"}}),
      descriptor("linux:1:4", "device-descriptor", "Device",
                 {{"bcdUSB", "2.00"}, {"bMaxPacketSize0", "64"}, {"idVendor", "0x16c0"}}),
      descriptor("linux:1:4", "configuration-descriptor", "Configuration", {{"wTotalLength", "34"}}),
      descriptor("linux:1:4", "configuration-descriptor", "Configuration", {{"wTotalLength", "34"}}),
      descriptor("linux:1:5", "device-descriptor", "Device", {{"bcdUSB", "1.10"}, {"bMaxPacketSize0", "64"}}),
      descriptor("linux:1:4", "string-descriptor", "String", {{"Text", "Teensy"}}),
      descriptor("linux:1:4", "string-descriptor", "String", {{"Text", "Keyboard"}}),
      descriptor("linux:1:4", "device-descriptor", "Device", {{"bcdUSB", "2.00"}, {"bMaxPacketSize0", "64"}}),
  };
  const std::string md = s.build().markdown;
  // With no rows and no annotations nothing follows this section, so the rest of the text is
  // exactly the section and can be compared whole.
  const std::string section = md.substr(md.find("## Captured USB Descriptors"));
  EXPECT_EQ(section,
            "## Captured USB Descriptors\n"
            "- **Device** (device-descriptor): bMaxPacketSize0=64, bcdUSB=2.00, idVendor=0x16c0\n"
            "- **Configuration** (configuration-descriptor): wTotalLength=34\n"
            "- **Device** (device-descriptor): bMaxPacketSize0=64, bcdUSB=1.10\n"
            "- **String** (string-descriptor): Text=Teensy\n"
            "- **String** (string-descriptor): Text=Keyboard\n");
}

// The context window's heading line, without the line break.
std::string window_heading(const std::string& md) {
  // The second text is the common start of the two headings used when the focus row has not
  // failed, one for a selected row and one for the busiest device.
  for (const char* heading : {"\n## Failing Context Window", "\n## Context Window"}) {
    const auto start = md.find(heading);
    // The search text begins with a line break, so start + 1 is the first character of the
    // heading, and the next line break from there ends it.
    if (start != std::string::npos) return md.substr(start + 1, md.find('\n', start + 1) - start - 1);
  }
  // An empty result means the brief has no window, which makes a comparison with any real heading
  // fail.
  return "";
}

TEST(EngineerBrief, ContextWindowAtBothEnds) {
  Session s;
  for (int i = 0; i < 100; ++i) s.bulk();
  struct Case {
    std::uint64_t selected;
    std::uint64_t radius;
    const char* heading;
    std::uint64_t rows;
  };
  // Row 3 is at position 2, fewer than 4 rows from the start, so its window begins at #1 and ends
  // at #7: 7 rows. Row 100 has nothing after it and keeps the 4 rows before it: 5 rows. The
  // largest radius must give all 100 rows, which works because the radius is compared with the
  // room on each side before it is added or subtracted.
  const Case cases[] = {
      {3, 4, "## Context Window around Selected Tx #3 (Tx #1..#7)", 7},
      {100, 4, "## Context Window around Selected Tx #100 (Tx #96..#100)", 5},
      {1, 4, "## Context Window around Selected Tx #1 (Tx #1..#5)", 5},
      {50, 0, "## Context Window around Selected Tx #50 (Tx #50..#50)", 1},
      {50, 20, "## Context Window around Selected Tx #50 (Tx #30..#70)", 41},
      {50, UINT64_MAX, "## Context Window around Selected Tx #50 (Tx #1..#100)", 100},
  };
  for (const Case& c : cases) {
    BriefOptions options;
    options.context_radius = c.radius;
    const EngineerBrief brief = s.build(options, c.selected);
    EXPECT_EQ(window_heading(brief.markdown), c.heading);
    EXPECT_EQ(brief.context_rows, c.rows);
    // One table line per row, after the two fixed lines.
    const auto table = brief.markdown.find("|---|");
    // The table ends at the first blank line, which comes from the heading of the section after
    // it.
    const auto end = brief.markdown.find("\n\n", table);
    const std::string lines = brief.markdown.substr(table, end == std::string::npos ? end : end - table);
    // The piece starts at the rule under the column names and stops before the last row's line
    // break. It therefore holds one break per row: a single row leaves just the break between the
    // rule and that row.
    EXPECT_EQ(static_cast<std::uint64_t>(std::count(lines.begin(), lines.end(), '\n')), c.rows);
  }
}

TEST(EngineerBrief, FocusAndMarkers) {
  Session s;
  for (int i = 0; i < 6; ++i) s.bulk();
  s.rows[3].isError = true;
  s.rows[3].status = -71;
  // A second failing row, #5, while #4 is also marked. The focus must be the earlier one, which
  // with a radius of 1 gives #3..#5.
  s.rows[4].isError = true;
  BriefOptions options = all_off();
  options.include_context_window = true;
  options.context_radius = 1;

  // A selection that no longer exists falls back to the first error row.
  EXPECT_EQ(window_heading(s.build(options, 42).markdown), "## Failing Context Window (Tx #3..#5)");
  // A selected row is marked, an error row takes "!" even when selected.
  const std::string selected = s.build(options, 2).markdown;
  EXPECT_NE(selected.find("| >#2 |"), std::string::npos);
  EXPECT_NE(selected.find("| #1 |"), std::string::npos);
  const std::string selected_error = s.build(options, 4).markdown;
  EXPECT_NE(selected_error.find("| !#4 | 0.00 | `0x81 IN` | BULK | \u2014 | EPROTO (-71) | Bulk IN |\n"),
            std::string::npos);
  EXPECT_EQ(selected_error.find(">#"), std::string::npos);
  // Without a selection no row is marked ">".
  EXPECT_EQ(s.build(options).markdown.find(">#"), std::string::npos);

  // Without error rows the first row is the focus, and the heading says why.
  for (auto& r : s.rows) r.isError = false;
  EXPECT_EQ(window_heading(s.build(options).markdown),
            "## Context Window around the Busiest Device's First Row (Tx #1..#2)");

  // Rows that are not numbered from 1 are still found by their number.
  Session partial;
  // The rows are numbered 11 to 15. Number 13 is beyond the five positions, so find_row falls back
  // to its search and finds position 2. The heading shows the rows' own numbers, #12..#14.
  for (int i = 0; i < 5; ++i) partial.bulk().seq += 10;
  EXPECT_EQ(window_heading(partial.build(options, 13).markdown),
            "## Context Window around Selected Tx #13 (Tx #12..#14)");
}

// A capture the kernel dropped events from says so under the session line,
// and a row whose completion went with them reads LOST, not "—".
TEST(EngineerBrief, KernelDropsAndLostCompletions) {
  Session s;
  for (int i = 0; i < 3; ++i) s.bulk();
  s.rows[1].status.reset();
  // Rows 2 and 3 both lack a status and differ only in this flag, so the flag alone must turn the
  // dash into LOST.
  s.rows[1].completionLost = true;
  s.rows[2].status.reset();
  BriefOptions options = all_off();
  options.include_context_window = true;
  // The count of dropped events is still 0 here, and the line about an incomplete capture is
  // written only above 0.
  EXPECT_EQ(s.build(options).markdown.find("The kernel dropped"), std::string::npos);

  s.snapshot.statistics.droppedEvents = 1;
  const std::string md = s.build(options).markdown;
  EXPECT_NE(md.find("- **Session**: `ready` | **Transactions**: 3 | **Errors**: 0 | **Total Bytes**: 0\n"
                    "- **Incomplete capture**: The kernel dropped 1 USB event during this capture\n"),
            std::string::npos)
      << md;
  EXPECT_NE(md.find("| #2 | 0.00 | `0x81 IN` | BULK | \u2014 | LOST | Bulk IN |\n"), std::string::npos) << md;
  EXPECT_NE(md.find("| #3 | 0.00 | `0x81 IN` | BULK | \u2014 | \u2014 | Bulk IN |\n"), std::string::npos) << md;

  // Two rows went without the completion they were due after one dropped
  // event: neither is named, and the brief says how many there are.
  s.rows[1].completionLost = false;
  // A completion that is only possibly lost keeps its dash. The uncertainty is told once, in the
  // capture line: one dropped event can account for at most 1 of these 2 rows.
  s.rows[1].completionMaybeLost = true;
  s.rows[2].completionMaybeLost = true;
  const std::string unnamed = s.build(options).markdown;
  EXPECT_NE(unnamed.find("- **Incomplete capture**: The kernel dropped 1 USB event during this capture. Up to 1 of "
                         "the 2 transfers whose completion went missing lost it to the drops; the capture does not "
                         "tell which\n"),
            std::string::npos)
      << unnamed;
  EXPECT_EQ(unnamed.find("LOST"), std::string::npos) << unnamed;
  // A pair across the drop has no latency, and says so where its status
  // would stand: the completion's status may be a later submission's.
  s.rows[0].durationUs = 33'030'000;
  s.rows[0].spansKernelDrop = true;
  const std::string spanning = s.build(options).markdown;
  EXPECT_NE(spanning.find("| #1 | 0.00 | `0x81 IN` | BULK | \u2014 | SPANS DROP | Bulk IN |\n"), std::string::npos)
      << spanning;
  EXPECT_EQ(spanning.find("33030"), std::string::npos);
  // Row 1 still has status 0, but the drop is checked before the status. Rows 2 and 3 have no
  // status, so "OK (0)" may not occur anywhere.
  EXPECT_EQ(spanning.find("OK (0)"), std::string::npos) << spanning;
}

TEST(EngineerBrief, DeviceChoice) {
  Session s;
  s.bulk();
  BriefOptions options = all_off();
  EXPECT_EQ(s.build(options).markdown.find("**Device**"), std::string::npos);  // rows but no devices

  UsbDeviceSummary bare;
  bare.key = "win:usb#7";
  UsbDeviceSummary other;
  other.key = "linux:9:9";
  other.product = "Other";
  // Neither key is the row's linux:1:7 and neither device is a hub, so the first in the list is
  // taken. With no bus, address, speed or class, the line falls back to 0 and "unknown".
  s.snapshot.devices = {bare, other};
  // No device matches the row's key: the first one is described.
  EXPECT_NE(s.build(options).markdown.find(
                "- **Device**: win:usb#7 (`\u2014`) \u00b7 Bus 0 Addr 0 \u00b7 Speed: unknown \u00b7 Class: unknown\n"),
            std::string::npos);
  // With its place known, that names it rather than its internal key.
  s.snapshot.devices[0].bus = 3;
  s.snapshot.devices[0].address = 4;
  EXPECT_NE(s.build(options).markdown.find("- **Device**: USB Device Bus 3 Addr 4 (`\u2014`) \u00b7 Bus 3 Addr 4"),
            std::string::npos);
  EXPECT_EQ(s.build(options).markdown.find("win:usb#7"), std::string::npos);
  // Without a product the ids name the device.
  s.snapshot.devices[0].vid = "1d50";
  // Both ids are needed before they are written or used as a name; with only one of them the line
  // would keep its dash.
  s.snapshot.devices[0].pid = "6018";
  EXPECT_NE(s.build(options).markdown.find("- **Device**: 1d50:6018 (`1d50:6018`)"), std::string::npos);
  // Without any row the first device is described too.
  Session no_rows;
  no_rows.snapshot.devices = {other};
  // With no row to follow, the choice goes straight to the first device that is not a hub.
  EXPECT_NE(no_rows.build(options).markdown.find("- **Device**: Other (`\u2014`)"), std::string::npos);
}

// Which device a session of several is about: the device line, the context
// window and the snippet follow the focus row.
TEST(EngineerBrief, TheDeviceTheTrafficIsAbout) {
  auto device = [](std::string key, std::uint16_t address, std::string product, std::optional<std::string> vid,
                   std::optional<std::string> pid, std::optional<std::string> cls) {
    UsbDeviceSummary d;
    d.key = std::move(key);
    d.bus = 1;
    d.address = address;
    d.product = std::move(product);
    d.vid = std::move(vid);
    d.pid = std::move(pid);
    d.deviceClass = std::move(cls);
    return d;
  };
  // R: a root hub by its class; H: a hub known only by its port requests;
  // P and K: the devices plugged in.
  const std::vector<UsbDeviceSummary> devices = {
      device("linux:1:1", 1, "xHCI Host Controller", "1d6b", "0002", "Hub"),
      device("linux:1:2", 2, "USB Device Bus 1 Addr 2", std::nullopt, std::nullopt, std::nullopt),
      device("linux:1:5", 5, "Pen Tablet", "256c", "006d", "Per-interface"),
      device("linux:1:6", 6, "USB Device Bus 1 Addr 6", "04d9", "0203", "Per-interface"),
  };
  struct Case {
    const char* what;
    // One row each: the device's letter, then '.' (plain), 'e' (failed) or 'p' (a hub's port request).
    std::vector<std::string> rows;
    std::optional<std::uint64_t> selected;
    // The number of the row expected as the focus, counted from 1.
    std::uint64_t focus;
    const char* device_line;  // the line's start
  };
  // Hub rows are set aside as soon as another device has rows, so in "Re P. P." the failure at #1
  // is ignored and the focus is #2. In "P. K. P. R. K. R. K." the K rows total 3 against 2 for P,
  // and the first K is #2. On a tie the device seen first stays. When all rows belong to hubs they
  // stay in play, and the earliest failure wins, else the hub with the most rows.
  const Case cases[] = {
      {"the root hub's rows come first", {"R.", "R.", "P.", "P.", "K."}, std::nullopt, 3,
       "- **Device**: Pen Tablet (`256c:006d`) \u00b7 Bus 1 Addr 5"},
      {"a hub known by its port requests", {"Hp", "Hp", "Hp", "K.", "P.", "P."}, std::nullopt, 5,
       "- **Device**: Pen Tablet (`256c:006d`)"},
      {"most rows, the first on a tie", {"K.", "P.", "P.", "K."}, std::nullopt, 1,
       "- **Device**: USB Device Bus 1 Addr 6 (`04d9:0203`) \u00b7 Bus 1 Addr 6"},
      {"a device's runs apart add up", {"P.", "K.", "P.", "R.", "K.", "R.", "K."}, std::nullopt, 2,
       "- **Device**: USB Device Bus 1 Addr 6 (`04d9:0203`)"},
      {"a hub's failure is passed over", {"Re", "P.", "P."}, std::nullopt, 2, "- **Device**: Pen Tablet"},
      {"the failing transfer's device", {"P.", "P.", "P.", "Ke", "Pe"}, std::nullopt, 4,
       "- **Device**: USB Device Bus 1 Addr 6 (`04d9:0203`)"},
      {"only hubs: the first failure", {"R.", "Re", "Hp"}, std::nullopt, 2,
       "- **Device**: xHCI Host Controller (`1d6b:0002`)"},
      {"only hubs, no failure: the busiest", {"Hp", "R.", "R."}, std::nullopt, 2,
       "- **Device**: xHCI Host Controller"},
      {"the user's choice of row", {"R.", "P.", "P."}, 1, 1, "- **Device**: xHCI Host Controller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    s.snapshot.devices = devices;
    for (const std::string& spec : c.rows) {
      TransactionRow& r = s.bulk();
      // A letter's place in "RHPK" is its device's place in the list above, so the two orders must
      // stay the same.
      r.deviceKey = devices[std::string_view("RHPK").find(spec[0])].key;
      if (spec[1] == 'e') {
        r.isError = true;
        r.status = -71;
      } else if (spec[1] == 'p') {
        // The HUB badge is what marks device H as a hub, since it has no class to tell by.
        r.badge = "HUB";
      }
    }
    BriefOptions options = all_off();
    options.include_context_window = true;
    options.include_reproducer = true;
    // With no rows around it the window is the focus row alone, so the numbers in the heading say
    // directly which row was chosen.
    options.context_radius = 0;
    const std::string md = s.build(options, c.selected).markdown;
    // The heading names why the window is there: a failure, the user's
    // choice, else the rows around the busiest device's first row.
    const std::string why = c.rows[c.focus - 1][1] == 'e' ? "Failing Context Window"
                            : c.selected ? fmt::format("Context Window around Selected Tx #{}", c.focus)
                                         : "Context Window around the Busiest Device's First Row";
    EXPECT_EQ(window_heading(md), fmt::format("## {} (Tx #{}..#{})", why, c.focus, c.focus));
    EXPECT_NE(md.find(c.device_line), std::string::npos) << md;
    // The snippet opens the same device.
    const UsbDeviceSummary& focus_device = *std::find_if(devices.begin(), devices.end(), [&](const auto& d) {
      // The match always exists, because the row keys were copied from this same list.
      return d.key == s.rows[c.focus - 1].deviceKey.view();
    });
    // Device H has no ids, which would leave nothing to look for in the snippet.
    if (focus_device.vid) {
      EXPECT_NE(md.find(fmt::format("idVendor=0x{}, idProduct=0x{}", *focus_device.vid, *focus_device.pid)),
                std::string::npos);
    }
  }
}

// Bookmarks name their packets by frame number, as the window does: in a
// live session by their place among the records. A bookmark without a note
// has no text after it.
TEST(EngineerBrief, BookmarksByFrameWithTheirNotesOnly) {
  Session s;
  s.snapshot.metadata.clear();  // a live capture
  // The ids skip packet-4 on purpose: packet-5 is the fourth record and must read "frame 4", which
  // a number taken from its id would not give.
  for (const char* id : {"packet-1", "packet-2", "packet-3", "packet-5"}) s.records.emplace_back().transfer.id = id;
  s.bulk();
  s.snapshot.annotations = {SessionAnnotation{"note-1", "packet", "packet-5", "", "2031-01-01T00:00:00.000Z"},
                            SessionAnnotation{"note-2", "packet", "packet-2", "  \t", "2031-01-01T00:00:00.000Z"},
                            SessionAnnotation{"note-3", "packet", "packet-3", "short read", "2031-01-01T00:00:00.000Z"},
                            SessionAnnotation{"note-4", "packet", "packet-9", "", "2031-01-01T00:00:00.000Z"}};
  // All sections are off, and the bookmarks are still written, as they depend only on there being
  // annotations.
  const std::string md = s.build(all_off()).markdown;
  EXPECT_NE(md.find("\n## Engineer Bookmarks & Notes\n"
                    "- frame 4\n"
                    "- frame 2\n"
                    "- frame 3: short read\n"
                    "- packet-9\n"),  // a packet the session does not hold keeps its id
            std::string::npos)
      << md;
}

TEST(EngineerBrief, PayloadBlock) {
  Session s;
  TransactionRow& r = s.bulk();
  std::vector<std::uint8_t> bytes(100);
  // Each byte equals its position, so the last value shown tells how many bytes were written: 64
  // bytes end at 3f, and 40 would be the 65th.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  s.payload(r, bytes);
  BriefOptions options = all_off();
  options.include_context_window = true;

  const std::string md = s.build(options).markdown;
  const auto block = md.find("\n### Focused Tx #1 Payload (100 bytes total)\n```text\n00 01 02");
  ASSERT_NE(block, std::string::npos);
  EXPECT_NE(md.find(" 3e 3f\n```\n"), std::string::npos);
  EXPECT_EQ(md.find(" 40"), std::string::npos);

  // A limit of 0 hides the bytes but not the block: the heading still gives the full size, and one
  // empty line stands inside the fence.
  options.max_payload_bytes = 0;
  const std::string empty = s.build(options).markdown;
  EXPECT_NE(empty.find("(100 bytes total)\n```text\n\n```\n"), std::string::npos);

  // No setup and no payload: neither focus block.
  s.payloads.clear();
  // Only the two focus blocks use third-level headings, so a search for "###" covers both.
  EXPECT_EQ(s.build(options).markdown.find("###"), std::string::npos);
}

TEST(EngineerBrief, DisplayFilterReproducer) {
  Session s = failing_session();
  BriefOptions options = all_off();
  options.include_reproducer = true;
  options.snippet_language = 3;
  // The filter follows the focus, row 3: bus and address come from its device, the endpoint and
  // request from the row, and its status of -32 is added as an alternative.
  const std::string md = s.build(options).markdown;
  EXPECT_NE(md.find("\n## Reproducer Snippet (Wireshark Filter)\n```text\n"
                    "usb.bus_id == 1 && usb.device_address == 7 && usb.endpoint_address == 0x00 && "
                    "((usb.bmRequestType == 0x40 && usb.setup.bRequest == 0x5a) || usb.urb_status == -32)\n```\n"),
            std::string::npos);
  options.snippet_language = 2;
  EXPECT_NE(s.build(options).markdown.find("\n## Reproducer Snippet (C (libusb))\n```c\n// gcc repro.c"),
            std::string::npos);
}

TEST(EngineerBrief, OutsideTextCannotBreakTheMarkdown) {
  Session s;
  // Holds both things that would break a table row: the bar must be escaped and the line break
  // must become a middle dot.
  TransactionRow& r = s.bulk("a|b\nc");
  r.endpointLabel = "0x81|IN";
  // The two characters "\r\n" count as one break, and a lone "\r" or "\n" as one each, so three
  // middle dots are expected.
  s.snapshot.annotations.push_back(SessionAnnotation{"note-1", "packet", "packet-2", "one\r\ntwo\rthree\nfour", ""});
  UsbDeviceSummary device;
  device.key = "linux:1:7";
  device.product = "Evil\n# Heading";
  s.snapshot.devices = {device};
  ReferenceDiff diff;
  diff.reference_label = "ref\nname";
  const std::string md = s.build({}, std::nullopt, &diff).markdown;
  EXPECT_NE(md.find("| `0x81\\|IN` | BULK | \u2014 | OK (0) | a\\|b \u00b7 c |\n"), std::string::npos);
  EXPECT_NE(md.find("- frame 3: one \u00b7 two \u00b7 three \u00b7 four\n"), std::string::npos);
  EXPECT_NE(md.find("- **Device**: Evil \u00b7 # Heading (`"), std::string::npos);
  EXPECT_NE(md.find("## Comparison vs Reference Capture (`ref \u00b7 name`)\n"), std::string::npos);
  // The text may appear within the device line, but it must not start a line of its own, where
  // Markdown would read it as a heading.
  EXPECT_EQ(md.find("\n# Heading"), std::string::npos);
}

// Whatever a note, a device string or a title holds, the brief shows control,
// separator and direction characters as escapes: `cat` runs none and tools
// read the file as text.
TEST(EngineerBrief, WritesNoControlCharacters) {
  struct Case {
    std::string note;
    std::string shown;
  };
  const Case cases[] = {
      {"\x1B[2J\x1B]0;owned\x07 end", "\\x1B[2J\\x1B]0;owned\\x07 end"},
      {std::string("nul\0here", 8), "nul\\x00here"},
      {"del\x7F c1\xC2\x9B" "31m", "del\\x7F c1\\u009B31m"},
      {"one\xE2\x80\xA8two\xE2\x80\xA9three", "one\\u2028two\\u2029three"},
      {"exe.\xE2\x80\xAEtxt \xE2\x81\xA6x\xE2\x81\xA9 \xE2\x80\x8F", "exe.\\u202Etxt \\u2066x\\u2069 \\u200F"},
      {"bad \xFF\xC3 bytes", "bad \\xFF\\xC3 bytes"},
      {"tab\tkept, lines\r\njoined", "tab\tkept, lines \u00b7 joined"},
  };
  for (const Case& c : cases) {
    Session s;
    s.bulk();
    s.snapshot.annotations.push_back(SessionAnnotation{"note-1", "packet", "packet-2", c.note, ""});
    EXPECT_NE(s.build(all_off()).markdown.find("- frame 3: " + c.shown + "\n"), std::string::npos) << c.shown;
  }

  // Every outside text, in every section.
  Session s;
  s.snapshot.sessionId = "id\x1B";
  TransactionRow& r = s.bulk("sum\xE2\x80\xAEmary\x07");
  r.isError = true;
  r.status = -71;
  // The length of 7 keeps the NUL and the two letters after it.
  r.endpointLabel = std::string("0x81\0IN", 7);
  UsbDeviceSummary device;
  device.key = "linux:1:7";
  device.product = "Pad\x1B[31m";
  device.vid = "12\x1B" "34";
  // The UTF-8 form of U+0085, a control character that the check for bytes below 0x20 cannot see.
  device.pid = "\xC2\x85";
  s.snapshot.devices = {device};
  UsbDescriptorNode node;
  node.kind = "string-descriptor";
  node.title = "String \xE2\x80\xAE";
  node.fields = {{"String", "a\x08" "b"}};
  s.snapshot.descriptors = {node};
  s.snapshot.diagnostics.push_back(
      new_diagnostic(DiagnosticSeverity::Error, "t\x1B", "e\xE2\x80\xA8", "c", "a\x01", {}));
  s.findings.push_back(finding(1));
  s.findings.back().evidence = "ev\x1B";
  // Each language writes its own snippet, and the snippets quote the device's ids, so all four are
  // checked.
  for (std::uint8_t language = 0; language < 4; ++language) {
    BriefOptions options;
    options.snippet_language = language;
    const std::string md = s.build(options).markdown;
    for (std::size_t i = 0; i < md.size(); ++i) {
      const auto b = static_cast<unsigned char>(md[i]);
      EXPECT_TRUE(b >= 0x20 || b == '\n' || b == '\t') << "byte " << int(b) << " at " << i;
      EXPECT_NE(b, 0x7F);
      // In UTF-8 a C2 byte followed by 80 to 9F is one of the control characters U+0080 to U+009F;
      // from A0 on the pair is an ordinary character.
      EXPECT_FALSE(b == 0xC2 && i + 1 < md.size() && static_cast<unsigned char>(md[i + 1]) < 0xA0) << i;
    }
    // Escaping the finished text again must change nothing. This also covers the separator and
    // direction characters, which the byte checks above do not look for.
    EXPECT_EQ(escape_control_characters(md, LineBreaks::Keep), md) << md;
    EXPECT_NE(md.find("Pad\\x1B[31m"), std::string::npos);
    EXPECT_NE(md.find("`0x81\\x00IN`"), std::string::npos);
    EXPECT_NE(md.find("sum\\u202Emary\\x07"), std::string::npos);
  }
}

// The kernel reuses a URB address: three control requests on one URB that
// each fail with -62 give three diagnostics that read alike, and each names
// its row. A diagnostic whose packet no row holds names its frame; one that
// names no packet of the session names nothing.
TEST(EngineerBrief, DiagnosticsNameTheirRows) {
  testing::UrbScript script;
  for (int i = 0; i < 3; ++i) {
    // Each round reuses the URB address after the previous request has completed, so the six
    // events must pair into three separate rows.
    script.submit("ffff8880aa55aa00", i * 10'000, UsbTransferType::Control, 0x80);
    script.complete("ffff8880aa55aa00", i * 10'000 + 500, UsbTransferType::Control, 0x80, -62);
  }
  Session s;
  s.snapshot.metadata.clear();  // a live session: frames by place among the records
  s.records = script.events;
  s.rows = build_transaction_index(script.events, {});
  ASSERT_EQ(s.rows.size(), 3u);
  for (const PreviewedTransfer& e : script.events) {
    for (Diagnostic& d : diagnose_failed_transfer(e.transfer)) s.snapshot.diagnostics.push_back(std::move(d));
  }
  ASSERT_EQ(s.snapshot.diagnostics.size(), 3u);
  EXPECT_EQ(s.snapshot.diagnostics[0].evidence, s.snapshot.diagnostics[2].evidence);
  // Rows #1 and #3 remain. The second failure is on packet-4, which no row holds now, so its
  // diagnostic falls back to the fourth record, "frame 4".
  s.rows.erase(s.rows.begin() + 1);  // its events stay records of the session
  s.snapshot.diagnostics.push_back(s.snapshot.diagnostics[0]);
  // A copy of the first diagnostic pointed at a packet the session lacks, so it gets neither row
  // nor frame. It is the fourth, which is as many as the section shows.
  s.snapshot.diagnostics.back().related = {EvidenceRef{"packet", "packet-99"}};

  const std::string line =
      ": URB ffff8880aa55aa00 completed with status -62 \u2014 *Inspect the setup packet, endpoint state, device "
      "firmware logs, and recent disconnect/reset events.*\n";
  const std::string expected = "\n## USB Error & Status Notes\n"
                               "- **[Error] USB transfer failed on 0x80 IN** (Tx #1)" + line +
                               "- **[Error] USB transfer failed on 0x80 IN** (frame 4)" + line +
                               "- **[Error] USB transfer failed on 0x80 IN** (Tx #3)" + line +
                               "- **[Error] USB transfer failed on 0x80 IN**" + line;
  BriefOptions options = all_off();
  options.include_status_notes = true;
  EXPECT_NE(s.build(options).markdown.find(expected), std::string::npos) << s.build(options).markdown;

  // The session's index gives the same rows without a pass over them.
  std::vector<std::string> asked;
  // Stands in for the session's index and notes each id it is asked for. Returning null means no
  // row holds the packet.
  const PacketRowLookup row_of = [&](std::string_view id) -> const TransactionRow* {
    asked.emplace_back(id);
    return find_row_of_packet(s.rows, id);
  };
  const EngineerBrief indexed = build_engineer_brief(s.snapshot, s.rows, s.records, s.payloads, s.findings, nullptr,
                                                     std::nullopt, options, nullptr, nullptr, row_of);
  EXPECT_NE(indexed.markdown.find(expected), std::string::npos) << indexed.markdown;
  // One question per diagnostic, in their order, including the two ids without a row. This proves
  // that the lookup is really used when it is given.
  EXPECT_EQ(asked, (std::vector<std::string>{"packet-2", "packet-4", "packet-6", "packet-99"}));
}

// A keyboard's interrupt IN submitted before a kernel drop and paired after
// it with a completion that failed with EPROTO and carried a report: the
// brief names the row neither as failing nor with the report's bytes, its
// length or its status, focused or not; the completion's own finding names
// its frame, not the row.
TEST(EngineerBrief, APairAcrossAKernelDropIsNamedByNothingItsCompletionBrought) {
  testing::UrbScript script;
  script.submit("k", 0, UsbTransferType::Interrupt, 0x81);
  script.submit("d", 10, UsbTransferType::Bulk, 0x02);
  script.complete("d", 500, UsbTransferType::Bulk, 0x02, 0);
  // The fourth event, and so frame 4 of this live session. It brings a failing status and eight
  // bytes, none of which may show up as the row's own.
  script.complete("k", 52'600'000, UsbTransferType::Interrupt, 0x81, -71, {0, 0, 0x04, 0, 0, 0, 0, 0});
  Session s;
  s.snapshot.metadata.clear();  // a live session: frames by place among the records
  s.snapshot.statistics.droppedEvents = 8;
  s.records = script.events;
  s.payloads = script.payloads;
  ChunkedList<TransactionRow> rows = build_transaction_index(script.events, {});
  // Marks the rows in place, so it has to run before they are copied into the session on the next
  // line.
  mark_drop_spans(rows, script.events, std::vector<KernelDropPoint>{{2, 8}});
  s.rows.assign(rows.begin(), rows.end());
  ASSERT_TRUE(s.rows[0].spansKernelDrop);
  // The diagnostics are made from the transfers and not from the rows, so the failed completion is
  // still reported even though its row spans the drop.
  for (const PreviewedTransfer& e : script.events) {
    for (Diagnostic& d : diagnose_failed_transfer(e.transfer)) s.snapshot.diagnostics.push_back(std::move(d));
  }
  ASSERT_EQ(s.snapshot.diagnostics.size(), 1u);

  for (const std::optional<std::uint64_t> selected : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(1)}) {
    SCOPED_TRACE(selected ? "selected" : "not selected");
    const std::string md = s.build(BriefOptions{}, selected).markdown;
    EXPECT_EQ(md.find("Failing Context Window"), std::string::npos) << md;
    // The search begins at "#1" and leaves the marker out, because the row has a ">" in front only
    // when it is selected.
    EXPECT_NE(md.find("#1 | 0.00 | `0x81 IN` | INTR | \u2014 | SPANS DROP | Interrupt IN (64 B requested) |\n"),
              std::string::npos)
        << md;
    EXPECT_EQ(md.find("| !#1"), std::string::npos);
    EXPECT_NE(md.find("- **[Error] USB transfer failed on 0x81 IN** (frame 4): URB k completed with status -71"),
              std::string::npos)
        << md;
    // A diagnostic that named the row would end in "Tx #1)". The window's heading has the form
    // "(Tx #1..", so it does not match.
    EXPECT_EQ(md.find("Tx #1)"), std::string::npos);
    EXPECT_EQ(md.find("Focused Tx #1 Payload"), std::string::npos);
    EXPECT_EQ(md.find("00 00 04"), std::string::npos);
    // The completion's own diagnostic also contains -71 but without a bracket after it, so only a
    // status cell could match.
    EXPECT_EQ(md.find("-71)"), std::string::npos);  // no "EPROTO (-71)" for the row
    EXPECT_EQ(md.find("urb_status"), std::string::npos);
  }
}

}  // namespace
}  // namespace quillon
