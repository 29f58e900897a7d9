/*
 * Checks the two folded searches, first on fixed examples and then on 20000 random haystacks. In
 * the random rounds the expected answer comes from folding the whole text and calling find on it.
 * The fixed seed makes each run repeat the same cases.
 */
#include "domain/filter/folded_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "usb-core/text/payload_text.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

TEST(FoldedSearch, Examples) {
  EXPECT_TRUE(contains_folded("Bulk IN (64 B)", "bulk in"));
  EXPECT_TRUE(contains_folded("anything", ""));
  EXPECT_FALSE(contains_folded("ab", "abc"));
  EXPECT_TRUE(contains_folded("caf\xc3\xa9", "\xc3\xa9"));  // other bytes compare as they are
  EXPECT_FALSE(contains_folded("CAF\xc3\x89", "caf\xc3\xa9"));  // only ASCII letters fold
  const std::vector<std::uint8_t> bytes{'A', 'T', 0x00, 0xC3, 0xA9, '.'};
  EXPECT_TRUE(preview_contains_folded(bytes, "at.."));
  EXPECT_TRUE(preview_contains_folded(bytes, "..."));
  EXPECT_FALSE(preview_contains_folded(bytes, "\xc3\xa9"));  // unprintable bytes read as "."
}

// Against the plain definition: build the folded text, then search it.
TEST(FoldedSearch, AgreesWithSearchingTheFoldedText) {
  std::mt19937_64 rng(5);
  const char alphabet[] = {'a', 'A', 'b', 'B', '.', ' ', '0', '\x00', '\x7f', '\xc3', '\xa9', 'z'};
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 69, so a haystack can be empty, shorter than one sixteen-byte block,
    // or several blocks with a remainder.
    std::string hay(rng() % 70, ' ');
    for (char& c : hay) c = alphabet[rng() % sizeof alphabet];
    std::string needle;
    // About half of the needles are cut from the haystack, so that real matches are common; the
    // others have 0 to 3 random characters, which covers the empty needle.
    if (!hay.empty() && rng() % 2 == 0) {
      const std::size_t from = rng() % hay.size();
      needle = hay.substr(from, 1 + rng() % 5);
    } else {
      needle.resize(rng() % 4);
      for (char& c : needle) c = alphabet[rng() % sizeof alphabet];
    }
    // Both searches expect a needle that is already lower-cased.
    needle = ascii_lower(needle);
    const std::vector<std::uint8_t> bytes(hay.begin(), hay.end());
    EXPECT_EQ(contains_folded(hay, needle), ascii_lower(hay).find(needle) != std::string::npos) << round;
    EXPECT_EQ(preview_contains_folded(bytes, needle),
              ascii_lower(format_payload_ascii_preview(bytes)).find(needle) != std::string::npos)
        << round;
  }
}

}  // namespace
}  // namespace quillon
