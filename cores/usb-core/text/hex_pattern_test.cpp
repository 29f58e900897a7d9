/*
 * Checks parsing through a table of texts and expected patterns, then searches small payloads with
 * patterns built directly, so a search failure does not implicate the parser.
 */
#include "usb-core/text/hex_pattern.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

const std::vector<std::uint8_t> kDeadBeef{0xde, 0xad, 0xbe, 0xef};

TEST(HexPattern, ParsesTokensAndSeparators) {
  struct Case {
    const char* text;
    HexPattern expected;
  };
  // With the prefix removed, "0x0" leaves one digit and "0x0a0" three, both odd and so invalid. In
  // "de 0x0a0 ad" one bad token spoils its good neighbours.
  const Case cases[] = {
      {"de ad:BE-ef", HexPattern::of(kDeadBeef)},
      {"0xdead,0xBEEF", HexPattern::of(kDeadBeef)},
      {"DEADBEEF", HexPattern::of(kDeadBeef)},
      {"  de\tad\n\u00a0be\u3000ef  ", HexPattern::of(kDeadBeef)},  // Unicode white space separates
      {"0X0a", HexPattern::of({0x0a})},
      {",,de,,", HexPattern::of({0xde})},
      {"abc", HexPattern::invalid()},
      {"0x", HexPattern::invalid()},
      {"0x0", HexPattern::invalid()},
      {"0x0a0", HexPattern::invalid()},
      {"de fg", HexPattern::invalid()},
      {"de \u00e9\u00e9", HexPattern::invalid()},  // non-ASCII inside a token
      {"de 0x0a0 ad", HexPattern::invalid()},
      {"", HexPattern::none()},
      {"    ", HexPattern::none()},
      {", ,", HexPattern::none()},
      {"-:,\u2003", HexPattern::none()},
  };
  // Equality covers kind and bytes, so the invalid rows also prove that bytes read before the bad
  // token are gone.
  for (const Case& c : cases) EXPECT_EQ(parse_hex_pattern(c.text), c.expected) << c.text;
}

// Matches are tried at the start, middle and end. {0xde, 0xbe} fails because both bytes occur but
// are not adjacent.
TEST(HexPattern, PayloadSearch) {
  const std::vector<std::uint8_t> payload{0x00, 0xde, 0xad, 0xbe, 0xef, 0x01};
  const std::vector<std::uint8_t> empty;
  EXPECT_TRUE(payload_contains_pattern(payload, HexPattern::of(kDeadBeef)));
  EXPECT_TRUE(payload_contains_pattern(payload, HexPattern::of({0x00})));
  EXPECT_TRUE(payload_contains_pattern(payload, HexPattern::of({0xef, 0x01})));
  EXPECT_FALSE(payload_contains_pattern(payload, HexPattern::of({0xde, 0xbe})));
  EXPECT_FALSE(payload_contains_pattern(kDeadBeef, HexPattern::of(payload)));  // longer than the payload
  EXPECT_TRUE(payload_contains_pattern(empty, HexPattern::none()));
  EXPECT_FALSE(payload_contains_pattern(empty, HexPattern::invalid()));
  EXPECT_FALSE(payload_contains_pattern(payload, HexPattern::invalid()));
  EXPECT_FALSE(payload_contains_pattern(empty, HexPattern::of({0x00})));
}

}  // namespace
}  // namespace quillon
