// Whole-import throughput (parse, convert, decode, statistics, pairing) over
// a synthetic usbmon capture held in memory; the figure is URB events per second.
#include <benchmark/benchmark.h>

#include "backend/capture/import/capture_import.h"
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
BENCHMARK(BM_ImportUsbmonCapture)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
