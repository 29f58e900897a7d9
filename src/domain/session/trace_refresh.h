#pragma once
// The passes that refilter a large session's trace lists away from the GUI
// thread, and the model operations' side of them. The application owns one
// runner for the window and points its model at it (TraceRefreshState); the
// model's operations start, stop and apply passes through it. GUI thread
// only; a pass's threads only read the shown lists and the session's content
// and fill lists of their own.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "domain/session/session_model.h"
#include "domain/view/trace_pass.h"

namespace quillon {

// Rows and records together from which a refresh leaves the GUI thread: one
// thread tests this many in about 20 ms.
inline constexpr std::size_t kBackgroundTraceEntries = 200'000;

class TraceRefreshRunner {
 public:
  // `wake` is called from a pass's thread when it ends (the window's repaint).
  explicit TraceRefreshRunner(std::function<void()> wake = {}, std::size_t threshold = kBackgroundTraceEntries,
                              PassSplit split = {});
  TraceRefreshRunner(const TraceRefreshRunner&) = delete;
  TraceRefreshRunner& operator=(const TraceRefreshRunner&) = delete;
  // Cancels every pass and waits for them.
  ~TraceRefreshRunner();

  std::size_t threshold() const { return threshold_; }
  // What the window is woken with when work done away from it ends.
  const std::function<void()>& wake() const { return wake_; }

  // Starts a pass over the model's content from its shown lists, numbered
  // one above the pass before. That pass, if still running, is told to stop.
  // A rebuild tests every row and record again (the content changed under
  // the same query); otherwise the pass may narrow the lists shown.
  void start(const SessionModel& model, const TraceQuery& query, bool rebuild = false);
  // The pass started last; null when none is kept.
  TracePassJob* latest() { return latest_.get(); }
  // Cancels every pass and waits for them to end; afterwards none is kept.
  void stop_all();
  // Lists taken off the screen: the next pass builds its lists in their
  // buffers, and nothing is freed on the GUI thread.
  void recycle(TraceView lists) { spare_ = std::move(lists); }

  // Frees what it is given on a thread of its own: a session taken off the
  // screen is millions of objects, which the GUI thread must not free one by
  // one. The destructor waits for what is still being freed.
  void discard(CaptureSession content);
  void discard(SessionIndex index);
  template <typename T>
  void discard_value(T value) {
    discard_held(std::make_shared<T>(std::move(value)));
  }
  // The process is about to end: what is still being freed is left to the
  // system instead of being waited for.
  void leave_discards();

  // Whether a pass it keeps that may still be running reads the session's
  // bookmarks.
  bool reads_bookmarks() const;

  // Passes started so far (a test and benchmark seam).
  std::uint64_t started() const { return started_; }

 private:
  std::function<void()> wake_;
  std::size_t threshold_;
  PassSplit split_;
  std::unique_ptr<TracePassJob> latest_;
  std::vector<std::unique_ptr<TracePassJob>> superseded_;  // cancelled, maybe still running
  TraceView spare_;
  std::uint64_t started_ = 0;
  void discard_held(std::shared_ptr<void> held);
  struct Discard {
    std::shared_ptr<std::atomic<bool>> done;
    std::thread thread;
  };
  std::vector<Discard> discards_;
};

// What becomes of the live batches held for a pass that is stopped.
enum class HeldBatches : std::uint8_t {
  Ingest,  // appended now, extending the lists shown under their own query
  Drop,    // the session is being replaced
};

// Lets go of content taken out of the model: freed by the runner's thread,
// or here when the model has no runner.
void discard_content(SessionModel& model, CaptureSession content);
void discard_index(SessionModel& model, SessionIndex index);

// After the bookmarks changed under lists that read them: rebuilds the lists
// for the model's query, on another thread for a session of at least the
// runner's threshold (the lists shown stay until apply_trace_pass), else here.
void rebuild_trace_lists(SessionModel& model);

// Stops the model's pass, if any, and waits for it; the lists stay those
// shown. Every operation that changes the session's content or rebuilds the
// lists on the GUI thread calls this first.
void settle_trace_refresh(SessionModel& model, HeldBatches held);

// The work of ingest_live_batch, with the lists extended under `lists_query`.
void append_live_batch(SessionModel& model, LiveCaptureBatch batch, const TraceQuery& lists_query);

// Appends the held live batches in order, with the lists extended under
// `lists_query`, until `budget` is spent (checked after each batch) or a batch
// starts a re-decode, which the rest wait for.
void ingest_held_batches(SessionModel& model, const TraceQuery& lists_query,
                         std::optional<std::chrono::microseconds> budget = std::nullopt);

}  // namespace quillon
