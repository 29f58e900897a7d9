// Whole-import throughput (parse, convert, decode, statistics, pairing) over
// a synthetic usbmon capture held in memory; the figure is URB events per second.
// Two more benchmarks isolate the front of the import, framing and link-type
// conversion: records walked as views and converted copying only the payload,
// against reading every record into its own buffer and converting from those.
//
// The heap keeps what one iteration frees for the next (no trimming, no
// separate mappings for large blocks), so iterations after the first measure
// the import's own work rather than the kernel handing out fresh pages. The
// first-touch cost of a one-off import is what import_tool reports.
#include <malloc.h>

#include <benchmark/benchmark.h>

#include "backend/capture/import/capture_import.h"
#include "pcap-core/pcap/capture/capture_file.h"
#include "usb-core/convert/usbmon_record.h"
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
