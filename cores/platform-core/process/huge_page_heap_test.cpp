/*
 * Checks the two pure decisions behind the restart, the tunables string to set and the reading of
 * the kernel's mode text, without restarting anything.
 */
#include "platform-core/process/huge_page_heap.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(HugePageHeap, AddsTheTunableUnlessTheUserChoseOne) {
  struct Case {
    const char* current;
    std::optional<std::string> expected;
  };
  // An unset and an empty variable give the same value, with no leading colon. Any existing
  // setting of the tunable, even 0, gives nothing.
  const Case cases[] = {
      {nullptr, "glibc.malloc.hugetlb=1"},
      {"", "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      {"glibc.malloc.hugetlb=0", std::nullopt},
      {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", std::nullopt},
      // A longer name that merely starts like ours is another tunable.
      {"glibc.malloc.hugetlbx=1", "glibc.malloc.hugetlbx=1:glibc.malloc.hugetlb=1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tunables_with_huge_page_heap(c.current), c.expected) << (c.current ? c.current : "(unset)");
  }
}

TEST(HugePageHeap, ReadsTheKernelMode) {
  EXPECT_TRUE(transparent_huge_pages_usable("always [madvise] never\n"));
  EXPECT_TRUE(transparent_huge_pages_usable("[always] madvise never\n"));
  EXPECT_FALSE(transparent_huge_pages_usable("always madvise [never]\n"));
  // Empty text is what a mode file that can't be opened yields.
  EXPECT_FALSE(transparent_huge_pages_usable(""));
}

}  // namespace
}  // namespace quillon
