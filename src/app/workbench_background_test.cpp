// The real application object with the real worker and live capture; only
// the machine behind them (readiness probe, loaders, usbmon device) is made up.
#include "app/workbench_background.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "app/controller.h"
#include "app/notices.h"
#include "app/reducer.h"
#include "app/testing/background_fakes.h"
#include "app/testing/fake_services.h"
#include "app/unsaved_guard.h"
#include "app/workbench_app.h"
#include "backend/capture/import/capture_import.h"
#include "backend/capture/live/usbmon_test_support.h"
#include "backend/export/export_session.h"
#include "backend/export/text_report.h"
#include "backend/storage/session_loader.h"
#include "backend/storage/session_writer.h"
#include "domain/session/trace_refresh.h"
#include "domain/transaction/kernel_drop_points.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test_support::UsbmonEventSpec;
using testing::Gate;
using testing::ready_machine;

// A machine whose usbmon device plays `script`. The capture thread outlives
// the test's frames, so each test keeps the script and this system static.
UsbmonSystem playing(test_support::FakeUsbmonScript& script) {
  UsbmonSystem system;
  system.open = [&script](const std::string&) {
    return UsbmonOpenResult{std::make_unique<test_support::FakeUsbmonDevice>(script), 0};
  };
  system.enumerate_devices = [] { return std::vector<UsbDeviceSummary>{}; };
  system.repair = [] { return HelperOutput{}; };
  system.clock = &system_live_clock();
  return system;
}

struct RealApp {
  testing::ScratchDir dir;
  SettingsPaths paths = testing::scratch_settings_paths(dir);
  orvik::testing::Harness harness;
  std::shared_ptr<testing::ServiceLog> log = std::make_shared<testing::ServiceLog>();
  std::unique_ptr<WorkbenchApp> app;

  explicit RealApp(Background::Options options) {
    AppServices services = testing::fake_services(log, paths);
    services.start_background = make_background_starter(std::move(options));
    Result<std::unique_ptr<WorkbenchApp>> built = app_new(harness.ctx(), std::move(services), std::nullopt);
    if (built) app = std::move(*built);
  }
  void frame() { harness.frame([this](orvik::Ui& root) { app_update(*app, root, nullptr); }); }
  template <class Done>
  bool frames_until(Done done) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      frame();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  std::string status() const { return status_line_text(app->model, 0); }
};

TEST(WorkbenchBackground, LiveCaptureThroughTheApplicationEqualsTheImport) {
  const std::vector<UsbmonEventSpec> specs = test_support::bulk_out_exchanges(5000, 16, 4321, 300);
  test_support::FakeUsbmonScript script;
  for (std::size_t i = 0; i < 5000; ++i) script.event(specs[i]);
  std::atomic<bool> resumed{false};
  bool second_half = false;
  script.on_each_read = [&] {
    if (!resumed || second_half) return;
    for (std::size_t i = 5000; i < specs.size(); ++i) script.event(specs[i]);
    second_half = true;
  };
  UsbmonSystem system;
  system.open = [&](const std::string&) {
    return UsbmonOpenResult{std::make_unique<test_support::FakeUsbmonDevice>(script), 0};
  };
  system.enumerate_devices = [] { return std::vector<UsbDeviceSummary>{}; };
  system.repair = [] { return HelperOutput{}; };
  system.clock = &system_live_clock();
  Background::Options options = ready_machine();
  options.usbmon = &system;
  RealApp t(std::move(options));
  ASSERT_TRUE(t.app);
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.readiness.anyReadable; }));

  reduce_action(*t.app, UiAction::StartLiveCapture{});
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.records.size() == 5000; }));
  EXPECT_EQ(t.status(), "Capturing live \u00b7 linux-usbmon1 \u00b7 2500 transactions");
  reduce_action(*t.app, UiAction::TogglePause{});
  EXPECT_EQ(t.status(), "Capture paused");
  t.frame();
  reduce_action(*t.app, UiAction::TogglePause{});
  resumed = true;
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.records.size() == 10000; }));
  reduce_action(*t.app, UiAction::StopLiveCapture{});
  std::this_thread::sleep_for(100ms);
  t.frame();
  EXPECT_EQ(t.app->model.snapshot.state.status, CaptureStatus::Stopped);
  EXPECT_EQ(t.status(), "Stopped \u00b7 5000 tx \u00b7 10000 raw URBs");

  std::vector<CaptureRecord> records;
  for (const UsbmonEventSpec& s : specs) {
    CaptureRecord r;
    const UsbmonHeader h = test_support::make_usbmon_header(s);
    r.data.resize(h.size() + s.data.size());
    std::copy(h.begin(), h.end(), r.data.begin());
    std::copy(s.data.begin(), s.data.end(), r.data.begin() + static_cast<std::ptrdiff_t>(h.size()));
    r.ts_sec = static_cast<std::uint32_t>(s.sec);
    r.ts_usec = static_cast<std::uint32_t>(s.usec);
    r.link_type = 220;
    records.push_back(std::move(r));
  }
  auto imported = import_capture_records(std::move(records), "replay.pcap");
  ASSERT_TRUE(imported.ok()) << imported.error();
  SessionModel expected = initial_session_state();
  load_capture_session(expected, std::move(*imported), SessionSource::from_file("replay.pcap"));
  EXPECT_EQ(test_support::rows_without_packet_ids(t.app->model.rows),
            test_support::rows_without_packet_ids(expected.rows));
  EXPECT_EQ(t.app->model.trace.visibleRows.to_vector(), expected.trace.visibleRows.to_vector());
  EXPECT_EQ(t.app->model.snapshot.statistics.errorCount, expected.snapshot.statistics.errorCount);
}

