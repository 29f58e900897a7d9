#include "domain/view/trace_pass.h"

#include <system_error>
#include <utility>

namespace quillon {

TracePassJob::TracePassJob(const TraceView& shown, const TraceSource& source, TraceQuery query,
                           std::uint64_t generation, std::function<void()> on_finished, PassSplit split,
                           TraceView workspace, bool rebuild)
    : query_(std::move(query)),
      generation_(generation),
      on_finished_(std::move(on_finished)),
      split_(split),
      rebuild_(rebuild),
      workspace_(std::move(workspace)) {
  split_.cancel = &cancel_;
  try {
    thread_ = std::thread([this, &shown, source] { run(shown, source); });
  } catch (const std::system_error&) {
    finished_.store(true, std::memory_order_release);
  }
}

TracePassJob::~TracePassJob() {
  cancel();
  join();
}

void TracePassJob::join() {
  if (thread_.joinable()) thread_.join();
}

std::optional<TraceView> TracePassJob::take_result() {
  join();
  // A cancel that came after the pass had checked for one still holds: the
  // owner has moved on and the lists are not its to show.
  if (cancel_.load(std::memory_order_relaxed)) result_.reset();
  return std::exchange(result_, std::nullopt);
}

void TracePassJob::run(const TraceView& shown, const TraceSource& source) {
  try {
    if (rebuild_) {
      refresh_trace_view(workspace_, source, query_, split_);
    } else {
      refilter_trace_view_into(workspace_, shown, source, query_, split_);
    }
    if (!cancel_.load(std::memory_order_relaxed)) result_ = std::move(workspace_);
  } catch (...) {
    // Cancelled, or failed (out of memory): no result. The owner runs a
    // failed pass again on its own thread, where the failure is its to handle.
  }
  workspace_ = TraceView{};  // what is left is freed here, not on the owner's thread
  finished_.store(true, std::memory_order_release);
  if (on_finished_) on_finished_();
}

}  // namespace quillon
