// The trace view over a session of a million transactions (about two million
// URB events): full refreshes with no filter, with a text filter and with a
// sort (shared across threads, and on one thread), the HID Reports preset
// (whose raw records follow their rows), a search text or hex
// pattern extended by one character or byte, and the in-place extension by
// one live batch of 128 events at ten thousand and at a million rows; and a
// filter change as the window sees it, with the pass run off the frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "domain/scope/scope_buckets.h"
#include "domain/session/session_index.h"
#include "domain/session/session_model.h"
#include "domain/session/trace_refresh.h"
#include "domain/view/trace_view.h"
#include "usb-core/text/endpoint_label.h"
#include "usb-core/text/payload_text.h"
#include "usb-core/text/rfc3339.h"
#include "id_forms_session.h"
#if __has_include("ui/descriptor_detail.h")
#include "ui/descriptor_detail.h"
#include "ui/trace_table.h"
#define QUILLON_BENCH_DESCRIPTOR_PANE 1
#endif

namespace quillon {
namespace {

constexpr std::int64_t kBase = 1767225600;
constexpr std::size_t kBatch = 128;
constexpr std::int64_t kLiveIterations = 1000;

// CPU time of the whole process, every thread included: on a machine shared
// with other work, the wall time of a pass split across threads says little,
// while this shows what the split costs in total against one thread.
double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Makes the URB events of a capture: control enumeration, bulk traffic with
// 64- and 512-byte payloads and interrupt polling, up to four URBs in flight,
// one failure in 97. Completions are released in order, so a generator can
// keep going after its first events were paired.
class CaptureGenerator {
 public:
  CaptureGenerator() {
    bulk_.resize(512);
    for (std::size_t i = 0; i < bulk_.size(); ++i) {
      bulk_[i] = static_cast<std::uint8_t>(i < 64 ? 'A' + i % 26 : i * 7);
    }
  }

  // Appends about `count` events to `events` and their payloads to `payloads`.
  void generate(std::size_t count, std::vector<PreviewedTransfer>& events, PayloadMap& payloads) {
    const std::size_t end = events.size() + count;
    while (events.size() < end) {
      const std::uint64_t urb = next_urb_++;
      const std::string urb_id = std::to_string(0xffff888100000000ULL + urb * 0x40);
      now_ += 25;
      const std::optional<std::int32_t> status = urb % 97 == 0 ? std::optional(-32) : std::optional(0);
      const std::span<const std::uint8_t> bulk(bulk_);
      switch (urb % 10) {
        case 0:
        case 1:
          push(events, payloads, urb_id, false, UsbTransferType::Control, 0x80, {}, std::nullopt);
          events.back().transfer.setup = UsbSetupPacket{0x80, 0x06, 0x0100, 0, 18};
          pending_.push_back({urb_id, now_ + 120, UsbTransferType::Control, 0x80, bulk.first(18), status});
          break;
        case 2:
        case 3:
        case 4:
          push(events, payloads, urb_id, false, UsbTransferType::Bulk, 0x81, {}, std::nullopt);
          pending_.push_back({urb_id, now_ + 300, UsbTransferType::Bulk, 0x81, bulk.first(64), status});
          break;
        case 5:
          push(events, payloads, urb_id, false, UsbTransferType::Bulk, 0x81, {}, std::nullopt);
          pending_.push_back({urb_id, now_ + 900, UsbTransferType::Bulk, 0x81, bulk, status});
          break;
        case 6:
        case 7:
          push(events, payloads, urb_id, false, UsbTransferType::Bulk, 0x02, bulk.first(64), std::nullopt);
          pending_.push_back({urb_id, now_ + 280, UsbTransferType::Bulk, 0x02, {}, status});
          break;
        default:
          push(events, payloads, urb_id, false, UsbTransferType::Interrupt, 0x83, {}, std::nullopt);
          pending_.push_back({urb_id, now_ + 1000, UsbTransferType::Interrupt, 0x83, bulk.first(8), status});
          break;
      }
      if (pending_.size() >= 4) {
        const Pending done = pending_.front();
        pending_.pop_front();
        push(events, payloads, done.urb, true, done.type, done.endpoint, done.payload, done.status, done.at);
      }
    }
  }

