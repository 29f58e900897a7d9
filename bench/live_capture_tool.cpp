// Captures live USB traffic without a window, through the window's own live
// path (the background's live capture handle, the capture thread, the live
// queue and the session model), then writes the session through the export
// path and prints one JSON line:
//   live_capture_tool ADAPTER SECONDS [--trigger JSON] [--export KIND OUT]...
// ADAPTER is a usbmon adapter: "usbmon0" (every bus), "usbmon3",
// "linux-usbmon3" or just "3". The capture ends after SECONDS or at SIGINT or
// SIGTERM, whichever comes first. KIND is one of the export kinds of
// import_tool. JSON is a stop trigger as the session file writes it, e.g.
// {"enabled":true,"statusError":true}; the capture then also ends when it
// matches. A trigger that cannot be armed as written (a payload hex that does
// not read as bytes, an endpoint no transfer has, a packet limit of 0) is
// refused with the reason, as bad usage. Keys: eventsRead (events the
// capture thread took from the kernel), records (events in the session),
// rows (paired transactions),
// errorRows, devices (the live device list), droppedBatches (batches the
// window side could not take) and droppedEvents (events the kernel dropped
// because its capture buffer was full). Once the
// capture thread reads the device, "capturing /dev/usbmonN" goes to stderr;
// at the end a line "disconnected KEY" for every listed device that went away
// during the capture. With QUILLON_USBMON_RING_BYTES set, the kernel is asked
// for a capture buffer of that size rather than its largest, so that a test
// can make it drop events. With QUILLON_LIVE_DEVICE set to a device key
// (linux:BUS:ADDRESS, as "disconnected" names it), the capture is scoped to
// that device as selecting it in the window's device list scopes it: its
// records only, no other device's (no hub's) traffic.
// Exit status: 0, 1 when the capture or an export failed, 2 for bad usage.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/backend_events.h"
#include "app/session_export.h"
#include "backend/capture/live/live_capture_sink.h"
#include "backend/capture/live/usbmon_capture_loop.h"
#include "domain/session/session_model.h"
#include "usb-core/records/trigger_filter_json.h"
#include "usb-core/trigger/capture_trigger.h"
#include "platform-core/process/tool_usage.h"

namespace {

std::atomic<bool> g_stop_requested{false};

extern "C" void request_stop(int) { g_stop_requested.store(true); }

// The parts of the application object the background needs, for a run
// without a window: there is no dialog to open and nothing to persist.
class ToolHost final : public quillon::BackgroundHost {
 public:
  quillon::SessionModel& model() override { return model_; }
  void set_show_start_screen(bool) override {}
  bool live_start_pending() const override { return false; }
  void set_live_start_pending(bool) override {}
  void open_linux_access_dialog() override {}
  void close_linux_access_dialog() override {}
  std::uint64_t take_request_id() override { return next_request_id_++; }
  void persist_settings() override {}
  void close_window() override {}

 private:
  quillon::SessionModel model_ = quillon::initial_session_state();
  std::uint64_t next_request_id_ = 1;
};

// "linux-usbmon<digits>" from "usbmon<digits>", "linux-usbmon<digits>" or "<digits>".
std::optional<std::string> adapter_id(std::string text) {
  for (const std::string prefix : {"linux-usbmon", "usbmon"}) {
    if (text.rfind(prefix, 0) == 0) {
      text.erase(0, prefix.size());
      break;
    }
  }
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return "linux-usbmon" + text;
}

struct ExportRequest {
  quillon::ExportKind kind;
  std::string path;
};

constexpr quillon::ToolUsage kUsage{
    "ADAPTER SECONDS [--trigger JSON] [--export KIND OUT]...",
    "Captures live USB traffic from a usbmon adapter through the workbench's live path for SECONDS (or until\n"
    "SIGINT or SIGTERM), writes each export and prints one JSON line of counts.\n"
    "  ADAPTER            usbmon0 (every bus), usbmon3, linux-usbmon3 or 3\n"
    "  SECONDS            how long to capture, above 0 and at most 86400\n"
    "  --trigger JSON     a stop trigger as the session file writes it, e.g. {\"enabled\":true,\"statusError\":true}\n"
    "  --export KIND OUT  write the session to OUT; KIND is one of pcapng, csv, json, txt, html, pdf, md, qtrace\n"
    "QUILLON_USBMON_RING_BYTES asks the kernel for a capture buffer of that many bytes.\n"
    "QUILLON_LIVE_DEVICE=linux:BUS:ADDRESS captures that device alone, as selecting it in the device list does.\n"};

}  // namespace

