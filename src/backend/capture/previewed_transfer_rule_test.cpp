#include "backend/capture/previewed_transfer_rule.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "usb-core/text/payload_text.h"

namespace quillon {
namespace {

// The previews written in place must match the string forms the exports and
// the loaded sessions use, up to and past the 96-byte limit, and show the
// payload's own block rather than a copy of its first bytes.
TEST(PreviewedTransferRule, PreviewsTheFirstBytesLikeThePayloadTexts) {
  std::vector<std::uint8_t> payload(200);
  std::iota(payload.begin(), payload.end(), std::uint8_t{0x10});
  for (std::size_t n : {0u, 1u, 2u, 95u, 96u, 97u, 200u}) {
    SCOPED_TRACE(n);
    const auto bytes = std::span<const std::uint8_t>(payload).first(n);
    const auto shown = bytes.first(std::min<std::size_t>(n, 96));
    const PayloadBytes held(bytes);
    const PreviewedTransfer p = make_previewed_transfer(UsbTransfer{}, held);
    EXPECT_EQ(p.payloadPreview.hex(), format_payload_hex_preview(shown));
    EXPECT_EQ(p.payloadPreview.ascii(), format_payload_ascii_preview(shown));
    EXPECT_EQ(p.payloadPreview.texts(), nullptr);  // held as bytes
    EXPECT_EQ(p.payloadPreview.shares_buffer_with(held), n != 0);
    EXPECT_EQ(p.payloadPreview, PayloadPreview(shown));  // equal to a preview of its own bytes
    EXPECT_EQ(p.payloadPreviewLength, shown.size());
    EXPECT_EQ(p.payloadTruncated, n > 96);
  }
}

TEST(PreviewedTransferRule, ReplacesAnEarlierPreview) {
  PreviewedTransfer p = make_previewed_transfer(UsbTransfer{}, PayloadBytes{0x41, 0x42});
  const PreviewedTransfer earlier = p;
  set_payload_preview(p, {});
  EXPECT_TRUE(p.payloadPreview.empty());
  EXPECT_EQ(p.payloadPreviewLength, 0u);
  EXPECT_EQ(earlier.payloadPreview.hex(), "41 42");  // copies keep their own text
  EXPECT_EQ(earlier.payloadPreview.ascii(), "AB");
}

}  // namespace
}  // namespace quillon
