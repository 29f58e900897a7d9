#include "backend/export/output_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace quillon {

void reserve_output(std::string& out, std::size_t bytes) {
  out.reserve(bytes);
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto data = reinterpret_cast<std::uintptr_t>(out.data());
  const auto begin = (data + kHuge - 1) & ~(kHuge - 1);
  const auto end = (data + out.capacity()) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace quillon
