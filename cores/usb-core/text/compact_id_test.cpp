/*
 * Holds an eight-byte id to the behaviour of the text it stands for, and its optional form to the
 * behaviour of std::optional over the same id. The CompactId tests use plain strings as the
 * reference for reading back, order, hash, copies and moves, including copies made and dropped on
 * several threads. The pairwise and state-keeping tests of OptionalCompactId draw their values
 * from optional_id_cases and use std::optional<CompactId> as the reference, so a new kind of id
 * added to that list is checked against all the others.
 */
#include "usb-core/text/compact_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace quillon {
namespace {

TEST(CompactId, EveryTextReadsBackAsItWasGiven) {
  // Numbered ids, near-misses that must stay texts, and plain texts.
  const std::vector<std::string> texts{"packet-0", "packet-7", "packet-999999", "payload-12", "tx-1",
                                       "packet-999999999999999999", "packet-1000000000000000000",
                                       "packet-07", "packet-", "packet-1a", "packet--1", "Packet-1", "tx-", "p1",
                                       "", "a much longer id than any buffer would hold inline", std::string("x\0y", 3)};
  // The last text has a zero byte in the middle, so its size of 3 holds only if the length is
  // carried along and not found by looking for a terminator.
  for (const std::string& t : texts) {
    const CompactId id(t);
    EXPECT_EQ(id.str(), t);
    EXPECT_EQ(std::string(id), t);
    EXPECT_EQ(id.size(), t.size()) << t;
    EXPECT_EQ(id.empty(), t.empty());
    EXPECT_EQ(id, t);
    EXPECT_EQ(id, CompactId(t));
    std::ostringstream printed;
    printed << id;
    EXPECT_EQ(printed.str(), t);
    // Starts with a character already in place, to show that append_to adds to the string and does
    // not replace it.
    std::string appended = "<";
    id.append_to(appended);
    EXPECT_EQ(appended, "<" + t);
    // The hash has to be that of the plain text, not merely the same between equal ids, so a
    // numbered id must hash as its spelled-out characters do.
    EXPECT_EQ(std::hash<CompactId>{}(id), std::hash<std::string_view>{}(t));
  }
  EXPECT_EQ(sizeof(CompactId), 8u);
}

TEST(CompactId, NumberedFormEqualsTheParsedText) {
  EXPECT_EQ(CompactId::numbered(IdPrefix::Packet, 42), CompactId("packet-42"));
  EXPECT_EQ(CompactId::numbered(IdPrefix::Payload, 0).str(), "payload-0");
  EXPECT_EQ(CompactId::numbered(IdPrefix::Transaction, 3).str(), "tx-3");
  // One past the largest number an id holds as a number, so the result is kept as text and must
  // still spell all nineteen digits.
  EXPECT_EQ(CompactId::numbered(IdPrefix::Packet, 1000000000000000000ULL).str(), "packet-1000000000000000000");
  EXPECT_EQ(CompactId("packet-42").number_of(IdPrefix::Packet), 42u);
  EXPECT_EQ(CompactId("packet-42").number_of(IdPrefix::Payload), std::nullopt);
  // The leading zero makes this a different text from packet-42. Reporting it as number 42 would
  // lose the zero when the id is printed again.
  EXPECT_EQ(CompactId("packet-042").number_of(IdPrefix::Packet), std::nullopt);
  EXPECT_NE(CompactId("packet-42"), CompactId("payload-42"));
  EXPECT_NE(CompactId("packet-42"), CompactId("packet-042"));
}

TEST(CompactId, OrdersAsItsText) {
  std::vector<std::string> texts{"packet-9", "packet-10", "packet-1", "p", "payload-2", "tx-10", "tx-9", "", "zz"};
  std::vector<CompactId> ids(texts.begin(), texts.end());
  // Each list is sorted by its own comparison and then matched by position. The order is that of
  // characters, so packet-10 comes before packet-9, where an order by number would put 9 first.
  std::sort(texts.begin(), texts.end());
  std::sort(ids.begin(), ids.end());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(ids[i], texts[i]);
  EXPECT_LT(CompactId("packet-10"), std::string("packet-9"));
  EXPECT_GT(CompactId("tx-2"), "tx-10");
}

TEST(CompactId, CopiesMovesAndAssignmentsKeepBothForms) {
  CompactId numbered("packet-5");
  CompactId text("note");
  CompactId copy = text;
  // The target goes from text to number here and back to text below, so assignment is tried across
  // both changes of form.
  copy = numbered;
  EXPECT_EQ(copy, "packet-5");
  copy = text;
  EXPECT_EQ(copy, "note");
  CompactId moved = std::move(copy);
  EXPECT_EQ(moved, "note");
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from is the empty text
  moved = std::move(numbered);
  EXPECT_EQ(moved, "packet-5");
  moved = moved;  // self-assignment keeps the text
  EXPECT_EQ(moved, "packet-5");
  text = text;
  EXPECT_EQ(text, "note");
  // Assigning a literal parses it as construction does, which is why the number can be asked for
  // on the next line.
  text = "tx-8";
  EXPECT_EQ(text.number_of(IdPrefix::Transaction), 8u);
  std::swap(text, moved);
  EXPECT_EQ(text, "packet-5");
  EXPECT_EQ(moved, "tx-8");
}

TEST(CompactId, TextCopiesMayBeDroppedOnOtherThreads) {
  // The threads only read this id; what they contend for is the making and dropping of copies,
  // 40,000 in all. The original must still read correctly when they are done.
  const CompactId shared("device id text that sits on the heap");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 10000; ++i) {
        CompactId copy = shared;
        // A failed ASSERT returns from the enclosing function, here the lambda, so it ends the
        // loop of this one thread. It needs a function that returns void.
        ASSERT_EQ(copy.size(), shared.size());
      }
    });
  }
  // The threads hold shared by reference, so they must all be joined before it goes out of scope.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(shared, "device id text that sits on the heap");
}

