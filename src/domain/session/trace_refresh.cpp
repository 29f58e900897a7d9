#include "domain/session/trace_refresh.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "domain/filter/trace_filter.h"

namespace quillon {

TraceRefreshRunner::TraceRefreshRunner(std::function<void()> wake, std::size_t threshold, PassSplit split)
    : wake_(std::move(wake)), threshold_(threshold), split_(split) {}

TraceRefreshRunner::~TraceRefreshRunner() {
  stop_all();
  for (Discard& discard : discards_) discard.thread.join();
}

void TraceRefreshRunner::discard(CaptureSession content) {
  discard_held(std::make_shared<CaptureSession>(std::move(content)));
}

void TraceRefreshRunner::discard(SessionIndex index) { discard_held(std::make_shared<SessionIndex>(std::move(index))); }

void TraceRefreshRunner::discard_held(std::shared_ptr<void> held) {
  std::erase_if(discards_, [](Discard& discard) {
    if (!discard.done->load(std::memory_order_acquire)) return false;
    discard.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([held = std::move(held), done]() mutable {
      held.reset();
      done->store(true, std::memory_order_release);
    });
    discards_.push_back(Discard{std::move(done), std::move(thread)});
  } catch (const std::system_error&) {
    // No thread to be had: `held` was moved into the thread's state, which
    // is freed here when the thread cannot start.
  }
}

void TraceRefreshRunner::leave_discards() {
  for (Discard& discard : discards_) discard.thread.detach();
  discards_.clear();
}

void discard_content(SessionModel& model, CaptureSession content) {
  if (model.trace_refresh.runner != nullptr) model.trace_refresh.runner->discard(std::move(content));
}

void discard_index(SessionModel& model, SessionIndex index) {
  if (model.trace_refresh.runner != nullptr) model.trace_refresh.runner->discard(std::move(index));
}

void TraceRefreshRunner::start(const SessionModel& model, const TraceQuery& query, bool rebuild) {
  // Superseded passes that have ended are let go; their joins do not wait.
  std::erase_if(superseded_, [](const std::unique_ptr<TracePassJob>& job) { return job->finished(); });
  if (latest_) {
    latest_->cancel();
    superseded_.push_back(std::move(latest_));
  }
  ++started_;
  latest_ = std::make_unique<TracePassJob>(model.trace, trace_source(model), query, started_, wake_, split_,
                                           std::exchange(spare_, TraceView{}), rebuild);
}

void TraceRefreshRunner::stop_all() {
  if (latest_) latest_->cancel();
  for (const auto& job : superseded_) job->cancel();
  latest_.reset();  // each destructor joins
  superseded_.clear();
}

bool TraceRefreshRunner::reads_bookmarks() const {
  const auto reads = [](const std::unique_ptr<TracePassJob>& job) {
    return job != nullptr && !job->finished() && quillon::reads_bookmarks(job->query());
  };
  return reads(latest_) || std::any_of(superseded_.begin(), superseded_.end(), reads);
}

void settle_trace_refresh(SessionModel& model, HeldBatches held) {
  TraceRefreshState& refresh = model.trace_refresh;
  if (refresh.runner != nullptr) refresh.runner->stop_all();
  if (held == HeldBatches::Drop) {
    // The content is about to go: nothing may still be analysing or decoding
    // it.
    refresh.analysis.job.reset();
    refresh.redecode.reset();  // cancelled first
    refresh.held_batches.clear();
    if (refresh.runner != nullptr) refresh.runner->recycle(TraceView{});  // sized for the session that goes
    return;
  }
  // An analysis or a re-decode under way still reads the content: the
  // batches wait for it. Those held for a re-decode come in a frame at a time.
  if (refresh.analysis.job || refresh.redecode.job || refresh.redecode.catching_up) return;
  // The lists are extended under the query they show.
  ingest_held_batches(model, model.trace.cache.query.value_or(trace_query(model)));
}

void ingest_held_batches(SessionModel& model, const TraceQuery& lists_query,
                         std::optional<std::chrono::microseconds> budget) {
  TraceRefreshState& refresh = model.trace_refresh;
  if (refresh.held_batches.empty()) return;
  std::vector<LiveCaptureBatch> batches = std::exchange(refresh.held_batches, {});
  const auto start = std::chrono::steady_clock::now();
  std::size_t taken = 0;
  while (taken < batches.size()) {
    append_live_batch(model, std::move(batches[taken++]), lists_query);
    if (refresh.redecode.job) break;
    if (budget && std::chrono::steady_clock::now() - start >= *budget) break;
  }
  batches.erase(batches.begin(), batches.begin() + static_cast<std::ptrdiff_t>(taken));
  refresh.held_batches = std::move(batches);
}

namespace {

bool leaves_gui_thread(const SessionModel& model, const TraceQuery& query) {
  const TraceRefreshRunner* runner = model.trace_refresh.runner;
  if (runner == nullptr || model.rows.size() + model.records.size() < runner->threshold()) return false;
  // A query that shows nothing is applied by moving the lists aside.
  return !TraceFilter(query.filter, query.preset, query.errorsOnly).rejects_everything();
}

}  // namespace

void rebuild_trace_lists(SessionModel& model) {
  const TraceQuery query = trace_query(model);
  settle_trace_refresh(model, HeldBatches::Ingest);
  // Until the new lists are in, the shown ones must not pass for those of
  // the content: a query asked for meanwhile, even the one shown, tests
  // everything again rather than narrowing them or taking them as they are.
  mark_trace_lists_stale(model.trace);
  if (leaves_gui_thread(model, query)) {
    model.trace_refresh.runner->start(model, query, true);
    return;
  }
  refresh_trace_view(model.trace, trace_source(model), query);
}

void refresh_trace_view(SessionModel& model) {
  const TraceQuery query = trace_query(model);
  TraceRefreshState& refresh = model.trace_refresh;
  const TracePassJob* under_way = refresh.runner != nullptr ? refresh.runner->latest() : nullptr;
  if (under_way != nullptr && under_way->query() == query) return;  // that pass is under way
  if (lists_built_for(model.trace, trace_source(model), query)) {
    // The query shown (applied again, or a letter typed and erased): only a
    // pass under way has to go.
    settle_trace_refresh(model, HeldBatches::Ingest);
    return;
  }
  if (leaves_gui_thread(model, query)) {
    refresh.runner->start(model, query);
    return;
  }
  settle_trace_refresh(model, HeldBatches::Ingest);
  refilter_trace_view(model.trace, trace_source(model), query);
}

void select_device(SessionModel& model, std::optional<std::string> key) {
  model.device_scope = key.has_value();
  model.filter.deviceKey = key;
  model.selected_device = std::move(key);
  refresh_trace_view(model);
}

bool apply_trace_pass(SessionModel& model) {
  TraceRefreshState& refresh = model.trace_refresh;
  TracePassJob* job = refresh.runner != nullptr ? refresh.runner->latest() : nullptr;
  if (job == nullptr || !job->finished()) return false;

  const bool same_query = job->query() == trace_query(model);
  std::optional<TraceView> lists;
  if (same_query) lists = job->take_result();
  if (!lists) {
    // The pass failed (it is run here then), or the query changed without a
    // refresh (a pass for it is started).
    settle_trace_refresh(model, HeldBatches::Ingest);
    if (same_query) {
      refilter_trace_view(model.trace, trace_source(model), trace_query(model));
    } else {
      refresh_trace_view(model);
    }
    return true;
  }
  // The superseded passes read the lists about to be replaced: wait for them.
  refresh.runner->stop_all();
  std::swap(model.trace, *lists);
  refresh.runner->recycle(std::move(*lists));
  check_trace_lists_fresh(model.trace, trace_source(model));
  if (refresh.analysis.job || refresh.redecode.job || refresh.redecode.catching_up) {
    return true;  // the held batches wait for them
  }
  ingest_held_batches(model, trace_query(model));
  return true;
}

bool trace_pass_pending(const SessionModel& model) {
  TraceRefreshRunner* runner = model.trace_refresh.runner;
  return runner != nullptr && runner->latest() != nullptr;
}

bool session_work_settled(const SessionModel& model) {
  const TraceRefreshState& refresh = model.trace_refresh;
  return !trace_pass_pending(model) && !refresh.analysis.job && !refresh.redecode.job && !refresh.redecode.catching_up;
}

SessionToWrite session_to_write(SessionModel& model, std::optional<std::string> title) {
  TraceRefreshState& refresh = model.trace_refresh;
  if (!refresh.held_batches.empty()) {
    // They arrived during a pass or an analysis: they are part of what the
    // window shows now. Those held for a re-decode are not, nor is the
    // re-decode: the session is written as shown.
    settle_session_analysis(model);
    settle_trace_refresh(model, HeldBatches::Ingest);
    refresh_trace_view(model);
  }
  CaptureSession session = build_capture_session(model);
  if (title) {
    session.title = *title;
    session.snapshot.metadata["title"] = *title;
  }
  return session;
}

}  // namespace quillon
