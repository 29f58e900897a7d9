/*
 * Checks that timestamps and request ids held in eight bytes still act as the texts they were made
 * from. One templated helper runs the same checks over both types, guided by a parallel list that
 * says which texts must be held as numbers. The remaining tests compare values built from numbers
 * with separately formatted text, and check order, hashing, copies and moves against plain
 * strings.
 */
#include "usb-core/text/compact_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "usb-core/text/rfc3339.h"

namespace quillon {
namespace {

// Every text reads back byte for byte, whichever form holds it; `inline_texts`
// says which of them must be held as numbers.
template <typename Text>
void expect_round_trip(const std::vector<std::string>& texts, const std::vector<bool>& inline_texts) {
  // Stops on lists of different length, since the loop indexes both by the position in texts.
  ASSERT_EQ(texts.size(), inline_texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    const Text text(t);
    // Pins the form as well as the content: a timestamp that fell back to text would still read
    // back correctly, and the text checks below would not notice.
    EXPECT_EQ(text.number().has_value(), inline_texts[i]) << t;
    EXPECT_EQ(text.str(), t);
    EXPECT_EQ(std::string(text), t);
    EXPECT_EQ(text.size(), t.size()) << t;
    EXPECT_EQ(text.empty(), t.empty());
    EXPECT_EQ(text, t);
    EXPECT_EQ(text, Text(t));
    // A SharedText must lead to the same form as a string does. If it kept a numeric spelling as
    // text, the two would compare unequal, because equality never matches a number with a text.
    EXPECT_EQ(Text(SharedText(t)), text);
    EXPECT_EQ(std::string(TextOf(text).view()), t);
    std::ostringstream printed;
    printed << text;
    EXPECT_EQ(printed.str(), t);
    std::string appended = "<";
    text.append_to(appended);
    EXPECT_EQ(appended, "<" + t);
    const Text copy = text;
    EXPECT_EQ(copy.str(), t);
    // Compared only between values of this type, since a number is hashed from its bits and not
    // from its characters.
    EXPECT_EQ(std::hash<Text>{}(copy), std::hash<Text>{}(Text(t)));
  }
  EXPECT_EQ(sizeof(Text), 8u);
}

TEST(CompactTimestamp, EveryTextReadsBackAsItWasGiven) {
  // The inline cases reach both ends of the four-digit years and cross the epoch:
  // 1969-12-31T23:59:59.999999Z is held as -1, so the sign must survive the tagging shift.
  expect_round_trip<CompactTimestamp>(
      {
          "2026-01-01T00:00:00.000000Z", "1970-01-01T00:00:00.000000Z", "2026-11-28T23:59:59.999999Z",
          "0000-01-01T00:00:00.000000Z", "9999-12-31T23:59:59.999999Z", "1969-12-31T23:59:59.999999Z",
          "2024-02-29T12:34:56.123456Z",
          // Instants in other spellings, and texts that name none: kept as given.
          "2026-01-01T00:00:00.000Z", "2026-01-01T00:00:00Z", "2026-01-01t00:00:00.000000Z",
          "2026-01-01T00:00:00.000000z", "2026-01-01 00:00:00.000000Z", "2026-01-01T00:00:00.000000+00:00",
          "2026-01-01T00:00:60.000000Z", "2025-02-29T00:00:00.000000Z", "2026-13-01T00:00:00.000000Z",
          "2026-01-01T24:00:00.000000Z", "2026-01-01T00:00:00.0000000Z", "2026-01-01T00:00:00.00000aZ",
          "not a time", "",
      },
      {true, true, true, true, true, true, true, false, false, false, false, false, false, false, false, false,
       false, false, false, false, false});
}

TEST(CompactTimestamp, ConvertersTimeIsTheirText) {
  // timestamp_of stands for exactly what format_rfc3339_micros writes,
  // clamping included.
  const struct {
    // Micros count forward from the second, so {-1, 999'999} is -1'000'000 + 999'999 = -1, the
    // last microsecond of 1969.
    std::int64_t seconds, micros;
  } cases[] = {{0, 0}, {1'764'000'000, 123'456}, {1'764'000'000, -5}, {1'764'000'000, 2'000'000},
               {-62'167'219'200, 0}, {253'402'300'799, 999'999}, {-1, 999'999}};
  for (const auto& c : cases) {
    const CompactTimestamp stamp = timestamp_of(c.seconds, c.micros);
    EXPECT_TRUE(stamp.number()) << c.seconds;
    EXPECT_EQ(stamp.str(), format_rfc3339_micros(c.seconds, c.micros)) << c.seconds;
    EXPECT_EQ(timestamp_micros(stamp), parse_rfc3339_micros(stamp.str()));
  }
  // Out of range: both take the current time, so only the form is checked.
  EXPECT_EQ(timestamp_of(253'402'300'800, 0).size(), 27u);
  // 01:00 at an offset of +01:00 is midnight UTC, the instant on the right. The left value is held
  // as text and has to be parsed, while the right one gives its number directly.
  EXPECT_EQ(timestamp_micros(CompactTimestamp("2026-01-01T01:00:00+01:00")), timestamp_micros(timestamp_of(1'767'225'600, 0)));
  EXPECT_EQ(timestamp_micros(CompactTimestamp("garbage")), std::nullopt);
}

TEST(CompactUrbId, EveryTextReadsBackAsItWasGiven) {
  // The tag takes one bit, so a number is held only if shifting it left by one and back restores
  // it. 3fffffffffffffff and c000000000000000 are the last values that pass on either side of the
  // gap.
  expect_round_trip<CompactUrbId>(
      {"0", "1", "ffff8881049c3e00", "ffffffffffffffff", "3fffffffffffffff", "c000000000000000",
       // Top two bits differ: no room inline, kept as text.
       "4000000000000000", "8000000000000000", "bfffffffffffffff",
       // Not the converters' spelling.
       "00", "0ff", "FF", "0x1f", "10000000000000000", "acceptance-urb-0001", "", " 1"},
      {true, true, true, true, true, true, false, false, false, false, false, false, false, false, false, false,
       false});
}

TEST(CompactUrbId, ConvertersIdIsItsHex) {
  for (const std::uint64_t id : {0ULL, 9ULL, 0xABCULL, 0xFFFF8881049C3E00ULL, 0x4000000000000000ULL,
                                 0x8000000000000001ULL, ~0ULL}) {
    // Sixteen hex digits and the terminator that snprintf writes.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(id));
    // For an id such as 0x4000000000000000, of_number falls back to text, so equality here also
    // shows that both routes choose the same form.
    EXPECT_EQ(urb_id_of(id), CompactUrbId(hex));
    EXPECT_EQ(urb_id_of(id).str(), hex);
  }
}

TEST(CompactText, OrdersAndHashesAsItsText) {
  // Sorting the held forms gives the order of the texts, across forms.
  std::vector<std::string> stamps{"2026-01-01T00:00:01.000000Z", "2026-01-01T00:00:00.500000Z",
                                  "2026-01-01T00:00:00.5Z",      "1999-12-31T23:59:59.999999Z",
                                  "2026-01-01T00:00:00Z",        "",
                                  "2026-01-01 00:00:00.000000Z", "0000-01-01T00:00:00.000000Z"};
  std::vector<std::string> urbs{"9", "10", "ffff8881049c3e00", "8000000000000000", "a", "FF", "", "0", "f"};
  // Takes both lists by value because it sorts them, each by its own comparison.
  auto check = [](auto texts, auto held) {
    std::sort(texts.begin(), texts.end());
    std::sort(held.begin(), held.end());
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(held[i], texts[i]);
    for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
      EXPECT_EQ(held[i] <=> held[i + 1], texts[i] <=> texts[i + 1]) << texts[i];
      EXPECT_EQ(held[i] <=> std::string_view(texts[i + 1]), texts[i] <=> texts[i + 1]) << texts[i];
    }
  };
  // 2026-01-01T00:00:00Z is kept as text and sorts after 2026-01-01T00:00:00.500000Z, though it is
  // the earlier instant, because '.' comes before 'Z'.
  check(stamps, std::vector<CompactTimestamp>(stamps.begin(), stamps.end()));
  // 8000000000000000 is held as text and must land between the numbers 10 and 9, as its first
  // character does.
  check(urbs, std::vector<CompactUrbId>(urbs.begin(), urbs.end()));

  // The texts are all different, so none may be lost. The lookups use freshly built ids, which
  // must hash like the stored ones.
  std::unordered_set<CompactUrbId> set(urbs.begin(), urbs.end());
  EXPECT_EQ(set.size(), urbs.size());
  for (const std::string& u : urbs) EXPECT_TRUE(set.contains(CompactUrbId(u))) << u;
  EXPECT_FALSE(set.contains(CompactUrbId("b")));
}

TEST(CompactText, CopiesAndMovesKeepTheText) {
  CompactUrbId a("ffff8881049c3e00");
  CompactUrbId b("a text held on the heap");
  // The move takes over the stored bits and resets the source to the empty text, so the two never
  // own the same share of the block.
  CompactUrbId moved(std::move(b));
  EXPECT_TRUE(b.empty());
  a = moved;
  EXPECT_EQ(a, "a text held on the heap");
  // Replacing this value must leave a untouched, although a was copied from it.
  moved = CompactUrbId("1f");
  EXPECT_EQ(moved, "1f");
  // One side is a number and the other a text, so the swap has to exchange the forms too.
  a.swap(moved);
  EXPECT_EQ(a, "1f");
  EXPECT_EQ(moved, "a text held on the heap");
  moved.clear();
  EXPECT_TRUE(moved.empty());
}

}  // namespace
}  // namespace quillon
