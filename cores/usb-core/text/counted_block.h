#pragma once
// The head of the immutable, reference-counted blocks that shared texts and
// payload previews point at, and the steps every holder of one takes.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace quillon {

struct CountedBlock {
  std::atomic<std::uint32_t> refs;
  std::uint32_t size;  // what follows the head; each holder says how
};

inline void retain_block(CountedBlock* block) noexcept {
  if (block) block->refs.fetch_add(1, std::memory_order_relaxed);
}

// Lets go of one reference; true when it was the last, and the block is the
// caller's to free. Held by us alone, the count can't change under us: no
// other thread has a copy to add or drop. Most blocks are unshared, and a
// session's teardown then skips millions of locked instructions.
inline bool drop_block(CountedBlock* block) noexcept {
  return block != nullptr && (block->refs.load(std::memory_order_acquire) == 1 ||
                              block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1);
}

// Frees `bytes` bytes taken from ::operator new, sized where the compiler
// offers it: the allocator need not look the size up. (clang before 19
// leaves sized deallocation off.)
inline void free_sized(void* memory, std::size_t bytes) noexcept {
#if defined(__cpp_sized_deallocation)
  ::operator delete(memory, bytes);
#else
  (void)bytes;
  ::operator delete(memory);
#endif
}

}  // namespace quillon
