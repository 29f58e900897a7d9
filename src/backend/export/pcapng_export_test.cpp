#include "backend/export/pcapng_export.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "backend/capture/import/capture_import.h"
#include "backend/capture/linux/usbmon_event.h"
#include "backend/capture/live/live_capture_sink.h"
#include "backend/capture/live/usbmon_test_support.h"
#include "domain/session/session_model.h"
#include "domain/transaction/kernel_drop_points.h"
#include "domain/transaction/pairing.h"
#include "domain/verdict/session_verdicts.h"
#include "pcap-core/pcap/capture/capture_file.h"
#include "usb-core/convert/usbmon_record.h"
#include "pcap-core/testing/capture_file_builder.h"
#include "usb-core/testing/link_header_builder.h"
#include "usb-core/text/endpoint_label.h"
#include "usb-core/text/rfc3339.h"

namespace quillon {
namespace {

std::uint64_t le(const std::string& bytes, std::size_t at, int size) {
  std::uint64_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes.at(at + static_cast<std::size_t>(i)));
  return v;
}

UsbTransfer bulk_in_callback() {
  UsbTransfer t;
  t.id = "packet-0";
  t.timestamp = "2026-01-01T00:00:01.250000Z";
  t.urbId = "ffff88810a2b3c00";
  t.eventType = "callback";
  t.deviceKey = "linux:3:7";
  t.bus = 3;
  t.address = 7;
  t.direction = UsbDirection::In;
  t.endpoint = 0x81;
  t.endpointLabel = "0x81 IN";
  t.transferType = UsbTransferType::Bulk;
  t.status = -32;
  t.requestedLength = 64;
  t.actualLength = 5;
  t.capturedLength = 5;
  return t;
}

CaptureSession session_of(std::vector<UsbTransfer> transfers, PayloadMap payloads = {}) {
  CaptureSession s;
  for (UsbTransfer& t : transfers) s.records.push_back(PreviewedTransfer{std::move(t), false, 0, {}});
  s.payloads = std::move(payloads);
  return s;
}

constexpr std::size_t kFirstBlock = 48;
constexpr std::size_t kHeader = kFirstBlock + 28;  // usbmon header of the first packet

TEST(PcapngExport, EmptySessionIsSectionHeaderAndInterfaceDescription) {
  const std::vector<std::uint8_t> expected = {
      0x0A, 0x0D, 0x0D, 0x0A, 28, 0, 0, 0, 0x4D, 0x3C, 0x2B, 0x1A, 1, 0, 0, 0,     // SHB type, length, magic, 1.0
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 28, 0, 0, 0,                // section length -1, length
      1, 0, 0, 0, 20, 0, 0, 0, 220, 0, 0, 0, 0xFF, 0xFF, 0, 0, 20, 0, 0, 0};     // IDB: link 220, snaplen 65535
  const std::string out = render_pcapng_export(CaptureSession{});
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), expected);
}

// The events the kernel dropped during a live capture are where a reader of
// the file looks for them: an Interface Statistics Block after the packets,
// whose isb_ifdrop counts them for the usbmon interface. The file still
// imports with the same records.
TEST(PcapngExport, KernelDropsAreTheInterfacesDropCount) {
  UsbTransfer t = bulk_in_callback();
  t.capturedLength = 0;
  CaptureSession s = session_of({t});
  const std::string plain = render_pcapng_export(s);
  EXPECT_EQ(plain.size(), kFirstBlock + 96);  // nothing dropped: no statistics

  s.snapshot.statistics.droppedEvents = 12894;
  s.snapshot.state.endedAt = "2026-01-01T00:00:05.000Z";
  const std::string out = render_pcapng_export(s);
  ASSERT_EQ(out.size(), kFirstBlock + 96 + 40);
  EXPECT_EQ(out.substr(0, plain.size()), plain);
  const std::size_t isb = plain.size();
  EXPECT_EQ(le(out, isb, 4), 5u);        // Interface Statistics Block
  EXPECT_EQ(le(out, isb + 4, 4), 40u);   // its length, at both ends
  EXPECT_EQ(le(out, isb + 36, 4), 40u);
  EXPECT_EQ(le(out, isb + 8, 4), 0u);    // the usbmon interface
  EXPECT_EQ((le(out, isb + 12, 4) << 32) | le(out, isb + 16, 4), 1767225605000000u);  // the capture's end, in µs
  EXPECT_EQ(le(out, isb + 20, 2), 5u);   // isb_ifdrop
  EXPECT_EQ(le(out, isb + 22, 2), 8u);
  EXPECT_EQ(le(out, isb + 24, 8), 12894u);
  EXPECT_EQ(le(out, isb + 32, 4), 0u);   // end of options

  // Without an end time the block takes the last record's.
  s.snapshot.state.endedAt.reset();
  const std::string stamped = render_pcapng_export(s);
  EXPECT_EQ((le(stamped, isb + 12, 4) << 32) | le(stamped, isb + 16, 4), 1767225601250000u);

  // Imported, the file counts the same drops, and exported again it still does.
  const std::vector<std::uint8_t> bytes(out.begin(), out.end());
  auto imported = import_capture(bytes, "dropped.pcapng");
  ASSERT_TRUE(imported.ok()) << imported.error();
  ASSERT_EQ(imported->records.size(), 1u);
  EXPECT_EQ(imported->records[0].transfer.urbId, t.urbId);
  EXPECT_EQ(imported->snapshot.statistics.droppedEvents, 12894u);
  const std::string again = render_pcapng_export(*imported);
  ASSERT_EQ(again.size(), out.size());
  EXPECT_EQ(le(again, isb + 20, 2), 5u);
  EXPECT_EQ(le(again, isb + 24, 8), 12894u);
  auto twice = import_capture(std::vector<std::uint8_t>(again.begin(), again.end()), "again.pcapng");
  ASSERT_TRUE(twice.ok()) << twice.error();
  EXPECT_EQ(twice->snapshot.statistics.droppedEvents, 12894u);
}

// A session that knows where each gap was gets a statistics block there,
// between the packets on either side, with the running count; drops it
// knows of beyond its gaps are counted at the end. Read back, the blocks are
// the gaps again, in the file's own numbering (from 0).
TEST(PcapngExport, EachKernelDropPointIsAStatisticsBlockWhereItWas) {
  std::vector<UsbTransfer> transfers;
  for (int i = 1; i <= 4; ++i) {
    UsbTransfer t = bulk_in_callback();
    t.id = "packet-" + std::to_string(i);  // numbered as a live capture numbers them
    t.capturedLength = 0;
    transfers.push_back(std::move(t));
  }
  CaptureSession s = session_of(std::move(transfers));
  s.snapshot.statistics.droppedEvents = 12;
  // Before the first record, after the second, after the last.
  const std::vector<KernelDropPoint> points{{std::nullopt, 2}, {1, 5}, {3, 9}};
  keep_kernel_drop_points(s.snapshot.metadata, points);
  const std::string out = render_pcapng_export(s);

  std::vector<std::string> blocks;  // "P" a packet, "S<count>" a statistics block
  for (std::size_t at = kFirstBlock; at < out.size(); at += le(out, at + 4, 4)) {
    blocks.push_back(le(out, at, 4) == 6 ? "P" : "S" + std::to_string(le(out, at + 24, 8)));
  }
  EXPECT_EQ(blocks, (std::vector<std::string>{"S2", "P", "P", "S5", "P", "P", "S9", "S12"}));

  std::optional<std::uint64_t> dropped;
  std::vector<CaptureDropPoint> read;
  const std::vector<std::uint8_t> bytes(out.begin(), out.end());
  ASSERT_TRUE(walk_capture_file(bytes, [](const CaptureRecordView&) {}, nullptr, &dropped, &read));
  EXPECT_EQ(dropped, 12u);
  EXPECT_EQ(read, (std::vector<CaptureDropPoint>{{0, 2}, {2, 5}, {4, 12}}));
  auto imported = import_capture(bytes, "gaps.pcapng");
  ASSERT_TRUE(imported.ok()) << imported.error();
  EXPECT_EQ(imported->snapshot.metadata.at(std::string(kKernelDropPlacesKey)), ":2,1:5,3:12");
}

