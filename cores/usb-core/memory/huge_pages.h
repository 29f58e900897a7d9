#pragma once
// A hint that a large, freshly allocated buffer is about to be filled from
// start to end. Touching hundreds of megabytes page by page costs one page
// fault per 4 KiB; asking for transparent huge pages cuts that by a factor
// of 512. Only a hint: where it is not supported nothing changes.
#include <cstddef>

namespace quillon {

void advise_huge_pages(void* data, std::size_t bytes);

// Faults in the pages of a freshly allocated range now, on the calling thread,
// without changing its bytes: a worker can take the cost of fresh memory (the
// kernel zeroing it) off the thread that fills the range later. Pages already
// there are left as they are. Only a hint: where it is not supported nothing
// happens, and the writer faults the pages in itself.
void populate_pages(void* data, std::size_t bytes);

}  // namespace quillon
