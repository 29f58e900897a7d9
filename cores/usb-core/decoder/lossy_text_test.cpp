#include "usb-core/decoder/lossy_text.h"

#include <gtest/gtest.h>

#include "usb-core/decoder/test_transfers.h"

namespace quillon {
namespace {

using testing::hex_bytes;

TEST(LossyText, Utf8ReplacesEachIllFormedSubsequenceOnce) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {
      {"41 c3 a9 42", "A\u00e9B"},
      {"e2 82 ac", "\u20ac"},
      {"f0 9f 98 80", "\U0001F600"},
      {"e2 82 41", "\uFFFDA"},            // truncated sequence: one replacement
      {"f0 80 80", "\uFFFD\uFFFD\uFFFD"},  // overlong lead: every byte on its own
      {"ed a0 80", "\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"c0 af", "\uFFFD\uFFFD"},
      {"f4 90 80 80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"ff 41 80", "\uFFFDA\uFFFD"},
      {"e2 82", "\uFFFD"},  // cut at the end of the data
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(hex_bytes(c.bytes)), c.text) << c.bytes;
  }
}

TEST(LossyText, Utf16IgnoresATrailingOddByte) {
  EXPECT_EQ(decode_utf16le_lossy(hex_bytes("41 00 42")), "A");
  EXPECT_EQ(decode_utf16le_lossy(hex_bytes("3d d8")), "\uFFFD");  // high surrogate at the end
}

}  // namespace
}  // namespace quillon
