/*
 * Checks how raw capture records of the usbmon, USBPcap and Darwin link types become USB events
 * with a payload. Header builders produce the record bytes, make_record adds a capture time, and a
 * converter returns either a converted record or nothing when the header cannot be read. The tests
 * pin down field decoding, the size limits at which a record is refused, and how setup bytes and
 * descriptors are kept apart from payload. Shared text helpers are tested directly, and the last
 * test holds the copying, taking and viewing overloads to the same result.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "usb-core/convert/darwin_record.h"
#include "usb-core/convert/transfer_fields.h"
#include "usb-core/convert/usbmon_record.h"
#include "usb-core/convert/usbpcap_record.h"
#include "usb-core/testing/link_header_builder.h"

namespace quillon {
namespace {

using testing::DarwinHeader;
using testing::UsbmonHeader;
using testing::UsbpcapHeader;
using Bytes = std::vector<std::uint8_t>;

// The default time 1767225600 is 2026-01-01T00:00:00Z, which the timestamp test spells out with
// 123 microseconds. The link type and interface stay 0; a test that needs an interface sets it on
// the returned record.
CaptureRecord make_record(Bytes data, std::uint32_t sec = 1767225600, std::uint32_t usec = 123) {
  CaptureRecord r;
  r.data = std::move(data);
  r.ts_sec = sec;
  r.ts_usec = usec;
  return r;
}

// Counting bytes show an offset error at once, because a payload cut at the wrong place starts
// with the wrong value. Values wrap after 255.
Bytes sequence(std::size_t n, std::uint8_t first = 0) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

// A GET_DESCRIPTOR(device) setup packet: 80 06 00 01 00 00 12 00.
constexpr std::array<std::uint8_t, 8> kGetDeviceDescriptor = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
// The same packet as the bytes above with its little-endian words decoded: 00 01 becomes 0x0100
// and 12 00 becomes 0x0012, or 18.
const UsbSetupPacket kGetDeviceDescriptorSetup{0x80, 0x06, 0x0100, 0x0000, 0x0012};

// Every header field gets its own value, so that two fields swapped in decoding cannot cancel out.
// The number 42 passed beside the record ends up only in the id.
TEST(UsbmonConverter, FieldsOfABulkCompletion) {
  UsbmonHeader h;
  h.urb_id = 0xffff8880deadbe00ull;
  h.event = 'C';
  h.endpoint = 0x81;
  h.device = 7;
  h.bus = 3;
  h.status = -32;
  h.length = 512;
  h.ts_sec = 1;  // header times are never used
  h.ts_usec = 2;
  // make_record returns a temporary, so this call picks the overload that takes the record over.
  // Tests that pass a named record use the copying one.
  auto out = convert_usbmon_mmapped_record(make_record(h.record(sequence(5))), 42);
  ASSERT_TRUE(out);
  const UsbTransfer& t = out->transfer;
  EXPECT_EQ(t.id, "pcap-linux-42");
  // The time comes from the capture record, not from the seconds and microseconds in the usbmon
  // header, which were set to 1 and 2 above.
  EXPECT_EQ(t.timestamp, "2026-01-01T00:00:00.000123Z");
  EXPECT_EQ(t.urbId, "ffff8880deadbe00");
  EXPECT_EQ(t.eventType, "callback");
  EXPECT_EQ(t.deviceKey, "linux:3:7");
  EXPECT_EQ(t.bus, 3);
  EXPECT_EQ(t.address, 7);
  EXPECT_EQ(t.endpoint, 0x81);
  EXPECT_EQ(t.direction, UsbDirection::In);
  EXPECT_EQ(t.endpointLabel, "0x81 IN");
  EXPECT_EQ(t.transferType, UsbTransferType::Bulk);
  EXPECT_EQ(t.status, -32);
  // Both lengths repeat the 512 announced in the header; only capturedLength counts the 5 bytes
  // that are really in the record.
  EXPECT_EQ(t.requestedLength, 512u);
  EXPECT_EQ(t.actualLength, 512u);
  EXPECT_EQ(t.capturedLength, 5u);
  EXPECT_FALSE(t.setup);
  EXPECT_FALSE(t.dataRef);
  EXPECT_EQ(out->payload, sequence(5));
}

TEST(UsbmonConverter, EventTypesAndStatusPresence) {
  struct Case {
    char event;
    const char* type;
    bool has_status;
  };
  // The status is -71 in every header, so its presence in the result depends on the event
  // character alone. An unknown character such as 'Z' still converts, as a plain event without
  // status.
  for (const Case& c : {Case{'S', "submission", false}, Case{'C', "callback", true}, Case{'E', "submit-error", true},
                        Case{'Z', "event", false}}) {
    UsbmonHeader h;
    h.event = c.event;
    h.status = -71;
    // The long header has 64 bytes and the short one 48. Each form has its own converter, and the
    // builder's second argument must match the converter chosen.
    for (bool mmapped : {true, false}) {
      auto r = make_record(h.record({}, mmapped));
      auto out = mmapped ? convert_usbmon_mmapped_record(r, 0) : convert_usbmon_record(r, 0);
      ASSERT_TRUE(out);
      EXPECT_EQ(out->transfer.eventType, c.type);
      EXPECT_EQ(out->transfer.status.has_value(), c.has_status) << c.event;
      if (c.has_status) { EXPECT_EQ(*out->transfer.status, -71); }
    }
  }
}

// A setup packet needs all three conditions: a submission, transfer type 2 for control, and a
// setup flag of 0. Each of the later rows breaks one of them.
TEST(UsbmonConverter, SetupOnlyOnControlSubmissionsWithValidFlag) {
  struct Case {
    char event;
    std::uint8_t type;
    std::uint8_t flag;
    bool has_setup;
  };
  const Case cases[] = {
      {'S', 2, 0, true},      // control submission, setup valid
      {'S', 2, '-', false},   // setup flag "-"
      {'C', 2, 0, false},     // completions carry no setup
      {'S', 3, 0, false},     // bulk
  };
  for (const auto& c : cases) {
    UsbmonHeader h;
    h.event = c.event;
    h.transfer_type = c.type;
    h.endpoint = 0x80;
    h.setup_flag = c.flag;
    // The setup bytes are present in every case, so a converter that ignored the event, type or
    // flag would report a setup where none is expected.
    h.setup = kGetDeviceDescriptor;
    h.status = -115;
    h.length = 18;
    for (bool mmapped : {true, false}) {
      auto r = make_record(h.record({}, mmapped));
      auto out = mmapped ? convert_usbmon_mmapped_record(r, 0) : convert_usbmon_record(r, 0);
      ASSERT_TRUE(out);
      EXPECT_EQ(out->transfer.setup.has_value(), c.has_setup) << c.event << int(c.type) << int(c.flag);
      if (c.has_setup) { EXPECT_EQ(*out->transfer.setup, kGetDeviceDescriptorSetup); }
      EXPECT_TRUE(out->payload.empty());  // setup bytes live in the header
      if (c.event == 'S') { EXPECT_FALSE(out->transfer.status); }
    }
  }
}

// A record of exactly the header size is valid and has an empty payload; one byte less is refused.
// The limits are 64 bytes for the long header and 48 for the short one.
TEST(UsbmonConverter, HeaderSizeLimits) {
  UsbmonHeader h;
  Bytes full = h.record();
  ASSERT_EQ(full.size(), 64u);
  EXPECT_FALSE(convert_usbmon_mmapped_record(make_record(Bytes(full.begin(), full.end() - 1)), 0));
  auto exact = convert_usbmon_mmapped_record(make_record(full), 0);
  ASSERT_TRUE(exact);
  EXPECT_TRUE(exact->payload.empty());
  EXPECT_EQ(exact->transfer.capturedLength, 0u);

  Bytes legacy = h.record({}, false);
  ASSERT_EQ(legacy.size(), 48u);
  EXPECT_FALSE(convert_usbmon_record(make_record(Bytes(legacy.begin(), legacy.end() - 1)), 0));
  auto legacy_exact = convert_usbmon_record(make_record(legacy), 0);
  ASSERT_TRUE(legacy_exact);
  EXPECT_TRUE(legacy_exact->payload.empty());
}

// The payload size is the smaller of the header's captured length and the bytes left after the
// header: min(4, 10) = 4 in the first case and min(1000, 10) = 10 in the second.
TEST(UsbmonConverter, PayloadIsBoundedByCapturedLengthAndRecord) {
  UsbmonHeader h;
  h.captured_length = 4;
  auto shorter = convert_usbmon_mmapped_record(make_record(h.record(sequence(10))), 0);
  ASSERT_TRUE(shorter);
  EXPECT_EQ(shorter->payload, sequence(4));
  h.captured_length = 1000;  // announces more than the record holds
  auto longer = convert_usbmon_record(make_record(h.record(sequence(10), false)), 0);
  ASSERT_TRUE(longer);
  EXPECT_EQ(longer->payload, sequence(10));
  EXPECT_EQ(longer->transfer.capturedLength, 10u);
}

// An isochronous record has a table of 16-byte descriptors between header and data, and the
// captured length counts both. With 2 descriptors and 40 bytes, 40 - 32 = 8 bytes are payload.
TEST(UsbmonConverter, IsochronousDescriptorsAreSkipped) {
  UsbmonHeader h;
  h.transfer_type = 0;
  h.iso_descriptors = 2;
  // 64 header + 32 descriptor bytes + 8 data bytes = 104 bytes.
  Bytes tail = sequence(40, 0xA0);
  h.captured_length = 40;
  auto out = convert_usbmon_mmapped_record(make_record(h.record(tail)), 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->transfer.transferType, UsbTransferType::Isochronous);
  EXPECT_EQ(out->payload, Bytes(tail.begin() + 32, tail.end()));
  EXPECT_EQ(out->transfer.capturedLength, 8u);

  // Two descriptors need 32 bytes, more than the 24 announced, so the record is refused rather
  // than given an empty payload.
  h.captured_length = 24;  // smaller than the descriptors
  EXPECT_FALSE(convert_usbmon_mmapped_record(make_record(h.record(tail)), 0));
  h.captured_length = 40;
  // Three descriptors need 48 bytes, but only 40 follow the header.
  h.iso_descriptors = 3;  // descriptors run past the record
  EXPECT_FALSE(convert_usbmon_mmapped_record(make_record(h.record(tail)), 0));
  // In 32-bit arithmetic 16 x 0xFFFFFFFF would wrap to 0xFFFFFFF0, still below the captured length
  // set next. The product must therefore be compared with the real record size without losing its
  // high bits.
  h.iso_descriptors = 0xFFFFFFFF;  // 16 x N must not wrap
  h.captured_length = 0xFFFFFFFF;
  EXPECT_FALSE(convert_usbmon_mmapped_record(make_record(h.record(tail)), 0));
}

// The header's isochronous fields and the descriptor table are shown as
// captured by a converter that copies the record (one that takes it over
// reuses those bytes); other records show nothing.
TEST(UsbmonConverter, IsochronousHeaderFieldsAndDescriptorsAreKept) {
  UsbmonHeader h;
  h.transfer_type = 0;
  h.setup = {3, 0, 0, 0, 2, 0, 0, 0};  // error count 3, packet count 2
  h.interval = 1;
  h.start_frame = 0x1234;
  h.transfer_flags = 0x206;
  h.iso_descriptors = 2;
  const Bytes record = h.record(sequence(40, 0xA0));
  // The expected range is the last 24 bytes of the 64-byte header plus two 16-byte descriptors, 56
  // bytes in all.
  const Bytes expected(record.begin() + 40, record.begin() + 64 + 32);
  // The record has to be a named object that outlives the result, because usbmon_iso is a view
  // into its bytes. Being const, it also selects the copying overload.
  const CaptureRecord kept = make_record(record);
  auto copied = convert_usbmon_mmapped_record(kept, 0);
  auto taken = convert_usbmon_mmapped_record(make_record(record), 0);
  ASSERT_TRUE(copied && taken);
  EXPECT_EQ(Bytes(copied->usbmon_iso.begin(), copied->usbmon_iso.end()), expected);
  // The tail counts up from 0xA0, so after 32 descriptor bytes the first payload byte is 0xA0 +
  // 0x20 = 0xC0.
  EXPECT_EQ(copied->payload, sequence(8, 0xC0));
  EXPECT_TRUE(taken->usbmon_iso.empty());
  EXPECT_EQ(taken->payload, sequence(8, 0xC0));

  h.transfer_type = 1;  // interrupt: its header bytes are no isochronous fields
  h.iso_descriptors = 0;
  h.start_frame = 0;  // and its own fields fit the record's (see below)
  auto interrupt = convert_usbmon_mmapped_record(make_record(h.record(sequence(8))), 0);
  ASSERT_TRUE(interrupt);
  EXPECT_TRUE(interrupt->usbmon_iso.empty());
}

// What the event has no place for travels beside it: the capture interface,
// the transfer flags, the interval and the data flag. A value too wide for
// that compact form keeps the header's tail whole instead.
TEST(UsbmonConverter, HeaderFieldsAndInterfaceTravelBesideTheEvent) {
  struct Case {
    const char* name;
    std::uint8_t transfer_type;
    std::int32_t interval;
    std::int32_t start_frame;
    bool tail_kept;
  };
  const Case cases[] = {
      {"bulk", 3, 0, 0, false},
      {"interrupt", 1, 8, 0, false},
      {"interval wider than 16 bits", 1, 0x10000, 0, true},
      {"start frame on an interrupt record", 1, 8, 0x42, true},
  };
  // Each row changes only the type, interval and start frame; the flags and the status stay the
  // same. The tail is expected exactly when a value has no room in the compact header fields.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UsbmonHeader h;
    h.event = 'C';
    h.status = -121;
    h.transfer_type = c.transfer_type;
    h.data_flag = '>';
    h.interval = c.interval;
    h.start_frame = c.start_frame;
    h.transfer_flags = 0x201;  // URB_DIR_IN | URB_SHORT_NOT_OK
    // Kept as a named object for the whole iteration, since the tail compared below is a view into
    // record.data.
    CaptureRecord record = make_record(h.record());
    record.interface_id = 2;
    auto converted = convert_usbmon_mmapped_record(record, 0);
    ASSERT_TRUE(converted);
    const UsbmonHeaderFields& kept = converted->header;
    EXPECT_TRUE(kept.from_usbmon());
    EXPECT_FALSE(kept.status_stage());
    EXPECT_EQ(kept.interface_id(), 2u);
    EXPECT_EQ(kept.transferFlags, 0x201u);
    EXPECT_EQ(kept.dataFlag, '>');
    // The compact field holds the low 16 bits only, so 0x10000 reads as 0 here. The full value
    // then survives in the kept tail, which is why that row expects one.
    EXPECT_EQ(kept.interval, static_cast<std::uint16_t>(c.interval));
    // Without isochronous descriptors the tail is header bytes 40 to 63 alone, 24 bytes.
    if (c.tail_kept) {
      EXPECT_EQ(Bytes(converted->usbmon_iso.begin(), converted->usbmon_iso.end()),
                Bytes(record.data.begin() + 40, record.data.begin() + 64));
    } else {
      EXPECT_TRUE(converted->usbmon_iso.empty());
    }
  }

  // The short header has only the data flag; interfaces past the last one
  // the record can name count as that one.
  UsbmonHeader legacy;
  legacy.data_flag = '<';
  CaptureRecord record = make_record(legacy.record({}, false));
  // Interface 1000 is past the last one that fits, so it is clamped to kLastInterface instead of
  // wrapping to an unrelated interface.
  record.interface_id = 1000;
  auto converted = convert_usbmon_record(record, 0);
  ASSERT_TRUE(converted);
  EXPECT_EQ(converted->header.dataFlag, '<');
  EXPECT_TRUE(converted->header.from_usbmon());
  // The transfer flags lie in the part that only the 64-byte header has, so they read as 0 here.
  EXPECT_EQ(converted->header.transferFlags, 0u);
  EXPECT_EQ(converted->header.interface_id(), UsbmonHeaderFields::kLastInterface);
}

TEST(ConverterFields, TimestampAndUrbIdTexts) {
  UsbmonHeader h;
  h.urb_id = 0;
  // The microseconds are not checked by the file reader for classic pcap, so 1500000 can arrive
  // here. The text stops at .999999 of the same second and does not carry into the next one.
  auto zero = convert_usbmon_mmapped_record(make_record(h.record(), 1700000000, 1500000), 0);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->transfer.urbId, "0");
  EXPECT_EQ(zero->transfer.timestamp, "2023-11-14T22:13:20.999999Z");
  // URB ids print as lowercase hex without leading zeros: 16 digits at most, and a single 0 for
  // zero.
  EXPECT_EQ(format_urb_id(0xffffffffffffffffull), "ffffffffffffffff");
  EXPECT_EQ(format_urb_id(0x0abc), "abc");
}

// The largest 64-bit and 32-bit values check that the longest numbers are written whole, and the
// empty prefixes check that nothing else is added.
TEST(ConverterFields, NumberedIdsAndDeviceKeys) {
  EXPECT_EQ(numbered_id("", 0), "0");
  EXPECT_EQ(numbered_id("packet-", 0), "packet-0");
  EXPECT_EQ(numbered_id("payload-", 18446744073709551615ull), "payload-18446744073709551615");
  EXPECT_EQ(numbered_id("pcap-darwin-", 1000000), "pcap-darwin-1000000");
  EXPECT_EQ(device_key("linux", 0, 0), "linux:0:0");
  EXPECT_EQ(device_key("windows", 4294967295u, 4294967295u), "windows:4294967295:4294967295");
  EXPECT_EQ(device_key("", 1, 7), ":1:7");
}

TEST(ConverterFields, RepeatedKeysAndLabelsShareOneText) {
  // Same length and platform, numbers split differently.
  EXPECT_EQ(device_key("linux", 1, 12), "linux:1:12");
  // Both keys have the digits 1, 1 and 2; only the place of the colon tells them apart, so a
  // remembered key must be matched by its numbers and not by its length.
  EXPECT_EQ(device_key("linux", 11, 2), "linux:11:2");
  EXPECT_EQ(device_key("macos", 1, 12), "macos:1:12");
  // Equal data() pointers show that both calls refer to one stored text, not to two equal copies.
  EXPECT_EQ(device_key("linux", 1, 12).data(), device_key("linux", 1, 12).data());
  // More devices than the converter remembers: every key keeps its own text.
  for (int round = 0; round < 2; ++round) {
    // The second round asks for each key again after nineteen others have come through, so a
    // reused slot must not return another device's text.
    for (std::uint32_t address = 0; address < 20; ++address) {
      EXPECT_EQ(device_key("windows", 3, address), "windows:3:" + std::to_string(address));
    }
  }

  UsbTransfer in_a, in_b, out;
  set_transfer_endpoint(in_a, 0x81);
  // Only bit 7 and bits 3 to 0 of an endpoint address count. 0xF1 is 1111 0001, and without bits 6
  // to 4 it becomes 1000 0001, or 0x81.
  set_transfer_endpoint(in_b, 0xF1);  // reserved bits dropped: the same endpoint
  set_transfer_endpoint(out, 0x01);
  EXPECT_EQ(in_a.endpointLabel, "0x81 IN");
  EXPECT_EQ(in_a.endpointLabel.data(), in_b.endpointLabel.data());
  EXPECT_EQ(out.endpointLabel, "0x01 OUT");
  EXPECT_EQ(out.direction, UsbDirection::Out);
}

// In this numbering 1 is interrupt and 3 is bulk. The Darwin header numbers its types differently,
// as its own test shows, so the two must not share a mapping.
TEST(ConverterFields, TransferTypeCodes) {
  EXPECT_EQ(transfer_type_from_code(0), UsbTransferType::Isochronous);
  EXPECT_EQ(transfer_type_from_code(1), UsbTransferType::Interrupt);
  EXPECT_EQ(transfer_type_from_code(2), UsbTransferType::Control);
  EXPECT_EQ(transfer_type_from_code(3), UsbTransferType::Bulk);
  EXPECT_EQ(transfer_type_from_code(4), UsbTransferType::Unknown);
  EXPECT_EQ(transfer_type_from_code(0xFF), UsbTransferType::Unknown);
}

TEST(UsbpcapConverter, FieldsOfAnInterruptCompletion) {
  UsbpcapHeader h;
  h.irp_id = 0xffffa50e1c2d3e40ull;
  // An info value of 1 marks a completion and 0 a submission; only the completion reports the
  // status.
  h.info = 1;
  // The status code has its top bit set, so it is stored as a negative 32-bit number with the same
  // bits. The expectation below uses the same cast.
  h.status = static_cast<std::int32_t>(0xC0000004u);
  h.bus = 2;
  h.device = 9;
  h.endpoint = 0x81;
  auto out = convert_usbpcap_record(make_record(h.record(sequence(8))), 17);
  ASSERT_TRUE(out);
  const UsbTransfer& t = out->transfer;
  EXPECT_EQ(t.id, "pcap-17");
  EXPECT_EQ(t.urbId, "ffffa50e1c2d3e40");
  EXPECT_EQ(t.eventType, "callback");
  EXPECT_EQ(t.status, static_cast<std::int32_t>(0xC0000004u));
  EXPECT_EQ(t.deviceKey, "windows:2:9");
  EXPECT_EQ(t.endpoint, 0x81);
  EXPECT_EQ(t.direction, UsbDirection::In);
  EXPECT_EQ(t.endpointLabel, "0x81 IN");
  EXPECT_EQ(t.transferType, UsbTransferType::Interrupt);
  EXPECT_EQ(t.requestedLength, 8u);
  EXPECT_EQ(t.actualLength, 8u);
  EXPECT_EQ(out->payload, sequence(8));

  h.info = 0;
  // The reserved bits of 0xF2 are dropped, which leaves 0x82 in both the number and the label.
  h.endpoint = 0xF2;
  auto submit = convert_usbpcap_record(make_record(h.record()), 0);
  ASSERT_TRUE(submit);
  EXPECT_EQ(submit->transfer.eventType, "submission");
  EXPECT_FALSE(submit->transfer.status);
  EXPECT_EQ(submit->transfer.endpoint, 0x82);
  EXPECT_EQ(submit->transfer.direction, UsbDirection::In);
  EXPECT_EQ(submit->transfer.endpointLabel, "0x82 IN");
}

// The base header has 27 bytes. A record one byte short, a header length of 26 and a header length
// past the end of the record are each refused.
TEST(UsbpcapConverter, RefusesShortRecordsAndBadHeaderLengths) {
  UsbpcapHeader h;
  Bytes ok = h.record();
  EXPECT_TRUE(convert_usbpcap_record(make_record(ok), 0));
  EXPECT_FALSE(convert_usbpcap_record(make_record(Bytes(ok.begin(), ok.end() - 1)), 0));
  h.header_length = 26;
  EXPECT_FALSE(convert_usbpcap_record(make_record(h.record()), 0));
  // A fresh builder is needed because h now carries the bad length 26. Byte 0 is the low byte of
  // the header length.
  Bytes too_long = UsbpcapHeader{}.record();
  too_long[0] = 28;  // header length beyond the 27-byte record
  EXPECT_FALSE(convert_usbpcap_record(make_record(too_long), 0));
}

TEST(UsbpcapConverter, ControlStages) {
  Bytes setup_bytes(kGetDeviceDescriptor.begin(), kGetDeviceDescriptor.end());
  UsbpcapHeader h;
  h.transfer_type = 2;
  h.endpoint = 0x80;
  // A control record adds one stage byte to the 27-byte header, hence 28.
  h.header_length = 28;
  h.stage = 0;
  auto setup = convert_usbpcap_record(make_record(h.record(setup_bytes)), 0);
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->transfer.setup, kGetDeviceDescriptorSetup);
  EXPECT_TRUE(setup->payload.empty());
  EXPECT_EQ(setup->transfer.capturedLength, 0u);
  EXPECT_EQ(setup->transfer.actualLength, 0u);
  // The requested length is wLength of the setup packet, 0x0012 = 18, not the 8 setup bytes found
  // in the data.
  EXPECT_EQ(setup->transfer.requestedLength, 18u);

  // Setup stage with OUT data after the setup bytes.
  Bytes with_data = setup_bytes;
  // The record now has 11 data bytes: 8 form the setup packet and 3 remain as payload, which is
  // also what the actual length counts.
  with_data.insert(with_data.end(), {1, 2, 3});
  auto out_data = convert_usbpcap_record(make_record(h.record(with_data)), 0);
  ASSERT_TRUE(out_data);
  EXPECT_EQ(out_data->payload, (Bytes{1, 2, 3}));
  EXPECT_EQ(out_data->transfer.actualLength, 3u);
  EXPECT_EQ(out_data->transfer.capturedLength, 3u);

  // Setup stage with fewer than 8 bytes: no setup, bytes stay.
  auto short_setup = convert_usbpcap_record(make_record(h.record(sequence(5))), 0);
  ASSERT_TRUE(short_setup);
  EXPECT_FALSE(short_setup->transfer.setup);
  EXPECT_EQ(short_setup->payload, sequence(5));
  // Without a whole setup packet there is no wLength to take, so the requested length is 0,
  // although the 5 bytes are kept as payload.
  EXPECT_EQ(short_setup->transfer.requestedLength, 0u);
  EXPECT_EQ(short_setup->transfer.actualLength, 0u);

  // Data or status stage: all data is payload.
  h.stage = 1;
  // With the stage no longer 0, the first 8 bytes are not taken as a setup packet, and the lengths
  // come from the 18 data bytes.
  h.info = 1;
  auto data_stage = convert_usbpcap_record(make_record(h.record(sequence(18))), 0);
  ASSERT_TRUE(data_stage);
  EXPECT_FALSE(data_stage->transfer.setup);
  EXPECT_EQ(data_stage->payload, sequence(18));
  EXPECT_EQ(data_stage->transfer.requestedLength, 18u);
  EXPECT_EQ(data_stage->transfer.actualLength, 18u);

  // A control record without the stage byte is not readable.
  h.header_length = 27;
  EXPECT_FALSE(convert_usbpcap_record(make_record(h.record(setup_bytes)), 0));
}

// Only a completion in the status stage is marked; USBPcap records carry no
// usbmon fields.
TEST(UsbpcapConverter, StatusStageCompletionsAreMarked) {
  struct Case {
    std::uint8_t info;
    std::uint8_t transfer_type;
    std::uint8_t stage;
    bool marked;
  };
  const Case cases[] = {
      {1, 2, 2, true},   // control completion, status stage
      {1, 2, 1, false},  // control completion, data stage
      {1, 2, 3, false},  // control completion, complete stage
      {0, 2, 2, false},  // a submission
      {1, 1, 2, false},  // no control transfer: the byte is no stage
  };
  // Each unmarked row differs from the marked first one in a single value, so completion, control
  // type and stage 2 are each shown to be needed.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(int{c.stage}) + "/" + ::testing::PrintToString(int{c.info}));
    UsbpcapHeader h;
    h.header_length = 28;
    h.info = c.info;
    h.transfer_type = c.transfer_type;
    h.endpoint = 0x80;
    h.stage = c.stage;
    CaptureRecord record = make_record(h.record());
    // The capture interface is kept for USBPcap records as well, although from_usbmon() stays
    // false for them.
    record.interface_id = 1;
    auto converted = convert_usbpcap_record(record, 0);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->header.status_stage(), c.marked);
    EXPECT_FALSE(converted->header.from_usbmon());
    EXPECT_EQ(converted->header.interface_id(), 1u);
  }
}

TEST(UsbpcapConverter, DataLengthBeyondRecordKeepsWhatIsThere) {
  UsbpcapHeader h;
  h.transfer_type = 3;
  // The header announces 100 bytes and the record holds 40. The payload keeps the 40, while the
  // actual length still reports the announced 100.
  h.data_length = 100;
  auto out = convert_usbpcap_record(make_record(h.record(sequence(40))), 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->payload.size(), 40u);
  EXPECT_EQ(out->transfer.capturedLength, 40u);
  EXPECT_EQ(out->transfer.actualLength, 100u);
  // And data beyond the announced length is not payload.
  h.data_length = 4;
  auto cut = convert_usbpcap_record(make_record(h.record(sequence(40))), 0);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->payload, sequence(4));
}

TEST(DarwinConverter, ControlSubmissionCarriesSetup) {
  DarwinHeader h;
  h.io_length = 18;
  h.io_id = 0x855dc;
  // The bus number is the top byte of the location: 0x14300000 has 0x14 there, which is 20 and
  // appears in the device key.
  h.location = 0x14300000;
  h.device = 1;
  h.endpoint = 0x80;
  Bytes setup_bytes(kGetDeviceDescriptor.begin(), kGetDeviceDescriptor.end());
  auto out = convert_darwin_usb_record(make_record(h.record(setup_bytes)), 5);
  ASSERT_TRUE(out);
  const UsbTransfer& t = out->transfer;
  EXPECT_EQ(t.id, "pcap-darwin-5");
  EXPECT_EQ(t.urbId, "855dc");
  EXPECT_EQ(t.eventType, "submission");
  EXPECT_FALSE(t.status);
  EXPECT_EQ(t.deviceKey, "macos:20:1");
  EXPECT_EQ(t.bus, 20);
  EXPECT_EQ(t.address, 1);
  EXPECT_EQ(t.endpointLabel, "0x80 IN");
  EXPECT_EQ(t.transferType, UsbTransferType::Control);
  EXPECT_EQ(t.setup, kGetDeviceDescriptorSetup);
  EXPECT_EQ(t.requestedLength, 18u);
  // A submission has not moved any data yet, so the actual length is 0 while the requested length
  // is the header's 18.
  EXPECT_EQ(t.actualLength, 0u);
  EXPECT_TRUE(out->payload.empty());
}

TEST(DarwinConverter, CallbacksKeepAllDataAndCarryStatus) {
  DarwinHeader h;
  // A request type of 1 marks a callback. The default endpoint type is control, yet no setup
  // packet is taken from it, because only submissions carry one.
  h.request_type = 1;
  h.io_length = 18;
  h.io_status = static_cast<std::int32_t>(0xe0005000u);
  auto out = convert_darwin_usb_record(make_record(h.record(sequence(18))), 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->transfer.eventType, "callback");
  EXPECT_EQ(out->transfer.status, static_cast<std::int32_t>(0xe0005000u));
  EXPECT_FALSE(out->transfer.setup);
  EXPECT_EQ(out->payload, sequence(18));  // the first 8 bytes stay
  EXPECT_EQ(out->transfer.actualLength, 18u);

  struct TypeCase {
    std::uint8_t code;
    UsbTransferType type;
  };
  // The Darwin codes run control, isochronous, bulk, interrupt; a code outside 0 to 3 gives
  // Unknown and the record still converts.
  for (auto c : {TypeCase{0, UsbTransferType::Control}, TypeCase{1, UsbTransferType::Isochronous},
                 TypeCase{2, UsbTransferType::Bulk}, TypeCase{3, UsbTransferType::Interrupt},
                 TypeCase{9, UsbTransferType::Unknown}}) {
    h.endpoint_type = c.code;
    auto typed = convert_darwin_usb_record(make_record(h.record()), 0);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->transfer.transferType, c.type) << int(c.code);
  }
}

TEST(DarwinConverter, HeaderSpeedInMegabitsWhereTheCodeIsKnown) {
  struct SpeedCase {
    std::uint8_t code;
    std::string_view speed;  // empty: the header says nothing we know
  };
  // Codes 0 to 4 are known. Others leave the text empty but do not refuse the record.
  for (const SpeedCase& c : {SpeedCase{0, "1.5"}, SpeedCase{1, "12"}, SpeedCase{2, "480"}, SpeedCase{3, "5000"},
                             SpeedCase{4, "10000"}, SpeedCase{5, ""}, SpeedCase{0xff, ""}}) {
    DarwinHeader h;
    h.speed = c.code;
    auto out = convert_darwin_usb_record(make_record(h.record()), 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->link_speed, c.speed) << int(c.code);
  }
  // The other link types' headers say nothing of it.
  auto usbmon = convert_usbmon_mmapped_record(make_record(UsbmonHeader{}.record()), 0);
  ASSERT_TRUE(usbmon);
  EXPECT_TRUE(usbmon->link_speed.empty());
}

TEST(DarwinConverter, RefusesShortRecordsAndBadHeaderLengths) {
  DarwinHeader h;
  // 32 bytes is the shortest header accepted, and a record of just that size converts.
  h.header_length = 32;
  Bytes ok = h.record();
  EXPECT_TRUE(convert_darwin_usb_record(make_record(ok), 0));
  EXPECT_FALSE(convert_darwin_usb_record(make_record(Bytes(ok.begin(), ok.end() - 1)), 0));
  Bytes low = ok;
  // Byte 2 holds the low byte of the header length. 31 is below the minimum, and 40, tried next,
  // reaches past the 32-byte record.
  low[2] = 31;
  EXPECT_FALSE(convert_darwin_usb_record(make_record(low), 0));
  Bytes beyond = ok;
  beyond[2] = 40;
  EXPECT_FALSE(convert_darwin_usb_record(make_record(beyond), 0));
  // A control submission with fewer than 8 data bytes keeps them and has no setup.
  auto short_setup = convert_darwin_usb_record(make_record(h.record(sequence(3))), 0);
  ASSERT_TRUE(short_setup);
  EXPECT_FALSE(short_setup->transfer.setup);
  EXPECT_EQ(short_setup->payload, sequence(3));
}

// The function pointer types select the overload: the same converter name in a table row resolves
// to the copying, taking or viewing form by the type of the member it initializes.
TEST(Converters, TakingTheRecordOrAViewGivesTheSameResultAsCopying) {
  UsbmonHeader iso;
  iso.transfer_type = 0;
  iso.iso_descriptors = 1;
  UsbpcapHeader setup;
  setup.transfer_type = 2;
  setup.header_length = 28;
  DarwinHeader darwin;
  Bytes setup_and_data(kGetDeviceDescriptor.begin(), kGetDeviceDescriptor.end());
  setup_and_data.insert(setup_and_data.end(), {7, 8, 9});
  using Copying = std::optional<ConvertedRecord> (*)(const CaptureRecord&, std::uint64_t);
  using Taking = std::optional<ConvertedRecord> (*)(CaptureRecord&&, std::uint64_t);
  using Viewing = std::optional<ConvertedRecord> (*)(const CaptureRecordView&, std::uint64_t);
  struct Case {
    const char* name;
    Bytes record;
    Copying copying;
    Taking taking;
    Viewing viewing;
  };
  const Case cases[] = {
      {"usbmon", UsbmonHeader{}.record(sequence(12)), convert_usbmon_mmapped_record, convert_usbmon_mmapped_record,
       convert_usbmon_mmapped_record},
      {"usbmon empty", UsbmonHeader{}.record(), convert_usbmon_mmapped_record, convert_usbmon_mmapped_record,
       convert_usbmon_mmapped_record},
      {"usbmon iso", iso.record(sequence(20)), convert_usbmon_mmapped_record, convert_usbmon_mmapped_record,
       convert_usbmon_mmapped_record},
      {"usbmon legacy", UsbmonHeader{}.record(sequence(5), false), convert_usbmon_record, convert_usbmon_record,
       convert_usbmon_record},
      {"usbpcap setup", setup.record(setup_and_data), convert_usbpcap_record, convert_usbpcap_record,
       convert_usbpcap_record},
      {"darwin setup", darwin.record(setup_and_data), convert_darwin_usb_record, convert_darwin_usb_record,
       convert_darwin_usb_record},
      {"too short", Bytes(10, 0), convert_usbpcap_record, convert_usbpcap_record,
       convert_usbpcap_record},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CaptureRecord record = make_record(c.record);
    auto copied = c.copying(record, 3);
    // The taking form may reuse the record's bytes, so it gets a copy of its own and the original
    // stays whole.
    CaptureRecord given = record;
    auto taken = c.taking(std::move(given), 3);
    // The view lies inside a larger buffer, as a record does inside its file.
    Bytes file(5 + c.record.size() + 7, 0xEE);
    // The 0xEE bytes before and after the record would turn up in the payload if a converter read
    // outside its view.
    std::copy(c.record.begin(), c.record.end(), file.begin() + 5);
    const CaptureRecordView view{ByteSpan(file).subspan(5, c.record.size()), record.ts_sec, record.ts_usec, 0};
    auto viewed = c.viewing(view, 3);
    ASSERT_EQ(copied.has_value(), taken.has_value());
    ASSERT_EQ(copied.has_value(), viewed.has_value());
    // The checks above proved that all three agree on refusing the record, so there is nothing
    // more to compare.
    if (!copied) continue;
    // usbmon_iso is not compared, because it is meant to differ: a converter that takes the record
    // over leaves it empty.
    EXPECT_EQ(copied->transfer, taken->transfer);
    EXPECT_EQ(copied->payload, taken->payload);
    EXPECT_EQ(taken->transfer.capturedLength, taken->payload.size());
    EXPECT_EQ(copied->transfer, viewed->transfer);
    EXPECT_EQ(copied->payload, viewed->payload);
    EXPECT_EQ(copied->link_speed, taken->link_speed);
    EXPECT_EQ(copied->link_speed, viewed->link_speed);
  }
}

}  // namespace
}  // namespace quillon
