// The session model on the main road: appending live batches of 128 events to
// sessions of ten thousand and one million rows (the cost must follow the
// batch, not the session, and no frame step may hold the window up), and
// loading a one-million-event capture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <utility>
#include <vector>

#include "domain/session/session_model.h"
#include "domain/session/trace_refresh.h"
#include "domain/testing/live_event.h"
#include "usb-core/decoder/transfer_payload.h"
#include "usb-core/text/endpoint_label.h"
#include "usb-core/text/payload_text.h"
#include "usb-core/text/rfc3339.h"

namespace quillon {
namespace {

constexpr std::int64_t kBase = 1798761600;
constexpr std::size_t kBatchEvents = 128;

// An endless, deterministic stream of bus traffic: bulk IN reads with data,
// interrupt polling and the odd control request, a few URBs in flight at
// once. `failing` makes one completion per 64 transactions fail.
class TrafficStream {
 public:
  explicit TrafficStream(bool failing = false) : failing_(failing) {
    for (std::size_t i = 0; i < bulk_.size(); ++i) bulk_[i] = static_cast<std::uint8_t>('a' + i % 26);
  }

  // The next `count` events as one live batch, payloads keyed by packet id.
  // With `configuration`, the batch begins with the device's configuration
  // read: its bulk endpoints are mass storage's, its interrupt one HID's.
  LiveCaptureBatch next_batch(std::size_t count, bool configuration = false) {
    LiveCaptureBatch batch;
    batch.sessionId = "live-5f0c9a1e-8d3b-4f7a-9c2e-1b6d4e8f0a37";
    batch.startedAt = "2027-01-01T00:00:00.000Z";
    batch.transfers.reserve(count);
    if (configuration) read_configuration(batch);
    while (batch.transfers.size() < count) {
      if (in_flight_.size() >= 4 || (!in_flight_.empty() && transaction_ % 3 == 0 && flip_)) {
        complete_oldest(batch);
      } else {
        submit(batch);
      }
      flip_ = !flip_;
    }
    batch.statistics.totalPackets = events_;
    return batch;
  }

  // The whole stream so far as a loaded capture would hold it.
  CaptureSession session_of(std::size_t events) {
    CaptureSession session;
    session.title = "bench";
    session.snapshot = new_session_snapshot("import-bench", "2027-01-01T00:00:00.000Z");
    session.records.reserve(events);
    while (session.records.size() < events) {
      LiveCaptureBatch batch = next_batch(std::min(kBatchEvents, events - session.records.size()));
      for (auto& t : batch.transfers) session.records.push_back(std::move(t));
      for (auto& [id, bytes] : batch.payloads) session.payloads.emplace(id, std::move(bytes));
    }
    session.rows = build_transaction_index(session.records, {});
    return session;
  }

 private:
  struct Pending {
    std::string urb;
    UsbTransferType type;
    std::uint8_t endpoint;
  };

  PreviewedTransfer& event(LiveCaptureBatch& batch, std::string urb, bool completion, UsbTransferType type,
                           std::uint8_t endpoint) {
    ++events_;
    now_ += 25;
    return testing::add_live_event(batch.transfers, events_,
                                   format_rfc3339_micros(kBase + now_ / 1'000'000, now_ % 1'000'000),
                                   std::move(urb), completion, type, endpoint, 512);
  }

  void attach_payload(LiveCaptureBatch& batch, PreviewedTransfer& e, std::span<const std::uint8_t> bytes) {
    UsbTransfer& t = e.transfer;
    t.actualLength = t.capturedLength = bytes.size();
    t.dataRef = "payload-" + std::to_string(events_);
    const auto preview = bytes.first(std::min(bytes.size(), kPayloadPreviewLimit));
    e.payloadPreview = PayloadPreview(preview);
    e.payloadPreviewLength = preview.size();
    e.payloadTruncated = bytes.size() > kPayloadPreviewLimit;
    batch.payloads.emplace(t.id, PayloadBytes(bytes.begin(), bytes.end()));
  }

