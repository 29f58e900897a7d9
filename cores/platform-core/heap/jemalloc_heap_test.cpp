// Built only where the programs link jemalloc: checks that this program, linked
// the same way, allocates through jemalloc (malloc, operator new and the C
// library's own allocations) with the configuration compiled in.
#include <jemalloc/jemalloc.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::string text_option(const char* name) {
  const char* value = nullptr;
  std::size_t size = sizeof value;
  if (mallctl(name, &value, &size, nullptr, 0) != 0 || value == nullptr) return "(unavailable)";
  return value;
}

// Bytes this thread has allocated through jemalloc so far.
std::uint64_t allocated_by_thread() {
  std::uint64_t bytes = 0;
  std::size_t size = sizeof bytes;
  EXPECT_EQ(mallctl("thread.allocated", &bytes, &size, nullptr, 0), 0);
  return bytes;
}

TEST(LinkedHeap, UsesTransparentHugePages) {
  EXPECT_EQ(text_option("opt.thp"), "always");
  EXPECT_EQ(text_option("opt.metadata_thp"), "auto");
}

TEST(LinkedHeap, KeepsFewArenas) {
  unsigned arenas = 0;
  std::size_t size = sizeof arenas;
  ASSERT_EQ(mallctl("opt.narenas", &arenas, &size, nullptr, 0), 0);
  EXPECT_EQ(arenas, 4u);
}

TEST(LinkedHeap, EveryAllocationGoesThroughIt) {
  constexpr std::size_t kBytes = 1 << 20;
  std::uint64_t before = allocated_by_thread();
  void* block = std::malloc(kBytes);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(allocated_by_thread() - before, kBytes) << "malloc";
  std::free(block);

  before = allocated_by_thread();
  auto array = std::make_unique<char[]>(kBytes);
  EXPECT_GE(allocated_by_thread() - before, kBytes) << "operator new";

  // The C library allocates for itself through whatever malloc the program has.
  const std::string text(kBytes - 1, 'x');
  before = allocated_by_thread();
  char* copy = strdup(text.c_str());
  ASSERT_NE(copy, nullptr);
  EXPECT_GE(allocated_by_thread() - before, kBytes) << "strdup";
  std::free(copy);
}

}  // namespace