TEST(WorkbenchBackground, ACaptureTheTriggerStoppedSaysWhyAndSelectsTheRow) {
  // 40 bulk OUT URBs; the 11th is unlinked by its driver (-2), the 31st STALLs.
  std::vector<UsbmonEventSpec> specs = test_support::bulk_out_exchanges(40, 8, 30, 100);
  specs[21].status = -2;
  static test_support::FakeUsbmonScript script;  // outlives the capture thread
  for (const UsbmonEventSpec& spec : specs) script.event(spec);
  static UsbmonSystem system = playing(script);
  Background::Options options = ready_machine();
  options.usbmon = &system;
  RealApp t(std::move(options));
  ASSERT_TRUE(t.app);
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.readiness.anyReadable; }));

  t.app->model.stop_trigger.enabled = true;
  t.app->model.stop_trigger.statusError = true;
  reduce_action(*t.app, UiAction::SetQuickPreset{static_cast<std::uint8_t>(QuickFilterPreset::Errors)});
  t.app->ui.filter_text = "bulk";
  reduce_action(*t.app, UiAction::SetFilterFields{"bulk", {}, {}, std::nullopt, std::nullopt});
  reduce_action(*t.app, UiAction::StartLiveCapture{});
  // A new capture starts unfiltered: nothing of the last session hides its rows.
  EXPECT_EQ(t.app->model.preset, QuickFilterPreset::All);
  EXPECT_FALSE(t.app->model.errors_only);
  EXPECT_EQ(t.app->model.filter, PacketFilter{});
  EXPECT_TRUE(t.app->ui.filter_text.empty());
  EXPECT_EQ(t.status(), "Starting live USB capture\u2026");

  ASSERT_TRUE(t.frames_until([&] { return t.app->model.snapshot.state.status == CaptureStatus::Stopped; }));
  // The driver's own unlink did not fire the trigger; the STALL did, and was the last event read.
  EXPECT_EQ(t.app->model.records.size(), 62u);
  EXPECT_EQ(t.app->model.rows.at(10).status, -2);
  EXPECT_FALSE(t.app->model.rows.at(10).isError);
  EXPECT_EQ(t.status(), "Stopped by trigger \u2014 STALL on 0x02 OUT, row 31");
  ASSERT_TRUE(t.app->model.notice);
  EXPECT_EQ(t.app->model.notice->severity, NoticeSeverity::Warning);
  EXPECT_EQ(t.app->model.selected_transaction, 31u);
  EXPECT_EQ(t.app->model.snapshot.statistics.errorCount, 1u);

  // The next capture does not carry the last one's stop message. The rows
  // captured are unsaved, so the start first asks, and goes on without saving.
  reduce_action(*t.app, UiAction::StartLiveCapture{});
  reduce_action(*t.app, UiAction::AnswerUnsaved{UiAction::AnswerUnsaved::Choice::Discard});
  EXPECT_FALSE(t.app->model.notice);
  EXPECT_EQ(t.status(), "Starting live USB capture\u2026");
  reduce_action(*t.app, UiAction::StopLiveCapture{});
}

TEST(WorkbenchBackground, EventsTheKernelDroppedAreCountedAndTheirRowsMarked) {
  // Three bulk OUT URBs; the kernel dropped the second one's completion.
  std::vector<UsbmonEventSpec> specs = test_support::bulk_out_exchanges(3, 8, -1, 100);
  specs.erase(specs.begin() + 3);
  static test_support::FakeUsbmonScript script;  // outlives the capture thread
  for (const UsbmonEventSpec& spec : specs) script.event(spec);
  script.on_each_read = [] {
    if (script.reads == 4) script.kernel_dropped = 1;
  };
  static UsbmonSystem system = playing(script);
  Background::Options options = ready_machine();
  options.usbmon = &system;
  RealApp t(std::move(options));
  ASSERT_TRUE(t.app);
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.readiness.anyReadable; }));

  reduce_action(*t.app, UiAction::StartLiveCapture{});
  ASSERT_TRUE(t.frames_until(
      [&] { return t.app->model.records.size() == 5 && t.app->model.snapshot.statistics.droppedEvents == 1; }));
  EXPECT_EQ(t.status(), "Capturing live \u00b7 linux-usbmon1 \u00b7 3 transactions \u00b7 kernel drops: 1");
  EXPECT_EQ(t.app->model.kernel_drop_points, std::vector<std::uint64_t>{2});  // after the second submission
  // The third URB completed after the gap: the second's completion came before it.
  EXPECT_TRUE(t.app->model.rows.at(1).completionLost);
  reduce_action(*t.app, UiAction::StopLiveCapture{});
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.notice.has_value(); }));
  EXPECT_EQ(t.status(), "USB events lost \u2014 The kernel dropped 1 USB event: its capture buffer overflowed");
  EXPECT_EQ(t.app->model.notice->severity, NoticeSeverity::Warning);
  EXPECT_FALSE(t.app->model.rows.at(0).completionLost);
  EXPECT_TRUE(t.app->model.rows.at(1).completionLost);
  EXPECT_FALSE(t.app->model.rows.at(2).completionLost);

  // Saved and opened again, the session says the same and its row still reads LOST.
  const std::string said = t.status();
  const std::string file = (t.dir.path() / "dropped.qtrace").string();
  ASSERT_TRUE(save_session_file(file, build_capture_session(t.app->model)).ok());
  t.app->model.unsaved_changes = false;
  t.app->model.notice.reset();
  reduce_action(*t.app, UiAction::OpenCapturePath{file});
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.source.kind == SessionSource::Kind::File; }));
  EXPECT_EQ(t.status(), said);
  EXPECT_EQ(t.app->model.snapshot.statistics.droppedEvents, 1u);
  EXPECT_TRUE(t.app->model.rows.at(1).completionLost);
  EXPECT_FALSE(t.app->model.rows.at(2).completionLost);

  // So does its pcapng export, whose interface statistics count the drop.
  const std::string shared = (t.dir.path() / "dropped.pcapng").string();
  ASSERT_TRUE(export_session(shared, ExportKind::Pcapng, build_capture_session(t.app->model)).ok());
  t.app->model.notice.reset();
  reduce_action(*t.app, UiAction::OpenCapturePath{shared});
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.source.path == shared && t.app->model.notice; }));
  EXPECT_EQ(t.status(), said);
  EXPECT_EQ(t.app->model.snapshot.statistics.droppedEvents, 1u);
  ASSERT_EQ(t.app->model.rows.size(), 3u);
  EXPECT_TRUE(t.app->model.rows.at(1).completionLost);
  EXPECT_FALSE(t.app->model.rows.at(2).completionLost);
}

// Saves the session the window holds as `stem`.qtrace and opens it, then
// exports it as `stem`.pcapng and opens that, calling `check` with where it
// is after each.
void saved_and_exported_again(RealApp& t, const std::string& stem, const std::function<void(const char*)>& check) {
  const std::string file = (t.dir.path() / (stem + ".qtrace")).string();
  ASSERT_TRUE(save_session_file(file, build_capture_session(t.app->model)).ok());
  t.app->model.unsaved_changes = false;
  t.app->model.notice.reset();
  reduce_action(*t.app, UiAction::OpenCapturePath{file});
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.source.kind == SessionSource::Kind::File; }));
  check("reopened");

  const std::string shared = (t.dir.path() / (stem + ".pcapng")).string();
  ASSERT_TRUE(export_session(shared, ExportKind::Pcapng, build_capture_session(t.app->model)).ok());
  t.app->model.notice.reset();
  reduce_action(*t.app, UiAction::OpenCapturePath{shared});
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.source.path == shared && t.app->model.notice; }));
  check("imported pcapng");
}

