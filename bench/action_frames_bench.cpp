// How long the window's frames and results take for the everyday actions on a
// large session, driven through the frame step of a headless window with the
// real worker and the whole workbench drawn:
//   action_frames_bench [EVENTS]   (default 1000000 transactions, 2000000 URB records)
// A generated usbmon capture of EVENTS transactions is opened, then the trace
// is filtered by text, narrowed by a preset, sorted, F8 goes to the next
// error, that error is bookmarked, the session is saved and exported to
// pcapng, the trace is cleared, a live capture runs and the window is closed
// (with the capture opened again first, so that the close meets a full
// session). Each action prints one JSON line on stdout:
//   {"action":"save","longestFrameMs":…,"resultMs":…}
// longestFrameMs is the longest frame from the one that carries the action
// until its result is on screen; resultMs the time from the start of that
// frame until the result is on screen (for close: until the application is
// gone). Nothing else is written to stdout; progress goes to stderr.
//
// "live" is a bulk load read live: the capture thread reads a made-up usbmon
// device that hands out 50,000 events a second for 20 s (bulk IN URBs of
// 64 KiB, submission and completion; of each completion the first 1 KiB is
// kept, the snaplen, so that a million events fit in memory), and the window
// draws 60 frames a second meanwhile. Its result is the last event's row on
// screen. On stderr it also says how long batches were held back from the
// trace (at most a frame's share is expected) and how far the capture thread
// fell behind the load.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "app/controller.h"
#include "app/testing/fake_services.h"
#include "app/workbench_app.h"
#include "app/workbench_background.h"
#include "backend/capture/live/usbmon_capture_loop.h"
#include "domain/session/trace_refresh.h"
#include "orvik-core/theme/fonts.h"
#include "platform-core/process/tool_usage.h"
#include "ui/workbench_frame.h"
#include "usbmon_capture_generator.h"

namespace quillon {
namespace {

using Clock = std::chrono::steady_clock;

// A usbmon device under a steady bulk load: bulk IN URBs of 64 KiB on
// 1:5 endpoint 0x81, each a submission and its completion, handed out at
// `rate` events a second from the first read until `total` have gone.
class BulkLoad {
 public:
  BulkLoad(std::uint64_t rate, std::uint64_t total) : rate_(rate), total_(total) {
    system_.open = [this](const std::string&) {
      return UsbmonOpenResult{std::make_unique<Device>(*this), 0};
    };
    system_.enumerate_devices = [] {
      UsbDeviceSummary device;
      device.key = "linux:1:5";
      device.bus = 1;
      device.address = 5;
      return std::vector<UsbDeviceSummary>{device};
    };
    system_.repair = [] { return HelperOutput{}; };
    system_.clock = &system_live_clock();
  }
  const UsbmonSystem& system() const { return system_; }
  std::uint64_t total() const { return total_; }
  std::uint64_t handed_out() const { return next_.load(); }
  // The most events that were due and not yet read, at any read.
  std::uint64_t most_behind() const { return most_behind_.load(); }

 private:
  static constexpr std::uint32_t kUrbBytes = 65536;

