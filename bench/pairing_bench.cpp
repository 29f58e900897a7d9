// Pairing speed over a realistic capture: control enumeration traffic, bulk
// transfers with 512-byte payloads and interrupt polling, with a few URBs in
// flight at once and some failures, summaries included.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <sys/resource.h>
#include <vector>

#include "domain/transaction/pairing.h"
#include "usb-core/text/endpoint_label.h"
#include "usb-core/text/payload_text.h"
#include "usb-core/text/rfc3339.h"

namespace quillon {
namespace {

constexpr std::int64_t kBase = 1767225600;

std::string urb_id(std::uint64_t n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(0xffff888100000000ULL + n * 0x40));
  return buf;
}

PreviewedTransfer make_event(std::size_t index, std::int64_t micros, const std::string& urb, bool completion,
                             UsbTransferType type, std::uint8_t endpoint, std::uint64_t requested,
                             std::span<const std::uint8_t> payload, std::optional<std::int32_t> status) {
  PreviewedTransfer e;
  UsbTransfer& t = e.transfer;
  t.id = "packet-" + std::to_string(index);
  t.timestamp = format_rfc3339_micros(kBase + micros / 1'000'000, micros % 1'000'000);
  t.urbId = urb;
  t.eventType = completion ? "callback" : "submission";
  t.deviceKey = "linux:1:7";
  t.bus = 1;
  t.address = 7;
  t.direction = (endpoint & 0x80) ? UsbDirection::In : UsbDirection::Out;
  t.endpoint = endpoint;
  t.endpointLabel = format_endpoint_label(endpoint, t.direction);
  t.transferType = type;
  t.status = status;
  t.requestedLength = requested;
  t.actualLength = payload.size();
  t.capturedLength = payload.size();
  if (!payload.empty()) {
    t.dataRef = "payload-" + std::to_string(index);
    const auto preview = payload.first(std::min<std::size_t>(payload.size(), kPayloadPreviewLimit));
    e.payloadPreview = PayloadPreview(preview);
    e.payloadPreviewLength = preview.size();
    e.payloadTruncated = payload.size() > kPayloadPreviewLimit;
  }
  return e;
}

// About `count` events: each transaction is a submission and, mostly, its
// completion a little later, with up to four transactions overlapping.
std::vector<PreviewedTransfer> mixed_capture(std::size_t count) {
  std::vector<PreviewedTransfer> events;
  events.reserve(count + 8);
  std::vector<std::uint8_t> bulk(512);
  for (std::size_t i = 0; i < bulk.size(); ++i) bulk[i] = static_cast<std::uint8_t>(i < 64 ? 'A' + i % 26 : i * 7);
  const std::vector<std::uint8_t> descriptor{0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x83,
                                             0x04, 0x40, 0x57, 0x00, 0x02, 0x01, 0x02, 0x03, 0x01};
  const std::vector<std::uint8_t> report{0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
  std::vector<PreviewedTransfer> in_flight;
  std::int64_t now = 0;
  std::uint64_t urb = 0;
  while (events.size() < count) {
    const std::size_t kind = urb % 10;
    const std::string id = urb_id(urb++);
    now += 25;
    std::optional<std::int32_t> status = 0;
    if (urb % 97 == 0) status = -32;
    if (kind < 2) {  // control GET_DESCRIPTOR
      auto sub = make_event(events.size() + 1, now, id, false, UsbTransferType::Control, 0x80, 18, {}, std::nullopt);
      sub.transfer.setup = UsbSetupPacket{0x80, 0x06, 0x0100, 0, 18};
      events.push_back(std::move(sub));
      in_flight.push_back(make_event(0, now + 120, id, true, UsbTransferType::Control, 0x80, 18, descriptor, status));
    } else if (kind < 7) {  // bulk IN, 512 bytes
      events.push_back(make_event(events.size() + 1, now, id, false, UsbTransferType::Bulk, 0x81, 512, {}, std::nullopt));
      in_flight.push_back(make_event(0, now + 300, id, true, UsbTransferType::Bulk, 0x81, 512, bulk, status));
    } else if (kind < 8) {  // bulk OUT, 512 bytes
      events.push_back(make_event(events.size() + 1, now, id, false, UsbTransferType::Bulk, 0x02, 512, bulk, std::nullopt));
      in_flight.push_back(make_event(0, now + 280, id, true, UsbTransferType::Bulk, 0x02, 512, {}, status));
    } else {  // interrupt IN polling
      events.push_back(make_event(events.size() + 1, now, id, false, UsbTransferType::Interrupt, 0x83, 8, {}, std::nullopt));
      in_flight.push_back(make_event(0, now + 1000, id, true, UsbTransferType::Interrupt, 0x83, 8, report, status));
    }
    if (in_flight.size() >= 4) {
      // Complete the oldest one.
      PreviewedTransfer done = std::move(in_flight.front());
      in_flight.erase(in_flight.begin());
      done.transfer.id = "packet-" + std::to_string(events.size() + 1);
      events.push_back(std::move(done));
    }
  }
  events.resize(count);
  return events;
}

// Generated once and shared by every run of the benchmarks.
const std::vector<PreviewedTransfer>& capture_of(std::size_t count) {
  static const std::vector<PreviewedTransfer> events = mixed_capture(count);
  return events;
}

// Besides the rate, reports per run the minor page faults and the user and
// system CPU seconds: filling fresh memory dominates on hosts where page
// faults are expensive (run with GLIBC_TUNABLES=glibc.malloc.hugetlb=1 to see
// the pairing work itself).
void BM_BuildTransactionIndex(benchmark::State& state) {
  const auto& events = capture_of(static_cast<std::size_t>(state.range(0)));
  std::size_t rows = 0;
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  for (auto _ : state) {
    auto result = build_transaction_index(events, {});
    rows = result.size();
    benchmark::DoNotOptimize(result.data());
    state.PauseTiming();  // freeing the rows is not part of building them
    result = {};
    state.ResumeTiming();
  }
  getrusage(RUSAGE_SELF, &after);
  const auto secs = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["faults"] = static_cast<double>(after.ru_minflt - before.ru_minflt) / state.iterations();
  state.counters["sys_s"] = (secs(after.ru_stime) - secs(before.ru_stime)) / state.iterations();
  state.counters["user_s"] = (secs(after.ru_utime) - secs(before.ru_utime)) / state.iterations();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildTransactionIndex)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PairLiveBatches(benchmark::State& state) {
  const auto& events = capture_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    PairingState pairing;
    std::vector<TransactionRow> rows;
    rows.reserve(events.size());
    for (std::size_t start = 0; start < events.size(); start += 128) {
      const std::size_t n = std::min<std::size_t>(128, events.size() - start);
      auto outcome = pair_urb_events(pairing, std::span(events).subspan(start, n), {}, rows);
      benchmark::DoNotOptimize(outcome.firstNewRow);
    }
    state.PauseTiming();
    rows = {};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PairLiveBatches)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The per-event time helpers on their own: every imported event is stamped
// once and every paired event parsed once.
void BM_ParseRfc3339(benchmark::State& state) {
  const auto& events = capture_of(1'000'000);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const auto& e : events) sum += timestamp_micros(e.transfer.timestamp).value_or(0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events.size()));
}
BENCHMARK(BM_ParseRfc3339)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FormatRfc3339(benchmark::State& state) {
  std::int64_t n = 0;
  for (auto _ : state) {
    std::string text = format_rfc3339_micros(kBase + n / 1'000'000, n % 1'000'000);
    benchmark::DoNotOptimize(text.data());
    n += 997;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatRfc3339);

}  // namespace
}  // namespace quillon

BENCHMARK_MAIN();