// A usbmon event of an 8-byte transfer, `us` microseconds into the capture;
// a completion carries `status` and `data`.
UsbmonEventSpec eight_byte_event(std::uint64_t urb, char type, std::uint8_t xfer, std::uint8_t ep, std::int64_t us,
                                 std::int32_t status, std::vector<std::uint8_t> data) {
  UsbmonEventSpec e;
  e.urb = urb;
  e.type = type;
  e.xfer = xfer;
  e.epnum = ep;
  e.sec = 1764325000 + us / 1'000'000;
  e.usec = static_cast<std::int32_t>(us % 1'000'000);
  e.length = 8;
  if (type == 'C') {
    e.status = status;
    e.data = std::move(data);
  }
  return e;
}

// A keyboard's interrupt IN URB, submitted again after each key event,
// loses a key press, its resubmissions and the release to each of two kernel
// drops; a bulk IN submitted once, its URB never seen again, completes
// across the first. Every pair across a gap reads as spanning it, live, in
// the saved session and in the import of the pcapng export, which keep both
// gaps.
TEST(WorkbenchBackground, PairsBorrowedAcrossKernelDropsReadSoLiveSavedAndExported) {
  const auto event = [](std::uint64_t urb, char type, std::uint8_t xfer, std::uint8_t ep, std::int64_t us) {
    return eight_byte_event(urb, type, xfer, ep, us, 0, {0, 0, 0x04, 0, 0, 0, 0, 0});
  };
  constexpr std::uint64_t kKeyboard = 0xffff8a01c0de0000;
  constexpr std::uint64_t kDisk = 0xffff8a01d15c0000;
  static test_support::FakeUsbmonScript script;  // outlives the capture thread
  for (const UsbmonEventSpec& e : {event(kKeyboard, 'S', 1, 0x81, 0), event(kKeyboard, 'C', 1, 0x81, 8'000),
                                   event(kKeyboard, 'S', 1, 0x81, 8'100), event(kDisk, 'S', 3, 0x82, 9'000),
                                   event(kKeyboard, 'C', 1, 0x81, 33'038'100), event(kKeyboard, 'S', 1, 0x81, 33'038'200),
                                   event(kDisk, 'C', 3, 0x82, 33'040'000), event(kKeyboard, 'C', 1, 0x81, 35'000'000),
                                   event(kKeyboard, 'S', 1, 0x81, 35'000'100)}) {
    script.event(e);
  }
  script.on_each_read = [] {
    if (script.reads == 5) script.kernel_dropped = 8;  // after the disk's submission
    if (script.reads == 8) script.kernel_dropped = 2;  // after its completion
  };
  static UsbmonSystem system = playing(script);
  Background::Options options = ready_machine();
  options.usbmon = &system;
  RealApp t(std::move(options));
  ASSERT_TRUE(t.app);
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.readiness.anyReadable; }));

  const auto reads = [&] {
    std::string out;
    for (const TransactionRow& row : t.app->model.rows) out += row.spansKernelDrop ? 'S' : row.status ? 'C' : 'P';
    return out;
  };
  reduce_action(*t.app, UiAction::StartLiveCapture{});
  ASSERT_TRUE(t.frames_until(
      [&] { return t.app->model.records.size() == 9 && t.app->model.snapshot.statistics.droppedEvents == 10; }));
  EXPECT_EQ(t.app->model.kernel_drop_points, (std::vector<std::uint64_t>{3, 6}));  // after the 4th and 7th records
  EXPECT_EQ(reads(), "CSSSP");
  reduce_action(*t.app, UiAction::StopLiveCapture{});
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.notice.has_value(); }));
  EXPECT_EQ(reads(), "CSSSP");
  EXPECT_EQ(t.app->model.snapshot.metadata.at(std::string(kKernelDropPlacesKey)), "3:8,6:10");

  const std::string file = (t.dir.path() / "keyboard.qtrace").string();
  ASSERT_TRUE(save_session_file(file, build_capture_session(t.app->model)).ok());
  t.app->model.unsaved_changes = false;
  t.app->model.notice.reset();
  reduce_action(*t.app, UiAction::OpenCapturePath{file});
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.source.kind == SessionSource::Kind::File; }));
  EXPECT_EQ(reads(), "CSSSP");
  EXPECT_EQ(t.app->model.snapshot.metadata.at(std::string(kKernelDropPlacesKey)), "3:8,6:10");

  // The export holds a statistics block at each gap; its import places them
  // between the same records, though it numbers the packets from 0.
  const std::string shared = (t.dir.path() / "keyboard.pcapng").string();
  ASSERT_TRUE(export_session(shared, ExportKind::Pcapng, build_capture_session(t.app->model)).ok());
  t.app->model.notice.reset();
  reduce_action(*t.app, UiAction::OpenCapturePath{shared});
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.source.path == shared && t.app->model.notice; }));
  EXPECT_EQ(t.app->model.snapshot.statistics.droppedEvents, 10u);
  EXPECT_EQ(t.app->model.snapshot.metadata.at(std::string(kKernelDropPlacesKey)), "3:8,6:10");
  EXPECT_EQ(reads(), "CSSSP");
}

// The keyboard plugged during a capture, idle until the kernel drops events
// and then unplugged: its first interrupt IN pairs across the gap with the
// completion the unplug gave its URB, which failed with EPROTO and, here,
// carried a report. The row claims none of it, live, in the saved session
// and in the import of its pcapng export alike: no error among the counts or
// the text report's top error, no length, bytes or status of its own. The
// completion's record keeps its status and bytes.
TEST(WorkbenchBackground, APairAcrossAKernelDropClaimsNoFailureLiveSavedAndExported) {
  const std::vector<std::uint8_t> report = {0, 0, 0x09, 0, 0, 0, 0, 0};
  const auto event = [&](std::uint64_t urb, char type, std::uint8_t xfer, std::uint8_t ep, std::int64_t us,
                         std::int32_t status = 0) {
    return eight_byte_event(urb, type, xfer, ep, us, status, status == -71 ? report : std::vector<std::uint8_t>{});
  };
  constexpr std::uint64_t kKeyboard = 0xffff8a01c0de0000;
  constexpr std::uint64_t kDisk = 0xffff8a01d15c0000;
  static test_support::FakeUsbmonScript script;  // outlives the capture thread
  for (const UsbmonEventSpec& e : {event(kKeyboard, 'S', 1, 0x81, 0), event(kDisk, 'S', 3, 0x02, 1'000),
                                   event(kDisk, 'C', 3, 0x02, 1'500), event(kKeyboard, 'C', 1, 0x81, 52'600'000, -71)}) {
    script.event(e);
  }
  script.on_each_read = [] {
    if (script.reads == 4) script.kernel_dropped = 8;  // after the disk's completion
  };
  static UsbmonSystem system = playing(script);
  Background::Options options = ready_machine();
  options.usbmon = &system;
  RealApp t(std::move(options));
  ASSERT_TRUE(t.app);
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.readiness.anyReadable; }));

  const auto check = [&](const char* where) {
    SCOPED_TRACE(where);
    const SessionModel& model = t.app->model;
    ASSERT_EQ(model.rows.size(), 2u);
    const TransactionRow& keyboard = model.rows[0];
    EXPECT_TRUE(keyboard.spansKernelDrop);
    EXPECT_FALSE(keyboard.isError);
    EXPECT_EQ(keyboard.actualLength, 0u);
    EXPECT_EQ(keyboard.payloadPreview.hex_size(), 0u);
    EXPECT_EQ(keyboard.summary.view(), "Interrupt IN (8 B requested)");
    // One verdict: the window counts the errors the reports count.
    EXPECT_EQ(model.preset_counts[QuickFilterPreset::Errors], model.snapshot.statistics.errorCount);
    const std::string text = render_text_report(build_capture_session(model));
    const std::size_t top = text.find("Top error: ");
    ASSERT_NE(top, std::string::npos);
    EXPECT_EQ(text.substr(top, text.find('\n', top) - top).find("Tx #"), std::string::npos) << text;
    ASSERT_EQ(model.records.size(), 4u);
    const PreviewedTransfer& completion = model.records[3];
    EXPECT_EQ(completion.transfer.status, std::optional<std::int32_t>(-71));
    const PayloadBytes* bytes = model.payloads.get(completion.transfer.id);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes->begin(), bytes->end()), report);
  };
  reduce_action(*t.app, UiAction::StartLiveCapture{});
  ASSERT_TRUE(t.frames_until(
      [&] { return t.app->model.records.size() == 4 && t.app->model.snapshot.statistics.droppedEvents == 8; }));
  reduce_action(*t.app, UiAction::StopLiveCapture{});
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.notice.has_value(); }));
  check("live");

  saved_and_exported_again(t, "unplugged", check);
}

