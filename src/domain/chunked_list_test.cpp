/*
 * Checks ChunkedList and ChunkedSpan against plain vectors with the same elements, at sizes around
 * kChunkSize, where an index passes from one chunk to the next. The first tests compare reading:
 * iteration both ways, indexing, subspans, pieces and binary search. Others copy a list, change,
 * grow or shrink one of the two and check that the other still reads as it did, though they began
 * by sharing chunks. numbered() fills a list by push_back, and numbered_vector() gives the
 * expected content from the same item() texts.
 */
#include "domain/chunked_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace quillon {
namespace {

// Strings, so that a shared element changed in place or freed twice shows
// up (and under the sanitizers, faults).
std::string item(std::size_t i) { return "element-" + std::to_string(i) + "-with-a-heap-buffer"; }

ChunkedList<std::string> numbered(std::size_t count) {
  ChunkedList<std::string> list;
  for (std::size_t i = 0; i < count; ++i) list.push_back(item(i));
  return list;
}

std::vector<std::string> numbered_vector(std::size_t count) {
  std::vector<std::string> list;
  for (std::size_t i = 0; i < count; ++i) list.push_back(item(i));
  return list;
}

TEST(ChunkedList, ReadsLikeTheVectorItWasBuiltFrom) {
  // Covers no elements, one, a chunk one short of full, exactly full, one element into a second
  // chunk, and three full chunks with 17 in a fourth. The literals are written as std::size_t
  // because the braced list needs a single element type.
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, kChunkSize - 1, kChunkSize, kChunkSize + 1,
                                   3 * kChunkSize + 17}) {
    SCOPED_TRACE(count);
    const std::vector<std::string> expected = numbered_vector(count);
    const ChunkedList<std::string> appended = numbered(count);
    const ChunkedList<std::string> adopted{numbered_vector(count)};
    for (const ChunkedList<std::string>* list : {&appended, &adopted}) {
      EXPECT_EQ(*list, expected);
      ASSERT_EQ(list->size(), count);
      EXPECT_TRUE(std::equal(list->begin(), list->end(), expected.begin()));
      EXPECT_EQ(list->end() - list->begin(), static_cast<std::ptrdiff_t>(count));
      // Walking from end() to begin() makes the iterators step backwards over chunk boundaries,
      // which the forward comparison does not try.
      std::vector<std::string> backwards(std::make_reverse_iterator(list->end()),
                                         std::make_reverse_iterator(list->begin()));
      std::reverse(backwards.begin(), backwards.end());
      EXPECT_EQ(backwards, expected);
      for (std::size_t i = 0; i < count; i += 611) EXPECT_EQ((*list)[i], expected[i]);
      if (count > 0) {
        EXPECT_EQ(list->back(), expected.back());
        EXPECT_EQ(*(list->begin() + static_cast<std::ptrdiff_t>(count - 1)), expected.back());
      }
    }
  }
}

TEST(ChunkedSpan, SubspansPiecesAndBinarySearchAgreeWithTheVector) {
  const std::size_t count = 2 * kChunkSize + 100;
  std::vector<std::size_t> plain(count);
  std::iota(plain.begin(), plain.end(), 0);
  const ChunkedList<std::size_t> list(plain.begin(), plain.end());
  struct Case {
    std::size_t offset;
    std::size_t length;
  };
  // Case{kChunkSize - 1, 2} takes the last element of chunk 0 and the first of chunk 1.
  // Case{kChunkSize, kChunkSize + 100} starts on a boundary and runs to the end, as 2 * kChunkSize
  // + 100 is count. The last two are empty, one at the very end and one inside.
  for (const Case c : {Case{0, count}, Case{1, kChunkSize}, Case{kChunkSize - 1, 2}, Case{kChunkSize, kChunkSize + 100},
                       Case{count, 0}, Case{5, 0}}) {
    SCOPED_TRACE(c.offset);
    for (const ChunkedSpan<std::size_t> whole : {ChunkedSpan<std::size_t>(list), ChunkedSpan<std::size_t>(plain)}) {
      const ChunkedSpan<std::size_t> part = whole.subspan(c.offset, c.length);
      ASSERT_EQ(part.size(), c.length);
      EXPECT_TRUE(std::equal(part.begin(), part.end(), plain.begin() + static_cast<std::ptrdiff_t>(c.offset)));
      std::vector<std::size_t> pieced;
      part.for_each_piece([&](std::span<const std::size_t> piece) { pieced.insert(pieced.end(), piece.begin(), piece.end()); });
      EXPECT_TRUE(std::equal(pieced.begin(), pieced.end(), part.begin(), part.end()));
      if (c.length > 0) {
        // plain holds its own indices, so a value is also its position: for offset kChunkSize - 1
        // and length 2, wanted is kChunkSize, found just past the boundary.
        const std::size_t wanted = c.offset + c.length / 2;
        EXPECT_EQ(*std::lower_bound(part.begin(), part.end(), wanted), wanted);
        EXPECT_EQ(part[c.length - 1], c.offset + c.length - 1);
      }
    }
  }
}

