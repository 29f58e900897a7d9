// How long the window's frames and results take for the everyday actions on a
// large session, driven through the frame step of a headless window with the
// real worker and the whole workbench drawn:
//   action_frames_bench [EVENTS]   (default 1000000 transactions, 2000000 URB records)
// A generated usbmon capture of EVENTS transactions is opened, then the trace
// is filtered by text, narrowed by a preset, sorted, F8 goes to the next
// error, that error is bookmarked, the session is saved and exported to
// pcapng, the trace is cleared and the window is closed (with the capture
// opened again first, so that the close meets a full session). Each action
// prints one JSON line on stdout:
//   {"action":"save","longestFrameMs":…,"resultMs":…}
// longestFrameMs is the longest frame from the one that carries the action
// until its result is on screen; resultMs the time from the start of that
// frame until the result is on screen (for close: until the application is
// gone). Nothing else is written to stdout; progress goes to stderr.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/controller.h"
#include "app/testing/fake_services.h"
#include "app/workbench_app.h"
#include "app/workbench_background.h"
#include "domain/session/trace_refresh.h"
#include "orvik-core/theme/fonts.h"
#include "ui/workbench_frame.h"
#include "usbmon_capture_generator.h"

namespace quillon {
namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The GUI thread's own processor time: on a machine shared with other work
// the wall time of a frame also counts the time it waited for a processor.
double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// The actions the next frame's render adds after the workbench's own.
struct Injected {
  UiActions actions;
};

class Bench {
 public:
  Bench() {
    orvik::register_kit_fonts(harness_.ctx());
    harness_.update_fonts();
    AppServices services = testing::fake_services(log_, testing::scratch_settings_paths(dir_));
    services.start_background = make_background_starter();
    services.renderer = [this](orvik::Ui& root, const WorkbenchView& view, UiState& draft) {
      UiActions actions = draw_workbench(root, view, draft);
      for (UiAction& a : injected_.actions) actions.push_back(std::move(a));
      injected_.actions.clear();
      return actions;
    };
    Result<std::unique_ptr<WorkbenchApp>> built = app_new(harness_.ctx(), std::move(services), std::nullopt);
    if (!built) {
      std::fprintf(stderr, "start-up failed: %s\n", built.error().c_str());
      std::exit(1);
    }
    app_ = std::move(*built);
    app_->ui.show_start_screen = false;
    for (int i = 0; i < 4; ++i) frame();
  }

  std::filesystem::path scratch(const std::string& name) const { return dir_.path() / name; }
  WorkbenchApp& app() { return *app_; }
  const SessionModel& model() const { return app_->model; }

  double frame() {
    const Clock::time_point start = Clock::now();
    const double cpu_start = thread_cpu_ms();
    harness_.update_fonts();
    harness_.frame([this](orvik::Ui& root) { app_update(*app_, root, nullptr); });
    longest_cpu_ = std::max(longest_cpu_, thread_cpu_ms() - cpu_start);
    return ms_between(start, Clock::now());
  }