// A device's failures read the same live, in the saved session opened again
// and in its pcapng export imported (the error rows, the counts, the text
// report's "Errors:" and "Top error:"), and read as what the capture shows: a
// gadget plugged in before the capture (the file holds no enumeration of
// it) whose port the root hub reads empty, its waiting URBs failing a
// millisecond later, the capture stopped half a second after, left: only its
// vendor request's STALL is an error. A keyboard whose interrupt IN fails
// while its port reads connected, until its driver resets it where it is,
// never left: its failures are errors. So they stay when it works again and
// is unplugged four seconds later, the system then listing it gone: only
// the failure the unplug ended is excused. Another device's STALL comes
// between its failures, which the capture thread settles only at the reset:
// the first failure stays the top error.
TEST(WorkbenchBackground, ADeviceLeftOnlyWhereTheCaptureShowsItLeavingLiveSavedAndExported) {
  enum class Story { UnpluggedAfterAStall, ResetWhileConnected, ResetThenUnplugged };
  const auto control = [](std::uint64_t urb, char type, std::uint8_t device, std::int64_t us,
                          std::array<std::uint8_t, 8> setup, std::vector<std::uint8_t> answer = {},
                          std::int32_t status = 0) {
    UsbmonEventSpec e = eight_byte_event(urb, type, 2, (setup[0] & 0x80) ? 0x80 : 0x00, us, status, std::move(answer));
    e.devnum = device;
    e.length = static_cast<std::uint32_t>(type == 'S' ? (setup[6] | (setup[7] << 8)) : e.data.size());
    if (type == 'S') {
      e.setup_flag = 0;
      e.setup = setup;
    }
    return e;
  };
  const auto pair = [&](std::vector<UsbmonEventSpec>& out, std::uint64_t urb, std::uint8_t device, std::int64_t us,
                        std::array<std::uint8_t, 8> setup, std::vector<std::uint8_t> answer = {},
                        std::int32_t status = 0) {
    out.push_back(control(urb, 'S', device, us, setup));
    out.push_back(control(urb, 'C', device, us + 100, setup, std::move(answer), status));
  };
  const std::vector<std::uint8_t> descriptor = {0x12, 0x01, 0x00, 0x02, 0, 0, 0, 0x40, 0x6B,
                                                0x1D, 0x04, 0x01, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01};
  const auto port_status = [](std::uint8_t status, std::uint8_t change) {
    return std::vector<std::uint8_t>{status, 0x01, change, 0x00};
  };
  const std::array<std::uint8_t, 8> get_port_status = {0xA3, 0x00, 0, 0, 1, 0, 4, 0};
  constexpr std::uint64_t kUrb = 0xffff8a0100000000;
  for (const Story story : {Story::UnpluggedAfterAStall, Story::ResetWhileConnected, Story::ResetThenUnplugged}) {
    const bool unplugged = story != Story::ResetWhileConnected;
    SCOPED_TRACE(story == Story::UnpluggedAfterAStall  ? "unplugged after a STALL"
                 : story == Story::ResetWhileConnected ? "reset while connected"
                                                       : "reset while connected, then unplugged");
    static test_support::FakeUsbmonScript scripts[3];  // outlive the capture thread
    static std::atomic<bool> gone[3];
    test_support::FakeUsbmonScript& script = scripts[static_cast<int>(story)];
    std::atomic<bool>& left = gone[static_cast<int>(story)];
    std::vector<UsbmonEventSpec> events;
    std::size_t expected_errors = 0;
    if (story == Story::UnpluggedAfterAStall) {
      events.push_back(eight_byte_event(kUrb + 1, 'S', 3, 0x82, 0, 0, {}));  // the serial port's read
      events.push_back(eight_byte_event(kUrb + 2, 'S', 1, 0x81, 10, 0, {}));  // the keyboard's
      pair(events, kUrb + 3, 5, 100'000, {0xC0, 0x5A, 0, 0, 0, 0, 8, 0}, {}, -32);
      events.push_back(eight_byte_event(kUrb + 4, 'C', 1, 0x81, 200'000, 0, {0x02}));  // the root hub's change
      events.back().devnum = 1;
      pair(events, kUrb + 5, 1, 200'100, get_port_status, port_status(0x00, 0x01));
      events.push_back(eight_byte_event(kUrb + 1, 'C', 3, 0x82, 201'300, -71, {}));
      events.push_back(eight_byte_event(kUrb + 2, 'C', 1, 0x81, 201'310, -108, {}));
      events.push_back(eight_byte_event(kUrb + 6, 'C', 1, 0x81, 700'000, 0, {}));  // the root hub, half a second on
      events.back().devnum = 1;
      expected_errors = 1;
    } else {
      for (std::int64_t i = 0; i < 5; ++i) {
        events.push_back(eight_byte_event(kUrb + 10, 'S', 1, 0x81, i * 13'000, 0, {}));
        events.push_back(eight_byte_event(kUrb + 10, 'C', 1, 0x81, i * 13'000 + 10'000, -71, {}));
        if (i == 1 && story == Story::ResetThenUnplugged) {
          pair(events, kUrb + 20, 6, 30'000, {0xC0, 0x5A, 0, 0, 0, 0, 8, 0}, {}, -32);  // another device's STALL
        }
      }
      pair(events, kUrb + 11, 1, 100'000, get_port_status, port_status(0x03, 0x00));
      pair(events, kUrb + 12, 1, 150'000, {0x23, 0x03, 4, 0, 1, 0, 0, 0});  // PORT_RESET
      pair(events, kUrb + 13, 1, 170'000, get_port_status, port_status(0x03, 0x10));
      pair(events, kUrb + 14, 0, 180'000, {0x80, 0x06, 0, 1, 0, 0, 64, 0}, descriptor);
      pair(events, kUrb + 15, 0, 190'000, {0x00, 0x05, 5, 0, 0, 0, 0, 0});
      pair(events, kUrb + 16, 5, 200'000, {0x80, 0x06, 0, 1, 0, 0, 18, 0}, descriptor);
      for (std::int64_t i = 0; i < 5; ++i) {
        events.push_back(eight_byte_event(kUrb + 17, 'S', 1, 0x81, 300'000 + i * 10'000, 0, {}));
        events.push_back(eight_byte_event(kUrb + 17, 'C', 1, 0x81, 305'000 + i * 10'000, 0, {0, 0, 4, 0, 0, 0, 0, 0}));
      }
      expected_errors = 5;
      if (story == Story::ResetThenUnplugged) {
        // Idle for four seconds, then pulled out: the root hub reads its port
        // empty and the keyboard's waiting read fails; the capture stops a
        // second after.
        events.push_back(eight_byte_event(kUrb + 17, 'S', 1, 0x81, 350'000, 0, {}));
        events.push_back(eight_byte_event(kUrb + 4, 'C', 1, 0x81, 4'349'000, 0, {0x02}));
        events.back().devnum = 1;
        pair(events, kUrb + 5, 1, 4'349'100, get_port_status, port_status(0x00, 0x01));
        events.push_back(eight_byte_event(kUrb + 17, 'C', 1, 0x81, 4'350'300, -71, {}));
        events.push_back(eight_byte_event(kUrb + 6, 'C', 1, 0x81, 5'350'000, 0, {}));
        events.back().devnum = 1;
        expected_errors = 6;
      }
    }
    for (const UsbmonEventSpec& e : events) script.event(e);
    static UsbmonSystem systems[3];
    UsbmonSystem& system = systems[static_cast<int>(story)];
    system = playing(script);
    system.enumerate_devices = [&left] {
      std::vector<UsbDeviceSummary> present(1);
      present[0].key = "linux:1:1";
      if (!left) {
        present.emplace_back().key = "linux:1:5";
      }
      return present;
    };
    Background::Options options = ready_machine();
    options.usbmon = &system;
    RealApp t(std::move(options));
    ASSERT_TRUE(t.app);
    ASSERT_TRUE(t.frames_until([&] { return t.app->model.readiness.anyReadable; }));

    std::vector<std::uint64_t> live_errors;
    std::string live_top;
    const auto check = [&](const char* where) {
      SCOPED_TRACE(where);
      const SessionModel& model = t.app->model;
      std::vector<std::uint64_t> errors;
      for (const TransactionRow& row : model.rows) {
        if (row.isError) errors.push_back(row.seq);
      }
      EXPECT_EQ(errors.size(), expected_errors);
      EXPECT_EQ(model.preset_counts[QuickFilterPreset::Errors], expected_errors);
      EXPECT_EQ(model.snapshot.statistics.errorCount, expected_errors);
      const std::string text = render_text_report(build_capture_session(model));
      EXPECT_NE(text.find("Errors: " + std::to_string(expected_errors) + "\n"), std::string::npos) << text;
      const std::size_t top_at = text.find("Top error: ");
      ASSERT_NE(top_at, std::string::npos) << text;
      const std::string top = text.substr(top_at, text.find('\n', top_at) - top_at);
      if (live_top.empty()) {
        live_errors = errors;
        live_top = top;
        // The keyboard's first failure, the capture's first error.
        if (story != Story::UnpluggedAfterAStall) EXPECT_NE(top.find("(Tx #1)"), std::string::npos) << top;
      }
      EXPECT_EQ(errors, live_errors);
      EXPECT_EQ(top, live_top);
    };
    reduce_action(*t.app, UiAction::StartLiveCapture{});
    ASSERT_TRUE(t.frames_until([&] { return t.app->model.records.size() == events.size(); }));
    // The system's list loses the gadget after its unplug; the capture looks
    // at it once more as it stops.
    left = unplugged;
    reduce_action(*t.app, UiAction::StopLiveCapture{});
    ASSERT_TRUE(t.frames_until([&] { return t.app->model.snapshot.state.status == CaptureStatus::Stopped; }));
    t.frame();
    EXPECT_TRUE(t.frames_until([&] { return !unplugged || !t.app->model.disconnected_devices.empty(); }));
    check("live");

    saved_and_exported_again(t, "story", check);
  }
}

TEST(WorkbenchBackground, StartBeforeTheFirstReadinessAnswerStartsByItself) {
  auto gate = std::make_shared<Gate>();
  static test_support::FakeUsbmonScript script;  // an idle bus; outlives the capture thread
  static UsbmonSystem system = playing(script);
  Background::Options options = ready_machine();
  auto readiness = options.backends.readiness;
  options.backends.readiness = [gate, readiness] {
    gate->pass();
    return readiness();
  };
  options.usbmon = &system;
  RealApp t(std::move(options));
  ASSERT_TRUE(t.app);
  reduce_action(*t.app, UiAction::StartLiveCapture{});
  EXPECT_TRUE(t.app->ui.live_start_pending);
  EXPECT_EQ(t.app->ui.dialog, WorkbenchDialog::LinuxAccess);
  EXPECT_EQ(t.app->next_request_id, 3u);  // start-up's readiness was 1, this one 2
  gate->release();
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.snapshot.state.status == CaptureStatus::Running; }));
  EXPECT_FALSE(t.app->ui.live_start_pending);
  EXPECT_EQ(t.app->ui.dialog, WorkbenchDialog::None);
  reduce_action(*t.app, UiAction::StopLiveCapture{});
  std::this_thread::sleep_for(50ms);
  t.frame();
}

// B, opened while A's load is still under way, is what shows, with every row.
TEST(WorkbenchBackground, OpeningAThenBShowsB) {
  auto gate = std::make_shared<Gate>();
  Background::Options options = ready_machine();
  options.backends.import_capture_file = [gate](const fs::path& path) -> Result<CaptureSession> {
    if (path.filename() == "a.pcap") gate->pass();
    CaptureSession s;
    s.title = path.stem().string();
    return s;
  };
  RealApp t(std::move(options));
  ASSERT_TRUE(t.app);
  // Filters of the session before: B opens with every row shown.
  reduce(*t.app, {UiAction::SetQuickPreset{1}, UiAction::SetFilterFields{"", "STALL", "", std::nullopt, std::nullopt}});
  t.app->ui.filter_text = "STALL";
  open_capture(*t.app, "/caps/a.pcap");
  open_capture(*t.app, "/caps/b.pcap");
  EXPECT_EQ(t.status(), "Loading USB capture\u2026");
  gate->release();
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.source.kind == SessionSource::Kind::File; }));
  EXPECT_EQ(t.status(), "Capture loaded \u2014 b (0 transactions)");
  // A's answer was dropped; both cleared the busy text, B's shows.
  EXPECT_EQ(t.app->model.title, "b");
  EXPECT_EQ(t.app->model.preset, QuickFilterPreset::All);
  EXPECT_FALSE(t.app->model.errors_only);
  EXPECT_EQ(t.app->model.filter, PacketFilter{});
  EXPECT_EQ(t.app->ui.filter_text, "");
  const std::optional<AppSettings> saved = load_settings(t.paths.file).settings;
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->recentSessions.size(), 1u);
  EXPECT_EQ(saved->recentSessions[0].path, "/caps/b.pcap");
}

TEST(WorkbenchBackground, OpeningDuringALiveCaptureMarksItStopped) {
  RealApp t(ready_machine());
  ASSERT_TRUE(t.app);
  t.app->model.snapshot.state.status = CaptureStatus::Running;
  open_capture(*t.app, "/does/not/exist.pcapng");
  EXPECT_EQ(t.app->model.snapshot.state.status, CaptureStatus::Stopped);
  // The readiness answer may arrive in an earlier frame than the open's
  // answer, so wait for the open's own outcome.
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.notice.has_value(); }));
  EXPECT_EQ(t.app->model.notice->title, "Could not open capture");
  EXPECT_FALSE(t.app->model.busy_text);
}

// Bookmarks made while the session is being written are not in the file:
// once the save ends the session is still unsaved, so quitting asks; a
// bookmark made while that Save writes asks again; the last Save writes
// every bookmark, and only then the window closes.
TEST(WorkbenchBackground, BookmarksMadeWhileASaveRunsAreAskedAboutAndSaved) {
  struct Writes {
    std::mutex mutex;
    std::condition_variable cv;
    bool writing = false;  // a save waits inside the worker
    bool go = false;
  };
  auto writes = std::make_shared<Writes>();
  Background::Options options = ready_machine();
  options.backends.save_session_file = [writes](const fs::path& path, const CaptureSession& session) {
    std::unique_lock lock(writes->mutex);
    writes->writing = true;
    writes->cv.notify_all();
    writes->cv.wait(lock, [&] { return writes->go; });
    writes->writing = writes->go = false;
    return save_session_file(path.string(), session);
  };
  // Waits until a save is being written, has `during` done on this thread,
  // then lets the save finish and draws frames until its answer is applied.
  const auto while_writing = [&](RealApp& t, const std::function<void()>& during) {
    {
      std::unique_lock lock(writes->mutex);
      ASSERT_TRUE(writes->cv.wait_for(lock, 20s, [&] { return writes->writing; }));
    }
    during();
    {
      std::lock_guard lock(writes->mutex);
      writes->go = true;
      writes->cv.notify_all();
    }
    ASSERT_TRUE(t.frames_until([&] { return t.app->model.notice && t.app->model.notice->title == "Session saved"; }));
  };
  RealApp t(std::move(options));
  ASSERT_TRUE(t.app);
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.readiness.anyReadable; }));
  const auto closed = [&] { return !t.harness.port().output().commands.empty(); };
  const auto bookmark = [&](std::size_t record) {
    reduce_action(*t.app, UiAction::ToggleBookmark{t.app->model.records[record].transfer.id.str(), ""});
  };
  reduce_action(*t.app, UiAction::LoadLab{0});
  const std::size_t the_examples_own = t.app->model.snapshot.annotations.size();
  bookmark(0);
  const fs::path file = t.dir.path() / "stall.qtrace";

  act_on_chosen_path(*t.app, DialogKind::SaveSession, file);
  while_writing(t, [&] { bookmark(3); });
  EXPECT_EQ(t.status(), "Session saved \u2014 stall.qtrace");
  EXPECT_EQ(t.app->model.title, "stall.qtrace");
  EXPECT_TRUE(t.app->model.unsaved_changes);

  EXPECT_FALSE(app_close_requested(*t.app));
  EXPECT_EQ(t.app->ui.dialog, WorkbenchDialog::UnsavedChanges);
  reduce_action(*t.app, UiAction::AnswerUnsaved{UiAction::AnswerUnsaved::Choice::Save});  // its own file
  while_writing(t, [&] { bookmark(5); });
  t.frame();
  EXPECT_FALSE(closed());
  EXPECT_EQ(t.app->ui.dialog, WorkbenchDialog::UnsavedChanges);  // asked again
  EXPECT_TRUE(t.app->model.unsaved_changes);

  reduce_action(*t.app, UiAction::AnswerUnsaved{UiAction::AnswerUnsaved::Choice::Save});
  while_writing(t, [] {});
  ASSERT_TRUE(t.frames_until(closed));
  EXPECT_FALSE(t.app->model.unsaved_changes);
  Result<CaptureSession> saved = load_session_file(file.string());
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved->snapshot.annotations, t.app->model.snapshot.annotations);
  EXPECT_EQ(saved->snapshot.annotations.size(), the_examples_own + 3);
}

// The real worker's jobs, run at once, but each save's answer kept until the
// test lets it go: two saves in flight can then end in either order.
struct SaveAnswersHeld {
  std::mutex mutex;
  std::condition_variable cv;
  std::shared_ptr<WorkerChannel> channel;
  std::vector<BackendEvent> answers;  // of saves, not yet let go

  // Hands the answer to save `request_id` to the window once it is there.
  bool let_go(std::uint64_t request_id) {
    std::unique_lock lock(mutex);
    auto it = answers.end();
    const bool there = cv.wait_for(lock, 20s, [&] {
      it = std::find_if(answers.begin(), answers.end(),
                        [&](const BackendEvent& e) { return e.request_id == request_id; });
      return it != answers.end();
    });
    if (!there) return false;
    BackendEvent answer = std::move(*it);
    answers.erase(it);
    if (!channel->events.push_wait(std::move(answer))) return false;
    channel->writes_pending.fetch_sub(1);
    return true;
  }
};

Background::Options holding_save_answers(const std::shared_ptr<SaveAnswersHeld>& held) {
  Background::Options options = ready_machine();
  options.spawn_worker = [held](std::function<void()>, WorkerBackends backends,
                                const ThreadStarter&) -> Result<std::unique_ptr<WorkerLink>> {
    auto channel = std::make_shared<WorkerChannel>();
    held->channel = channel;
    std::thread thread([channel, held, backends = std::move(backends)] {
      while (std::optional<WorkerRequest> request = channel->requests.pop_wait()) {
        const bool save = std::holds_alternative<WorkerRequest::SaveSession>(request->job);
        const bool write = save || std::holds_alternative<WorkerRequest::Export>(request->job);
        BackendEvent answer = handle_worker_request(std::move(*request), backends);
        if (save) {
          std::lock_guard lock(held->mutex);
          held->answers.push_back(std::move(answer));
          held->cv.notify_all();
          continue;
        }
        if (!channel->events.push_wait(std::move(answer))) break;
        if (write) channel->writes_pending.fetch_sub(1);
      }
      channel->events.close_senders();
      channel->finished.store(true);
    });
    return std::make_unique<WorkerLink>(channel, std::move(thread));
  };
  return options;
}

// Ctrl+S saves to a.qtrace; while it runs, Ctrl+O asks "Save changes …
// before opening another capture?" and Save writes b.qtrace (the session
// has no file yet, so the save dialog asks). The held open waits for b's
// save, whichever save ends first: it opens the dialog once b is written,
// asks again if the session changed after b took its copy, and does nothing
// when b fails but say why. The session is named after b, or after a when
// only a was written. Nothing is lost: a session shown as saved is what its
// file holds.
TEST(WorkbenchBackground, AQuestionHeldForASaveWaitsForThatSave) {
  enum class Change { None, BeforeTheQuestion, AfterTheChosenSave };
  const char* const change_names[] = {"no change", "a bookmark before Ctrl+O", "a bookmark after b's copy"};
  for (const Change change : {Change::None, Change::BeforeTheQuestion, Change::AfterTheChosenSave}) {
    for (const bool b_first : {false, true}) {
      for (const bool a_ok : {true, false}) {
        for (const bool b_ok : {true, false}) {
          SCOPED_TRACE(::testing::Message() << change_names[static_cast<int>(change)]
                                          << (b_first ? ", b ends first" : ", a ends first") << ", a "
                                          << (a_ok ? "written" : "fails") << ", b " << (b_ok ? "written" : "fails"));
          auto held = std::make_shared<SaveAnswersHeld>();
          RealApp t(holding_save_answers(held));
          ASSERT_TRUE(t.app);
          ASSERT_TRUE(t.frames_until([&] { return t.app->model.readiness.anyReadable; }));
          const auto bookmark = [&](std::size_t record) {
            reduce_action(*t.app, UiAction::ToggleBookmark{t.app->model.records[record].transfer.id.str(), ""});
          };
          const auto opened = [&](DialogKind kind) {
            const std::vector<DialogKind>& kinds = t.log->dialogs_opened;
            return std::count(kinds.begin(), kinds.end(), kind);
          };
          const auto asked = [&] { return t.app->ui.dialog == WorkbenchDialog::UnsavedChanges; };
          reduce_action(*t.app, UiAction::LoadLab{0});
          const std::string example = t.app->model.title;
          bookmark(0);
          // A file under a file cannot be written.
          std::ofstream(t.dir.path() / "plain").put('x');
          const fs::path a = t.dir.path() / (a_ok ? "" : "plain") / "a.qtrace";
          const fs::path b = t.dir.path() / (b_ok ? "" : "plain") / "b.qtrace";

          act_on_chosen_path(*t.app, DialogKind::SaveSession, a);
          const std::uint64_t a_id = t.app->next_request_id - 1;
          if (change == Change::BeforeTheQuestion) bookmark(3);
          reduce_action(*t.app, UiAction::OpenCaptureDialog{});
          ASSERT_TRUE(asked());
          reduce_action(*t.app, UiAction::AnswerUnsaved{UiAction::AnswerUnsaved::Choice::Save});
          ASSERT_EQ(opened(DialogKind::SaveSession), 1);
          t.log->dialog_result = DialogCompletion{DialogKind::SaveSession, DialogCompletion::Outcome::Chosen, b, {}};
          t.frame();
          const std::uint64_t b_id = t.app->next_request_id - 1;
          ASSERT_EQ(t.app->model.busy_text, "Saving .qtrace session\u2026");
          if (change == Change::AfterTheChosenSave) bookmark(5);

          // Each save's answer applied, in turn: what it says, and the held
          // open going on only once b's is.
          const auto end = [&](bool is_b) {
            ASSERT_TRUE(held->let_go(is_b ? b_id : a_id));
            ASSERT_TRUE(t.frames_until([&] { return held->channel->events.size() == 0; }));
            const bool ok = is_b ? b_ok : a_ok;
            if (ok) {
              EXPECT_EQ(t.status(), std::string("Session saved \u2014 ") + (is_b ? "b.qtrace" : "a.qtrace"));
            } else {
              EXPECT_TRUE(t.status().starts_with("Save session failed \u2014 ")) << t.status();
            }
            const bool b_ended = is_b || b_first;
            const bool went_on = b_ended && b_ok;
            EXPECT_EQ(opened(DialogKind::OpenCapture), went_on && change != Change::AfterTheChosenSave ? 1 : 0);
            EXPECT_EQ(asked(), went_on && change == Change::AfterTheChosenSave);
            EXPECT_EQ(t.app->held_for_save.has_value(), !b_ended);
          };
          end(b_first);
          end(!b_first);

          // The session follows the last save asked for that was written.
          const std::optional<fs::path> named = b_ok ? std::optional(b) : a_ok ? std::optional(a) : std::nullopt;
          if (named) {
            EXPECT_EQ(t.app->model.session_file_path, named->string());
            EXPECT_EQ(t.app->model.title, named->filename().string());
          } else {
            EXPECT_FALSE(t.app->model.session_file_path);
            EXPECT_EQ(t.app->model.title, example);
          }
          // Saved only when the file written last asked for holds every change.
          const bool saved = b_ok ? change != Change::AfterTheChosenSave : a_ok && change == Change::None;
          EXPECT_EQ(t.app->model.unsaved_changes, !saved);
          if (saved) {
            Result<CaptureSession> file = load_session_file(*t.app->model.session_file_path);
            ASSERT_TRUE(file.ok()) << file.error();
            EXPECT_EQ(file->snapshot.annotations, t.app->model.snapshot.annotations);
          }
        }
      }
    }
  }
}

// An open that runs out of memory says so with the file, and the session
// open before stays as it was, its unsaved bookmark with it.
TEST(WorkbenchBackground, AnOpenOutOfMemoryKeepsTheSessionOpenBefore) {
  Background::Options options = ready_machine();
  options.backends.import_capture_file = [](const fs::path&) -> Result<CaptureSession> { throw std::bad_alloc(); };
  RealApp t(std::move(options));
  ASSERT_TRUE(t.app);
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.readiness.anyReadable; }));
  reduce_action(*t.app, UiAction::LoadLab{0});
  reduce_action(*t.app, UiAction::ToggleBookmark{t.app->model.records[2].transfer.id.str(), ""});
  const std::string title = t.app->model.title;
  const std::size_t rows = t.app->model.rows.size();
  const std::vector<SessionAnnotation> bookmarks = t.app->model.snapshot.annotations;

  reduce_action(*t.app, UiAction::OpenCapturePath{"/caps/big.pcapng"});
  reduce_action(*t.app, UiAction::AnswerUnsaved{UiAction::AnswerUnsaved::Choice::Discard});
  ASSERT_TRUE(t.frames_until([&] { return t.app->model.notice.has_value(); }));
  EXPECT_EQ(t.status(), "Could not open capture \u2014 Not enough memory to open /caps/big.pcapng");
  EXPECT_EQ(t.app->model.notice->severity, NoticeSeverity::Error);
  EXPECT_EQ(t.app->model.title, title);
  EXPECT_EQ(t.app->model.source, SessionSource::from_lab(0));
  EXPECT_EQ(t.app->model.rows.size(), rows);
  EXPECT_EQ(t.app->model.snapshot.annotations, bookmarks);
  EXPECT_TRUE(t.app->model.unsaved_changes);
}

// The table lists exactly the rows its query admits over the session as it
// is (a query still being applied on another thread: the query it shows).
void expect_table_lists_what_its_query_admits(const SessionModel& model) {
  ASSERT_TRUE(model.trace.cache.query);
  TraceView fresh;
  refresh_trace_view(fresh, trace_source(model), *model.trace.cache.query, PassSplit{.threads = 1});
  ASSERT_EQ(model.trace.visibleRows.size(), fresh.visibleRows.size()) << model.rows.size() << " rows";
  EXPECT_EQ(model.trace.visibleRows, fresh.visibleRows);
  EXPECT_EQ(model.trace.visibleRecords, fresh.visibleRecords);
}

// The window stops drawing while a busy capture goes on: the capture thread
// fills the live queue and keeps what follows back as one large batch, which
// arrives right after the window draws again. After every frame from then on
// the table lists every row its query admits, also with a filter and sort
// set, and with the new query still being applied on another thread.
TEST(WorkbenchBackground, ALargeBatchRightAfterAStallIsListedFrameByFrame) {
  constexpr int kBefore = 500;   // exchanges read before the stall
  constexpr int kDuring = 4000;  // read during it: 8000 events, far more than the queue holds
  struct Case {
    const char* name;
    bool passes_on_another_thread;
    std::vector<UiAction> before;  // at the start of the capture
    std::vector<UiAction> resume;  // in the frame that ends the stall
  };
  const std::vector<Case> cases = {
      {"everything shown", false, {}, {}},
      {"filtered and sorted",
       false,
       {UiAction::SetFilterFields{{}, {}, "2a", std::nullopt, std::nullopt}, UiAction::SortBy{6}},
       {}},
      {"a new query applied on another thread as the batch arrives",
       true,
       {UiAction::SortBy{1}},
       {UiAction::SetFilterFields{{}, {}, "2a", std::nullopt, std::nullopt}, UiAction::SortBy{1}}},
  };
  // What the capture thread reads outlives it.
  struct Rig {
    test_support::FakeUsbmonScript script;
    UsbmonSystem system;
    std::atomic<bool> stalled{false};
    bool queued = false;  // capture thread only
    std::atomic<bool> read_during{false};
  };
  static std::deque<Rig> rigs;
  const std::vector<UsbmonEventSpec> specs = test_support::bulk_out_exchanges(kBefore + kDuring, 16, 77, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig& rig = rigs.emplace_back();
    for (std::size_t i = 0; i < 2 * kBefore; ++i) rig.script.event(specs[i]);
    // On the capture thread: the rest once the stall has begun, then word
    // that it has all been read.
    rig.script.on_each_read = [&rig, &specs] {
      if (rig.read_during || !rig.stalled || !rig.script.steps.empty()) return;
      if (!rig.queued) {
        for (std::size_t i = 2 * kBefore; i < specs.size(); ++i) rig.script.event(specs[i]);
        rig.queued = true;
        return;
      }
      rig.read_during = true;
    };
    rig.system.open = [&rig](const std::string&) {
      return UsbmonOpenResult{std::make_unique<test_support::FakeUsbmonDevice>(rig.script), 0};
    };
    rig.system.enumerate_devices = [] { return std::vector<UsbDeviceSummary>{}; };
    rig.system.repair = [] { return HelperOutput{}; };
    rig.system.clock = &system_live_clock();
    Background::Options options = ready_machine();
    options.usbmon = &rig.system;
    RealApp t(std::move(options));
    ASSERT_TRUE(t.app);
    if (c.passes_on_another_thread) {
      // Every refilter leaves the frame, however small the session.
      t.app->trace_runner = std::make_unique<TraceRefreshRunner>(std::function<void()>{}, 0);
      t.app->model.trace_refresh.runner = t.app->trace_runner.get();
    }
    ASSERT_TRUE(t.frames_until([&] { return t.app->model.readiness.anyReadable; }));
    reduce_action(*t.app, UiAction::StartLiveCapture{});
    for (const UiAction& action : c.before) reduce_action(*t.app, action);
    ASSERT_TRUE(t.frames_until([&] { return t.app->model.records.size() == 2 * kBefore; }));

    // The stall: no frame until the capture thread has read everything and
    // its idle flush has gone into the batch it keeps back.
    rig.stalled = true;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!rig.read_during && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(rig.read_during);
    std::this_thread::sleep_for(120ms);

    for (const UiAction& action : c.resume) reduce_action(*t.app, action);
    std::size_t frames = 0;
    while (t.app->model.records.size() < specs.size() || !session_work_settled(t.app->model)) {
      ASSERT_LT(++frames, 20000u);
      t.frame();
      expect_table_lists_what_its_query_admits(t.app->model);
      if (::testing::Test::HasFailure()) break;
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(t.app->model.rows.size(), specs.size() / 2);
    EXPECT_EQ(t.app->model.trace.cache.query, trace_query(t.app->model));
    EXPECT_EQ(t.app->model.dropped_batch_total, 0u);
    reduce_action(*t.app, UiAction::StopLiveCapture{});
    ASSERT_TRUE(t.frames_until([&] { return t.app->model.snapshot.state.status == CaptureStatus::Stopped; }));
  }
}

}  // namespace
}  // namespace quillon
