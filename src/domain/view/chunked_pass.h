#pragma once
// A test over a long list shared between threads. The list is cut into
// chunks, each chunk collects its passing indices on its own, and the chunk
// results are joined in chunk order, so the outcome is exactly that of one
// thread walking the list. Threads are started for the pass and joined before
// it returns; nothing outlives the call. Called on the GUI thread, or on the
// thread of a pass run in the background (trace_pass.h).
#include <atomic>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <vector>

namespace quillon {

// How a pass is shared out. The result never depends on it.
struct PassSplit {
  unsigned threads = 0;      // 0: one per hardware thread, at most kMaxPassThreads
  std::size_t chunk = 16384;  // indices per task; a list under two chunks runs on the calling thread alone
  // When given and set, the pass stops before its next chunk and throws
  // PassCancelled: whoever asked for it no longer wants the result.
  const std::atomic<bool>* cancel = nullptr;
};

// Thrown by a pass whose cancel flag was set.
class PassCancelled : public std::runtime_error {
 public:
  PassCancelled() : std::runtime_error("pass cancelled") {}
};

inline constexpr unsigned kMaxPassThreads = 8;

// Threads for work shared out when the caller asks for no number: one per
// processor, at least one, at most kMaxPassThreads.
unsigned default_thread_count();

// Runs `run(c)` for every chunk c of [0, chunks) on `threads` threads, the
// calling one among them; the chunks are handed out in order as threads
// become free, so a thread slowed by other work on the machine holds up at
// most one chunk. Fewer threads run when the system refuses more. With
// `cancel` set, no further chunk starts and PassCancelled is thrown. An
// exception stops the handing out and is passed on once every thread has
// stopped.
void run_chunks_on_threads(std::size_t chunks, unsigned threads, const std::function<void(std::size_t chunk)>& run,
                           const std::atomic<bool>* cancel = nullptr);

// Fills one chunk: appends the passing indices of [begin, end) in ascending order.
using CollectChunk = std::function<void(std::vector<std::size_t>& passing, std::size_t begin, std::size_t end)>;

// Appends to `passing` every passing index of [0, count), ascending. An
// exception thrown by a chunk, or PassCancelled, is passed on to the caller
// once every thread has stopped; `passing` then holds a part of the result.
void collect_in_chunks(std::vector<std::size_t>& passing, std::size_t count, const PassSplit& split,
                       const CollectChunk& collect);

}  // namespace quillon
