// Reading and writing one million compact UsbTransfer records, the form the
// session file stores one per row.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "usb-core/records/usb_transfer_json.h"

namespace {

// The corpus builder, the read loop and the items-per-second figures all use this one count, so
// changing it keeps them in step.
constexpr std::size_t kRecords = 1'000'000;

// Records come in pairs: an even i is a submission and i + 1 its completion. Both halves get the
// same urbId and endpoint: 6 and 7 give i / 2 = 3, so suffix 1003, and i % 4 of 2 and 3, so
// control OUT.
quillon::UsbTransfer sample_transfer(std::size_t i) {
  quillon::UsbTransfer t;
  t.id = "packet-" + std::to_string(i + 1);
  // The offset keeps the fraction at six digits, 100000 to 999999, for every i.
  t.timestamp = "2026-11-28T10:15:00." + std::to_string(100000 + i % 900000) + "Z";
  t.urbId = "ffff8f0c2a3b" + std::to_string(1000 + i / 2 % 9000);
  const bool completion = i % 2 == 1;
  t.eventType = completion ? "callback" : "submission";
  t.deviceKey = "linux:1:7";
  t.bus = 1;
  t.address = 7;
  if (i % 4 < 2) {
    t.direction = quillon::UsbDirection::In;
    t.endpoint = 0x81;
    t.endpointLabel = "0x81 IN";
    t.transferType = quillon::UsbTransferType::Bulk;
  } else {
    t.direction = quillon::UsbDirection::Out;
    t.endpoint = 0x00;
    t.endpointLabel = "0x00 OUT";
    t.transferType = quillon::UsbTransferType::Control;
    if (!completion) t.setup = quillon::UsbSetupPacket{0x80, 6, 0x0100, 0, 18};
  }
  // Submissions keep status unset. One completion in 25 (i = 1, 51, 101) fails with -32, on bulk
  // and control alike.
  if (completion) t.status = i % 50 == 1 ? -32 : 0;
  t.requestedLength = 64;
  t.actualLength = completion ? 26 : 0;
  t.capturedLength = t.actualLength;
  if (t.capturedLength > 0) t.dataRef = "payload-" + std::to_string(i + 1);
  return t;
}

struct Corpus {
  std::vector<quillon::UsbTransfer> transfers;
  std::string text;                  // every record's compact JSON, back to back
  std::vector<std::size_t> offsets;  // start of each record, plus the end
};

const Corpus& corpus() {
  // Built on the first call and shared by the benchmarks, which fetch it before their timed loops,
  // so generating it is not measured.
  static const Corpus c = [] {
    Corpus out;
    out.transfers.reserve(kRecords);
    out.offsets.reserve(kRecords + 1);
    for (std::size_t i = 0; i < kRecords; ++i) {
      out.transfers.push_back(sample_transfer(i));
      out.offsets.push_back(out.text.size());
      quillon::write_transfer_json(out.text, out.transfers.back());
    }
    // The closing offset lets the last record be cut out like the others, as offsets[i + 1] -
    // offsets[i].
    out.offsets.push_back(out.text.size());
    return out;
  }();
  return c;
}

void BM_ReadCompactTransfers(benchmark::State& state) {
  const Corpus& c = corpus();
  const std::string_view all = c.text;
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < kRecords; ++i) {
      auto r = quillon::read_transfer_json(all.substr(c.offsets[i], c.offsets[i + 1] - c.offsets[i]));
      if (!r.ok()) {
        state.SkipWithError(r.error().c_str());
        // SkipWithError does not leave a range-based loop by itself, hence the return.
        return;
      }
      // Using a field of each result keeps the parse from being optimized away; a full pass adds
      // up to 500,000 × 26 = 13,000,000.
      sum += r->actualLength;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
}
// One iteration already covers a million records, so three are enough.
BENCHMARK(BM_ReadCompactTransfers)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WriteCompactTransfers(benchmark::State& state) {
  const Corpus& c = corpus();
  std::string out;
  out.reserve(c.text.size());
  for (const auto& t : c.transfers) quillon::write_transfer_json(out, t);  // touch the buffer once
  for (auto _ : state) {
    // Clearing keeps the capacity, so the timed passes append without reallocating.
    out.clear();
    for (const auto& t : c.transfers) quillon::write_transfer_json(out, t);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
}
BENCHMARK(BM_WriteCompactTransfers)->Unit(benchmark::kMillisecond)->Iterations(3);

// As the session file writes them: one row text, reused, per record.
void BM_WriteCompactTransferRows(benchmark::State& state) {
  const Corpus& c = corpus();
  std::string row;
  for (auto _ : state) {
    for (const auto& t : c.transfers) {
      row.clear();
      quillon::write_transfer_json(row, t);
      benchmark::DoNotOptimize(row.data());
    }
  }
  // Each pass writes the same bytes as the corpus text, so its size holds here too.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
}
BENCHMARK(BM_WriteCompactTransferRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