  void read_configuration(LiveCaptureBatch& batch) {
    static constexpr std::uint8_t kConfiguration[] = {
        0x09, 0x02, 39, 0, 2, 1, 0, 0x80, 50,  //
        0x09, 0x04, 0, 0, 2, 0x08, 0x06, 0x50, 0, 0x07, 0x05, 0x81, 0x02, 0x00, 0x02, 0,
        0x07, 0x05, 0x01, 0x02, 0x00, 0x02, 0,  //
        0x09, 0x04, 1, 0, 1, 0x03, 0x00, 0x00, 0, 0x07, 0x05, 0x83, 0x03, 8, 0, 10};
    PreviewedTransfer& request = event(batch, "ffff8881c0ffee00", false, UsbTransferType::Control, 0x80);
    request.transfer.setup = UsbSetupPacket{0x80, 0x06, 0x0200, 0, sizeof kConfiguration};
    PreviewedTransfer& answer = event(batch, "ffff8881c0ffee00", true, UsbTransferType::Control, 0x80);
    attach_payload(batch, answer, kConfiguration);
    DecodedPayload decoded = decode_transfer_payload(answer.transfer, kConfiguration);
    for (UsbDescriptorNode& node : decoded.descriptors) batch.descriptors.push_back(std::move(node));
  }

  void submit(LiveCaptureBatch& batch) {
    char urb[24];
    std::snprintf(urb, sizeof urb, "ffff8881%08llx", static_cast<unsigned long long>(transaction_++ * 0x40));
    const std::size_t kind = transaction_ % 8;
    const UsbTransferType type = kind == 0 ? UsbTransferType::Control
                                 : kind < 6 ? UsbTransferType::Bulk
                                            : UsbTransferType::Interrupt;
    const std::uint8_t endpoint = type == UsbTransferType::Control ? 0x80 : type == UsbTransferType::Bulk ? 0x81 : 0x83;
    PreviewedTransfer& e = event(batch, urb, false, type, endpoint);
    if (type == UsbTransferType::Control) e.transfer.setup = UsbSetupPacket{0x80, 0x06, 0x0300, 0x0409, 255};
    in_flight_.push_back(Pending{urb, type, endpoint});
  }

  void complete_oldest(LiveCaptureBatch& batch) {
    Pending p = std::move(in_flight_.front());
    in_flight_.erase(in_flight_.begin());
    PreviewedTransfer& e = event(batch, std::move(p.urb), true, p.type, p.endpoint);
    if (failing_ && transaction_ % 64 == 0) e.transfer.status = -71;
    if (p.type == UsbTransferType::Bulk) {
      attach_payload(batch, e, std::span<const std::uint8_t>(bulk_).first(64 + transaction_ % 64));
    } else if (p.type == UsbTransferType::Interrupt) {
      const std::uint8_t report[8] = {0, 0, static_cast<std::uint8_t>(transaction_ % 40), 0, 0, 0, 0, 0};
      attach_payload(batch, e, report);
    }
  }

