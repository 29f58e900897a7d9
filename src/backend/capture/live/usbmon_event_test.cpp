/*
 * Builds usbmon headers from small specs, decodes them together with their data bytes, and checks
 * the transfer, payload and kept header bytes that come out. The first three tests compare against
 * literal expectations for setup packets, event fields, lengths and isochronous tables. The last
 * one feeds the same bytes to the capture-file importer and requires equal results, so a change to
 * either decoder must be matched in the other. Several tests change one spec step by step, so
 * their order matters: each decode sees the values set earlier.
 */
#include "backend/capture/linux/usbmon_event.h"

#include <gtest/gtest.h>

#include "backend/capture/live/usbmon_test_support.h"
#include "usb-core/convert/usbmon_record.h"

namespace quillon {
namespace {

using test_support::make_usbmon_header;
using test_support::UsbmonEventSpec;

DecodedUsbmonEvent decode(const UsbmonEventSpec& spec) {
  return decode_usbmon_event(make_usbmon_header(spec), spec.data);
}

TEST(UsbmonEvent, ControlSetupOnlyOnSubmissionsWithValidFlag) {
  UsbmonEventSpec s;
  s.xfer = 2;
  s.epnum = 0x80;
  s.setup_flag = 0;
  // The 16-bit fields are little-endian: bytes 0x00, 0x01 give wValue 0x0100, and 0x12, 0x00 give
  // wLength 18.
  s.setup = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
  auto e = decode(s);
  ASSERT_TRUE(e.transfer.setup.has_value());
  EXPECT_EQ(e.transfer.setup->bmRequestType, 0x80);
  EXPECT_EQ(e.transfer.setup->bRequest, 6);
  EXPECT_EQ(e.transfer.setup->wValue, 0x0100);
  EXPECT_EQ(e.transfer.setup->wIndex, 0);
  EXPECT_EQ(e.transfer.setup->wLength, 18);
  EXPECT_EQ(e.transfer.transferType, UsbTransferType::Control);

  // A flag of zero marks the setup bytes as present; any character there, such as '-', says they
  // were not captured. Flag and type are put back after their checks so that each later
  // expectation fails for one reason only.
  s.setup_flag = '-';
  EXPECT_FALSE(decode(s).transfer.setup.has_value());
  s.setup_flag = 0;
  s.type = 'C';
  EXPECT_FALSE(decode(s).transfer.setup.has_value());
  s.type = 'S';
  s.xfer = 3;  // bulk: setup bytes are never a setup packet
  EXPECT_FALSE(decode(s).transfer.setup.has_value());
}

TEST(UsbmonEvent, FieldsByTable) {
  struct Case {
    char type;
    std::int32_t status;
    std::string event;
    // Only completions and submit errors carry a result. For a submission the -115 in the header
    // must come out as no status, and an unknown type gets neither a status nor a specific event
    // name.
    std::optional<std::int32_t> expected_status;
  } cases[] = {
      {'C', 0, "callback", 0},
      {'S', -115, "submission", std::nullopt},
      {'E', -2, "submit-error", -2},
      {'Z', -5, "event", std::nullopt},
  };
  for (const auto& c : cases) {
    UsbmonEventSpec s;
    s.type = c.type;
    s.status = c.status;
    auto e = decode(s);
    EXPECT_EQ(e.transfer.eventType, c.event);
    EXPECT_EQ(e.transfer.status, c.expected_status) << c.type;
  }

  // The endpoint keeps the direction bit and the low four number bits, so 0xFF becomes 0x8F: bit
  // 0x80 means IN and 0x0F is the number.
  struct Ep {
    std::uint8_t byte, endpoint;
    UsbDirection dir;
    const char* label;
  } eps[] = {{0x81, 0x81, UsbDirection::In, "0x81 IN"},
             {0x02, 0x02, UsbDirection::Out, "0x02 OUT"},
             {0xFF, 0x8F, UsbDirection::In, "0x8f IN"}};
  for (const auto& c : eps) {
    UsbmonEventSpec s;
    s.epnum = c.byte;
    auto e = decode(s);
    EXPECT_EQ(e.transfer.endpoint, c.endpoint);
    EXPECT_EQ(e.transfer.direction, c.dir);
    EXPECT_EQ(e.transfer.endpointLabel, c.label);
  }

  UsbmonEventSpec s;
  s.bus = 3;
  s.devnum = 7;
  // Transfer types run from 0 to 3, so 7 must map to Unknown instead of being taken for a valid
  // one.
  s.xfer = 7;
  s.urb = 255;
  s.sec = 1764325000;
  s.usec = 123;
  auto e = decode(s);
  EXPECT_EQ(e.transfer.deviceKey, "linux:3:7");
  EXPECT_EQ(e.transfer.bus, 3);
  EXPECT_EQ(e.transfer.address, 7);
  EXPECT_EQ(e.transfer.transferType, UsbTransferType::Unknown);
  EXPECT_EQ(e.transfer.urbId, "ff");
  // Microseconds are padded to six digits: 123 becomes .000123, not .123.
  EXPECT_EQ(e.transfer.timestamp, "2025-11-28T10:16:40.000123Z");
  EXPECT_TRUE(e.transfer.id.empty());
  EXPECT_FALSE(e.transfer.dataRef.has_value());
  s.urb = 0;
  EXPECT_EQ(decode(s).transfer.urbId, "0");
}

TEST(UsbmonEvent, LengthsAndIsochronousDescriptors) {
  UsbmonEventSpec s;
  s.type = 'C';
  s.length = 512;
  // The length stays 512 while only 64 bytes were captured, so the two must be reported
  // separately.
  s.data.assign(64, 0xAB);
  auto e = decode(s);
  EXPECT_EQ(e.transfer.requestedLength, 512u);
  EXPECT_EQ(e.transfer.actualLength, 512u);
  EXPECT_EQ(e.transfer.capturedLength, 64u);
  EXPECT_EQ(e.payload.size(), 64u);

  s.xfer = 0;
  // Each descriptor takes 16 bytes, so two need 32; with only 20 bytes of data the table is
  // incomplete and nothing is left for the payload.
  s.iso_descriptors = 2;
  s.data.assign(20, 1);
  e = decode(s);
  EXPECT_TRUE(e.payload.empty());
  EXPECT_EQ(e.transfer.capturedLength, 0u);
  EXPECT_TRUE(e.usbmonIso.empty());  // a table cut short is not kept
  // Numbered bytes show where the split falls: 0 to 31 are the table, and the payload starts at
  // 32.
  s.data.assign(40, 0);
  for (int i = 0; i < 40; ++i) s.data[i] = static_cast<std::uint8_t>(i);
  s.setup = {1, 0, 0, 0, 2, 0, 0, 0};  // error count 1, packet count 2
  s.start_frame = 0x2F1;
  e = decode(s);
  EXPECT_EQ(e.payload, std::vector<std::uint8_t>({32, 33, 34, 35, 36, 37, 38, 39}));
  EXPECT_EQ(e.transfer.capturedLength, 8u);
  // Header bytes 40 to 63, then the descriptor table, as an import keeps them.
  const UsbmonHeader header = make_usbmon_header(s);
  std::vector<std::uint8_t> kept(header.begin() + 40, header.end());
  kept.insert(kept.end(), s.data.begin(), s.data.begin() + 32);
  EXPECT_EQ(e.usbmonIso, kept);
  // Without descriptors all 40 bytes are payload, yet the 24 header bytes are still kept; the
  // start frame set above is still in the spec.
  s.iso_descriptors = 0;
  e = decode(s);
  EXPECT_EQ(e.payload.size(), 40u);
  EXPECT_EQ(e.usbmonIso.size(), 24u);
}

// The header fields the event has no place for are read as the importer
// reads them from a capture file of the same events.
TEST(UsbmonEvent, HeaderFieldsAsAnImportReadsThem) {
  struct Case {
    const char* name;
    std::uint8_t xfer;
    char type;
    char data_flag;
    std::int32_t status;
    std::uint32_t interval;
    std::uint32_t start_frame;
    std::uint32_t flags;
    std::uint32_t iso_descriptors;
    std::size_t data;
    // Either 0, the 24 header bytes from 40 to 63, or those plus 16 per isochronous descriptor:
    // two descriptors give 24 + 32 = 56.
    std::size_t kept;  // bytes kept whole beside the event
  } cases[] = {
      {"bulk IN submission", 3, 'S', '<', -115, 0, 0, 0x201, 0, 0, 0},
      {"short bulk IN completion", 3, 'C', 0, -121, 0, 0, 0x201, 0, 5, 0},
      {"OUT completion without data", 3, 'C', '>', 0, 0, 0, 0x004, 0, 0, 0},
      {"interrupt completion", 1, 'C', 0, 0, 8, 0, 0x204, 0, 4, 0},
      {"interval wider than 16 bits", 1, 'C', 0, 0, 0x12345, 0, 0x204, 0, 4, 24},
      {"a start frame", 1, 'C', 0, 0, 1, 7, 0x204, 0, 4, 24},
      {"isochronous completion", 0, 'C', 0, 0, 1, 0x2F1, 0x2, 2, 32 + 6, 24 + 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UsbmonEventSpec s;
    s.xfer = c.xfer;
    s.type = c.type;
    s.data_flag = c.data_flag;
    s.status = c.status;
    s.length = 64;
    s.interval = c.interval;
    s.start_frame = c.start_frame;
    s.transfer_flags = c.flags;
    s.iso_descriptors = c.iso_descriptors;
    s.data.assign(c.data, 0x5A);
    const DecodedUsbmonEvent live = decode(s);
    EXPECT_TRUE(live.header.from_usbmon());
    EXPECT_EQ(live.header.transferFlags, c.flags);
    EXPECT_EQ(live.header.dataFlag, static_cast<std::uint8_t>(c.data_flag));
    // The header field holds 16 bits, so 0x12345 is cut to 0x2345; that row expects 24 kept bytes,
    // which preserve the full interval.
    EXPECT_EQ(live.header.interval, static_cast<std::uint16_t>(c.interval));
    EXPECT_EQ(live.header.interface_id(), 0u);
    EXPECT_EQ(live.usbmonIso.size(), c.kept);

    // The importer takes one contiguous record, the 64-byte header followed directly by the data,
    // whereas the live decoder gets the two separately.
    CaptureRecord record;
    const UsbmonHeader header = make_usbmon_header(s);
    record.data.assign(header.begin(), header.end());
    record.data.insert(record.data.end(), s.data.begin(), s.data.end());
    const std::optional<ConvertedRecord> imported = convert_usbmon_mmapped_record(record, 0);
    // Stops the test before the optional is dereferenced below.
    ASSERT_TRUE(imported.has_value());
    EXPECT_EQ(live.header, imported->header);
    EXPECT_EQ(live.usbmonIso, std::vector<std::uint8_t>(imported->usbmon_iso.begin(), imported->usbmon_iso.end()));
    EXPECT_EQ(live.payload, std::vector<std::uint8_t>(imported->payload.begin(), imported->payload.end()));
  }
}

}  // namespace
}  // namespace quillon
