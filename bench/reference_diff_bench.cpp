// Comparison of two one-million-row captures, the size of a long soak test.
// Past the alignment limit the rows pair by position, so the time and the
// memory beyond the result itself stay linear. A second case times the
// largest subsequence alignment (600 rows each side).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "domain/diff/reference_diff.h"

namespace {

using namespace quillon;

struct Capture {
  std::vector<UsbDescriptorNode> descriptors;
  std::vector<TransactionRow> rows;
  PayloadMap payloads;
};

// Bulk traffic with a control request every eighth row; `variant` 1 changes a
// few statuses, payloads and latencies so that every kind of row occurs.
Capture make_capture(std::size_t count, int variant) {
  Capture c;
  c.rows.resize(count);
  c.payloads.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    TransactionRow& r = c.rows[i];
    r.seq = i + 1;
    r.txId = "tx-" + std::to_string(r.seq);
    r.submitPacketId = "packet-" + std::to_string(2 * i + 1);
    r.completePacketId = "packet-" + std::to_string(2 * i + 2);
    r.primaryPacketId = *r.completePacketId;
    r.deviceKey = "linux:1:7";
    r.status = 0;
    r.durationUs = 250 + i % 700;
    if (i % 8 == 0) {
      r.transferType = UsbTransferType::Control;
      r.endpoint = 0x80;
      r.endpointLabel = "0x80 IN";
      r.setup = UsbSetupPacket{0x80, 0x06, 0x0100, 0, 18};
      r.summary = "GET_DESCRIPTOR (Device \u00b7 18 B)";
    } else {
      r.transferType = UsbTransferType::Bulk;
      r.endpoint = (i & 1) ? 0x81 : 0x02;
      r.endpointLabel = (i & 1) ? "0x81 IN" : "0x02 OUT";
      r.summary = "Bulk IN (32 B) \u00b7 \"sensor frame\"";
    }
    std::vector<std::uint8_t> payload(32);
    for (std::size_t k = 0; k < payload.size(); ++k) payload[k] = static_cast<std::uint8_t>(i + k);
    if (variant == 1) {
      if (i % 1000 == 3) r.status = -32;
      if (i % 1000 == 5) payload[7] ^= 0xFF;
      if (i % 1000 == 9) *r.durationUs += 8000;
    }
    r.actualLength = payload.size();
    c.payloads.emplace(r.primaryPacketId, std::move(payload));
  }
  UsbDescriptorNode device;
  device.kind = "device-descriptor";
  device.title = "Device Descriptor";
  device.fields = {{"idVendor", "0x0483"}, {"idProduct", "0x5740"}, {"bcdUSB", variant ? "2.10" : "2.00"}};
  c.descriptors.push_back(device);
  return c;
}

long max_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void run(benchmark::State& state, std::size_t count) {
  const Capture reference = make_capture(count, 0);
  const Capture current = make_capture(count, 1);
  const long rss_before = max_rss_kib();
  std::uint64_t divergences = 0;
  for (auto _ : state) {
    const ReferenceDiff diff = diff_against_reference("golden", reference.descriptors, reference.rows,
                                                      reference.payloads, "current", current.descriptors,
                                                      current.rows, current.payloads);
    divergences = diff.changed + diff.missing + diff.extra;
    benchmark::DoNotOptimize(diff.rows.data());
  }
  state.counters["divergences"] = static_cast<double>(divergences);
  // Peak memory added by the comparison (result included), in MiB.
  state.counters["peak_growth_MiB"] = static_cast<double>(max_rss_kib() - rss_before) / 1024.0;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void BM_DiffMillionRows(benchmark::State& state) { run(state, 1'000'000); }
BENCHMARK(BM_DiffMillionRows)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_DiffAlignedLimit(benchmark::State& state) { run(state, kMaxAlignedRows); }
BENCHMARK(BM_DiffAlignedLimit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
