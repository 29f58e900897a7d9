#pragma once
// One refilter of the trace lists run on a thread of its own, so that the
// window keeps drawing the lists shown while a long session is filtered or
// sorted again. The job reads the shown lists and the session's content and
// builds new lists apart (refilter_trace_view_into); the owner keeps all of
// them unchanged until the job has been joined, and moves the result into
// place on its own thread. A job asked to stop ends at the next chunk of its
// pass and frees its memory on its own thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "domain/view/trace_view.h"

namespace quillon {

class TracePassJob {
 public:
  // Starts the pass at once, building the lists in `workspace` (lists no
  // longer shown, whose buffers are reused). `on_finished` is called from the
  // job's thread when it ends, whether with a result or not (a cancelled job
  // calls it too). When no thread can be had, the job ends at once without a
  // result. The query must show something (see refilter_trace_view_into).
  // A rebuild builds the lists from scratch (refresh_trace_view): the
  // content changed under the same query, so `shown` says nothing of them.
  TracePassJob(const TraceView& shown, const TraceSource& source, TraceQuery query, std::uint64_t generation,
               std::function<void()> on_finished = {}, PassSplit split = {}, TraceView workspace = {},
               bool rebuild = false);
  TracePassJob(const TracePassJob&) = delete;
  TracePassJob& operator=(const TracePassJob&) = delete;
  // Cancels and joins.
  ~TracePassJob();

  std::uint64_t generation() const { return generation_; }
  const TraceQuery& query() const { return query_; }

  // Asks the pass to stop; returns at once.
  void cancel() { cancel_.store(true, std::memory_order_relaxed); }
  // The job's thread has nothing left to do.
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  // Waits for the job's thread to end.
  void join();
  // Joins, then hands over the lists; none when the job was cancelled,
  // failed or had no thread.
  std::optional<TraceView> take_result();

 private:
  void run(const TraceView& shown, const TraceSource& source);

  TraceQuery query_;
  std::uint64_t generation_;
  std::function<void()> on_finished_;
  PassSplit split_;
  bool rebuild_ = false;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> finished_{false};
  TraceView workspace_;
  std::optional<TraceView> result_;  // written by the job's thread before `finished_`
  std::thread thread_;
};

}  // namespace quillon
