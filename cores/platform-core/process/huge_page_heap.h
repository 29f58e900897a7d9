#pragma once
// Backing the heap by transparent huge pages. A session of a million URB
// events fills about a gigabyte of fresh memory in small allocations; on 4 KiB
// pages each page is a separate fault, and on virtual machines a fault costs
// several microseconds, which makes first touch of memory the largest cost of
// opening a big capture. glibc's allocator can ask the kernel for huge pages
// for everything it maps, but only reads that setting from the environment at
// start-up, so the program restarts itself once, first thing, with it set.
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// The GLIBC_TUNABLES value that adds huge-page heap growth to `current` (the
// variable's value, or null when unset); nothing when `current` already sets
// the allocator's huge-page tunable, in which case the user's choice stands.
std::optional<std::string> tunables_with_huge_page_heap(const char* current);

// Whether the kernel's transparent huge page mode (the text of
// /sys/kernel/mm/transparent_hugepage/enabled) honours a request for them.
bool transparent_huge_pages_usable(std::string_view enabled_text);

// Replaces the process with itself (same arguments, same pid) with the
// allocator's huge-page tunable set, unless it is already set, the C library
// or kernel can't use it, or the program runs with elevated rights. Returns
// only when nothing was replaced. Call before any thread starts.
void restart_with_huge_page_heap(char** argv);

}  // namespace quillon
