#include "domain/transaction/control_requests.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

UsbTransfer control(std::string_view event_type, std::uint16_t address = 5, std::uint8_t endpoint = 0x80) {
  UsbTransfer t;
  t.urbId = "ffff8880a1b2c300";
  t.eventType = std::string(event_type);
  t.bus = 1;
  t.address = address;
  t.deviceKey = "linux:1:" + std::to_string(address);
  t.endpoint = endpoint;
  t.transferType = UsbTransferType::Control;
  return t;
}

constexpr UsbSetupPacket kVendorIn{0xC0, 0x01, 0, 0, 18};

// A record finds the request of its URB id on its own pipe, as its own
// capture interface recorded it; a completion closes the request, so only
// the requests in flight are held.
TEST(OpenControlRequests, AnAnswerFindsOnlyItsOwnRequest) {
  OpenControlRequests requests;
  UsbTransfer submission = control(kEventSubmission);
  submission.setup = kVendorIn;
  EXPECT_EQ(requests.follow(submission, 0, 42), std::nullopt);
  ASSERT_EQ(requests.size(), 1u);

  const struct {
    const char* what;
    UsbTransfer record;
    std::uint32_t interface;
  } others[] = {
      {"another device", control(kEventCallback, 6), 0},
      {"another endpoint", control(kEventCallback, 5, 0x81), 0},
      {"another capture interface", control(kEventCallback), 1},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.what);
    EXPECT_EQ(requests.follow(other.record, other.interface), std::nullopt);
    EXPECT_EQ(requests.size(), 1u);
  }

  // A data stage the host sends, recorded apart before the completion, leaves it open.
  const std::optional<OpenControlRequest> data_stage = requests.follow(control(kEventSubmission, 5, 0x00), 0);
  ASSERT_TRUE(data_stage);
  EXPECT_EQ(data_stage->setup, kVendorIn);
  EXPECT_EQ(requests.size(), 1u);

  const std::optional<OpenControlRequest> answered = requests.follow(control(kEventCallback), 0);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->setup, kVendorIn);
  EXPECT_EQ(answered->submittedUs, 42);
  EXPECT_EQ(requests.size(), 0u);
  // A Windows status stage after it has no request left.
  EXPECT_EQ(requests.follow(control(kEventCallback), 0), std::nullopt);
}

}  // namespace
}  // namespace quillon