TEST(PcapngExport, FiveBytePayloadGivesLength69AndA104ByteBlock) {
  const std::string out =
      render_pcapng_export(session_of({bulk_in_callback()}, {{"packet-0", {0x10, 0x20, 0x30, 0x40, 0x50}}}));
  ASSERT_EQ(out.size(), kFirstBlock + 104);
  EXPECT_EQ(le(out, 48, 4), 6u);
  EXPECT_EQ(le(out, 52, 4), 104u);
  EXPECT_EQ(le(out, 56, 4), 0u);  // interface 0
  const std::uint64_t micros = (std::uint64_t{1767225601} * 1000000) + 250000;
  EXPECT_EQ(le(out, 60, 4), micros >> 32);
  EXPECT_EQ(le(out, 64, 4), micros & 0xFFFFFFFFu);
  EXPECT_EQ(le(out, 68, 4), 69u);
  EXPECT_EQ(le(out, 72, 4), 69u);

  EXPECT_EQ(le(out, kHeader, 8), 0xFFFF88810A2B3C00u);
  EXPECT_EQ(out[kHeader + 8], 'C');
  EXPECT_EQ(le(out, kHeader + 9, 1), 3u);     // bulk
  EXPECT_EQ(le(out, kHeader + 10, 1), 0x81u);
  EXPECT_EQ(le(out, kHeader + 11, 1), 7u);
  EXPECT_EQ(le(out, kHeader + 12, 2), 3u);
  EXPECT_EQ(out[kHeader + 14], '-');           // no setup packet
  EXPECT_EQ(le(out, kHeader + 15, 1), 0u);     // data present
  EXPECT_EQ(le(out, kHeader + 16, 8), 1767225601u);
  EXPECT_EQ(le(out, kHeader + 24, 4), 250000u);
  EXPECT_EQ(static_cast<std::int32_t>(le(out, kHeader + 28, 4)), -32);
  EXPECT_EQ(le(out, kHeader + 32, 4), 5u);
  EXPECT_EQ(le(out, kHeader + 36, 4), 5u);
  EXPECT_EQ(le(out, kHeader + 40, 8), 0u);
  EXPECT_EQ(le(out, kHeader + 48, 8), 0u);
  EXPECT_EQ(le(out, kHeader + 56, 8), 0u);
  EXPECT_EQ(out.substr(kHeader + 64, 8), std::string("\x10\x20\x30\x40\x50\0\0\0", 8));  // three padding bytes
  EXPECT_EQ(le(out, out.size() - 4, 4), 104u);
}

TEST(PcapngExport, SubmissionWithoutPayloadCarriesSetupAndNoDataFlag) {
  UsbTransfer t = bulk_in_callback();
  t.eventType = "submission";
  t.transferType = UsbTransferType::Control;
  t.endpoint = 0x00;
  t.status.reset();
  t.actualLength = 0;
  t.setup = UsbSetupPacket{0x80, 0x06, 0x0100, 0x0409, 0x0012};
  const std::string out = render_pcapng_export(session_of({t}));
  ASSERT_EQ(out.size(), kFirstBlock + 96);
  EXPECT_EQ(le(out, 52, 4), 96u);
  EXPECT_EQ(le(out, 68, 4), 64u);
  EXPECT_EQ(out[kHeader + 8], 'S');
  EXPECT_EQ(le(out, kHeader + 9, 1), 2u);
  EXPECT_EQ(le(out, kHeader + 10, 1), 0x80u);  // direction bit from the direction
  EXPECT_EQ(le(out, kHeader + 14, 1), 0u);     // setup present
  EXPECT_EQ(out[kHeader + 15], '<');            // no data
  // usbmon's own status of every submission, which the converters do not keep
  EXPECT_EQ(static_cast<std::int32_t>(le(out, kHeader + 28, 4)), -115);
  EXPECT_EQ(out.substr(kHeader + 40, 8), std::string("\x80\x06\x00\x01\x09\x04\x12\x00", 8));
  EXPECT_EQ(le(out, out.size() - 4, 4), 96u);
}

TEST(PcapngExport, UrbIdIsHexOrThePosition) {
  struct Case {
    const char* text;
    std::size_t position;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"ffff88810a2b3c00", 0, 0xFFFF88810A2B3C00},
      {"FFFF88810A2B3C00", 0, 0xFFFF88810A2B3C00},
      {"acceptance-urb-0001", 4, 5},
      {"+1f", 9, 0x1F},
      {"", 2, 3},
      {"+", 2, 3},
      {"-", 2, 3},
      {"-1f", 2, 3},
      {"0x1f", 2, 3},
      {"1f ", 2, 3},
      {"ffffffffffffffff", 0, 0xFFFFFFFFFFFFFFFF},
      {"10000000000000000", 6, 7},           // seventeen digits: a 65th bit
      {"00000ffff88810a2b3c00", 0, 0xFFFF88810A2B3C00},  // leading zeros do not count
  };
  for (const Case& c : cases) EXPECT_EQ(pcapng_urb_id(c.text, c.position), c.expected) << '"' << c.text << '"';
}

TEST(PcapngExport, EventAndTransferTypeCodes) {
  struct Case {
    const char* event;
    UsbTransferType type;
    char event_code;
    std::uint8_t type_code;
  };
  const Case cases[] = {
      {"submission", UsbTransferType::Control, 'S', 2}, {"callback", UsbTransferType::Bulk, 'C', 3},
      {"submit-error", UsbTransferType::Interrupt, 'E', 1}, {"event", UsbTransferType::Isochronous, 'C', 0},
      {"Submission", UsbTransferType::Unknown, 'C', 3},
  };
  for (const Case& c : cases) {
    UsbTransfer t = bulk_in_callback();
    t.eventType = c.event;
    t.transferType = c.type;
    const std::string out = render_pcapng_export(session_of({t}));
    EXPECT_EQ(out[kHeader + 8], c.event_code) << c.event;
    EXPECT_EQ(le(out, kHeader + 9, 1), c.type_code) << c.event;
  }
}

