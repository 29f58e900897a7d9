#include "usb-core/text/shared_text.h"

#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace quillon {

SharedText::Block* SharedText::allocate(std::size_t size) {
  if (size > std::numeric_limits<std::size_t>::max() - sizeof(Block) - 1) throw std::length_error("SharedText");
  void* memory = ::operator new(sizeof(Block) + size + 1);
  Block* block = ::new (memory) Block{{1}, size};
  chars(block)[size] = '\0';
  return block;
}

SharedText::Block* SharedText::copy_of(std::string_view text) {
  if (text.empty()) return nullptr;
  Block* block = allocate(text.size());
  std::memcpy(chars(block), text.data(), text.size());
  return block;
}

void SharedText::free_block(Block* block) noexcept {
  block->~Block();
  ::operator delete(block);
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

}  // namespace quillon
