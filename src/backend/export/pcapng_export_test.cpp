#include "backend/export/pcapng_export.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "usb-core/convert/usbmon_record.h"
#include "usb-core/testing/link_header_builder.h"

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

}  // namespace
}  // namespace quillon
