#pragma once
// Decoding a device's traffic again once its configuration (or the endpoint
// its mass-storage statuses come on) becomes known late in a live capture:
// every record of the device is decoded again by the classes owning its
// endpoints, from its first, and the rows those records opened are summarised
// and badged again, with what depends on them (preset counts, lint findings,
// session index, the trace lists of a query that reads row content).
//
// For a long capture that is seconds of work, done by a RedecodeJob on a
// thread of its own: it reads the session's content, which its owner keeps
// unchanged and alive until the job has finished (live batches are held
// meanwhile, see TraceRefreshState), and builds new lists of its own, sharing
// the chunks it leaves as they are; the GUI thread puts them in place in one
// step. A short one runs before the call that asks for it returns. The same
// function does the work either way, so both end alike.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/devices/endpoint_classes.h"
#include "domain/filter/preset_counts.h"
#include "domain/linter/lint_finding.h"
#include "domain/linter/protocol_linter.h"
#include "domain/payload_map.h"
#include "domain/previewed_transfer.h"
#include "domain/records/session_view.h"
#include "domain/session/session_index.h"
#include "domain/transaction_row.h"
#include "domain/view/trace_view.h"
#include "usb-core/records/decoded_event.h"

namespace quillon {

struct SessionModel;

// Records to decode again from which the work leaves the GUI thread, when the
// model has a runner (TraceRefreshState): a few milliseconds of decoding. A
// session of at least the runner's threshold leaves it whatever the count, as
// the session index is then built again there too.
inline constexpr std::size_t kBackgroundRedecodeRecords = 2048;

// The events a class pass made have no id from the decoders: each takes one
// from its packet, unique in the session beside the decoders' "ev-N".
void name_class_events(std::span<DecodedEvent> events, std::string_view packet_id);

// The packet that opened a row: its submission, else its completion.
const CompactId& opening_packet(const TransactionRow& row);

// What a re-decode reads. The lists are copies of the model's (their chunks
// shared), or the model's own moved in when `owns_lists` is set, in which case
// elements that go are moved rather than copied. The rest is read in place
// and must stay unchanged and alive until the work has finished.
struct RedecodeInput {
  ChunkedList<PreviewedTransfer> records;
  ChunkedList<TransactionRow> rows;
  ChunkedList<DecodedEvent> events;
  bool owns_lists = false;
  const PayloadMap* payloads = nullptr;
  std::span<const UsbDescriptorNode> descriptors;
  std::span<const Diagnostic> diagnostics;
  const TransactionLint* lint = nullptr;

  // Per device, the positions of its records not on a control pipe, ascending
  // (LiveDeviceRules); those of `devices` are decoded again.
  const std::map<std::string, std::vector<std::uint32_t>, std::less<>>* device_records = nullptr;
  // Records from here on came with the batch that made the classes known:
  // their own events are those it brought (still in `events`); earlier ones
  // are decoded from their payload first, as their events may already be a
  // class's.
  std::size_t first_batch_record = 0;
  bool batch_as_decoded = false;  // the batch's events were left as they came: so they stay
  std::vector<std::string> devices;  // whose decoding starts afresh
  EndpointClasses classes;
  EndpointClassDecoder decoder;  // as the batch left it
  bool mass_storage = false;
  // Where the kernel dropped events (SessionModel::kernel_drop_points,
  // record positions): the devices' phases do not carry over these gaps.
  std::vector<std::uint64_t> drop_points;

  PresetRowCounts preset_counts;
  std::vector<std::size_t> pending_rows;  // rows still waiting for their completion, ascending

  // The trace lists to build for the new rows, when the query shown tests
  // their content; the bookmarks as they were when asked.
  std::optional<TraceQuery> lists_query;
  std::vector<SessionAnnotation> annotations;
};

// A decoded event remembered for a pending submission, or none to forget it.
struct RememberedEvent {
  std::string packet_id;
  std::optional<DecodedEvent> event;
};

struct RedecodeResult {
  ChunkedList<TransactionRow> rows;
  ChunkedList<DecodedEvent> events;
  std::vector<std::size_t> changed_rows;  // summarised or badged again, ascending
  PresetRowCounts preset_counts;
  TransactionLint lint_tally;
  std::vector<LintFinding> lint_findings;  // of the tally; only when rows changed
  SessionIndex index;
  EndpointClassDecoder decoder;
  std::vector<RememberedEvent> remembered;
  std::optional<TraceView> lists;  // for `lists_query`
  std::vector<SessionAnnotation> annotations;  // the lists were built with these bookmarks
};

// The work itself. With `cancel` given and set, stops early by throwing
// PassCancelled. The input's lists are emptied.
RedecodeResult redecode_records(RedecodeInput& input, const std::atomic<bool>* cancel = nullptr);

class RedecodeJob {
 public:
  // Starts at once; `on_finished` is called from the job's thread when it
  // ends. With no thread to be had, the work is done before this returns.
  RedecodeJob(RedecodeInput input, std::function<void()> on_finished = {});
  RedecodeJob(const RedecodeJob&) = delete;
  RedecodeJob& operator=(const RedecodeJob&) = delete;
  // Cancels and joins.
  ~RedecodeJob();

  bool finished() const { return finished_.load(std::memory_order_acquire); }
  void join();
  // Joins, then hands over the result; none when the work failed (out of memory).
  std::optional<RedecodeResult> take_result();

 private:
  void run();

  RedecodeInput input_;
  std::function<void()> on_finished_;
  std::optional<RedecodeResult> result_;  // written by the job's thread before `finished_`
  std::atomic<bool> cancel_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// Decodes again every record of `devices` not on a control pipe, the batch
// appended from `first_record` on among them (it made their classes known and
// has been paired). A long re-decode runs on a thread of its own when the
// model has a runner: until apply_live_redecode puts its result in place the
// session shows the device's traffic as decoded before, and live batches are
// held.
void redecode_device_records(SessionModel& model, std::span<const std::string> devices, std::size_t first_record,
                             bool batch_as_decoded);

// The re-decode under way for one model, and what waits for it. A copy of the
// model (tests and benchmarks copy models) has content of its own that no job
// reads, so it starts with none; assigning over one first waits for its own.
class PendingRedecode {
 public:
  PendingRedecode() = default;
  PendingRedecode(const PendingRedecode&) {}
  PendingRedecode(PendingRedecode&&) = default;
  PendingRedecode& operator=(const PendingRedecode&) {
    reset();
    return *this;
  }
  PendingRedecode& operator=(PendingRedecode&&) = default;
  ~PendingRedecode() = default;

  void reset() {
    job.reset();
    devices.clear();
    catching_up = false;
    analysis_wanted = false;
  }

  std::unique_ptr<RedecodeJob> job;
  std::vector<std::string> devices;  // what the job decodes again, should it fail
  std::size_t first_record = 0;
  bool batch_as_decoded = false;
  // Its result is in place and the live batches held for it are being taken
  // in, a frame's share at a time.
  bool catching_up = false;
  // The capture stopped meanwhile: the analysis runs once the batches are in.
  bool analysis_wanted = false;
};

}  // namespace quillon
