/*
 * Checks the chunked list against a std::set of (key, position) pairs, whose natural order is the
 * order the list must keep. The edit tests apply each change to both and let expect_same compare
 * them through size, indexing, iteration and neighbour lookups. One test runs many random edits,
 * one builds the list from ready-made chunks and edits it where they meet, and the last looks at
 * equality alone.
 */
#include "domain/view/ordered_positions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace quillon {
namespace {

using Reference = std::set<std::pair<std::uint64_t, std::size_t>>;

std::vector<std::size_t> positions_of(const Reference& reference) {
  std::vector<std::size_t> out;
  for (const auto& [key, position] : reference) out.push_back(position);
  return out;
}

void expect_same(const OrderedPositions& list, const Reference& reference) {
  const auto expected = positions_of(reference);
  ASSERT_EQ(list.size(), expected.size());
  ASSERT_EQ(list.to_vector(), expected);
  // Samples about 50 indices of a long list: 5000 entries give a stride of 101. The stride can
  // miss the last index, which is therefore checked separately.
  for (std::size_t i = 0; i < expected.size(); i += 1 + expected.size() / 50) ASSERT_EQ(list[i], expected[i]) << i;
  if (!expected.empty()) {
    ASSERT_EQ(list[expected.size() - 1], expected.back());
  }
  // The neighbours of every entry, and of a place between entries, across
  // chunk boundaries too.
  const auto entry_of = [](const std::pair<std::uint64_t, std::size_t>& e) { return KeyedPosition{e.first, e.second}; };
  const auto step_from = [&](const std::pair<std::uint64_t, std::size_t>& probe) {
    // The set's upper_bound is the entry after the probe, and the one ahead of its lower_bound is
    // the entry before it; both hold for probes that are not listed.
    const auto after = reference.upper_bound(probe);
    const auto at = reference.lower_bound(probe);
    const std::optional<KeyedPosition> next = list.next_after(entry_of(probe));
    const std::optional<KeyedPosition> previous = list.previous_before(entry_of(probe));
    ASSERT_EQ(next.has_value(), after != reference.end()) << probe.first << "/" << probe.second;
    if (next) ASSERT_TRUE(*next == entry_of(*after)) << probe.first << "/" << probe.second;
    ASSERT_EQ(previous.has_value(), at != reference.begin()) << probe.first << "/" << probe.second;
    if (previous) ASSERT_TRUE(*previous == entry_of(*std::prev(at))) << probe.first << "/" << probe.second;
  };
  step_from({0, 0});
  for (const auto& e : reference) {
    step_from(e);
    // The same key with the next position may or may not be listed, so both cases of the neighbour
    // lookup come up.
    step_from({e.first, e.second + 1});
  }
  if (!reference.empty()) {
    ASSERT_TRUE(list.front() == entry_of(*reference.begin()));
    ASSERT_TRUE(list.back() == entry_of(*reference.rbegin()));
  }
}

// Enough entries to split chunks many times and to empty some of them again.
TEST(OrderedPositions, AgreesWithASortedSetUnderEdits) {
  // The fixed seed makes every run repeat the same edits.
  std::mt19937_64 rng(3);
  OrderedPositions list;
  Reference reference;
  std::vector<KeyedPosition> initial;
  for (std::size_t p = 0; p < 5000; ++p) {
    // Keeps about two positions in three and draws from only 40 keys, so many entries share a key
    // and the order by position matters.
    if (rng() % 3 != 0) initial.push_back({rng() % 40, p});
  }
  // Positions were added in ascending order, so a stable sort by key alone gives the (key,
  // position) order that assign requires.
  std::stable_sort(initial.begin(), initial.end(), [](auto& a, auto& b) { return a.key < b.key; });
  list.assign(initial);
  for (const auto& e : initial) reference.insert({e.key, e.position});
  expect_same(list, reference);

  std::size_t next = 5000;
  for (int step = 0; step < 20000; ++step) {
    const unsigned roll = static_cast<unsigned>(rng() % 10);
    if (roll < 5) {
      // New entries at either end or anywhere in between, as live batches bring them.
      const std::uint64_t key = roll == 0 ? 0 : (roll == 1 ? 1000 : rng() % 40);
      list.insert({key, next});
      reference.insert({key, next});
      ++next;
    } else if (!reference.empty()) {
      auto it = reference.begin();
      // Rolls 5 to 7 erase among the first 50 entries, which wears down the front chunks until
      // they are removed; rolls 8 and 9 erase anywhere.
      std::advance(it, static_cast<std::ptrdiff_t>(rng() % std::min<std::size_t>(reference.size(), roll < 8 ? 50 : reference.size())));
      EXPECT_TRUE(list.erase({it->first, it->second}));
      EXPECT_FALSE(list.contains({it->first, it->second}));
      reference.erase(it);
    }
    if (step % 997 == 0) expect_same(list, reference);
  }
  expect_same(list, reference);
  EXPECT_FALSE(list.erase({5, next + 1}));  // not listed

  // Erasing from the front empties one chunk after another, down to a list with none; the insert
  // afterwards has to start a first chunk again.
  while (!reference.empty()) {
    const auto first = *reference.begin();
    ASSERT_TRUE(list.erase({first.first, first.second}));
    reference.erase(reference.begin());
  }
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
  list.insert({4, 4});
  EXPECT_EQ(list.to_vector(), std::vector<std::size_t>{4});
}

// A list filled chunk by chunk (some chunks empty, one reusing the storage
// of a list taken apart) reads and edits like one assigned at once.
TEST(OrderedPositions, AdoptedChunksBehaveLikeAnAssignedList) {
  OrderedPositions old;
  old.assign_each(3000, [](std::size_t i) { return KeyedPosition{i, i}; });
  std::vector<std::vector<KeyedPosition>> chunks = old.take_chunks();
  EXPECT_TRUE(old.empty());
  ASSERT_EQ(chunks.size(), 3u);
  chunks.resize(6);
  // Clearing keeps the capacity of the three chunks taken over, so the list is refilled into used
  // storage.
  for (auto& chunk : chunks) chunk.clear();
  Reference reference;
  const std::vector<std::size_t> sizes{0, OrderedPositions::kChunkEntries, 1, 0, 700, 0};
  std::size_t p = 0;
  for (std::size_t c = 0; c < sizes.size(); ++c) {
    // Steps of two leave the odd positions free for the insertions below. The sizes add up to 1725
    // entries, so p ends at 3450.
    for (std::size_t k = 0; k < sizes[c]; ++k, p += 2) {
      chunks[c].push_back({p / 64, p});
      reference.insert({p / 64, p});
    }
  }
  OrderedPositions list;
  list.adopt_chunks(std::move(chunks));
  expect_same(list, reference);
  EXPECT_EQ(list.index_of({0, 0}), 0u);
  EXPECT_EQ(list.index_of({p / 64, p}), std::nullopt);
  // Edits at the seams between adopted chunks.
  for (const std::size_t at : {std::size_t{0}, 2 * OrderedPositions::kChunkEntries, 2 * OrderedPositions::kChunkEntries + 2, p}) {
    // Position 2049 falls between the chunk holding only 2048 and the one starting at 2050, and
    // goes to the front of the latter.
    list.insert({at / 64, at + 1});
    reference.insert({at / 64, at + 1});
  }
  // Position 2048 is still alone in its chunk, so this erase removes a whole chunk from the
  // middle.
  ASSERT_TRUE(list.erase({(2 * OrderedPositions::kChunkEntries) / 64, 2 * OrderedPositions::kChunkEntries}));
  reference.erase({(2 * OrderedPositions::kChunkEntries) / 64, 2 * OrderedPositions::kChunkEntries});
  expect_same(list, reference);

  list.adopt_chunks({{}, {}});
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
}

TEST(OrderedPositions, EqualityComparesPositionsInOrder) {
  OrderedPositions a;
  OrderedPositions b;
  const std::vector<KeyedPosition> entries{{1, 3}, {2, 0}, {2, 1}};
  a.assign(entries);
  // Inserted out of order, but keys 0, 5 and 9 sort the positions as 3, 0, 1, just as in a.
  b.insert({9, 1});
  b.insert({0, 3});
  b.insert({5, 0});
  EXPECT_EQ(a, b);  // the keys differ, the order of positions does not
  b.erase({9, 1});
  EXPECT_NE(a, b);
  a.clear();
  EXPECT_TRUE(a.empty());
}

}  // namespace
}  // namespace quillon