  bool failing_;
  bool flip_ = false;
  std::uint64_t events_ = 0;
  std::uint64_t transaction_ = 0;
  std::int64_t now_ = 0;
  std::vector<Pending> in_flight_;
  std::array<std::uint8_t, 128> bulk_{};
};

double cpu_seconds(timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double cpu_seconds(const rusage& usage) { return cpu_seconds(usage.ru_utime) + cpu_seconds(usage.ru_stime); }

// What the window's frame step does with the session before it draws: the
// work finished away from the GUI thread is put in place, then the live
// batch of the frame (if any) is ingested.
void frame_step(SessionModel& model, LiveCaptureBatch* batch) {
  apply_trace_pass(model);
  apply_session_analysis(model);
  apply_live_redecode(model);
  if (batch != nullptr) ingest_live_batch(model, std::move(*batch));
}

// One running capture grown batch by batch to the row count of the run; the
// timed part appends the following batches. Batches are built before timing,
// so only ingestion is measured.
// Where the device's configuration comes in the stream, if at all; when it
// comes late, whether the model decodes the earlier traffic again away from
// the GUI thread, as in the window, or within the batch, as without one.
enum class Configuration { None, First, Measured, MeasuredInOneGo };

void live_append(benchmark::State& state, bool failing, Configuration configuration = Configuration::None) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  constexpr std::size_t kMeasuredBatches = 400;
  const bool late = configuration == Configuration::Measured || configuration == Configuration::MeasuredInOneGo;

  TrafficStream stream(failing);
  SessionModel model = initial_session_state();
  TraceRefreshRunner runner;
  if (configuration == Configuration::Measured) model.trace_refresh.runner = &runner;
  clear_session(model);
  model.source = SessionSource::live();
  model.snapshot.state.status = CaptureStatus::Running;
  bool first = configuration == Configuration::First;
  // The longest batch while the session grows to its size: a table that is
  // filed again into a larger one as it fills would show here.
  double growing_max_us = 0;
  while (model.rows.size() < rows) {
    LiveCaptureBatch batch = stream.next_batch(kBatchEvents, std::exchange(first, false));
    const auto start = std::chrono::steady_clock::now();
    ingest_live_batch(model, std::move(batch));
    growing_max_us = std::max(
        growing_max_us, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::vector<LiveCaptureBatch> batches;
  batches.reserve(kMeasuredBatches);
  for (std::size_t i = 0; i < kMeasuredBatches; ++i) {
    batches.push_back(stream.next_batch(kBatchEvents, i == 0 && late));
  }

  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  std::vector<double> micros;
  micros.reserve(kMeasuredBatches);
  std::size_t next = 0;
  const auto first_step = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> redecoded;
  const auto note_redecoded = [&](std::chrono::steady_clock::time_point now) {
    if (!redecoded && !model.trace_refresh.redecode.job) redecoded = now;
  };
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    frame_step(model, &batches[next++]);
    benchmark::DoNotOptimize(model.trace.visibleRows.size());
    const auto end = std::chrono::steady_clock::now();
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    note_redecoded(end);
  }
  // The frames after the last batch, until the work left for them is done:
  // a re-decode still under way, then the batches held for it.
  std::vector<double> finishing;
  while (!session_work_settled(model) || !model.trace_refresh.held_batches.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = std::chrono::steady_clock::now();
    frame_step(model, nullptr);
    const auto end = std::chrono::steady_clock::now();
    finishing.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    note_redecoded(end);
  }
  const auto settled = std::chrono::steady_clock::now();
  getrusage(RUSAGE_SELF, &after);
  // The median shows the steady cost; the mean also carries the occasional
  // growth of a list or table, amortised over the batches. The longest step
  // counts the frames that finish the work as well.
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["growing_max_us"] = growing_max_us;
  state.counters["max_us"] = std::max(micros.back(), finishing.empty() ? 0.0 : *std::max_element(finishing.begin(), finishing.end()));
  if (late) {
    // From the configuration's batch: until its earlier traffic shows decoded
    // again, and until every batch since is in as well.
    state.counters["redecoded_ms"] = std::chrono::duration<double, std::milli>(*redecoded - first_step).count();
    state.counters["settled_ms"] = std::chrono::duration<double, std::milli>(settled - first_step).count();
    state.counters["cpu_ms"] = (cpu_seconds(after) - cpu_seconds(before)) * 1e3;
  }
  state.counters["rows"] = static_cast<double>(model.rows.size());
  state.counters["faults"] = static_cast<double>(after.ru_minflt - before.ru_minflt) / static_cast<double>(next);
  const double batches_run = static_cast<double>(next);
  state.counters["sys_us"] = (cpu_seconds(after.ru_stime) - cpu_seconds(before.ru_stime)) * 1e6 / batches_run;
  state.SetItemsProcessed(static_cast<std::int64_t>(next * kBatchEvents));
}

// The common case: no descriptor and no error in the batch, so nothing passes
// over the whole session.
void BM_LiveAppendBatch(benchmark::State& state) { live_append(state, false); }
BENCHMARK(BM_LiveAppendBatch)
    ->Arg(10'000)
    ->Arg(1'000'000)
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The device's configuration read at the start: every transfer is decoded and
// badged by the class of the interface owning its endpoint.
void BM_LiveAppendBatchDescribed(benchmark::State& state) { live_append(state, false, Configuration::First); }
BENCHMARK(BM_LiveAppendBatchDescribed)
    ->Arg(10'000)
    ->Arg(1'000'000)
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The configuration read only after the session has grown: the first
// measured batch has every earlier transfer of the device decoded and badged
// again, on a thread of its own, while the batches after it wait; the longest
// frame step (max_us) must stay within a frame however long the session.
// redecoded_ms and settled_ms tell how long the window shows the device's
// traffic as decoded before, and how long the batches wait.
void BM_LiveAppendBatchLateConfiguration(benchmark::State& state) {
  live_append(state, false, Configuration::Measured);
}
BENCHMARK(BM_LiveAppendBatchLateConfiguration)
    ->Arg(10'000)
    ->Arg(1'000'000)
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The same without a window to keep responsive (import and capture tools):
// the configuration's batch does the whole re-decode itself (max_us).
void BM_LiveAppendBatchLateConfigurationInOneGo(benchmark::State& state) {
  live_append(state, false, Configuration::MeasuredInOneGo);
}
BENCHMARK(BM_LiveAppendBatchLateConfigurationInOneGo)
    ->Arg(10'000)
    ->Arg(1'000'000)
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// About every other batch carries a failed completion, which brings the
// protocol findings up to date: a cost that must not grow with the session.
void BM_LiveAppendBatchWithErrors(benchmark::State& state) { live_append(state, true); }
BENCHMARK(BM_LiveAppendBatchWithErrors)
    ->Arg(10'000)
    ->Arg(1'000'000)
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Opening a one-million-event capture: taking the session over, rebuilding
// the pairing memory, the scope strip, lint findings, trace view and brief,
// and selecting the first error row.
void BM_LoadCaptureSession(benchmark::State& state) {
  const auto events = static_cast<std::size_t>(state.range(0));
  TrafficStream stream(true);
  const CaptureSession session = stream.session_of(events);
  for (auto _ : state) {
    state.PauseTiming();
    CaptureSession copy = session;
    SessionModel model = initial_session_state();
    state.ResumeTiming();
    load_capture_session(model, std::move(copy), SessionSource::from_file("/tmp/bench.qtrace"));
    benchmark::DoNotOptimize(model.trace.visibleRows.size());
    state.PauseTiming();  // dropping the session is not part of loading it
    model = SessionModel{};
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(session.rows.size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events));
}
BENCHMARK(BM_LoadCaptureSession)->Arg(1'000'000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rebuilding the brief of a loaded one-million-event capture before the user
// picks a row (a brief option changed, the summary copied): the brief finds
// its own focus, the row of the device that carries the traffic.
void BM_RefreshBriefAfterLoad(benchmark::State& state) {
  const auto events = static_cast<std::size_t>(state.range(0));
  TrafficStream stream(false);
  SessionModel model = initial_session_state();
  load_capture_session(model, stream.session_of(events), SessionSource::from_file("/tmp/bench.qtrace"));
  for (auto _ : state) {
    refresh_brief(model);
    benchmark::DoNotOptimize(model.brief.markdown.size());
  }
  state.counters["rows"] = static_cast<double>(model.rows.size());
}
BENCHMARK(BM_RefreshBriefAfterLoad)->Arg(1'000'000)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quillon

BENCHMARK_MAIN();