TEST(PcapngExport, EndpointByteTakesTheDirectionFromTheDirectionField) {
  struct Case {
    std::uint8_t endpoint;
    UsbDirection direction;
    std::uint8_t expected;
  };
  const Case cases[] = {{0x81, UsbDirection::In, 0x81},  {0x81, UsbDirection::Out, 0x01},
                        {0x00, UsbDirection::In, 0x80},  {0x02, UsbDirection::Out, 0x02},
                        {0x83, UsbDirection::Unknown, 0x03}, {0x7F, UsbDirection::In, 0x8F}};
  for (const Case& c : cases) {
    UsbTransfer t = bulk_in_callback();
    t.endpoint = c.endpoint;
    t.direction = c.direction;
    EXPECT_EQ(le(render_pcapng_export(session_of({t})), kHeader + 10, 1), c.expected) << int(c.endpoint);
  }
}

TEST(PcapngExport, TimesParseAnyOffsetAndFallBackByPosition) {
  EXPECT_EQ(pcapng_event_time("2026-01-01T00:00:00.000123456+01:00", 0), std::int64_t{1767222000} * 1000000 + 123);
  EXPECT_EQ(pcapng_event_time("", 3), 1730000000001500);
  EXPECT_EQ(pcapng_event_time("yesterday", 0), 1730000000000000);

  UsbTransfer offset = bulk_in_callback();
  offset.timestamp = "2026-01-01T00:00:00.000123456+01:00";
  UsbTransfer early = bulk_in_callback();
  early.timestamp = "1969-12-31T23:59:58.500000Z";  // -1.5 s
  const std::string out = render_pcapng_export(session_of({offset, early}));
  EXPECT_EQ(le(out, kHeader + 16, 8), 1767222000u);
  EXPECT_EQ(le(out, kHeader + 24, 4), 123u);

  // Before the epoch the header keeps the value split toward zero while the
  // block timestamp is clamped to 0.
  const std::size_t second = kFirstBlock + 96;
  EXPECT_EQ(le(out, second + 12, 4), 0u);
  EXPECT_EQ(le(out, second + 16, 4), 0u);
  EXPECT_EQ(static_cast<std::int64_t>(le(out, second + 28 + 16, 8)), -1);
  EXPECT_EQ(static_cast<std::int32_t>(le(out, second + 28 + 24, 4)), -500000);
}

TEST(PcapngExport, AbsentOrWideFieldsAreZeroOrTruncated) {
  UsbTransfer t = bulk_in_callback();
  t.bus.reset();
  t.address = 0x1234;
  t.actualLength = 0x1'0000'0010;
  std::string out = render_pcapng_export(session_of({t}));
  EXPECT_EQ(le(out, kHeader + 11, 1), 0x34u);
  EXPECT_EQ(le(out, kHeader + 12, 2), 0u);
  EXPECT_EQ(le(out, kHeader + 32, 4), 0x10u);
  EXPECT_EQ(le(out, kHeader + 36, 4), 0u);  // no payload under the record's id
  EXPECT_EQ(out[kHeader + 15], '<');

  t.address.reset();
  out = render_pcapng_export(session_of({t}));
  EXPECT_EQ(le(out, kHeader + 11, 1), 0u);
}

TEST(PcapngExport, PayloadIsLookedUpByRecordIdAndBlocksFollowSessionOrder) {
  UsbTransfer a = bulk_in_callback();
  a.id = "packet-7";
  UsbTransfer b = bulk_in_callback();
  b.id = "packet-3";
  b.urbId = "";
  const std::string out = render_pcapng_export(session_of({a, b}, {{"packet-3", {1, 2, 3, 4}}, {"payload-8", {9}}}));
  ASSERT_EQ(out.size(), kFirstBlock + 96 + 100);
  EXPECT_EQ(le(out, kHeader + 36, 4), 0u);
  const std::size_t second = kFirstBlock + 96;
  EXPECT_EQ(le(out, second + 4, 4), 100u);
  EXPECT_EQ(le(out, second + 28, 8), 2u);  // empty urbId: the 1-based position
  EXPECT_EQ(le(out, second + 28 + 36, 4), 4u);
  EXPECT_EQ(out.substr(second + 28 + 64, 4), std::string("\x01\x02\x03\x04", 4));
}

TEST(PcapngExport, SnapshotLengthCoversARecordAbove64KiB) {
  UsbTransfer t = bulk_in_callback();
  // 64 + 65471 = 65535 still fits the usual snapshot length.
  EXPECT_EQ(le(render_pcapng_export(session_of({t}, {{"packet-0", PayloadBytes(65471, 0xAB)}})), 40, 4), 65535u);

  UsbTransfer small = bulk_in_callback();
  small.id = "packet-1";
  const std::string out =
      render_pcapng_export(session_of({t, small}, {{"packet-0", PayloadBytes(70000, 0xAB)}, {"packet-1", {1}}}));
  EXPECT_EQ(le(out, 40, 4), 70064u);  // interface snapshot length
  EXPECT_EQ(le(out, 68, 4), 70064u);  // the data itself is never cut
  EXPECT_EQ(le(out, 52, 4), 70064u + 32);
}