int main(int argc, char** argv) {
  using quillon::usage_error;
  quillon::answer_help(argc, argv, kUsage);
  if (argc < 3) usage_error(argv[0], kUsage, argc == 1 ? "missing ADAPTER" : "missing SECONDS");
  const std::optional<std::string> adapter = adapter_id(argv[1]);
  if (!adapter) {
    usage_error(argv[0], kUsage,
                std::string(quillon::is_option(argv[1]) ? "unknown option " : "no usbmon adapter ") + argv[1]);
  }
  char* end = nullptr;
  const double seconds = std::strtod(argv[2], &end);
  if (end == argv[2] || *end != '\0' || !(seconds > 0) || seconds > 86400.0)
    usage_error(argv[0], kUsage, std::string("SECONDS is above 0 and at most 86400, not ") + argv[2]);
  std::vector<ExportRequest> exports;
  std::optional<quillon::CaptureTrigger> trigger;
  for (int i = 3; i < argc;) {
    const std::string arg = argv[i];
    if (arg == "--trigger") {
      if (trigger) usage_error(argv[0], kUsage, "--trigger is given once");
      if (i + 1 >= argc) usage_error(argv[0], kUsage, "--trigger takes JSON");
      quillon::Result<quillon::CaptureTrigger> read = quillon::read_trigger_json(argv[i + 1]);
      if (!read) {
        std::fprintf(stderr, "%s: --trigger: %s\n", argv[0], read.error().c_str());
        return 2;
      }
      // One that cannot be armed as written would let the capture run past
      // the stop asked for.
      if (std::optional<std::string> problem = quillon::capture_trigger_problem(*read)) {
        std::fprintf(stderr, "%s: --trigger: %s\n", argv[0], problem->c_str());
        return 2;
      }
      trigger = std::move(*read);
      i += 2;
    } else if (arg == "--export") {
      if (i + 2 >= argc || argv[i + 2][0] == '\0') usage_error(argv[0], kUsage, "--export takes KIND and OUT");
      const std::optional<quillon::ExportKind> kind = quillon::export_kind_from_name(argv[i + 1]);
      if (!kind) {
        std::fprintf(stderr, "%s: --export takes one of %s\n", argv[0], std::string(quillon::kExportKindNames).c_str());
        return 2;
      }
      exports.push_back({*kind, argv[i + 2]});
      i += 3;
    } else {
      usage_error(argv[0], kUsage, quillon::unexpected_argument(arg));
    }
  }

  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  ToolHost host;
  quillon::SessionModel& model = host.model();
  model.selected_adapter = *adapter;
  // Readiness is the window's business before it starts a capture; here the
  // capture thread reports what it finds itself.
  model.readiness.anyReadable = true;
  if (trigger) model.stop_trigger = *trigger;
  if (const char* device = std::getenv("QUILLON_LIVE_DEVICE"); device != nullptr && *device != '\0') {
    quillon::CaptureRequest scoped;
    scoped.scope = quillon::CaptureScope::Device;
    scoped.deviceKey = device;
    if (!quillon::live_device_filter(scoped)) {
      std::fprintf(stderr, "%s: QUILLON_LIVE_DEVICE is not a device key (linux:BUS:ADDRESS): %s\n", argv[0], device);
      return 2;
    }
    quillon::select_device(model, std::string(device));
  }
  // A test that makes the kernel drop events shrinks its capture buffer
  // (QUILLON_USBMON_RING_BYTES, e.g. 8192, the kernel's smallest).
  quillon::Background::Options options;
  static quillon::UsbmonSystem usbmon = quillon::system_usbmon();
  if (const char* ring = std::getenv("QUILLON_USBMON_RING_BYTES"); ring != nullptr && *ring != '\0') {
    char* ring_end = nullptr;
    const long bytes = std::strtol(ring, &ring_end, 10);
    if (*ring_end != '\0' || bytes <= 0 || bytes > (1L << 30)) {
      std::fprintf(stderr, "%s: QUILLON_USBMON_RING_BYTES is not a size in bytes: %s\n", argv[0], ring);
      return 2;
    }
    usbmon.open = [bytes](const std::string& path) { return quillon::open_usbmon_device(path, static_cast<int>(bytes)); };
    options.usbmon = &usbmon;
  }
  auto background = quillon::Background::start([] {}, std::move(options));
  if (!background) {
    std::fprintf(stderr, "%s\n", background.error().c_str());
    return 1;
  }
  (*background)->start_live_capture(host);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  bool announced = false;
  bool stop_sent = false;
  while (true) {
    (*background)->apply_live_events(host);
    const quillon::CaptureStatus status = model.snapshot.state.status;
    if (!announced && status == quillon::CaptureStatus::Running) {
      std::fprintf(stderr, "capturing %s\n", quillon::usbmon_device_path(*adapter).c_str());
      announced = true;
    }
    if ((*background)->live().idle()) break;
    if (!stop_sent && (g_stop_requested.load() || std::chrono::steady_clock::now() >= deadline)) {
      (*background)->stop_live_capture();
      stop_sent = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  int code = 0;
  if (model.snapshot.state.status == quillon::CaptureStatus::Failed) {
    const std::optional<std::string>& error = model.snapshot.state.error;
    std::fprintf(stderr, "live capture failed: %s\n", error ? error->c_str() : "no reason given");
    code = 1;
  }
  for (const ExportRequest& request : exports) {
    const quillon::Status written = quillon::write_export_like_window(model, request.kind, request.path);
    if (!written) {
      std::fprintf(stderr, "%s: %s\n", request.path.c_str(), written.error().c_str());
      code = 1;
    }
  }

  for (const std::string& key : model.disconnected_devices) std::fprintf(stderr, "disconnected %s\n", key.c_str());
  std::size_t error_rows = 0;
  for (const quillon::TransactionRow& row : model.rows) error_rows += row.isError;
  std::printf(
      "{\"eventsRead\":%llu,\"records\":%zu,\"rows\":%zu,\"errorRows\":%zu,\"devices\":%zu,"
      "\"droppedBatches\":%llu,\"droppedEvents\":%llu}\n",
      static_cast<unsigned long long>(model.snapshot.statistics.totalPackets), model.records.size(),
      model.rows.size(), error_rows, model.device_entries.size(),
      static_cast<unsigned long long>(model.dropped_batch_total),
      static_cast<unsigned long long>(model.snapshot.statistics.droppedEvents));
  return code;
}
