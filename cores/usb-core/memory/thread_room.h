#pragma once
// Whether the process may start more threads without running out of address
// space. Under an address-space limit (RLIMIT_AS) a new thread's stack and the
// heap's set-up for it take room the limit may not have, and the heap's set-up
// cannot fail cleanly once the thread runs. Work that spreads over threads
// asks first and starts fewer, down to none beside the calling thread, so
// that running short of memory shows as the operation's own error. Any thread.
#include <cstdint>

namespace quillon {

// What the check looks at, read from the process (or made up by tests).
// Limits are in bytes; an absent limit is none.
struct AddressSpace {
  std::uint64_t limit = 0;  // RLIMIT_AS, 0 for none
  std::uint64_t used = 0;   // the process's mapped size now
  std::uint64_t stack = 0;  // one thread's stack
};

AddressSpace read_address_space();

// Whether `count` more threads fit in `space`, with room left for the work.
bool threads_fit(const AddressSpace& space, unsigned count);

// Throws std::system_error (resource unavailable), as a refused thread start
// does, unless `count` more threads fit now. Callers call it just before
// starting a thread, inside the handler they already have for a refused start.
void require_room_for_threads(unsigned count = 1);

}  // namespace quillon
