#pragma once
// The in-memory buffer an export is rendered into before it is written.
#include <cstddef>
#include <string>

namespace quillon {

// Reserves `bytes` in `out`. A large export fills hundreds of megabytes;
// backing the buffer by huge pages saves most of the page faults of filling
// it. Only a hint to the kernel.
void reserve_output(std::string& out, std::size_t bytes);

}  // namespace quillon
