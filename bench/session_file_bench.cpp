// Saving and loading a large session file: one million URB records (half of
// them with payloads of a few sizes). Reports records per second and the
// file size per record.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "backend/storage/session_loader.h"
#include "backend/storage/session_writer.h"
#include "backend/storage/testing/sample_session.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder for the files, removed at exit. Never destroyed itself,
// so that the exit handler can still read it.
const std::string& bench_dir() {
  static const std::string* dir = [] {
    auto* path = new std::string((fs::temp_directory_path() / "quillon-bench-XXXXXX").string());
    if (::mkdtemp(path->data()) == nullptr) std::abort();
    return path;
  }();
  static const bool cleanup = [] {
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(*dir, ec);
    });
    return true;
  }();
  (void)cleanup;
  return *dir;
}

const quillon::CaptureSession& session_of(std::size_t records) {
  static std::size_t made_for = 0;
  static quillon::CaptureSession session;
  if (made_for != records) {
    session = quillon::sample::make_sample_session(0);
    quillon::sample::add_transfer_pairs(session, records / 2);
    made_for = records;
  }
  return session;
}

void BM_SaveSession(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  const quillon::CaptureSession& session = session_of(records);
  const std::string target = bench_dir() + "/save.qtrace";
  for (auto _ : state) {
    quillon::Status st = quillon::save_session_file(target, session);
    if (!st) state.SkipWithError(st.error().c_str());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records));
  state.counters["bytes_per_record"] =
      static_cast<double>(fs::file_size(target)) / static_cast<double>(records);
}

void BM_LoadSession(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  const std::string target = bench_dir() + "/load.qtrace";
  if (quillon::Status st = quillon::save_session_file(target, session_of(records)); !st) {
    state.SkipWithError(st.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto loaded = quillon::load_session_file(target);
    if (!loaded) state.SkipWithError(loaded.error().c_str());
    benchmark::DoNotOptimize(loaded);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records));
}

BENCHMARK(BM_SaveSession)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LoadSession)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
