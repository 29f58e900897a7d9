#include "backend/capture/linux/usbmon_event.h"

#include <gtest/gtest.h>

#include "backend/capture/live/usbmon_test_support.h"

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
  s.setup = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
  auto e = decode(s);
  ASSERT_TRUE(e.transfer.setup.has_value());
  EXPECT_EQ(e.transfer.setup->bmRequestType, 0x80);
  EXPECT_EQ(e.transfer.setup->bRequest, 6);
  EXPECT_EQ(e.transfer.setup->wValue, 0x0100);
  EXPECT_EQ(e.transfer.setup->wIndex, 0);
  EXPECT_EQ(e.transfer.setup->wLength, 18);
  EXPECT_EQ(e.transfer.transferType, UsbTransferType::Control);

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
  s.data.assign(64, 0xAB);
  auto e = decode(s);
  EXPECT_EQ(e.transfer.requestedLength, 512u);
  EXPECT_EQ(e.transfer.actualLength, 512u);
  EXPECT_EQ(e.transfer.capturedLength, 64u);
  EXPECT_EQ(e.payload.size(), 64u);

  s.xfer = 0;
  s.iso_descriptors = 2;
  s.data.assign(20, 1);
  e = decode(s);
  EXPECT_TRUE(e.payload.empty());
  EXPECT_EQ(e.transfer.capturedLength, 0u);
  s.data.assign(40, 0);
  for (int i = 32; i < 40; ++i) s.data[i] = static_cast<std::uint8_t>(i);
  e = decode(s);
  EXPECT_EQ(e.payload, std::vector<std::uint8_t>({32, 33, 34, 35, 36, 37, 38, 39}));
  EXPECT_EQ(e.transfer.capturedLength, 8u);
  s.iso_descriptors = 0;
  EXPECT_EQ(decode(s).payload.size(), 40u);
}

}  // namespace
}  // namespace quillon
