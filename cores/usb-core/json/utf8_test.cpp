#include "usb-core/json/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon {
namespace {

// ASCII is skipped eight bytes at a time: a bad byte must be found at every
// position, inside or just past such a block, and a good sequence that
// straddles one must not be cut.
TEST(Utf8, FindsTheFirstInvalidByteAtEveryPosition) {
  for (std::size_t at = 0; at < 20; ++at) {
    std::string text(20, 'a');
    text[at] = '\xFF';
    EXPECT_EQ(valid_utf8_prefix(text), at) << "bad byte at " << at;
    EXPECT_FALSE(is_valid_utf8(text));
  }
  for (std::size_t at = 0; at + 3 <= 20; ++at) {
    std::string text(20, 'a');
    text.replace(at, 3, "\xE2\x82\xAC");  // U+20AC
    EXPECT_TRUE(is_valid_utf8(text)) << "sequence at " << at;
  }
}

TEST(Utf8, RefusesOverlongSurrogateAndOutOfRangeForms) {
  for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
    EXPECT_FALSE(is_valid_utf8(std::string("abcdefgh") + bad)) << bad;
  }
  EXPECT_TRUE(is_valid_utf8("abcdefgh\xF0\x9F\x98\x80"));
}

}  // namespace
}  // namespace quillon
