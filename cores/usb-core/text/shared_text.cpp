/*
 * Allocates and frees the single heap block behind a SharedText: header, characters, then a '\0'.
 */
#include "usb-core/text/shared_text.h"

#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace quillon {

SharedText::Block* SharedText::allocate(std::size_t size) {
  if (size >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("SharedText");
  void* memory = ::operator new(sizeof(Block) + size + 1);
  Block* block = ::new (memory) Block{{1}, static_cast<std::uint32_t>(size)};
  chars(block)[size] = '\0';
  return block;
}

// Null stands for the empty text, so no block of size 0 comes from here.
SharedText::Block* SharedText::copy_of(std::string_view text) {
  if (text.empty()) return nullptr;
  Block* block = allocate(text.size());
  std::memcpy(chars(block), text.data(), text.size());
  return block;
}

void SharedText::free_block(Block* block) noexcept {
  // Read before the destructor ends the header's life; the sum must match the one in allocate.
  const std::size_t bytes = sizeof(Block) + block->size + 1;
  block->~Block();
  free_sized(block, bytes);
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

}  // namespace quillon
