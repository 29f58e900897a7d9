#pragma once
// The whole-session views a stopped capture needs again (scope strip, preset
// counts, lint findings and the comparison with the reference capture),
// derived on a thread of their own so that stopping a long capture does not
// hold up a frame. The owner keeps the content the job reads unchanged and
// alive until it has finished (live batches are held meanwhile, see
// TraceRefreshState) and puts the result in place on its own thread.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/capture_session.h"
#include "domain/diff/reference_diff.h"
#include "domain/filter/preset_counts.h"
#include "domain/linter/lint_finding.h"
#include "domain/scope/scope_buckets.h"

namespace quillon {

// What the job reads: the session's rows, descriptors, payloads and title,
// and the reference capture (null when there is none).
struct AnalysisInput {
  ChunkedSpan<TransactionRow> rows;
  std::span<const UsbDescriptorNode> descriptors;
  const PayloadMap& payloads;
  std::string title;
  const CaptureSession* reference = nullptr;
};

struct SessionAnalysis {
  ScopeBuckets scope_buckets;
  PresetRowCounts preset_counts;
  std::vector<LintFinding> lint_findings;
  std::optional<ReferenceDiff> comparison;  // none without a reference
};

// The views of `input`, as refresh_analysis derives them.
SessionAnalysis analyse_session(const AnalysisInput& input);

class AnalysisJob {
 public:
  // Starts at once; `on_finished` is called from the job's thread when it
  // ends. With no thread to be had the analysis runs before this returns.
  AnalysisJob(AnalysisInput input, std::function<void()> on_finished = {});
  AnalysisJob(const AnalysisJob&) = delete;
  AnalysisJob& operator=(const AnalysisJob&) = delete;
  // Joins.
  ~AnalysisJob();

  bool finished() const { return finished_.load(std::memory_order_acquire); }
  // Joins, then hands over the views; none when the analysis failed (out of memory).
  std::optional<SessionAnalysis> take_result();

 private:
  void run();

  AnalysisInput input_;
  std::function<void()> on_finished_;
  std::optional<SessionAnalysis> result_;  // written by the job's thread before `finished_`
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// The analysis under way for one model. A copy of the model (tests and
// benchmarks copy models) has content of its own that no job reads, so it
// starts with none; assigning over one first waits for its own.
class PendingAnalysis {
 public:
  PendingAnalysis() = default;
  PendingAnalysis(const PendingAnalysis&) {}
  PendingAnalysis(PendingAnalysis&&) = default;
  PendingAnalysis& operator=(const PendingAnalysis&) {
    job.reset();
    return *this;
  }
  PendingAnalysis& operator=(PendingAnalysis&&) = default;
  ~PendingAnalysis() = default;

  std::unique_ptr<AnalysisJob> job;
};

}  // namespace quillon