// An isochronous usbmon record comes back out as it went in, descriptor
// table and header fields included, once the import kept them; without them
// (or with a table of the wrong size) it has a plain header and no table.
TEST(PcapngExport, IsochronousRecordIsWrittenBackAsCaptured) {
  testing::UsbmonHeader h;
  h.event = 'C';
  h.transfer_type = 0;
  h.endpoint = 0x83;
  h.status = -18;
  h.length = 192;
  h.ts_sec = 1767225600;
  h.ts_usec = 250;
  h.setup = {1, 0, 0, 0, 3, 0, 0, 0};  // error count 1, packet count 3
  h.interval = 1;
  h.start_frame = 0x2F1;
  h.transfer_flags = 0x2;
  h.iso_descriptors = 3;
  std::vector<std::uint8_t> tail(3 * 16 + 10);
  for (std::size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<std::uint8_t>(0x40 + i);
  const std::vector<std::uint8_t> record = h.record(tail);
  CaptureRecord captured;
  captured.data = record;
  captured.ts_sec = 1767225600;
  captured.ts_usec = 250;
  auto converted = convert_usbmon_mmapped_record(captured, 0);
  ASSERT_TRUE(converted);
  converted->transfer.id = "packet-0";
  CaptureSession session = session_of({converted->transfer}, {{"packet-0", PayloadBytes(converted->payload)}});
  session.usbmonIso["packet-0"].assign(converted->usbmon_iso.begin(), converted->usbmon_iso.end());

  const std::string out = render_pcapng_export(session);
  ASSERT_EQ(le(out, kFirstBlock + 20, 4), record.size());
  EXPECT_EQ(out.substr(kHeader, record.size()), std::string(record.begin(), record.end()));

  for (std::size_t keep : {std::size_t{0}, std::size_t{24 + 16 + 1}}) {
    SCOPED_TRACE(keep);
    session.usbmonIso["packet-0"].resize(keep);
    const std::string plain = render_pcapng_export(session);
    EXPECT_EQ(le(plain, kFirstBlock + 20, 4), 64u + 10u);
    EXPECT_EQ(le(plain, kHeader + 36, 4), 10u);
    EXPECT_EQ(le(plain, kHeader + 60, 4), 0u);
  }
}

// The blocks after the section header: interface descriptions and packets.
struct Blocks {
  std::size_t interfaces = 0;
  std::vector<std::uint32_t> packet_interfaces;
  std::vector<std::size_t> headers;  // where each packet's usbmon header starts
};

Blocks blocks_of(const std::string& out) {
  Blocks b;
  for (std::size_t at = static_cast<std::size_t>(le(out, 4, 4)); at + 8 <= out.size();) {
    const std::uint64_t type = le(out, at, 4);
    if (type == 1) ++b.interfaces;
    if (type == 6) {
      b.packet_interfaces.push_back(static_cast<std::uint32_t>(le(out, at + 8, 4)));
      b.headers.push_back(at + 28);
    }
    at += static_cast<std::size_t>(le(out, at + 4, 4));
  }
  return b;
}

PreviewedTransfer converted_record(const std::vector<std::uint8_t>& bytes, std::uint32_t interface, PayloadMap& payloads,
                                   UsbmonIsoMap& iso, std::size_t n) {
  CaptureRecord captured;
  captured.data = bytes;
  captured.ts_sec = 1767225600;
  captured.ts_usec = 250;
  captured.interface_id = interface;
  auto converted = convert_usbmon_mmapped_record(captured, 0);
  EXPECT_TRUE(converted);
  PreviewedTransfer record;
  record.transfer = converted->transfer;
  record.transfer.id = CompactId::numbered(IdPrefix::Packet, n);
  record.usbmonHeader = converted->header;
  const std::string id(TextOf(record.transfer.id));
  if (!converted->payload.empty()) payloads.insert_or_assign(id, PayloadBytes(converted->payload));
  if (!converted->usbmon_iso.empty()) iso[id].assign(converted->usbmon_iso.begin(), converted->usbmon_iso.end());
  return record;
}

// A usbmon record is written back as it was read: transfer flags, interval,
// start frame and data flag included, on an interface of its own for each
// capture interface the records came from.
TEST(PcapngExport, UsbmonRecordsAreWrittenBackAsRead) {
  struct Case {
    const char* name;
    char event;
    std::uint8_t type;
    std::uint8_t data_flag;
    std::int32_t status;
    std::int32_t interval;
    std::int32_t start_frame;
    std::uint32_t flags;
    std::size_t data;
    std::uint32_t interface;
  };
  const Case cases[] = {
      {"bulk IN submission", 'S', 3, '<', -115, 0, 0, 0x201, 0, 0},
      {"short bulk IN completion", 'C', 3, 0, -121, 0, 0, 0x201, 5, 2},
      {"OUT completion without data", 'C', 3, '>', 0, 0, 0, 0x004, 0, 2},
      {"interrupt completion", 'C', 1, 0, 0, 8, 0, 0x204, 4, 0},
      {"wide interval and a start frame", 'C', 1, 0, 0, 0x12345, 7, 0x204, 4, 0},
  };
  CaptureSession session;
  std::vector<std::vector<std::uint8_t>> records;
  for (const Case& c : cases) {
    testing::UsbmonHeader h;
    h.event = c.event;
    h.transfer_type = c.type;
    h.data_flag = c.data_flag;
    h.status = c.status;
    h.length = 64;
    h.interval = c.interval;
    h.start_frame = c.start_frame;
    h.transfer_flags = c.flags;
    h.ts_sec = 1767225600;
    h.ts_usec = 250;
    records.push_back(h.record(std::vector<std::uint8_t>(c.data, 0x5A)));
    session.records.push_back(
        converted_record(records.back(), c.interface, session.payloads, session.usbmonIso, session.records.size()));
  }
  const std::string out = render_pcapng_export(session);
  const Blocks b = blocks_of(out);
  EXPECT_EQ(b.interfaces, 2u);  // capture interfaces 0 and 2, in that order
  ASSERT_EQ(b.headers.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(b.packet_interfaces[i], cases[i].interface == 0 ? 0u : 1u);
    EXPECT_EQ(out.substr(b.headers[i], records[i].size()), std::string(records[i].begin(), records[i].end()));
  }
}

// `plain`, the file of a session not read live, with the section header a
// live session's file has instead of its own: the same but for the comment
// saying that the file's verdicts are the capture's.
std::string with_live_section_comment(const std::string& plain) {
  const std::string_view comment = kLiveVerdictsSectionComment;
  const std::size_t padded = (comment.size() + 3) & ~std::size_t{3};
  const auto length = static_cast<std::uint32_t>(28 + 4 + padded + 4);
  std::string out;
  const auto put = [&out](std::uint64_t v, int size) {
    for (int i = 0; i < size; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(0x0A0D0D0A, 4);
  put(length, 4);
  out += plain.substr(8, 16);  // byte-order magic, version, section length
  put(1, 2);
  put(comment.size(), 2);
  out += comment;
  out.append(padded - comment.size() + 4, '\0');  // padding, end of options
  put(length, 4);
  EXPECT_EQ(le(plain, 4, 4), 28u);
  return out + plain.substr(28);
}

// A live capture keeps what the kernel's usbmon header said just as an import
// of the same events does: its pcapng export gives every event back as the
// kernel delivered it, byte for byte the import's export but for the section
// header's comment.
TEST(PcapngExport, LiveSessionWritesTheUsbmonHeaderBackAsTheImportDoes) {
  struct Case {
    const char* name;
    char event;
    std::uint8_t type;
    std::uint8_t data_flag;
    std::int32_t status;
    std::int32_t interval;
    std::int32_t start_frame;
    std::uint32_t flags;
    std::uint32_t iso_descriptors;
    std::size_t data;  // bytes after the header, descriptors included
  };
  const Case cases[] = {
      {"bulk IN submission", 'S', 3, '<', -115, 0, 0, 0x201, 0, 0},
      {"short bulk IN completion", 'C', 3, 0, -121, 0, 0, 0x201, 0, 5},
      {"OUT completion without data", 'C', 3, '>', 0, 0, 0, 0x004, 0, 0},
      {"interrupt completion", 'C', 1, 0, 0, 8, 0, 0x204, 0, 4},
      {"wide interval and a start frame", 'C', 1, 0, 0, 0x12345, 7, 0x204, 0, 4},
      {"isochronous completion", 'C', 0, 0, -18, 1, 0x2F1, 0x2, 3, 3 * 16 + 10},
      {"isochronous submission without descriptors", 'S', 0, '<', -115, 1, 0, 0x2, 0, 0},
  };
  std::vector<CaptureRecord> records;
  test_support::RecordingEventSink batches;
  LiveCaptureSink sink = new_live_capture_sink({}, {}, std::make_shared<std::atomic<bool>>(false));
  for (const Case& c : cases) {
    testing::UsbmonHeader h;
    h.urb_id += records.size();
    h.event = c.event;
    h.transfer_type = c.type;
    h.endpoint = 0x83;
    h.data_flag = c.data_flag;
    h.status = c.status;
    h.length = 64;
    h.interval = c.interval;
    h.start_frame = c.start_frame;
    h.transfer_flags = c.flags;
    h.iso_descriptors = c.iso_descriptors;
    h.ts_sec = 1767225600;
    h.ts_usec = 250 + static_cast<std::int32_t>(records.size());
    std::vector<std::uint8_t> data(c.data);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0x40 + i);
    CaptureRecord record;
    record.data = h.record(data);
    record.ts_sec = static_cast<std::uint32_t>(h.ts_sec);
    record.ts_usec = static_cast<std::uint32_t>(h.ts_usec);
    record.link_type = 220;
    records.push_back(record);

    // As the capture loop reads it from the kernel: the header, then the data.
    UsbmonHeader header;
    std::copy_n(record.data.begin(), header.size(), header.begin());
    DecodedUsbmonEvent event = decode_usbmon_event(header, data);
    ingest_live_transfer(sink, std::move(event.transfer), std::move(event.payload), event.header,
                         std::move(event.usbmonIso));
    if (records.size() % 3 == 0) flush_live_batch(sink, batches);
  }
  flush_live_batch(sink, batches);
  SessionModel live = initial_session_state();
  clear_session(live);
  live.source = SessionSource::live();
  for (LiveCaptureBatch& batch : batches.batches) ingest_live_batch(live, std::move(batch));

  const std::string out = render_pcapng_export(build_capture_session(live));
  const Blocks b = blocks_of(out);
  ASSERT_EQ(b.headers.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::vector<std::uint8_t>& record = records[i].data;
    EXPECT_EQ(le(out, b.headers[i] - 8, 4), record.size());  // the captured length
    EXPECT_EQ(out.substr(b.headers[i], record.size()), std::string(record.begin(), record.end()));
  }
  auto imported = import_capture_records(records, "same-events.pcap");
  ASSERT_TRUE(imported.ok()) << imported.error();
  EXPECT_EQ(out, with_live_section_comment(render_pcapng_export(*imported)));
}

// Record `n` of a live session's test: an IN record that moves no data, `ms`
// milliseconds into the capture, of the device whose key ends with its
// address digit; a control record carries a vendor request.
UsbTransfer empty_in_record(std::size_t n, const char* event, const char* urb, const char* device,
                            UsbTransferType type, std::uint8_t endpoint, std::optional<std::int32_t> status,
                            std::int64_t ms) {
  UsbTransfer t = bulk_in_callback();
  t.id = "packet-" + std::to_string(n);
  t.timestamp = format_rfc3339_micros(1767225600 + ms / 1000, (ms % 1000) * 1000);
  t.eventType = event;
  t.urbId = urb;
  t.deviceKey = device;
  t.address = static_cast<std::uint16_t>(device[std::string_view(device).size() - 1] - '0');
  t.transferType = type;
  t.endpoint = endpoint;
  t.endpointLabel = format_endpoint_label(endpoint, UsbDirection::In);
  t.status = status;
  t.actualLength = 0;
  t.capturedLength = 0;
  if (type == UsbTransferType::Control) t.setup = UsbSetupPacket{0xC0, 0x5A, 0, 0, 8};
  return t;
}

// A live session's verdicts that rest on more than their record are written
// as the comment of the failed completion they judge, in words: the unplug of
// a device the system reported gone, that of one that left the bus, a control
// request that timed out. No other record carries one, every packet's bytes
// are those of the same session not read live, whose file has no comment at
// all; opened again, the file reads those verdicts, its rows and records
// marked as the live session's.
TEST(PcapngExport, ALiveSessionsVerdictsAreCommentsOnTheCompletionsTheyJudge) {
  std::vector<UsbTransfer> transfers;
  const auto add = [&](const char* event, const char* urb, const char* device, UsbTransferType type,
                       std::uint8_t endpoint, std::optional<std::int32_t> status, std::int64_t ms) {
    transfers.push_back(empty_in_record(transfers.size(), event, urb, device, type, endpoint, status, ms));
  };
  add("submission", "a1", "linux:3:7", UsbTransferType::Bulk, 0x81, std::nullopt, 0);
  add("submission", "b1", "linux:3:7", UsbTransferType::Control, 0x80, std::nullopt, 1);
  add("callback", "b1", "linux:3:7", UsbTransferType::Control, 0x80, -2, 5001);
  add("submission", "c1", "linux:3:8", UsbTransferType::Bulk, 0x81, std::nullopt, 5002);
  add("callback", "a1", "linux:3:7", UsbTransferType::Bulk, 0x81, -71, 5003);
  add("callback", "c1", "linux:3:8", UsbTransferType::Bulk, 0x81, -71, 5004);
  add("submission", "d1", "linux:3:8", UsbTransferType::Bulk, 0x81, std::nullopt, 5005);
  add("callback", "d1", "linux:3:8", UsbTransferType::Bulk, 0x81, -71, 5006);
  CaptureSession live = session_of(transfers);
  live.rows = ChunkedList<TransactionRow>(build_transaction_index(live.records, {}));
  live.snapshot.sessionId = "live-0b7e2c4a-3f61-4c55-9d0e-5a1f2b3c4d5e";
  keep_disconnected_devices(live.snapshot.metadata, std::vector<std::string>{"linux:3:7"});
  live.records.edit(2).failureAccused = true;
  live.records.edit(4).failureExcused = true;
  live.records.edit(5).failureExcused = true;
  CaptureSession opened = live;
  opened.snapshot.sessionId = "import-1";

  const auto walk = [](const std::string& file) {
    const ByteSpan bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    std::vector<std::string> data;
    std::vector<CapturePacketComment> comments;
    const Status walked = walk_capture_file(
        bytes, [&](const CaptureRecordView& r) { data.emplace_back(r.data.begin(), r.data.end()); }, nullptr, nullptr,
        nullptr, &comments);
    EXPECT_TRUE(walked) << walked.error();
    return std::pair(data, comments);
  };
  const std::string file = render_pcapng_export(live);
  const auto [data, comments] = walk(file);
  EXPECT_EQ(comments,
            (std::vector<CapturePacketComment>{
                {0, std::string(kLiveVerdictsSectionComment), true},
                {2, "Quillon verdict: an error. The host cancelled this control request only after waiting a second "
                    "or more for it: it timed out.",
                 false},
                {4, "Quillon verdict: no error. The system reported the device disconnected: this failure is its "
                    "unplug.",
                 false},
                {5, "Quillon verdict: no error. The device left the bus: this failure is its unplug.", false}}));
  const auto [plain_data, plain_comments] = walk(render_pcapng_export(opened));
  EXPECT_EQ(data, plain_data);
  EXPECT_TRUE(plain_comments.empty());

  auto imported = import_capture(ByteSpan(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()),
                                 "live.pcapng");
  ASSERT_TRUE(imported.ok()) << imported.error();
  std::string marks;
  for (const PreviewedTransfer& r : imported->records) marks += r.failureExcused ? 'E' : r.failureAccused ? 'A' : '.';
  EXPECT_EQ(marks, "..A.EE..");
  std::vector<bool> errors;
  for (const TransactionRow& row : imported->rows) errors.push_back(row.isError);
  EXPECT_EQ(errors, (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(imported->snapshot.statistics.errorCount, 2u);
  EXPECT_TRUE(reads_live_verdicts(imported->snapshot));
  // Written again, the file says the same.
  EXPECT_EQ(walk(render_pcapng_export(*imported)).second, comments);
}

// A live session whose capture marked no failure says so too: its section
// header's comment, and nothing else, sets its file apart from the same
// session's not read live. Here a keyboard's read fails with -71 while
// another device's traffic goes on for a second and a half, which an import
// reads as the keyboard's unplug, and the live session as an error (say its
// capture stopped too soon to tell). Opened again, the live session's file
// reads that error, says its verdicts are the capture's, and writes the same
// file again; the other reads no error.
TEST(PcapngExport, ALiveSessionThatMarkedNoFailureSaysItsVerdictsAreTheCaptures) {
  std::vector<UsbTransfer> transfers;
  const auto add = [&](const char* event, const char* urb, const char* device, std::optional<std::int32_t> status,
                       std::int64_t ms) {
    transfers.push_back(
        empty_in_record(transfers.size(), event, urb, device, UsbTransferType::Interrupt, 0x81, status, ms));
  };
  add("submission", "a1", "linux:3:7", std::nullopt, 0);
  add("callback", "a1", "linux:3:7", -71, 1);
  for (std::int64_t ms = 500; ms <= 1500; ms += 500) {
    add("submission", "b1", "linux:3:8", std::nullopt, ms);
    add("callback", "b1", "linux:3:8", 0, ms + 1);
  }
  CaptureSession live = session_of(transfers);
  live.rows = ChunkedList<TransactionRow>(build_transaction_index(live.records, {}));
  live.snapshot.sessionId = "live-0b7e2c4a-3f61-4c55-9d0e-5a1f2b3c4d5e";
  CaptureSession opened = live;
  opened.snapshot.sessionId = "import-1";

  const std::string file = render_pcapng_export(live);
  const std::string plain = render_pcapng_export(opened);
  EXPECT_EQ(file, with_live_section_comment(plain));
  const auto import = [](const std::string& bytes, const char* name) {
    auto imported = import_capture(ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), name);
    EXPECT_TRUE(imported.ok()) << imported.error();
    return std::move(imported.value());
  };
  const CaptureSession reopened = import(file, "live.pcapng");
  ASSERT_EQ(reopened.rows.size(), 4u);
  EXPECT_TRUE(reopened.rows[0].isError);
  EXPECT_EQ(reopened.snapshot.statistics.errorCount, 1u);
  EXPECT_TRUE(reads_live_verdicts(reopened.snapshot));
  EXPECT_EQ(render_pcapng_export(reopened), file);
  const CaptureSession other = import(plain, "opened.pcapng");
  EXPECT_FALSE(other.rows[0].isError);
  EXPECT_EQ(other.snapshot.statistics.errorCount, 0u);
  EXPECT_FALSE(reads_live_verdicts(other.snapshot));
}

// A Windows or macOS completion is written with a status the import of a
// usbmon capture judges as the session judged the captured one (`error`):
// the Linux errno of its meaning where that errno is judged alike, the
// usbmon status of an excused failure's meaning, and 0 for what those
// platforms read as no error. usbmon's own statuses are written as captured.
TEST(PcapngExport, CompletionStatusesKeepTheSessionsVerdicts) {
  struct Case {
    const char* device;
    std::uint32_t status;
    bool error;
    std::int32_t written;
  };
  const Case cases[] = {
      {"windows:1:3", 0, false, 0},
      {"windows:1:3", 0x40000000, false, 0},   // PENDING: no error on Windows, -115 would be one
      {"windows:1:3", 0xC0000004, true, -32},  // STALL_PID that is a fault
      {"windows:1:3", 0xC0000004, false, -32},  // STALL_PID the request allows: allowed again
      {"windows:1:3", 0xC0010000, false, -2},  // CANCELED
      {"windows:1:3", 0xC0010000, true, -2},   // a control request cancelled once it timed out: by its wait again
      {"windows:1:3", 0xC0000120, false, -2},  // STATUS_CANCELLED
      {"windows:1:3", 0xC0000011, true, -71},  // XACT_ERROR of a device still there
      {"windows:1:3", 0xC0000011, false, -108},  // XACT_ERROR of a device leaving
      {"windows:1:3", 0x80000300, false, -108},  // INVALID_PARAMETER of a device leaving
      {"windows:1:3", 0x80000300, true, -71},    // INVALID_PARAMETER that is a fault: no answer, not EINVAL
      {"windows:1:3", 0xC0007000, true, -71},    // DEVICE_GONE that is a fault
      {"windows:1:3", 0xC0000005, true, -71},    // DEV_NOT_RESPONDING
      {"windows:1:3", 0xC0000001, true, -84},    // CRC
      {"windows:1:3", 0xC0000012, true, -75},    // BABBLE_DETECTED
      {"windows:1:3", 0xC0000009, true, -5},     // DATA_UNDERRUN: -121 is a routine short read on Linux
      {"windows:1:3", 0x80000900, true, -5},     // ERROR_SHORT_TRANSFER, the same
      {"windows:1:3", 0xC0006000, true, -5},     // TIMEOUT: the device answered; -110 is no answer
      {"windows:1:3", 0xC0000010, true, -5},     // FIFO: a fault; -71 could be an unplug
      {"windows:1:3", 0xC0000030, true, -5},     // ENDPOINT_HALTED: a fault; -32 could be allowed
      {"windows:1:3", 0x80000200, true, -22},    // INVALID_URB_FUNCTION
      {"windows:1:3", 0x84BB30F0, true, static_cast<std::int32_t>(0x84BB30F0)},  // no errno: as captured
      {"macos:20:3", 0xE0005000, true, -32},     // pipe stalled
      {"macos:20:3", 0xE00002EB, false, -2},     // aborted
      {"macos:20:3", 0xE00002ED, true, -71},     // not responding
      {"macos:20:3", 0xE00002ED, false, -108},   // not responding: the device left
      {"macos:20:3", 0xE00002C0, true, -71},     // no device, a fault: no answer
      {"macos:20:3", 0xE00002E7, true, -5},      // underrun
      {"macos:20:3", 0xE00002D6, true, -5},      // timeout
      {"macos:20:3", 0xC0000004, true, static_cast<std::int32_t>(0xC0000004)},
      {"linux:1:3", 0xFFFFFFE0, true, -32},
      {"linux:1:3", 0xFFFFFFB9, false, -71},     // an unplug's EPROTO stays as captured
      {"linux:1:3", 0xFFFFFF8D, false, -115},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + std::to_string(c.status) + (c.error ? " error" : " no error"));
    EXPECT_EQ(pcapng_completion_status(c.device, static_cast<std::int32_t>(c.status), c.error), c.written);
  }

  // The session's verdict is the record's: an excused one is written as excused.
  UsbTransfer t = bulk_in_callback();
  t.deviceKey = "windows:1:3";
  t.status = static_cast<std::int32_t>(0xC0000011u);
  CaptureSession session = session_of({t, t});
  session.records[1].failureExcused = true;
  const std::string out = render_pcapng_export(session);
  const Blocks b = blocks_of(out);
  ASSERT_EQ(b.headers.size(), 2u);
  EXPECT_EQ(static_cast<std::int32_t>(le(out, b.headers[0] + 28, 4)), -71);
  EXPECT_EQ(static_cast<std::int32_t>(le(out, b.headers[1] + 28, 4)), -108);
}

UsbTransfer windows_control(const char* id, const char* event, std::optional<std::int32_t> status) {
  UsbTransfer t;
  t.id = id;
  t.timestamp = "2026-01-01T00:00:01Z";
  t.urbId = "ffff80001f90c010";
  t.eventType = event;
  t.deviceKey = "windows:1:3";
  t.bus = 1;
  t.address = 3;
  t.direction = UsbDirection::In;
  t.endpoint = 0x80;
  t.transferType = UsbTransferType::Control;
  t.status = status;
  if (std::string_view(event) == "submission") t.setup = UsbSetupPacket{0x80, 6, 0x0100, 0, 18};
  return t;
}

// A USBPcap control transfer completes with its data stage and again with
// its status stage; usbmon completes a URB once. The status stage is left
// out after a data stage, and a failure it reports moves onto that
// completion; a request without data stage keeps its status stage.
TEST(PcapngExport, StatusStageAfterADataStageIsNoSecondCompletion) {
  CaptureSession s = session_of({
      windows_control("packet-0", "submission", std::nullopt),
      windows_control("packet-1", "callback", 0),                                     // data stage
      windows_control("packet-2", "callback", static_cast<std::int32_t>(0xC0000004u)),  // status stage
      windows_control("packet-3", "submission", std::nullopt),
      windows_control("packet-4", "callback", 0),  // status stage, no data stage before it
  });
  s.records[2].usbmonHeader.source = UsbmonHeaderFields::kStatusStage;
  s.records[4].usbmonHeader.source = UsbmonHeaderFields::kStatusStage;
  const std::string out = render_pcapng_export(s);
  const Blocks b = blocks_of(out);
  ASSERT_EQ(b.headers.size(), 4u);
  const std::string types = {out[b.headers[0] + 8], out[b.headers[1] + 8], out[b.headers[2] + 8], out[b.headers[3] + 8]};
  EXPECT_EQ(types, "SCSC");
  EXPECT_EQ(static_cast<std::int32_t>(le(out, b.headers[1] + 28, 4)), -32);  // the stall of the status stage
  EXPECT_EQ(static_cast<std::int32_t>(le(out, b.headers[3] + 28, 4)), 0);
}

// A USBPcap control read whose submission the capture lacks is one row, its
// status stage joined to its data stage, and its own pcapng reopens with the
// same rows: one completion each, a failing status stage's STALL carried by
// it. A status stage with no data stage before it stays a row of its own.
TEST(PcapngExport, AControlReadWithoutItsSubmissionReopensAsOneRow) {
  const auto stage = [](std::uint64_t irp, std::uint8_t number, std::uint32_t status) {
    testing::UsbpcapHeader h;
    h.header_length = 28;
    h.irp_id = irp;
    h.function = 0x0008;  // CONTROL_TRANSFER
    h.info = 1;
    h.status = static_cast<std::int32_t>(status);
    h.endpoint = 0x80;
    h.transfer_type = 2;
    h.stage = number;
    return h;
  };
  constexpr std::uint8_t kData = 1;
  constexpr std::uint8_t kStatus = 2;
  const std::vector<std::uint8_t> two{0x00, 0x00};
  const testing::Bytes file = testing::PcapBuilder(249)
                                  .record(1767225600, 100, stage(0xa000, kData, 0).record(two))
                                  .record(1767225600, 117, stage(0xa000, kStatus, 0).record())
                                  .record(1767225600, 300, stage(0xb000, kData, 0).record(two))
                                  .record(1767225600, 317, stage(0xb000, kStatus, 0xC0000004).record())
                                  .record(1767225600, 500, stage(0xc000, kStatus, 0).record())
                                  .bytes();
  auto capture = import_capture(file, "usbpcap.pcap");
  ASSERT_TRUE(capture) << capture.error();
  const std::string exported = render_pcapng_export(*capture);
  EXPECT_EQ(blocks_of(exported).headers.size(), 3u);
  auto reopened = import_capture(std::vector<std::uint8_t>(exported.begin(), exported.end()), "again.pcapng");
  ASSERT_TRUE(reopened) << reopened.error();
  const auto rows = [](const CaptureSession& s) {
    std::vector<std::string> out;
    for (const TransactionRow& row : s.rows) {
      out.push_back(row.timestamp.str() + " " + std::to_string(counted_bytes(row)) + " B" +
                    (completion_is_error(row) ? " error" : ""));
    }
    return out;
  };
  const std::vector<std::string> expected{"2026-01-01T00:00:00.000100Z 2 B", "2026-01-01T00:00:00.000300Z 2 B error",
                                          "2026-01-01T00:00:00.000500Z 0 B"};
  EXPECT_EQ(rows(*capture), expected);
  EXPECT_EQ(rows(*reopened), expected);
  EXPECT_EQ(reopened->snapshot.statistics.errorCount, capture->snapshot.statistics.errorCount);
  EXPECT_EQ(pcapng_export_warning(*capture), "");
}

// A USBPcap capture exported as pcapng and opened again reads with the
// capture's verdicts: the same rows fail, PENDING and a cancel are no
// errors, a fault is one, the failure of a device leaving is excused, and a
// write's bytes count once either way. What usbmon cannot say (the stalled
// write's unknown count, the failed record of no transfer) the warning says.
TEST(PcapngExport, AUsbpcapCaptureReopensWithItsVerdicts) {
  const auto on = [](std::uint64_t irp, std::uint8_t device, std::uint8_t endpoint, std::uint8_t type,
                     std::optional<std::uint32_t> status) {
    testing::UsbpcapHeader h;
    h.irp_id = irp;
    h.device = device;
    h.endpoint = endpoint;
    h.transfer_type = type;
    if (status) {
      h.info = 1;
      h.status = static_cast<std::int32_t>(*status);
    }
    return h;
  };
  constexpr std::uint8_t kBulk = 3;
  constexpr std::uint8_t kInterrupt = 1;
  testing::UsbpcapHeader abort = on(0xffff80000000a000, 5, 0x81, 0xFE, std::nullopt);
  abort.function = 0x0002;  // ABORT_PIPE
  testing::UsbpcapHeader aborted = abort;
  aborted.info = 1;
  aborted.status = static_cast<std::int32_t>(0x80000300u);  // INVALID_PARAMETER: the device is gone
  // Refused while the device stays (it answers after): a fault.
  testing::UsbpcapHeader reset = on(0xffff80000000b000, 3, 0x82, 0xFE, 0x80000300);
  reset.function = 0x001E;  // SYNC_RESET_PIPE_AND_CLEAR_STALL
  const std::vector<std::uint8_t> sent(64, 0x5a);
  const std::vector<std::uint8_t> stalled(32, 0xa5);
  const testing::Bytes file =
      testing::PcapBuilder(249)
          .record(1767225600, 100, on(0xffff800000001000, 3, 0x02, kBulk, std::nullopt).record(sent))
          .record(1767225600, 200, on(0xffff800000001000, 3, 0x02, kBulk, 0).record())
          .record(1767225600, 300, on(0xffff800000002000, 3, 0x02, kBulk, std::nullopt).record(stalled))
          .record(1767225600, 400, on(0xffff800000002000, 3, 0x02, kBulk, 0xC0000004).record())  // STALL
          .record(1767225600, 500, on(0xffff800000003000, 3, 0x81, kInterrupt, std::nullopt).record())
          .record(1767225600, 600, on(0xffff800000003000, 3, 0x81, kInterrupt, 0x40000000).record())  // PENDING
          .record(1767225600, 700, on(0xffff800000004000, 3, 0x82, kBulk, std::nullopt).record())
          .record(1767225600, 800, on(0xffff800000004000, 3, 0x82, kBulk, 0xC0010000).record())  // CANCELED
          .record(1767225600, 900, on(0xffff800000005000, 3, 0x82, kBulk, std::nullopt).record())
          .record(1767225600, 1000, on(0xffff800000005000, 3, 0x82, kBulk, 0xC0000009).record())  // DATA_UNDERRUN
          .record(1767225600, 1100, reset.record())
          .record(1767225600, 1200, on(0xffff800000007000, 3, 0x81, kInterrupt, std::nullopt).record())
          .record(1767225600, 1300, on(0xffff800000007000, 3, 0x81, kInterrupt, 0).record(std::vector<std::uint8_t>{1, 2}))
          .record(1767225600, 2000, on(0xffff800000006000, 5, 0x81, kInterrupt, std::nullopt).record())
          .record(1767225600, 2100, on(0xffff800000006000, 5, 0x81, kInterrupt, 0xC0000011).record())  // XACT
          .record(1767225600, 2200, abort.record())
          .record(1767225600, 2300, aborted.record())
          .bytes();
  auto capture = import_capture(file, "usbpcap.pcap");
  ASSERT_TRUE(capture) << capture.error();
  const std::string exported = render_pcapng_export(*capture);
  auto reopened = import_capture(std::vector<std::uint8_t>(exported.begin(), exported.end()), "again.pcapng");
  ASSERT_TRUE(reopened) << reopened.error();

  // Rows by what the export keeps of them: their time and request id.
  const auto verdicts = [](const CaptureSession& s) {
    std::map<std::pair<std::string, std::string>, bool> out;
    for (const TransactionRow& row : s.rows) {
      if (row.transferType == UsbTransferType::Unknown) continue;  // no transfer: left out
      out[{row.timestamp.str(), row.urbId.str()}] = completion_is_error(row);
    }
    return out;
  };
  const auto failing = [&](const CaptureSession& s) {
    std::vector<std::string> out;
    for (const auto& [key, error] : verdicts(s)) {
      if (error) out.push_back(key.first);
    }
    return out;
  };
  EXPECT_EQ(failing(*capture), (std::vector<std::string>{"2026-01-01T00:00:00.000300Z",    // the stalled write
                                                         "2026-01-01T00:00:00.000900Z"}));  // the underrun
  EXPECT_EQ(verdicts(*reopened), verdicts(*capture));
  EXPECT_EQ(capture->snapshot.statistics.errorCount, 3u);  // the refused reset counts too
  EXPECT_EQ(reopened->snapshot.statistics.errorCount, 2u);
  EXPECT_EQ(capture->snapshot.statistics.totalBytes, 64u + 2u);
  EXPECT_EQ(reopened->snapshot.statistics.totalBytes, 64u + 2u);
  EXPECT_EQ(pcapng_export_warning(*capture),
            "3 USBPcap records carry no transfer (a URB function such as ABORT_PIPE) and were left out: a usbmon "
            "capture has no event for them. 1 of them failed: the export counts that error no more. 1 Windows "
            "write does not record how many bytes went (a write that failed, or one whose submission the capture "
            "lacks) and is written as sending 0 bytes: a usbmon completion cannot say its count is unknown.");
}

// A USBPcap capture records IRPs of the stack (an aborted pipe) and URB
// functions USBPcap does not decode as records that carry no transfer.
// usbmon has no event for them: they are left out, not written as transfers
// of some type on their endpoint, and the export's warning counts them.
TEST(PcapngExport, UsbpcapRecordsOfNoTransferAreLeftOutAndCounted) {
  testing::UsbpcapHeader report;
  report.irp_id = 0xffff800028486a60ull;
  report.endpoint = 0x81;
  report.transfer_type = 1;  // interrupt
  testing::UsbpcapHeader reported = report;
  reported.info = 1;
  testing::UsbpcapHeader abort = report;
  abort.function = 0x0002;  // ABORT_PIPE
  abort.transfer_type = 0xFE;
  testing::UsbpcapHeader aborted = abort;
  aborted.info = 1;
  aborted.status = static_cast<std::int32_t>(0x80000300u);
  testing::UsbpcapHeader unknown;
  unknown.function = 0x002A;
  unknown.endpoint = 0x00;
  unknown.transfer_type = 0xFF;
  const std::vector<std::uint8_t> keys = {0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
  const testing::Bytes file = testing::PcapBuilder(249)
                                  .record(1767225600, 100, unknown.record())
                                  .record(1767225600, 200, report.record())
                                  .record(1767225600, 300, reported.record(keys))
                                  .record(1767225600, 400, abort.record())
                                  .record(1767225600, 500, aborted.record())
                                  .bytes();
  auto imported = import_capture(file, "usbpcap.pcap");
  ASSERT_TRUE(imported) << imported.error();
  ASSERT_EQ(imported->records.size(), 5u);
  const std::string out = render_pcapng_export(*imported);
  const Blocks b = blocks_of(out);
  ASSERT_EQ(b.headers.size(), 2u);
  for (std::size_t h : b.headers) {
    EXPECT_EQ(out[h + 9], 1);                                  // interrupt
    EXPECT_EQ(static_cast<std::uint8_t>(out[h + 10]), 0x81);  // on its own endpoint
  }
  EXPECT_EQ(out[b.headers[0] + 8], 'S');
  EXPECT_EQ(out[b.headers[1] + 8], 'C');
  EXPECT_EQ(pcapng_export_warning(*imported),
            "3 USBPcap records carry no transfer (a URB function such as ABORT_PIPE) and were left out: a usbmon "
            "capture has no event for them.");
  // A usbmon record of a type it does not name is still a transfer.
  UsbTransfer linux_unknown = bulk_in_callback();
  linux_unknown.transferType = UsbTransferType::Unknown;
  const CaptureSession usbmon = session_of({linux_unknown});
  EXPECT_EQ(pcapng_export_warning(usbmon), "");
  EXPECT_EQ(blocks_of(render_pcapng_export(usbmon)).headers.size(), 1u);
}

}  // namespace
}  // namespace quillon