 private:
  struct Pending {
    std::string urb;
    std::int64_t at;
    UsbTransferType type;
    std::uint8_t endpoint;
    std::span<const std::uint8_t> payload;
    std::optional<std::int32_t> status;
  };

  void push(std::vector<PreviewedTransfer>& events, PayloadMap& payloads, const std::string& urb, bool completion,
            UsbTransferType type, std::uint8_t endpoint, std::span<const std::uint8_t> payload,
            std::optional<std::int32_t> status, std::int64_t at = -1) {
    const std::int64_t micros = at < 0 ? now_ : at;
    PreviewedTransfer& e = events.emplace_back();
    UsbTransfer& t = e.transfer;
    t.id = "packet-" + std::to_string(++packet_);
    t.timestamp = format_rfc3339_micros(kBase + micros / 1'000'000, micros % 1'000'000);
    t.urbId = urb;
    t.eventType = completion ? "callback" : "submission";
    t.deviceKey = "linux:1:7";
    t.direction = (endpoint & 0x80) != 0 ? UsbDirection::In : UsbDirection::Out;
    t.endpoint = endpoint;
    t.endpointLabel = format_endpoint_label(endpoint, t.direction);
    t.transferType = type;
    t.status = status;
    t.requestedLength = payload.size();
    t.actualLength = payload.size();
    t.capturedLength = payload.size();
    if (!payload.empty()) {
      t.dataRef = "payload-" + std::to_string(packet_);
      const auto preview = payload.first(std::min(payload.size(), kPayloadPreviewLimit));
      e.payloadPreview = PayloadPreview(preview);
      e.payloadPreviewLength = preview.size();
      e.payloadTruncated = payload.size() > kPayloadPreviewLimit;
      payloads.emplace(t.id, PayloadBytes(payload.begin(), payload.end()));
    }
  }

  std::vector<std::uint8_t> bulk_;
  std::deque<Pending> pending_;
  std::uint64_t next_urb_ = 0;
  std::uint64_t packet_ = 0;
  std::int64_t now_ = 0;
};

// A session as the model holds it, with room for the live batches to come so
// that appending never moves the records or rows.
struct BenchSession {
  ChunkedList<PreviewedTransfer> records;
  ChunkedList<TransactionRow> rows;
  PayloadMap payloads;
  std::vector<SessionAnnotation> annotations;
  PairingState pairing;
  SessionIndex index;  // its error rows and records are where F8 stops
  CaptureGenerator generator;
  std::vector<PreviewedTransfer> tail;  // the live batches, generated ahead
  std::size_t tail_used = 0;
  std::vector<std::size_t> remarked;  // of the last batch, as the index reports them

  explicit BenchSession(std::size_t transactions) {
    const std::size_t events = transactions * 2;
    const std::size_t live_events = kBatch * static_cast<std::size_t>(kLiveIterations) * 4;
    records.reserve(events + live_events);
    rows.reserve(transactions + live_events);
    payloads.reserve(transactions + live_events);
    std::vector<PreviewedTransfer> generated;
    generator.generate(events, generated, payloads);
    records = std::move(generated);
    pair_urb_events(pairing, records, {}, rows);
    index = SessionIndex::build(lists());
    generator.generate(live_events, tail, payloads);
  }

  SessionIndex::Lists lists() const { return SessionIndex::Lists{records, rows, {}, {}, {}}; }

  TraceSource source() const {
    return TraceSource{rows, records, payloads, annotations, index.error_seqs(), index.error_records()};
  }