  class Device final : public UsbmonDevice {
   public:
    explicit Device(BulkLoad& load) : load_(load) {}
    int read_event(UsbmonHeader& header, std::span<std::uint8_t> data) override {
      const std::uint64_t n = load_.next_.load();
      if (n >= load_.total_) return EAGAIN;
      const std::uint64_t due = this->due();
      if (n >= due) return EAGAIN;
      if (due - n > load_.most_behind_.load()) load_.most_behind_.store(due - n);
      const bool completion = n % 2 == 1;
      const std::uint64_t urb = 0xffff880000000000ull + (n / 2) % 4096 * 0x200;
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      const std::int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
      header.fill(0);
      auto put = [&](std::size_t at, const void* v, std::size_t size) { std::memcpy(header.data() + at, v, size); };
      put(0, &urb, 8);
      header[8] = completion ? 'C' : 'S';
      header[9] = 3;  // bulk
      header[10] = 0x81;
      header[11] = 5;
      const std::uint16_t bus = 1;
      put(12, &bus, 2);
      header[14] = '-';
      header[15] = completion ? 0 : '<';
      const std::int64_t sec = us / 1000000;
      const std::int32_t usec = static_cast<std::int32_t>(us % 1000000);
      put(16, &sec, 8);
      put(24, &usec, 4);
      const std::int32_t status = completion ? 0 : -115;
      put(28, &status, 4);
      put(32, &kUrbBytes, 4);
      const std::uint32_t captured = completion ? kUrbBytes : 0;
      put(36, &captured, 4);
      if (completion) std::memset(data.data(), static_cast<int>(n & 0xff), std::min<std::size_t>(data.size(), captured));
      load_.next_.store(n + 1);
      return 0;
    }
    bool wait_for_event(std::chrono::milliseconds timeout) override {
      const std::uint64_t n = load_.next_.load();
      if (n >= load_.total_) {
        std::this_thread::sleep_for(timeout);
        return true;
      }
      const auto next_due = start_ + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(static_cast<double>(n + 1) /
                                                                       static_cast<double>(load_.rate_)));
      std::this_thread::sleep_until(std::min(next_due, Clock::now() + timeout));
      return true;
    }

   private:
    std::uint64_t due() const {
      const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
      return std::min(load_.total_, static_cast<std::uint64_t>(seconds * static_cast<double>(load_.rate_)));
    }
    BulkLoad& load_;
    Clock::time_point start_ = Clock::now();
  };

  std::uint64_t rate_;
  std::uint64_t total_;
  std::atomic<std::uint64_t> next_{0};
  std::atomic<std::uint64_t> most_behind_{0};
  UsbmonSystem system_;
};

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
    Background::Options options;
    options.usbmon = &load_.system();
    services.start_background = make_background_starter(std::move(options));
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

