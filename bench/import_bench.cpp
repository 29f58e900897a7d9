// Whole-import throughput (parse, convert, decode, statistics, pairing) over
// a synthetic usbmon capture held in memory; the figure is URB events per second.
// Two more benchmarks isolate the front of the import, framing and link-type
// conversion: records walked as views and converted copying only the payload,
// against reading every record into its own buffer and converting from those.
// One more opens a file of submissions waiting on one pipe, with and without
// a count of events the capture dropped; another, a file whose every transfer
// fails on a device of its own; the last, a file with a statistics block
// naming another interface after every packet.
//
// The heap keeps what one iteration frees for the next (no trimming, no
// separate mappings for large blocks), so iterations after the first measure
// the import's own work rather than the kernel handing out fresh pages. The
// first-touch cost of a one-off import is what import_tool reports.
#include <malloc.h>

#include <benchmark/benchmark.h>

#include "backend/capture/import/capture_import.h"
#include "pcap-core/pcap/capture/capture_file.h"
#include "pcap-core/testing/capture_file_builder.h"
#include "usb-core/convert/usbmon_record.h"
#include "usb-core/testing/link_header_builder.h"
#include "usbmon_capture_generator.h"

namespace {

void BM_ImportUsbmonCapture(benchmark::State& state) {
  const auto events = static_cast<std::uint64_t>(state.range(0));
  const auto file = quillon::bench::generate_usbmon_capture(events);
  for (auto _ : state) {
    auto session = quillon::import_capture(file, "bench.pcap");
    if (!session) state.SkipWithError(session.error().c_str());
    benchmark::DoNotOptimize(session);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_ImportUsbmonCapture)->Arg(10'000)->Unit(benchmark::kMillisecond)->MinTime(3);
// One import per repetition: the first meets a cold heap, the later ones a warm one.
BENCHMARK(BM_ImportUsbmonCapture)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(4);

void BM_WalkAndConvertViews(benchmark::State& state) {
  const auto file = quillon::bench::generate_usbmon_capture(static_cast<std::uint64_t>(state.range(0)));
  for (auto _ : state) {
    std::uint64_t index = 0;
    std::size_t payload_bytes = 0;
    auto walked = quillon::walk_capture_file(file, [&](const quillon::CaptureRecordView& record) {
      if (auto converted = quillon::convert_capture_record(record, index)) payload_bytes += converted->payload.size();
      ++index;
    });
    if (!walked) state.SkipWithError(walked.error().c_str());
    benchmark::DoNotOptimize(payload_bytes);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_WalkAndConvertViews)->Arg(100'000)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_ReadRecordsThenConvert(benchmark::State& state) {
  const auto file = quillon::bench::generate_usbmon_capture(static_cast<std::uint64_t>(state.range(0)));
  for (auto _ : state) {
    auto records = quillon::read_capture_file(file);
    if (!records) state.SkipWithError(records.error().c_str());
    std::size_t payload_bytes = 0;
    for (std::size_t i = 0; i < records->size(); ++i) {
      if (auto converted = quillon::convert_usbmon_mmapped_record(std::move((*records)[i]), i)) {
        payload_bytes += converted->payload.size();
      }
    }
    benchmark::DoNotOptimize(payload_bytes);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_ReadRecordsThenConvert)->Arg(100'000)->Unit(benchmark::kMillisecond)->MinTime(2);

// A device that stopped answering: bulk OUT submissions that never complete,
// all waiting on one pipe, in a pcapng file whose interface statistics count
// dropped events (range 1) or count none (range 0). Following which
// completions the drops took costs a look-up per record, so both open in
// about the same time.
std::vector<std::uint8_t> waiting_submissions_capture(std::uint64_t submissions, bool drops_counted) {
  quillon::testing::PcapngBuilder b;
  b.section().interface(220);
  std::uint64_t micros = 1767225600ull * 1000000ull;
  quillon::testing::UsbmonHeader h;
  h.endpoint = 0x02;
  h.length = 512;
  for (std::uint64_t i = 0; i < submissions; ++i) {
    h.urb_id = 0xffff888000000000ull + i * 0x40;
    h.ts_sec = static_cast<std::int64_t>(micros / 1000000);
    h.ts_usec = static_cast<std::int32_t>(micros % 1000000);
    b.enhanced(0, micros, h.record());
    micros += 10;
  }
  if (drops_counted) b.statistics(0, micros, 5);
  return b.bytes();
}

void BM_ImportWaitingSubmissions(benchmark::State& state) {
  const auto submissions = static_cast<std::uint64_t>(state.range(0));
  const auto file = waiting_submissions_capture(submissions, state.range(1) != 0);
  for (auto _ : state) {
    auto session = quillon::import_capture(file, "waiting.pcapng");
    if (!session) state.SkipWithError(session.error().c_str());
    benchmark::DoNotOptimize(session);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * submissions));
}
BENCHMARK(BM_ImportWaitingSubmissions)
    ->Args({400'000, 0})
    ->Args({400'000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

// A hostile file: each interrupt transfer on a device of its own, each
// failing. The verdicts that follow each device's events find a device by
// key, so the file opens in time linear in its records.
void BM_ImportFailingDevices(benchmark::State& state) {
  const auto devices = static_cast<std::uint64_t>(state.range(0));
  const auto file = quillon::bench::failing_devices_capture(devices);
  for (auto _ : state) {
    auto session = quillon::import_capture(file, "failing.pcapng");
    if (!session) state.SkipWithError(session.error().c_str());
    benchmark::DoNotOptimize(session);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * devices * 2));
}
BENCHMARK(BM_ImportFailingDevices)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A crafted file: an interface statistics block after every packet, each
// naming another interface and raising the count of drops. The count over a
// section's interfaces is kept as each block comes, and the drop points it
// leaves are followed in one pass, so the file opens in linear time.
void BM_ImportStatisticsBlocks(benchmark::State& state) {
  const auto blocks = static_cast<std::uint64_t>(state.range(0));
  const auto file = quillon::bench::statistics_blocks_capture(blocks);
  for (auto _ : state) {
    auto session = quillon::import_capture(file, "statistics.pcapng");
    if (!session) state.SkipWithError(session.error().c_str());
    benchmark::DoNotOptimize(session);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * blocks));
  state.counters["MB"] = static_cast<double>(file.size()) / 1e6;
}
BENCHMARK(BM_ImportStatisticsBlocks)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A mass-storage read whose data reads never complete (their completions
// dropped), against the same reads answered: each read is noted among the
// command's unanswered ones by a hash, so both open in about the same time.
void BM_ImportMassStorageReads(benchmark::State& state) {
  const auto reads = static_cast<std::uint64_t>(state.range(0));
  const auto file = quillon::bench::mass_storage_reads_capture(reads, state.range(1) != 0);
  for (auto _ : state) {
    auto session = quillon::import_capture(file, "reads.pcapng");
    if (!session) state.SkipWithError(session.error().c_str());
    benchmark::DoNotOptimize(session);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * reads));
  state.SetLabel(state.range(1) != 0 ? "answered" : "unanswered");
}
BENCHMARK(BM_ImportMassStorageReads)
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
