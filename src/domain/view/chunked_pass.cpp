/*
 * Splits an index range into chunks, runs them on several threads and joins what they collect in
 * order. collect_in_chunks settles the chunk and thread counts, then either walks the list on the
 * calling thread or hands the chunks to run_chunks_on_threads. There the calling thread and its
 * helpers draw chunk numbers from one shared counter, and the first exception is kept until the
 * helpers have been joined.
 */
#include "domain/view/chunked_pass.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "usb-core/memory/thread_room.h"

namespace quillon {
namespace {

unsigned thread_count(const PassSplit& split) { return split.threads != 0 ? split.threads : default_thread_count(); }

}  // namespace

unsigned default_thread_count() { return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxPassThreads); }

void run_chunks_on_threads(std::size_t chunks, unsigned threads, const std::function<void(std::size_t chunk)>& run,
                           const std::atomic<bool>* cancel) {
  std::atomic<std::size_t> next{0};
  std::mutex failure_lock;
  std::exception_ptr failure;
  const auto work = [&] {
    try {
      for (std::size_t c = next.fetch_add(1); c < chunks; c = next.fetch_add(1)) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) throw PassCancelled();
        run(c);
      }
    } catch (...) {
      // Moves the counter to the end, so that the next draw of every thread falls outside the
      // range; chunks already running still finish.
      next.store(chunks);
      const std::lock_guard lock(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  };

  std::vector<std::thread> helpers;
  helpers.reserve(threads > 1 ? threads - 1 : 0);
  for (unsigned t = 1; t < threads; ++t) {
    try {
      require_room_for_threads(static_cast<unsigned>(helpers.size()) + 1);
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running share the chunks
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

void collect_in_chunks(std::vector<std::size_t>& passing, std::size_t count, const PassSplit& split,
                       const CollectChunk& collect) {
  const std::size_t chunk = std::max<std::size_t>(split.chunk, 1);
  // Rounds up without adding to count first, which could overflow: 40000 indices in chunks of
  // 16384 make 2 + 1 = 3 chunks.
  const std::size_t chunks = count / chunk + (count % chunk != 0 ? 1 : 0);
  const std::size_t threads = std::min<std::size_t>(thread_count(split), chunks);
  const auto cancelled = [&] { return split.cancel != nullptr && split.cancel->load(std::memory_order_relaxed); };
  if (threads <= 1) {
    // With no flag to look at between chunks, one call covers the whole range, even an empty one.
    if (split.cancel == nullptr) {
      collect(passing, 0, count);
      return;
    }
    for (std::size_t begin = 0; begin < count; begin += chunk) {
      if (cancelled()) throw PassCancelled();
      collect(passing, begin, std::min(count, begin + chunk));
    }
    return;
  }

  // One list per chunk, made up front, so that threads write to separate vectors and need no lock.
  std::vector<std::vector<std::size_t>> parts(chunks);
  run_chunks_on_threads(
      chunks, static_cast<unsigned>(threads),
      [&](std::size_t c) { collect(parts[c], c * chunk, std::min(count, (c + 1) * chunk)); }, split.cancel);

  std::size_t total = passing.size();
  for (const auto& part : parts) total += part.size();
  passing.reserve(total);
  for (const auto& part : parts) passing.insert(passing.end(), part.begin(), part.end());
}

}  // namespace quillon
