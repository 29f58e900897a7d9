/*
 * Checks the preview texts and the hex dump against literal strings. The dump tests feed runs of
 * consecutive byte values, so each expected line can be read off the alphabet, and they cover the
 * line boundaries: 0, 16, 17 and 20 bytes, then enough lines to carry the offset into a third hex
 * digit.
 */
#include "usb-core/text/payload_text.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace quillon {
namespace {

// Starts at 'A' by default, so up to 26 bytes show as capital letters in the ASCII column.
std::vector<std::uint8_t> counting(std::size_t n, std::uint8_t first = 0x41) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(PayloadPreview, HexAndAscii) {
  const std::vector<std::uint8_t> bytes{0x01, 0xab, 0x7f};
  EXPECT_EQ(format_payload_hex_preview(bytes), "01 ab 7f");
  EXPECT_EQ(format_payload_ascii_preview(bytes), "...");
  EXPECT_EQ(format_payload_hex_preview({}), "");
  EXPECT_EQ(format_payload_ascii_preview({}), "");
}

TEST(PayloadPreview, AsciiKeepsOnlyPrintableBytes) {
  std::vector<std::uint8_t> all(256);
  std::iota(all.begin(), all.end(), 0);
  const std::string ascii = format_payload_ascii_preview(all);
  ASSERT_EQ(ascii.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    const char expected = (b >= 0x20 && b <= 0x7e) ? static_cast<char>(b) : '.';
    EXPECT_EQ(ascii[static_cast<std::size_t>(b)], expected) << "byte " << b;
  }
}

TEST(HexDump, EmptyGivesNothing) { EXPECT_EQ(format_hex_dump_lines({}), ""); }

TEST(HexDump, TwentyBytesGiveTwoAlignedLines) {
  const auto bytes = counting(20);
  const std::string dump = format_hex_dump_lines(bytes);
  const std::string first =
      "00000000  41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP";
  // Four bytes take 4 * 3 - 1 = 11 of the 47 hex characters, which leaves 36 spaces.
  const std::string second = "00000010  51 52 53 54" + std::string(36, ' ') + "  QRST";
  EXPECT_EQ(dump, first + "\n" + second);
  EXPECT_EQ(first.find("ABCD"), second.find("QRST"));
}

TEST(HexDump, FullAndOneByteLines) {
  EXPECT_EQ(format_hex_dump_lines(counting(16)),
            "00000000  41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP");
  const std::string dump17 = format_hex_dump_lines(counting(17));
  const auto nl = dump17.find('\n');
  ASSERT_NE(nl, std::string::npos);
  // The 17th byte is 0x41 + 16 = 0x51, 'Q'; its two digits leave 47 - 2 = 45 spaces of padding.
  EXPECT_EQ(dump17.substr(nl + 1), "00000010  51" + std::string(45, ' ') + "  Q");
}

TEST(HexDump, HighBytesShowAsDots) {
  const std::vector<std::uint8_t> bytes{0x7f, 0x80, 0xff, 0x20};
  // The text ends in a space because 0x20 is printable and stands for itself.
  EXPECT_EQ(format_hex_dump_lines(bytes), "00000000  7f 80 ff 20" + std::string(36, ' ') + "  ... ");
}

TEST(HexDump, OffsetsCountInSixteens) {
  // 273 bytes make 18 lines, the last at offset 272 = 0x110 with a single byte.
  const std::string dump = format_hex_dump_lines(std::vector<std::uint8_t>(16 * 17 + 1, 0));
  EXPECT_NE(dump.find("\n00000100  "), std::string::npos);
  EXPECT_NE(dump.find("\n00000110  00" + std::string(45, ' ') + "  .") , std::string::npos);
  EXPECT_EQ(dump.back(), '.');
}

}  // namespace
}  // namespace quillon
