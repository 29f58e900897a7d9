// The program's heap is jemalloc, linked in place of the C library's
// allocator. A session of a million URB events fills about a gigabyte of fresh
// memory in small allocations; on 4 KiB pages each page is a separate fault,
// and on virtual machines a fault costs several microseconds. Transparent huge
// pages for the allocator's extents and its metadata cut the faults by a factor
// of 512.
//
// Each arena fills huge pages of its own, so every arena holds partly used
// ones: jemalloc's default of four arenas per processor held about 20 MB more
// of a million-event session than four arenas do, which import it as fast.
//
// jemalloc reads this symbol at its first allocation, before the environment's
// MALLOC_CONF, which may still refine it.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "thp:always,metadata_thp:auto,narenas:4";
}
