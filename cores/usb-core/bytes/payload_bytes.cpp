/*
 * Reads a large block's 64-bit size; callers must first see kLargeSize.
 */
#include "usb-core/bytes/payload_bytes.h"

namespace quillon {

std::size_t PayloadBytes::large_size(const Block* block) noexcept {
  return static_cast<std::size_t>(static_cast<const LargeBlock*>(block)->size);
}

}  // namespace quillon