  // A live capture of the bulk load, the window drawing 60 frames a second
  // as a window on a 60 Hz screen does, until the last event is on screen;
  // then the capture is stopped (not timed).
  void run_live() {
    constexpr auto kFramePeriod = std::chrono::microseconds(16667);
    app_->model.notice.reset();
    app_->model.settings.snaplen = 1024;
    // The capture setup is the window's business before a start; the load
    // stands for an adapter that is readable.
    app_->model.readiness.anyReadable = true;
    app_->model.adapters.clear();
    app_->model.selected_adapter = "linux-usbmon1";
    injected_.actions = {UiAction{UiAction::StartLiveCapture{}}};
    longest_cpu_ = 0;
    const Clock::time_point start = Clock::now();
    double longest = 0;
    double longest_hold = 0;
    std::optional<Clock::time_point> held_since;
    std::uint64_t frames = 0;
    std::uint64_t slow_frames = 0;
    for (;;) {
      const Clock::time_point frame_start = Clock::now();
      const std::size_t records_before = model().records.size();
      const double cpu_before = longest_cpu_;
      longest_cpu_ = 0;
      const double took = frame();
      longest = std::max(longest, took);
      if (took > 16.0) {
        ++slow_frames;
        if (std::getenv("QUILLON_BENCH_SLOW_FRAMES") != nullptr) {
          std::fprintf(stderr, "live: frame %llu took %.1f ms (%.1f ms of processor time), records %zu -> %zu\n",
                       static_cast<unsigned long long>(frames), took, longest_cpu_, records_before,
                       model().records.size());
        }
      }
      longest_cpu_ = std::max(longest_cpu_, cpu_before);
      ++frames;
      // Batches the trace keeps back while it works on something else.
      if (!model().trace_refresh.held_batches.empty()) {
        if (!held_since) held_since = frame_start;
        longest_hold = std::max(longest_hold, ms_between(*held_since, Clock::now()));
      } else {
        held_since.reset();
      }
      if (model().records.size() == load_.total()) break;
      if (ms_between(start, Clock::now()) > 600'000) {
        std::fprintf(stderr, "live: %zu of %llu events after ten minutes\n", model().records.size(),
                     static_cast<unsigned long long>(load_.total()));
        std::exit(1);
      }
      std::this_thread::sleep_until(frame_start + kFramePeriod);
    }
    const double result = ms_between(start, Clock::now());
    print_line("live", longest, result);
    std::fprintf(stderr,
                 "live: %llu frames (%llu over 16 ms), longest frame %.1f ms (%.1f ms of processor time), result %.1f ms, "
                 "batches held back at most %.1f ms, capture thread at most %llu events behind, %zu rows\n",
                 static_cast<unsigned long long>(frames), static_cast<unsigned long long>(slow_frames), longest,
                 longest_cpu_, result, longest_hold,
                 static_cast<unsigned long long>(load_.most_behind()), model().rows.size());
    injected_.actions = {UiAction{UiAction::StopLiveCapture{}}};
    // The thread's last state follows within a few of its idle polls.
    const Clock::time_point stopped = Clock::now();
    while (ms_between(stopped, Clock::now()) < 300 || !settled()) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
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

  BulkLoad load_{50'000, 1'000'000};  // 20 s; outlives the application and its capture thread
  testing::ScratchDir dir_;
  orvik::testing::Harness harness_{orvik::testing::HarnessOptions{{1380.0f, 860.0f}}};
  std::shared_ptr<testing::ServiceLog> log_ = std::make_shared<testing::ServiceLog>();
  Injected injected_;
  std::unique_ptr<WorkbenchApp> app_;
  double longest_cpu_ = 0;
};

constexpr ToolUsage kUsage{
    "[EVENTS]",
    "Drives the workbench's frame step through everyday actions on a generated capture of EVENTS transactions\n"
    "(at least 2; default 1000000): open, filter, preset, sort, F8, bookmark, save, export, clear, a live bulk\n"
    "load of 50,000 events a second for 20 s, close. Prints one JSON line per action on stdout with its longest\n"
    "frame (longestFrameMs) and its time to result (resultMs); progress goes to stderr.\n"};

std::uint64_t parse_events(int argc, char** argv) {
  answer_help(argc, argv, kUsage);
  if (argc == 1) return 1'000'000;
  if (is_option(argv[1])) usage_error(argv[0], kUsage, unexpected_argument(argv[1]));
  if (argc > 2) usage_error(argv[0], kUsage, unexpected_argument(argv[2]));
  const std::optional<std::uint64_t> events = whole_number(argv[1]);
  if (!events || *events < 2) usage_error(argv[0], kUsage, std::string("EVENTS is at least 2, not ") + argv[1]);
  return *events;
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

  // Unsaved rows (a live capture's) are let go without the question.
  const auto open = [&](bool print) {
    bench.run("open",
              {UiAction{UiAction::OpenCapturePath{capture.string()}},
               UiAction{UiAction::AnswerUnsaved{UiAction::AnswerUnsaved::Choice::Discard}}},
              [&] { return bench.opened(rows); }, print);
  };
  open(true);
  bench.run("filter", {UiAction{UiAction::SetFilterFields{{}, "in", {}, std::nullopt, std::nullopt}}},
            [&] { return bench.settled(); });
  bench.run("preset", {UiAction{UiAction::SetQuickPreset{static_cast<std::uint8_t>(QuickFilterPreset::Bookmarked)}}},
            [&] { return bench.settled(); });
  bench.run("sort", {UiAction{UiAction::SortBy{static_cast<std::uint8_t>(TraceSortColumn::Latency)}}},
            [&] { return bench.settled(); });
  // F8 steps through the error rows shown: back to every row first.
  bench.run("all", {UiAction{UiAction::SetQuickPreset{static_cast<std::uint8_t>(QuickFilterPreset::All)}}},
            [&] { return bench.settled(); }, false);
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
  bench.run_live();
  open(false);
  bench.close();
  return 0;
}

}  // namespace
}  // namespace quillon

int main(int argc, char** argv) { return quillon::run_bench(quillon::parse_events(argc, argv)); }