// Absent, the empty text, every numbered prefix, the largest number, a
// near-miss kept as text and a heap text: an OptionalCompactId must behave as
// std::optional<CompactId> does for each of them and for every pair.
std::vector<std::optional<CompactId>> optional_id_cases() {
  // The absent state and the empty id both have no characters to show, yet comparisons must tell
  // them apart.
  return {std::nullopt,
          CompactId(""),
          CompactId::numbered(IdPrefix::Packet, 0),
          CompactId::numbered(IdPrefix::Packet, 12),
          CompactId::numbered(IdPrefix::Payload, 12),
          CompactId::numbered(IdPrefix::Transaction, 3),
          CompactId::numbered(IdPrefix::DecodedEvent, 4),
          CompactId::numbered(IdPrefix::DecodedEvent, 999'999'999'999'999'999ULL),
          // Not a prefix any id uses: kept as text, never the absent state.
          CompactId::numbered(static_cast<IdPrefix>(7), 0),
          CompactId("packet-07"),
          CompactId("an id text long enough to live on the heap")};
}

TEST(OptionalCompactId, BehavesAsStdOptionalForEveryPair) {
  // The absent state has to be encoded within the bytes of the id itself; a separate flag would
  // make the type larger.
  EXPECT_EQ(sizeof(OptionalCompactId), sizeof(CompactId));
  const auto cases = optional_id_cases();
  for (const auto& a : cases) {
    const OptionalCompactId x = a;
    const std::string name = a ? "'" + a->str() + "'" : "absent";
    ASSERT_EQ(x.has_value(), a.has_value()) << name;
    EXPECT_EQ(static_cast<bool>(x), a.has_value()) << name;
    EXPECT_EQ(std::optional<CompactId>(x), a) << name;
    EXPECT_EQ(x == std::nullopt, !a) << name;
    EXPECT_EQ(x != std::nullopt, a.has_value()) << name;
    EXPECT_EQ(x <=> std::nullopt, a <=> std::nullopt) << name;
    // Dereferencing an absent std::optional is undefined, so the value checks run only for a
    // present id.
    if (a) {
      EXPECT_EQ(*x, *a) << name;
      EXPECT_EQ(x->str(), a->str()) << name;
      EXPECT_EQ(x.value(), *a) << name;
      EXPECT_TRUE(x == *a) << name;
      EXPECT_TRUE(x == a->str()) << name;
      EXPECT_TRUE(*a == x) << name;
    } else {
      EXPECT_THROW((void)x.value(), std::bad_optional_access);
      // An absent id differs from a present empty one, just as std::nullopt is unequal to any
      // contained value.
      EXPECT_FALSE(x == CompactId("")) << name;
      EXPECT_FALSE(x == "") << name;
    }
    // Goes through the same list again, so the 11 cases give 121 ordered pairs, each value against
    // itself included.
    for (const auto& b : cases) {
      const OptionalCompactId y = b;
      const std::string pair = name + " vs " + (b ? "'" + b->str() + "'" : "absent");
      EXPECT_EQ(x == y, a == b) << pair;
      EXPECT_EQ(x != y, a != b) << pair;
      EXPECT_EQ(x == b, a == b) << pair;
      EXPECT_EQ(b == x, a == b) << pair;
      EXPECT_EQ(b != x, a != b) << pair;
      // Carries the case over to plain text. Two ids are equal exactly when their texts are, so a
      // == b remains the right answer for the mixed comparisons.
      const std::optional<std::string> text = b ? std::optional<std::string>(b->str()) : std::nullopt;
      EXPECT_EQ(x == text, a == b) << pair;
      EXPECT_EQ(text == x, a == b) << pair;
      EXPECT_EQ(x <=> y, a <=> b) << pair;
      EXPECT_EQ(x <=> b, a <=> b) << pair;
      EXPECT_EQ(b <=> x, b <=> a) << pair;
      EXPECT_EQ(x < y, a < b) << pair;
    }
  }
}

TEST(OptionalCompactId, CopiesMovesAndAssignmentsKeepTheState) {
  for (const auto& a : optional_id_cases()) {
    const std::string name = a ? "'" + a->str() + "'" : "absent";
    OptionalCompactId source = a;
    OptionalCompactId copy = source;
    EXPECT_EQ(copy, a) << name;
    OptionalCompactId moved = std::move(source);
    EXPECT_EQ(moved, a) << name;
    // As std::optional: a moved-from value keeps its state; a present id is left the empty text.
    EXPECT_EQ(source.has_value(), a.has_value()) << name;  // NOLINT(bugprone-use-after-move)
    if (a) {
      EXPECT_EQ(*source, "") << name;
    }

    // Starts as a present id, so that assigning the absent case has to clear it.
    OptionalCompactId target = "packet-1";
    target = copy;
    EXPECT_EQ(target, a) << name;
    // Starts absent, the opposite of target, so that a present case has to fill it.
    OptionalCompactId other;
    other = std::move(copy);
    EXPECT_EQ(other, a) << name;
    EXPECT_EQ(copy.has_value(), a.has_value()) << name;  // NOLINT(bugprone-use-after-move)
    other = other;
    EXPECT_EQ(other, a) << name;
    // Both sides hold the value of this case before the swap, so both must still hold it
    // afterwards.
    std::swap(other, target);
    EXPECT_EQ(other, a) << name;
    EXPECT_EQ(target, a) << name;
  }
}

TEST(OptionalCompactId, TakesTheFormsAnIdIsGivenIn) {
  OptionalCompactId id;
  EXPECT_FALSE(id);
  id = "payload-3";
  EXPECT_EQ(id.value().number_of(IdPrefix::Payload), 3u);
  id = std::nullopt;
  EXPECT_EQ(id, std::nullopt);
  id = std::string("heap text that is not a numbered id");
  EXPECT_EQ(id, "heap text that is not a numbered id");
  // Empty braces must mean the absent state, as they do for std::optional, and not a present empty
  // id.
  id = {};
  EXPECT_FALSE(id.has_value());
  id = CompactId::numbered(IdPrefix::Transaction, 8);
  EXPECT_EQ(id, "tx-8");
  id.reset();
  EXPECT_FALSE(id.has_value());
  id.emplace("packet-2");
  EXPECT_EQ(id, "packet-2");
  id = std::optional<std::string>("note");
  EXPECT_EQ(id, "note");
  // An empty optional of another type clears the id, while the empty literal assigned further down
  // makes it present with no characters.
  id = std::optional<std::string>();
  EXPECT_FALSE(id.has_value());
  EXPECT_EQ(id.value_or(CompactId("fallback")), "fallback");
  id = "";
  ASSERT_TRUE(id.has_value());
  EXPECT_TRUE(id->empty());
  // Supplies the room for characters that have to be made on the spot, so it must outlive any view
  // taken through it.
  CompactId::Buffer buffer;
  EXPECT_EQ(view_of(id, buffer), std::optional<std::string_view>(""));
  EXPECT_EQ(view_of(OptionalCompactId(), buffer), std::nullopt);
  // The temporary id lives until the comparison has finished, so its view can be read here but
  // must not be kept.
  EXPECT_EQ(view_of(OptionalCompactId("ev-40"), buffer), std::optional<std::string_view>("ev-40"));
}

}  // namespace
}  // namespace quillon
