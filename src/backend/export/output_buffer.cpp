#include "backend/export/output_buffer.h"

#include "usb-core/memory/huge_pages.h"

namespace quillon {

void reserve_output(std::string& out, std::size_t bytes) {
  out.reserve(bytes);
  advise_huge_pages(out.data(), out.capacity());
}

}  // namespace quillon