TEST(ChunkedList, ACopyKeepsWhatItHeldWhileTheOriginalChangesAndGrows) {
  for (const bool adopted : {false, true}) {
    SCOPED_TRACE(adopted);
    ChunkedList<std::string> live = adopted ? ChunkedList<std::string>(numbered_vector(kChunkSize + 10)) : numbered(kChunkSize + 10);
    const ChunkedList<std::string> snapshot = live;
    EXPECT_TRUE(live.shares_chunk_with(snapshot, 0));

    live[3] = "changed";                   // copies chunk 0 only
    live.push_back("appended");            // into the shared tail chunk
    live.edit(kChunkSize + 2) += "-more";  // now copies the tail chunk
    for (std::size_t i = 0; i < 2 * kChunkSize; ++i) live.push_back(item(i));

    EXPECT_FALSE(live.shares_chunk_with(snapshot, 0));
    EXPECT_EQ(snapshot, numbered_vector(kChunkSize + 10));
    EXPECT_EQ(live[3], "changed");
    EXPECT_EQ(live[kChunkSize + 2], item(kChunkSize + 2) + "-more");
    EXPECT_EQ(live[kChunkSize + 10], "appended");
    // kChunkSize + 10 at first, one appended, then 2 * kChunkSize more.
    EXPECT_EQ(live.size(), 3 * kChunkSize + 11);
  }
}

TEST(ChunkedList, TwoCopiesAppendingToASharedTailKeepTheirOwnElements) {
  ChunkedList<std::string> first = numbered(10);
  // Both lists now count 10 elements in one shared chunk, so index 10 is the next slot for either.
  ChunkedList<std::string> second = first;
  first.push_back("first");
  second.push_back("second");  // the slot is taken: second copies the chunk
  first.push_back("first again");
  EXPECT_EQ(first[10], "first");
  EXPECT_EQ(first[11], "first again");
  EXPECT_EQ(second[10], "second");
  EXPECT_EQ(second.size(), 11u);
}

TEST(ChunkedList, ShrinkingAndClearingLeaveCopiesWhole) {
  ChunkedList<std::string> list = numbered(2 * kChunkSize + 5);
  const ChunkedList<std::string> snapshot = list;
  list.resize(kChunkSize + 3);
  list.push_back("after shrink");
  list.pop_back();
  list.pop_back();
  EXPECT_EQ(list.size(), kChunkSize + 2);
  EXPECT_EQ(list.back(), item(kChunkSize + 1));
  list.resize(kChunkSize + 4);
  // The last index is now kChunkSize + 3, where "after shrink" stood before the pops, so growing
  // must not bring an old value back.
  EXPECT_EQ(list.back(), "");
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
  EXPECT_EQ(snapshot, numbered_vector(2 * kChunkSize + 5));
}

TEST(ChunkedList, AppendingAfterAdoptedElementsMovesNothingAlreadyThere) {
  std::vector<std::string> items = numbered_vector(kChunkSize + 3);
  // Taken before the move, to compare addresses afterwards: equal ones show that the elements were
  // neither copied nor moved one by one.
  const std::string* first = items.data();
  ChunkedList<std::string> list(std::move(items));
  EXPECT_EQ(&list[0], first);  // taken over where it was
  std::vector<std::string> more = {"a", "b"};
  list.append_moved(more);
  EXPECT_TRUE(more.empty());
  EXPECT_EQ(&list[0], first);
  EXPECT_EQ(list[kChunkSize + 4], "b");
  EXPECT_EQ(list[kChunkSize + 2], item(kChunkSize + 2));
}

// A copy read on another thread while the original is changed and extended
// on this one sees exactly what it held (run under the thread sanitizer or
// ASan, this also shows unsynchronised access).
TEST(ChunkedList, ACopyIsReadSafelyOnAnotherThreadWhileTheOriginalChanges) {
  ChunkedList<std::string> live = numbered(3 * kChunkSize + 7);
  const ChunkedList<std::string> snapshot = live;
  bool equal = false;
  std::thread reader([&] { equal = snapshot == numbered_vector(3 * kChunkSize + 7); });
  for (std::size_t i = 0; i < live.size(); i += 97) live[i] = "changed";
  for (std::size_t i = 0; i < 5000; ++i) live.push_back(item(i));
  // Needed before `equal` is read, as it is a plain bool written by the reader, and before the
  // captured locals go out of scope.
  reader.join();
  EXPECT_TRUE(equal);
}

}  // namespace
}  // namespace quillon