  // Appends and pairs the next live batch; returns its outcome and first record.
  std::pair<PairingOutcome, std::size_t> append_batch() {
    const std::size_t first = records.size();
    const auto batch = std::span(tail).subspan(tail_used, kBatch);
    tail_used += kBatch;
    records.append(batch.begin(), batch.end());
    PairingOutcome outcome = pair_urb_events(pairing, records.subspan(first), {}, rows);
    remarked = index.extend(lists(), outcome);
    return {std::move(outcome), first};
  }
};

BenchSession& session_of(std::size_t transactions) {
  static std::map<std::size_t, std::unique_ptr<BenchSession>> sessions;
  auto& slot = sessions[transactions];
  if (!slot) slot = std::make_unique<BenchSession>(transactions);
  return *slot;
}

TraceQuery query_of(int variant) {
  TraceQuery query;
  switch (variant) {
    case 1:
      query.filter.text = "stall";  // found in few rows: every field gets searched
      break;
    case 2:
      query.sortColumn = TraceSortColumn::Length;
      query.descending = true;
      break;
    case 3:
      query.sortColumn = TraceSortColumn::Latency;
      break;
    case 4:
      query.sortColumn = TraceSortColumn::Time;
      query.descending = true;
      break;
    case 5:
      query.filter.hex = "a5 5a";
      break;
    case 6:
      query.sortColumn = TraceSortColumn::Type;  // the Class column: by badge
      break;
    case 7:
      query.preset = QuickFilterPreset::Hid;  // the raw records follow their rows
      break;
    default:
      break;
  }
  return query;
}

const char* const kVariantNames[] = {"no filter", "text filter", "sort by length descending",
                                     "sort by latency", "sort by time descending", "hex filter",
                                     "sort by class", "hid reports preset"};

const char* const kPartNames[] = {"", ", rows only", ", records only"};

// The third argument refreshes both lists (0), or only the rows (1) or only
// the records (2), to show where the time goes; the fourth is the number of
// threads (0: as many as the machine has, up to the pass's limit).
void BM_RefreshTraceView(benchmark::State& state) {
  BenchSession& session = session_of(static_cast<std::size_t>(state.range(0)));
  const TraceQuery query = query_of(static_cast<int>(state.range(1)));
  const auto part = static_cast<std::size_t>(state.range(2));
  const PassSplit split{.threads = static_cast<unsigned>(state.range(3))};
  state.SetLabel(std::string(kVariantNames[state.range(1)]) + kPartNames[part] +
                 (split.threads == 1 ? ", one thread" : ""));
  TraceSource source = session.source();
  if (part == 1) source.records = {};
  if (part == 2) source.rows = {};
  TraceView view;
  refresh_trace_view(view, source, query, split);  // the model keeps one view, so its buffers are warm
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) {
    refresh_trace_view(view, source, query, split);
    benchmark::DoNotOptimize(view.visibleRows.size());
  }
  state.counters["all_threads_cpu_ms"] =
      (process_cpu_seconds() - cpu_before) * 1e3 / static_cast<double>(state.iterations());
  state.counters["rows"] = static_cast<double>(session.rows.size());
  state.counters["records"] = static_cast<double>(session.records.size());
  state.counters["visible_rows"] = static_cast<double>(view.visibleRows.size());
  state.counters["visible_records"] = static_cast<double>(view.visibleRecords.size());
}
BENCHMARK(BM_RefreshTraceView)
    ->ArgsProduct({{1'000'000}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2}, {0}})
    ->ArgsProduct({{1'000'000}, {1, 5, 7}, {0, 1, 2}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One keystroke in the search field: from the first query's lists to the
// second's through refilter_trace_view, the way the model applies a filter
// change. Only that call is timed; going back to the first query is not.
struct Keystroke {
  const char* name;
  TraceQuery from;
  TraceQuery to;
};

TraceQuery text_of(const char* text) {
  TraceQuery query;
  query.filter.text = text;
  return query;
}

TraceQuery hex_of(const char* hex) {
  TraceQuery query;
  query.filter.hex = hex;
  return query;
}

const Keystroke kKeystrokes[] = {
    {"first letter (fresh text filter)", {}, text_of("s")},
    {"second letter of a broad text", text_of("s"), text_of("st")},
    {"last letter of a rare text", text_of("stal"), text_of("stall")},
    {"backspace (fresh text filter)", text_of("stall"), text_of("stal")},
    {"first hex byte (fresh hex filter)", {}, hex_of("a5")},
    {"second hex byte after an unfinished one", hex_of("a5 5"), hex_of("a5 5a")},
};

void BM_RefilterTraceView(benchmark::State& state) {
  BenchSession& session = session_of(static_cast<std::size_t>(state.range(0)));
  const Keystroke& keystroke = kKeystrokes[state.range(1)];
  const PassSplit split{.threads = static_cast<unsigned>(state.range(2))};
  state.SetLabel(std::string(keystroke.name) + (split.threads == 1 ? ", one thread" : ""));
  const TraceSource source = session.source();
  TraceView view;
  double slowest = 0.0;
  double cpu = 0.0;
  for (auto _ : state) {
    // An unfinished hex byte is reached from the byte before it, as typed.
    if (keystroke.from.filter.hex == "a5 5") refilter_trace_view(view, source, hex_of("a5"), split);
    refilter_trace_view(view, source, keystroke.from, split);
    const double cpu_start = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    refilter_trace_view(view, source, keystroke.to, split);
    const auto stop = std::chrono::steady_clock::now();
    cpu += process_cpu_seconds() - cpu_start;
    const double seconds = std::chrono::duration<double>(stop - start).count();
    slowest = std::max(slowest, seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["slowest_ms"] = slowest * 1e3;
  state.counters["all_threads_cpu_ms"] = cpu * 1e3 / static_cast<double>(state.iterations());
  state.counters["visible_rows"] = static_cast<double>(view.visibleRows.size());
  state.counters["visible_records"] = static_cast<double>(view.visibleRecords.size());
}
BENCHMARK(BM_RefilterTraceView)
    ->ArgsProduct({{1'000'000}, {0, 1, 2, 3, 4, 5}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The session model over a bench session's content, which it borrows for
// the benchmark's run and gives back after.
class BorrowedModel {
 public:
  explicit BorrowedModel(BenchSession& session) : session_(session) {
    swap_content();
    refresh_trace_view(model.trace, trace_source(model), trace_query(model));
  }
  BorrowedModel(const BorrowedModel&) = delete;
  BorrowedModel& operator=(const BorrowedModel&) = delete;
  ~BorrowedModel() {
    model.trace_refresh.runner = nullptr;
    swap_content();
  }

  // Sets the model's view choices to `query`.
  void choose(const TraceQuery& query) {
    model.filter = query.filter;
    model.preset = query.preset;
    model.errors_only = query.errorsOnly;
    model.sort_column = query.sortColumn;
    model.descending = query.descending;
  }

  SessionModel model = initial_session_state();

 private:
  void swap_content() {
    model.records.swap(session_.records);
    model.rows.swap(session_.rows);
    std::swap(model.payloads, session_.payloads);
    std::swap(model.snapshot.annotations, session_.annotations);
  }
  BenchSession& session_;
};

// One keystroke through the model with a runner, as the window applies it:
// the reducer's refresh_trace_view in one frame, apply_trace_pass in the
// frame after the pass ended. The time reported is from the keystroke to
// the lists in place; frame_ms is the longer of the two frame-thread calls
// (the median of it, slowest_frame_ms the worst), the rest ran off the frame.
void BM_FilterChangeOffTheFrame(benchmark::State& state) {
  BenchSession& session = session_of(static_cast<std::size_t>(state.range(0)));
  const Keystroke& keystroke = kKeystrokes[state.range(1)];
  state.SetLabel(keystroke.name);
  BorrowedModel borrowed(session);
  SessionModel& model = borrowed.model;
  TraceRefreshRunner runner;
  model.trace_refresh.runner = &runner;
  std::vector<double> frames;
  double slowest_frame = 0.0;
  double start_us = 0.0;
  double apply_us = 0.0;
  for (auto _ : state) {
    // Back to the first query, on this thread (not timed).
    model.trace_refresh.runner = nullptr;
    if (keystroke.from.filter.hex == "a5 5") {
      borrowed.choose(hex_of("a5"));
      refresh_trace_view(model);
    }
    borrowed.choose(keystroke.from);
    refresh_trace_view(model);
    model.trace_refresh.runner = &runner;

    borrowed.choose(keystroke.to);
    const auto typed = std::chrono::steady_clock::now();
    refresh_trace_view(model);
    const auto started = std::chrono::steady_clock::now();
    if (TracePassJob* job = runner.latest()) job->join();
    const auto ended = std::chrono::steady_clock::now();
    apply_trace_pass(model);
    const auto applied = std::chrono::steady_clock::now();

    const double frame = std::max(std::chrono::duration<double>(started - typed).count(),
                                  std::chrono::duration<double>(applied - ended).count());
    frames.push_back(frame);
    slowest_frame = std::max(slowest_frame, frame);
    start_us += std::chrono::duration<double, std::micro>(started - typed).count();
    apply_us += std::chrono::duration<double, std::micro>(applied - ended).count();
    state.SetIterationTime(std::chrono::duration<double>(applied - typed).count());
  }
  std::sort(frames.begin(), frames.end());
  const auto n = static_cast<double>(state.iterations());
  state.counters["frame_ms"] = frames.empty() ? 0.0 : frames[frames.size() / 2] * 1e3;
  state.counters["slowest_frame_ms"] = slowest_frame * 1e3;
  state.counters["start_us"] = start_us / n;
  state.counters["apply_us"] = apply_us / n;
  state.counters["visible_rows"] = static_cast<double>(model.trace.visibleRows.size());
}
BENCHMARK(BM_FilterChangeOffTheFrame)
    ->ArgsProduct({{1'000'000}, {0, 1, 2, 3, 4, 5}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Only extend_trace_view is timed; appending, pairing and indexing the batch are not.
void BM_ExtendTraceView(benchmark::State& state) {
  BenchSession& session = session_of(static_cast<std::size_t>(state.range(0)));
  const TraceQuery query = query_of(static_cast<int>(state.range(1)));
  state.SetLabel(kVariantNames[state.range(1)]);
  TraceView view;
  refresh_trace_view(view, session.source(), query);
  std::size_t changed = 0;
  double slowest = 0.0;
  for (auto _ : state) {
    const auto [outcome, first_record] = session.append_batch();
    changed += outcome.changedRows.size();
    const auto start = std::chrono::steady_clock::now();
    extend_trace_view(view, session.source(), query, outcome, first_record, session.remarked);
    const auto stop = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(stop - start).count();
    slowest = std::max(slowest, seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["slowest_us"] = slowest * 1e6;
  state.counters["rows"] = static_cast<double>(session.rows.size());
  state.counters["changed_rows_per_batch"] = static_cast<double>(changed) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ExtendTraceView)
    ->ArgsProduct({{10'000, 1'000'000}, {0, 1, 2, 4, 7}})
    ->Iterations(kLiveIterations)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// The generated capture (id_forms_session.h) with its packet ids in one form,
// loaded into a model as the window loads it; built once for each size and form.
SessionModel& id_forms_model(std::size_t events, testing::PacketIdForm form) {
  static std::map<std::pair<std::size_t, testing::PacketIdForm>, std::unique_ptr<SessionModel>> models;
  auto& slot = models[{events, form}];
  if (!slot) {
    Result<CaptureSession> session = bench::id_forms_session(events, form);
    if (!session) std::abort();
    slot = std::make_unique<SessionModel>(initial_session_state());
    load_capture_session(*slot, std::move(session.value()), SessionSource::from_file("generated.qtrace"));
  }
  return *slot;
}

// A click in the window on a session whose packet ids take another form:
// the HID Reports preset and a text filter, each refreshed from the lists of
// no filter. A refresh makes both lists, the rows and the Raw URBs records
// (whose HID Reports follow their rows), whichever the window shows. Only
// the refresh is timed. Args: events, id form, what is clicked (0: HID
// Reports, 1: text filter).
void BM_ClickOnIdForms(benchmark::State& state) {
  const auto form = static_cast<testing::PacketIdForm>(state.range(1));
  SessionModel& model = id_forms_model(static_cast<std::size_t>(state.range(0)), form);
  const bool hid = state.range(2) == 0;
  state.SetLabel(std::string(testing::packet_id_form_name(form)) + " ids, " + (hid ? "hid reports" : "text filter"));
  const auto choose = [&](bool clicked) {
    model.filter = {};
    model.preset = clicked && hid ? QuickFilterPreset::Hid : QuickFilterPreset::All;
    if (clicked && !hid) model.filter.text = "stall";
  };
  for (auto _ : state) {
    state.PauseTiming();
    choose(false);
    refresh_trace_view(model);
    choose(true);
    state.ResumeTiming();
    refresh_trace_view(model);
    benchmark::DoNotOptimize(model.trace.visibleRecords.size());
  }
  choose(false);
  refresh_trace_view(model);
  state.counters["records"] = static_cast<double>(model.records.size());
  state.counters["visible_records"] = static_cast<double>(model.trace.visibleRecords.size());
}

void id_forms_args(benchmark::internal::Benchmark* b, std::initializer_list<std::int64_t> last) {
  for (const std::int64_t events : {12'500, 125'000}) {
    for (const testing::PacketIdForm form : testing::kPacketIdForms) {
      for (const std::int64_t arg : last) b->Args({events, static_cast<std::int64_t>(form), arg});
    }
  }
}

BENCHMARK(BM_ClickOnIdForms)
    ->Apply([](benchmark::internal::Benchmark* b) { id_forms_args(b, {0, 1}); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef QUILLON_BENCH_DESCRIPTOR_PANE
// One frame of the descriptor pane's lookups with a descriptor of the first
// device selected, on a session whose packet ids take another form: the
// device's findings (every packet the findings name, found among the
// records) and the frame labels of the packets its descriptors came in.
void BM_DescriptorPaneOnIdForms(benchmark::State& state) {
  const auto form = static_cast<testing::PacketIdForm>(state.range(1));
  SessionModel& model = id_forms_model(static_cast<std::size_t>(state.range(0)), form);
  state.SetLabel(std::string(testing::packet_id_form_name(form)) + " ids");
  const std::span<const UsbDescriptorNode> descriptors = model.snapshot.descriptors;
  const std::string device = descriptors.empty() ? std::string() : descriptors.front().deviceKey;
  for (auto _ : state) {
    std::size_t found = device_findings(model, device).size();
    for (const UsbDescriptorNode& node : descriptors.first(std::min<std::size_t>(descriptors.size(), 64))) {
      if (node.packetId) found += frame_label(model, *node.packetId).size();
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["descriptors"] = static_cast<double>(descriptors.size());
  state.counters["findings"] = static_cast<double>(model.snapshot.diagnostics.size());
}
BENCHMARK(BM_DescriptorPaneOnIdForms)
    ->Apply([](benchmark::internal::Benchmark* b) { id_forms_args(b, {0}); })
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
#endif

void BM_BuildScopeBuckets(benchmark::State& state) {
  const BenchSession& session = session_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    ScopeBuckets scope = build_scope_buckets(session.rows, kScopeBucketCount);
    benchmark::DoNotOptimize(scope.buckets.data());
  }
}
BENCHMARK(BM_BuildScopeBuckets)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quillon

BENCHMARK_MAIN();