  // Pushes `actions` with the next frame and draws frames (about 500 a
  // second at most, as a busy window would) until `done` holds after one.
  void run(const char* name, UiActions actions, const std::function<bool()>& done, bool print = true) {
    app_->model.notice.reset();
    injected_.actions = std::move(actions);
    longest_cpu_ = 0;
    const Clock::time_point start = Clock::now();
    double longest = 0;
    for (;;) {
      longest = std::max(longest, frame());
      if (done()) break;
      if (ms_between(start, Clock::now()) > 600'000) {
        std::fprintf(stderr, "%s: no result after ten minutes\n", name);
        std::exit(1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double result = ms_between(start, Clock::now());
    if (print) print_line(name, longest, result);
    std::fprintf(stderr, "%s: longest frame %.1f ms (%.1f ms of processor time), result %.1f ms, %zu rows shown\n",
                 name, longest, longest_cpu_, result, model().trace.visibleRows.size());
  }

  // The dialog of `kind` is opened by `action` and answers with `path`.
  void run_with_dialog(const char* name, UiAction action, DialogKind kind, const std::filesystem::path& path) {
    log_->dialog_result = DialogCompletion{kind, DialogCompletion::Outcome::Chosen, path};
    run(name, {std::move(action)}, [this] { return written(); });
  }

  // The window is asked to close the way the shell does, and the
  // application taken down as the shell takes it down.
  void close() {
    app_->model.notice.reset();
    injected_.actions = {UiAction{UiAction::Quit{}}};
    const Clock::time_point start = Clock::now();
    double longest = frame();
    while (!app_->worker->request_close(*app_)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      longest = std::max(longest, frame());
    }
    const Clock::time_point last_frame = Clock::now();
    end_workbench_app(std::move(app_));
    const Clock::time_point gone = Clock::now();
    print_line("close", longest, ms_between(start, gone));
    std::fprintf(stderr, "close: gone %.1f ms after the last frame\n", ms_between(last_frame, gone));
  }

  // The lists shown are those of the query asked for, and nothing of the
  // session is still being worked on away from the frame.
  bool settled() const { return session_work_settled(model()) && model().trace.cache.query == trace_query(model()); }

  // A save reads "Session saved", an export "Saved".
  bool written() const {
    const std::optional<Notice>& notice = model().notice;
    return !model().busy_text && notice && (notice->title == "Saved" || notice->title == "Session saved") &&
           settled();
  }

  bool opened(std::size_t rows) const { return !model().busy_text && model().rows.size() == rows && settled(); }

 private:
  static void print_line(const char* name, double longest, double result) {
    std::printf("{\"action\":\"%s\",\"longestFrameMs\":%.3f,\"resultMs\":%.3f}\n", name, longest, result);
    std::fflush(stdout);
  }

  testing::ScratchDir dir_;
  orvik::testing::Harness harness_{orvik::testing::HarnessOptions{{1380.0f, 860.0f}}};
  std::shared_ptr<testing::ServiceLog> log_ = std::make_shared<testing::ServiceLog>();
  Injected injected_;
  std::unique_ptr<WorkbenchApp> app_;
  double longest_cpu_ = 0;
};

std::uint64_t parse_events(int argc, char** argv) {
  if (argc == 1) return 1'000'000;
  char* end = nullptr;
  const unsigned long long events = std::strtoull(argv[1], &end, 10);
  if (argc != 2 || end == argv[1] || *end != '\0' || events < 2) {
    std::fprintf(stderr, "usage: %s [EVENTS]   (transactions, at least 2; default 1000000)\n", argv[0]);
    std::exit(2);
  }
  return events;
}

int run_bench(std::uint64_t events) {
  const std::uint64_t records = events * 2;
  Bench bench;
  const std::filesystem::path capture = bench.scratch("generated.pcap");
  {
    const std::vector<std::uint8_t> bytes = bench::generate_usbmon_capture(records);
    std::ofstream out(capture, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "could not write %s\n", capture.c_str());
      return 1;
    }
  }
  std::fprintf(stderr, "capture: %llu URB records\n", static_cast<unsigned long long>(records));
  const std::size_t rows = records / 2;

  const auto open = [&](bool print) {
    bench.run("open", {UiAction{UiAction::OpenCapturePath{capture.string()}}},
              [&] { return bench.opened(rows); }, print);
  };
  open(true);
  bench.run("filter", {UiAction{UiAction::SetFilterFields{{}, "in", {}, std::nullopt, std::nullopt}}},
            [&] { return bench.settled(); });
  bench.run("preset", {UiAction{UiAction::SetQuickPreset{static_cast<std::uint8_t>(QuickFilterPreset::Bookmarked)}}},
            [&] { return bench.settled(); });
  bench.run("sort", {UiAction{UiAction::SortBy{static_cast<std::uint8_t>(TraceSortColumn::Latency)}}},
            [&] { return bench.settled(); });
  const std::optional<std::uint64_t> before = bench.model().selected_transaction;
  bench.run("f8", {UiAction{UiAction::NextError{}}},
            [&] { return bench.model().selected_transaction != before && bench.settled(); });
  const std::string packet = bench.model().focused_packet.value_or("");
  bench.run("bookmark", {UiAction{UiAction::ToggleBookmark{packet, {}}}},
            [&] { return bench.settled(); });
  bench.run_with_dialog("save", UiAction{UiAction::SaveSessionDialog{}}, DialogKind::SaveSession,
                        bench.scratch("saved.qtrace"));
  bench.run_with_dialog("export", UiAction{UiAction::ExportDialog{1}}, DialogKind::ExportPcapng,
                        bench.scratch("exported.pcapng"));
  bench.run("clear", {UiAction{UiAction::ClearTrace{}}},
            [&] { return bench.model().rows.empty() && bench.model().trace.visibleRows.empty() && bench.settled(); });
  open(false);
  bench.close();
  return 0;
}

}  // namespace
}  // namespace quillon

int main(int argc, char** argv) { return quillon::run_bench(quillon::parse_events(argc, argv)); }
