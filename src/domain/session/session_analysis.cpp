/*
 * Derives a capture's whole-session views, either by a direct call or on a job's thread. The
 * constructor starts run(), which fills result_, sets finished_ and then calls on_finished_;
 * take_result joins first, so it can be called before the job has ended.
 */
#include "domain/session/session_analysis.h"

#include <new>
#include <system_error>
#include <utility>

#include "domain/linter/protocol_linter.h"

namespace quillon {

SessionAnalysis analyse_session(const AnalysisInput& input) {
  SessionAnalysis analysis;
  analysis.scope_buckets = build_scope_buckets(input.rows, kScopeBucketCount);
  analysis.preset_counts = count_preset_rows(input.rows);
  analysis.lint_findings = lint_transactions(input.descriptors, input.rows);
  if (input.reference != nullptr) {
    const CaptureSession& reference = *input.reference;
    analysis.comparison =
        diff_against_reference(reference.title, reference.snapshot.descriptors, reference.rows, reference.payloads,
                               input.title, input.descriptors, input.rows, input.payloads);
  }
  return analysis;
}

AnalysisJob::AnalysisJob(AnalysisInput input, std::function<void()> on_finished)
    : input_(std::move(input)), on_finished_(std::move(on_finished)) {
  try {
    // thread_ is declared last, so the members run() uses are constructed before the thread
    // starts.
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    run();
  }
}

AnalysisJob::~AnalysisJob() {
  if (thread_.joinable()) thread_.join();
}

void AnalysisJob::run() {
  try {
    result_ = analyse_session(input_);
  } catch (const std::bad_alloc&) {
    result_.reset();  // analysed again on the GUI thread
  }
  // Pairs with the acquire load in finished(): whoever reads true also sees result_ written.
  finished_.store(true, std::memory_order_release);
  if (on_finished_) on_finished_();
}

std::optional<SessionAnalysis> AnalysisJob::take_result() {
  if (thread_.joinable()) thread_.join();
  return std::exchange(result_, std::nullopt);
}

}  // namespace quillon
