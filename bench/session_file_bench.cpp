// Saving and loading a large session file: one million URB records (half of
// them with payloads of a few sizes). Reports records per second and the
// file size per record. One more loads a session of a capture that dropped
// events, with many submissions held for a drop and completions never
// submitted.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "backend/storage/session_loader.h"
#include "backend/storage/session_writer.h"
#include "backend/storage/testing/sample_session.h"
#include "domain/session/session_model.h"
#include "domain/transaction/kernel_drops.h"
#include "id_forms_session.h"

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

// Saves `session` of `records` records to `target` once per iteration.
void time_saves(benchmark::State& state, const quillon::CaptureSession& session, std::size_t records,
                const std::string& target) {
  for (auto _ : state) {
    quillon::Status st = quillon::save_session_file(target, session);
    if (!st) state.SkipWithError(st.error().c_str());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records));
}

void load_each_iteration(benchmark::State& state, const std::string& target) {
  for (auto _ : state) {
    auto loaded = quillon::load_session_file(target);
    if (!loaded) state.SkipWithError(loaded.error().c_str());
    benchmark::DoNotOptimize(loaded);
  }
}

// Saves `session` of `records` records to `target`, then loads it once per
// iteration.
void time_loads(benchmark::State& state, const quillon::CaptureSession& session, std::size_t records,
                const std::string& target) {
  if (quillon::Status st = quillon::save_session_file(target, session); !st) {
    state.SkipWithError(st.error().c_str());
    return;
  }
  load_each_iteration(state, target);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records));
}

void BM_SaveSession(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  const std::string target = bench_dir() + "/save.qtrace";
  time_saves(state, session_of(records), records, target);
  state.counters["bytes_per_record"] =
      static_cast<double>(fs::file_size(target)) / static_cast<double>(records);
}

void BM_LoadSession(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  time_loads(state, session_of(records), records, bench_dir() + "/load.qtrace");
}

// The same records as a live capture's session whose capture settled the
// verdict of every failed completion (one in eleven, about 45,000 of a
// million records), alternately excusing and accusing them: its file keeps
// those verdicts, which the save writes and the load reads back.
const quillon::CaptureSession& live_session_of(std::size_t records) {
  static std::size_t made_for = 0;
  static quillon::CaptureSession session;
  if (made_for != records) {
    session = session_of(records);
    session.snapshot.sessionId = "live-5f0c9a1e-8d3b-4f7a-9c2e-1b6d4e8f0a37";
    bool excuse = true;
    for (std::size_t i = 0; i < session.records.size(); ++i) {
      const quillon::UsbTransfer& t = std::as_const(session.records)[i].transfer;
      if (!t.status || *t.status >= 0) continue;
      (excuse ? session.records[i].failureExcused : session.records[i].failureAccused) = true;
      excuse = !excuse;
    }
    made_for = records;
  }
  return session;
}

void BM_SaveLiveSession(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  time_saves(state, live_session_of(records), records, bench_dir() + "/live.qtrace");
}

void BM_LoadLiveSession(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  time_loads(state, live_session_of(records), records, bench_dir() + "/live-load.qtrace");
}

// A session saved after the kernel dropped events: `n` bulk submissions
// after the last drop whose completions a later transfer's shows had come
// (held until a drop after them is told), then `n` completions of URBs never
// submitted. Each completion costs a look-up, however many are held.
void BM_LoadSessionWithHeldSubmissions(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string target = bench_dir() + "/held.qtrace";
  {
    quillon::CaptureSession session = quillon::sample::make_sample_session(0);
    quillon::sample::add_transfer_pairs(session, 1);
    const std::size_t drop_after = session.records.size() - 1;
    const auto add = [&](std::uint64_t urb, bool completion) {
      quillon::sample::add_event(session, session.records.size(), urb, completion, quillon::UsbTransferType::Bulk,
                                 0x81, -1);
    };
    for (std::size_t i = 0; i <= n; ++i) add(0x100000 + i, false);
    add(0x100000 + n, true);
    for (std::size_t i = 0; i < n; ++i) add(0x400000 + i, true);
    session.snapshot.statistics.droppedEvents = 5;
    session.snapshot.metadata[std::string(quillon::kLastKernelDropKey)] = std::to_string(drop_after);
    if (quillon::Status st = quillon::save_session_file(target, session); !st) {
      state.SkipWithError(st.error().c_str());
      return;
    }
  }
  load_each_iteration(state, target);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (2 * n + 4)));
}

// The generated capture saved with its packet ids in another form (arg 1:
// id_forms_session.h), opened as the window opens it: loaded, then taken
// into a model, which builds every view of it.
void BM_OpenSessionIdForms(benchmark::State& state) {
  const auto form = static_cast<quillon::testing::PacketIdForm>(state.range(1));
  state.SetLabel(std::string(quillon::testing::packet_id_form_name(form)) + " ids");
  const std::string target = bench_dir() + "/ids.qtrace";
  {
    auto session = quillon::bench::id_forms_session(static_cast<std::size_t>(state.range(0)), form);
    if (!session) {
      state.SkipWithError(session.error().c_str());
      return;
    }
    if (quillon::Status st = quillon::save_session_file(target, *session); !st) {
      state.SkipWithError(st.error().c_str());
      return;
    }
  }
  for (auto _ : state) {
    auto loaded = quillon::load_session_file(target);
    if (!loaded) {
      state.SkipWithError(loaded.error().c_str());
      break;
    }
    quillon::SessionModel model = quillon::initial_session_state();
    quillon::load_capture_session(model, std::move(loaded.value()), quillon::SessionSource::from_file(target));
    benchmark::DoNotOptimize(model.trace.visibleRows.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void id_forms_args(benchmark::internal::Benchmark* b) {
  for (const std::int64_t events : {12'500, 125'000}) {
    for (const quillon::testing::PacketIdForm form : quillon::testing::kPacketIdForms) {
      b->Args({events, static_cast<std::int64_t>(form)});
    }
  }
}

BENCHMARK(BM_SaveSession)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LoadSession)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SaveLiveSession)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LoadLiveSession)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LoadSessionWithHeldSubmissions)->Arg(200'000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// Args: events, packet id form.
BENCHMARK(BM_OpenSessionIdForms)->Apply(id_forms_args)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
