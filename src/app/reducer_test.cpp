#include "app/reducer.h"

#include <gtest/gtest.h>

#include <climits>

#include "app/testing/fake_services.h"
#include "backend/capture/lab/lab_capture.h"
#include "domain/brief/reproducer.h"
#include "orvik-core/i18n/window.h"
#include "orvik-core/theme/theme.h"
#include "app/frame/app_palette.h"

namespace quillon {
namespace {

using testing::read_file;
using testing::TestApp;
using testing::write_file;

// An app with the STM32 stall lab loaded (it has error rows).
void load_stall_lab(TestApp& t) {
  reduce_action(*t, UiAction::LoadLab{0});
  ASSERT_FALSE(t->model.rows.empty());
}

std::vector<std::uint64_t> error_seqs(const SessionModel& model) {
  std::vector<std::uint64_t> seqs;
  for (const TransactionRow& row : model.rows) {
    if (row.isError) seqs.push_back(row.seq);
  }
  return seqs;
}

std::optional<std::string> copied(TestApp& t) { return t.harness.port().output().copied_text; }

TEST(ReducerSettings, SnaplenIsClampedAndSaved) {
  const struct {
    std::uint64_t given;
    std::uint64_t stored;
  } cases[] = {{0, 64}, {63, 64}, {64, 64}, {65, 65}, {1048576, 1048576}, {2000000, 1048576}, {UINT64_MAX, 1048576}};
  for (const auto& c : cases) {
    TestApp t;
    reduce_action(*t, UiAction::SetSnaplen{c.given});
    EXPECT_EQ(t->model.settings.snaplen, c.stored) << c.given;
    ASSERT_TRUE(t.saved_settings());
    EXPECT_EQ(t.saved_settings()->snaplen, c.stored);
  }
}

TEST(ReducerSettings, EachPersistedChangeSavesAtOnce) {
  TestApp t;
  EXPECT_FALSE(t.saved_settings());  // nothing is written at start-up
  reduce_action(*t, UiAction::ToggleLeftSidebar{});
  ASSERT_TRUE(t.saved_settings());
  EXPECT_FALSE(t.saved_settings()->leftSidebarOpen);
  reduce_action(*t, UiAction::ToggleLeftSidebar{});
  EXPECT_TRUE(t.saved_settings()->leftSidebarOpen);
  EXPECT_TRUE(t->model.settings.leftSidebarOpen);

  remember_recent_session(t->model.settings, "lab", "/tmp/lab.qtrace", 5);
  reduce(*t, {UiAction::ToggleOscilloscope{}, UiAction::SetTraceViewMode{TraceViewMode::RawUrbs},
              UiAction::SetLanguage{"zh-CN"}});
  AppSettings saved = *t.saved_settings();
  EXPECT_FALSE(saved.showOscilloscope);
  EXPECT_EQ(saved.traceViewMode, TraceViewMode::RawUrbs);
  EXPECT_EQ(saved.language, "zh-CN");
  EXPECT_EQ(saved.recentSessions.size(), 1u);
  EXPECT_EQ(orvik::get_active_language(t.harness.ctx()), orvik::Language::SimplifiedChinese);
  reduce_action(*t, UiAction::ClearRecentSessions{});
  EXPECT_TRUE(t.saved_settings()->recentSessions.empty());
}

TEST(ReducerSettings, ThemeChangeIsAppliedAndSaved) {
  TestApp t;
  reduce_action(*t, UiAction::SetTheme{ThemeMode::Light});
  EXPECT_EQ(t.harness.ctx().theme(), orvik::ThemeChoice::Light);
  ASSERT_TRUE(orvik::load_theme(t.harness.ctx()));
  EXPECT_EQ(orvik::load_theme(t.harness.ctx())->theme, make_app_theme(false));
  ASSERT_TRUE(t.saved_settings());
  EXPECT_EQ(t.saved_settings()->theme, ThemeMode::Light);
  // The file itself, as the next start-up reads it.
  EXPECT_NE(read_file(t.settings_paths.file).find("\"theme\": \"light\""), std::string::npos);

  // System follows the desktop; with no preference reported it is dark.
  reduce_action(*t, UiAction::SetTheme{ThemeMode::System});
  EXPECT_EQ(t.harness.ctx().theme(), orvik::ThemeChoice::Dark);
  EXPECT_EQ(orvik::load_theme(t.harness.ctx())->theme, make_app_theme(true));
  t.harness.port().set_theme_preference(ThemePreference::Light);
  reduce_action(*t, UiAction::SetTheme{ThemeMode::System});
  EXPECT_EQ(t.harness.ctx().theme(), orvik::ThemeChoice::Light);
  EXPECT_EQ(t.saved_settings()->theme, ThemeMode::System);
}

TEST(ReducerSettings, FailedSaveWarnsAndKeepsTheValue) {
  TestApp t;
  // A file where the settings folder should be.
  write_file((t.dir.path() / "data").string(), "");
  reduce_action(*t, UiAction::SetSnaplen{4096});
  EXPECT_EQ(t->model.settings.snaplen, 4096u);
  ASSERT_TRUE(t->model.notice);
  EXPECT_EQ(t->model.notice->severity, NoticeSeverity::Warning);
  EXPECT_EQ(t->model.notice->title, "Could not save settings");
  EXPECT_EQ(t->model.notice->body.rfind("Could not save settings: ", 0), 0u) << t->model.notice->body;
}

TEST(ReducerTrigger, LimitText) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> limit;
  } cases[] = {
      {" +25 ", 25},  {"25", 25},  {"25x", std::nullopt}, {"-5", std::nullopt}, {"+", std::nullopt},
      {"-", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt}, {"++5", std::nullopt}, {"2 5", std::nullopt},
      {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt}, {"0", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_trigger_limit(c.text), c.limit) << '"' << c.text << '"';
}

TEST(ReducerTrigger, ApplyBuildsTheNormalisedTrigger) {
  TestApp t;
  reduce_action(*t, UiAction::ApplyTrigger{" 0x81 ", "  ", " de ad ", " +25 ", true, false});
  CaptureTrigger armed = t->model.stop_trigger;
  EXPECT_TRUE(armed.enabled);
  EXPECT_EQ(armed.endpoint, "0x81");
  EXPECT_EQ(armed.text, std::nullopt);
  EXPECT_EQ(armed.hex, "de ad");
  EXPECT_EQ(armed.packetLimit, 25u);
  EXPECT_FALSE(armed.statusError);
  EXPECT_EQ(armed.direction, std::nullopt);
  EXPECT_EQ(t->model.notice, (Notice{"Capture trigger updated", "Stop trigger armed.", NoticeSeverity::Info}));
  EXPECT_FALSE(t.saved_settings());

  for (const char* limit : {"25x", "-5", "+", "-", "99999999999999999999", "0"}) {
    reduce_action(*t, UiAction::ApplyTrigger{"ep", "abc", "", limit, false, true});
    EXPECT_EQ(t->model.stop_trigger.packetLimit, std::nullopt) << limit;
    EXPECT_FALSE(t->model.stop_trigger.enabled);
    EXPECT_EQ(t->model.stop_trigger.endpoint, "ep");
    EXPECT_EQ(t->model.stop_trigger.text, "abc");
    EXPECT_TRUE(t->model.stop_trigger.statusError);
    EXPECT_EQ(t->model.notice->body, "Stop trigger disabled.");
  }
}

TEST(ReducerTrace, SortBySameColumnFlipsAndAnotherStartsAscending) {
  TestApp t;
  load_stall_lab(t);
  reduce_action(*t, UiAction::SortBy{4});
  EXPECT_EQ(t->model.sort_column, TraceSortColumn::Length);
  EXPECT_FALSE(t->model.descending);
  reduce_action(*t, UiAction::SortBy{4});
  EXPECT_TRUE(t->model.descending);
  reduce_action(*t, UiAction::SortBy{4});
  EXPECT_FALSE(t->model.descending);
  reduce_action(*t, UiAction::SortBy{4});
  reduce_action(*t, UiAction::SortBy{1});
  EXPECT_EQ(t->model.sort_column, TraceSortColumn::Time);
  EXPECT_FALSE(t->model.descending);
  // The visible list follows at once: by time descending now.
  reduce_action(*t, UiAction::SortBy{1});
  const OrderedPositions& visible = t->model.trace.visibleRows;
  ASSERT_GE(visible.size(), 2u);
  EXPECT_GE(t->model.rows[visible[0]].relMs, t->model.rows[visible[visible.size() - 1]].relMs);
  // A byte outside the columns changes nothing.
  reduce_action(*t, UiAction::SortBy{7});
  EXPECT_EQ(t->model.sort_column, TraceSortColumn::Time);
  EXPECT_TRUE(t->model.descending);
}

// Positions along the visible list of the paired view.
std::size_t selected_index(const SessionModel& model) {
  const OrderedPositions& visible = model.trace.visibleRows;
  for (std::size_t i = 0; i < visible.size(); ++i) {
    if (model.rows[visible[i]].seq == model.selected_transaction) return i;
  }
  return SIZE_MAX;
}

TEST(ReducerSelection, MoveSelectionClampsAndCountsNoSelectionAsZero) {
  TestApp t;
  load_stall_lab(t);
  SessionModel& model = t->model;
  const std::size_t count = model.trace.visibleRows.size();
  ASSERT_GE(count, 5u);
  const struct {
    std::optional<std::size_t> from;  // index along the visible list; none: no selection
    std::int32_t delta;
    std::size_t to;
  } cases[] = {
      {std::nullopt, 1, 1},  {std::nullopt, -1, 0},        {1, 12, std::min<std::size_t>(13, count - 1)},
      {1, -1000000, 0},      {0, 1000000, count - 1},      {count - 1, 1, count - 1},
      {2, INT32_MAX, count - 1}, {2, INT32_MIN, 0},        {count - 1, INT32_MIN, 0},
  };
  for (const auto& c : cases) {
    if (c.from) {
      select_transaction(model, model.rows[model.trace.visibleRows[*c.from]].seq);
    } else {
      model.selected_transaction.reset();
    }
    reduce_action(*t, UiAction::MoveSelection{c.delta});
    EXPECT_EQ(selected_index(model), c.to) << "from " << c.from.value_or(SIZE_MAX) << " by " << c.delta;
  }

  // A selection hidden by the filter counts as position 0 too.
  const std::vector<std::uint64_t> errors = error_seqs(model);
  ASSERT_FALSE(errors.empty());
  reduce_action(*t, UiAction::SetQuickPreset{1});
  select_transaction(model, model.rows.size());  // the last row, not an error here
  ASSERT_FALSE(model.rows.back().isError);
  reduce_action(*t, UiAction::MoveSelection{0});
  EXPECT_EQ(model.selected_transaction, errors.front());

  // Nothing visible: nothing happens.
  reduce_action(*t, UiAction::ClearTrace{});
  model.selected_transaction = 7;
  reduce_action(*t, UiAction::MoveSelection{1});
  EXPECT_EQ(model.selected_transaction, 7u);
}

TEST(ReducerSelection, MoveSelectionInTheRawViewFocusesRecords) {
  TestApp t;
  load_stall_lab(t);
  SessionModel& model = t->model;
  model.settings.traceViewMode = TraceViewMode::RawUrbs;
  const OrderedPositions& visible = model.trace.visibleRecords;
  ASSERT_GE(visible.size(), 3u);
  model.focused_packet.reset();
  reduce_action(*t, UiAction::MoveSelection{1});
  EXPECT_EQ(model.focused_packet, model.records[visible[1]].transfer.id);
  reduce_action(*t, UiAction::MoveSelection{1000000});
  EXPECT_EQ(model.focused_packet, model.records[visible[visible.size() - 1]].transfer.id);
  reduce_action(*t, UiAction::MoveSelection{INT32_MIN});
  EXPECT_EQ(model.focused_packet, model.records[visible[0]].transfer.id);
}

TEST(ReducerSelection, NextErrorIgnoresTheFilterWrapsAndShowsTheTrace) {
  TestApp t;
  load_stall_lab(t);
  SessionModel& model = t->model;
  const std::vector<std::uint64_t> errors = error_seqs(model);
  ASSERT_FALSE(errors.empty());

  // Only control rows visible; the errors may be anywhere.
  reduce_action(*t, UiAction::SetQuickPreset{2});
  model.descriptors_workspace = true;
  model.selected_transaction.reset();
  reduce_action(*t, UiAction::NextError{});
  EXPECT_EQ(model.selected_transaction, errors.front());
  EXPECT_FALSE(model.descriptors_workspace);

  for (std::size_t i = 1; i < errors.size(); ++i) {
    reduce_action(*t, UiAction::NextError{});
    EXPECT_EQ(model.selected_transaction, errors[i]);
  }
  reduce_action(*t, UiAction::NextError{});  // wraps
  EXPECT_EQ(model.selected_transaction, errors.front());
  select_transaction(model, model.rows.size() + 5);  // beyond every row
  reduce_action(*t, UiAction::NextError{});
  EXPECT_EQ(model.selected_transaction, errors.front());
  EXPECT_FALSE(model.notice);
}

TEST(ReducerSelection, PreviousErrorGoesBackAndWrapsToTheLast) {
  TestApp t;
  load_stall_lab(t);
  SessionModel& model = t->model;
  const std::vector<std::uint64_t> errors = error_seqs(model);
  ASSERT_FALSE(errors.empty());

  model.descriptors_workspace = true;
  model.selected_transaction.reset();
  reduce_action(*t, UiAction::PreviousError{});  // nothing selected: the last error
  EXPECT_EQ(model.selected_transaction, errors.back());
  EXPECT_FALSE(model.descriptors_workspace);
  for (std::size_t i = errors.size() - 1; i > 0; --i) {
    reduce_action(*t, UiAction::PreviousError{});
    EXPECT_EQ(model.selected_transaction, errors[i - 1]);
  }
  reduce_action(*t, UiAction::PreviousError{});  // wraps
  EXPECT_EQ(model.selected_transaction, errors.back());
  select_transaction(model, errors.front());
  reduce_action(*t, UiAction::NextError{});
  reduce_action(*t, UiAction::PreviousError{});  // the two keys undo each other
  EXPECT_EQ(model.selected_transaction, errors.front());

  TestApp clean;
  reduce_action(*clean, UiAction::LoadLab{1});
  reduce_action(*clean, UiAction::PreviousError{});
  EXPECT_EQ(clean->model.notice, (Notice{"Clean capture", "No USB error transfers found.", NoticeSeverity::Info}));
}

TEST(ReducerSelection, NextErrorOnACleanCaptureSaysSo) {
  TestApp t;
  reduce_action(*t, UiAction::LoadLab{1});  // the golden reference: no errors
  ASSERT_TRUE(error_seqs(t->model).empty());
  const auto selected = t->model.selected_transaction;
  reduce_action(*t, UiAction::NextError{});
  EXPECT_EQ(t->model.notice, (Notice{"Clean capture", "No USB error transfers found.", NoticeSeverity::Info}));
  EXPECT_EQ(t->model.selected_transaction, selected);
}

TEST(ReducerCapture, ClearTraceStopsEmptiesAndSaysSo) {
  TestApp t;
  load_stall_lab(t);
  const std::uint64_t generation = t->model.load_generation;
  t->model.snapshot.state.status = CaptureStatus::Running;
  const int stops = t.log->live_stops;
  reduce_action(*t, UiAction::ClearTrace{});
  EXPECT_EQ(t.log->live_stops, stops + 1);
  EXPECT_EQ(t->model.snapshot.state.status, CaptureStatus::Idle);
  EXPECT_TRUE(t->model.rows.empty());
  EXPECT_TRUE(t->model.records.empty());
  EXPECT_GT(t->model.load_generation, generation);
  EXPECT_EQ(t->model.notice, (Notice{"Cleared", "Trace buffer cleared.", NoticeSeverity::Info}));
}

TEST(ReducerCapture, PauseOnlyWhileACaptureRuns) {
  TestApp t;
  CaptureStatus& status = t->model.snapshot.state.status;
  status = CaptureStatus::Starting;
  reduce_action(*t, UiAction::TogglePause{});
  EXPECT_EQ(status, CaptureStatus::Paused);
  EXPECT_EQ(t.log->live_paused, true);
  reduce_action(*t, UiAction::TogglePause{});
  EXPECT_EQ(status, CaptureStatus::Running);
  EXPECT_EQ(t.log->live_paused, false);
  for (const CaptureStatus other : {CaptureStatus::Idle, CaptureStatus::Stopped, CaptureStatus::Failed}) {
    status = other;
    t.log->live_paused.reset();
    reduce_action(*t, UiAction::TogglePause{});
    EXPECT_EQ(status, other);
    EXPECT_FALSE(t.log->live_paused);
  }

  status = CaptureStatus::Paused;
  reduce_action(*t, UiAction::StopLiveCapture{});
  EXPECT_EQ(status, CaptureStatus::Stopped);
  reduce_action(*t, UiAction::StartLiveCapture{});
  EXPECT_EQ(t.log->live_starts, 1);
}

TEST(ReducerCapture, WorkerRequestsTakeNewIdsAndTheGeneration) {
  TestApp t;
  ASSERT_EQ(t.log->requests.size(), 1u);  // start-up's readiness request
  reduce(*t, {UiAction::RefreshSetupStatus{}, UiAction::RepairLinuxCapture{}});
  EXPECT_EQ(t->model.busy_text, "Enabling Linux usbmon capture\u2026");
  reduce_action(*t, UiAction::RepairUsbPcap{});
  EXPECT_EQ(t->model.busy_text, "Repairing USBPcap setup\u2026");
  ASSERT_EQ(t.log->requests.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<WorkerRequest::LinuxSetupStatus>(t.log->requests[1].job));
  EXPECT_TRUE(std::holds_alternative<WorkerRequest::RepairLinuxCapture>(t.log->requests[2].job));
  EXPECT_TRUE(std::holds_alternative<WorkerRequest::RepairUsbPcap>(t.log->requests[3].job));
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(t.log->requests[i].request_id, i + 1);
    EXPECT_EQ(t.log->requests[i].generation, t->model.load_generation);
  }
}

TEST(ReducerCapture, DevicesAndFilters) {
  TestApp t;
  load_stall_lab(t);
  SessionModel& model = t->model;
  const std::string key = model.rows.front().deviceKey.str();
  reduce(*t, {UiAction::SetDeviceScope{1}, UiAction::SelectDevice{key}});
  EXPECT_TRUE(model.device_scope);
  EXPECT_EQ(model.selected_device, key);
  EXPECT_EQ(model.filter.deviceKey, key);
  reduce(*t, {UiAction::SetDeviceScope{0}, UiAction::SelectDevice{std::nullopt}});
  EXPECT_FALSE(model.device_scope);
  EXPECT_EQ(model.filter.deviceKey, std::nullopt);

  reduce_action(*t, UiAction::FilterEndpoint{" 0x81"});
  EXPECT_EQ(model.filter.endpoint, " 0x81");
  EXPECT_EQ(t->ui.filter_endpoint, " 0x81");
  EXPECT_EQ(model.notice->body, "Showing  0x81");
  reduce_action(*t, UiAction::SetFilterFields{" 0x81", " get ", "  ", UsbDirection::In, UsbTransferType::Bulk});
  EXPECT_EQ(model.filter.endpoint, "0x81");
  EXPECT_EQ(model.filter.text, "get");
  EXPECT_EQ(model.filter.hex, std::nullopt);
  EXPECT_EQ(model.filter.direction, UsbDirection::In);
  EXPECT_EQ(model.filter.transferType, UsbTransferType::Bulk);

  reduce(*t, {UiAction::SelectDevice{key}, UiAction::SetQuickPreset{3}, UiAction::ToggleErrorsOnly{}});
  EXPECT_EQ(model.preset, QuickFilterPreset::Hid);
  EXPECT_TRUE(model.errors_only);
  t->ui.filter_text = "x";
  t->ui.filter_direction = UsbDirection::Out;
  reduce_action(*t, UiAction::ClearFilters{});
  EXPECT_EQ(model.filter, PacketFilter{});
  EXPECT_EQ(model.preset, QuickFilterPreset::All);
  EXPECT_FALSE(model.errors_only);
  EXPECT_FALSE(model.device_scope);
  EXPECT_EQ(model.selected_device, std::nullopt);
  EXPECT_EQ(t->ui.filter_text, "");
  EXPECT_EQ(t->ui.filter_endpoint, "");
  EXPECT_EQ(t->ui.filter_direction, std::nullopt);
  EXPECT_EQ(model.trace.visibleRows.size(), model.rows.size());

  reduce_action(*t, UiAction::SetQuickPreset{1});
  EXPECT_TRUE(model.errors_only);
  reduce_action(*t, UiAction::SetQuickPreset{0});
  EXPECT_FALSE(model.errors_only);
}

TEST(ReducerFiles, LoadLabBuildsOnTheGuiThreadAndLabZeroSetsTheReference) {
  TestApp t;
  const std::uint64_t generation = t->model.load_generation;
  reduce_action(*t, UiAction::LoadLab{0});
  EXPECT_EQ(t->model.source, SessionSource::from_lab(0));
  EXPECT_EQ(t->model.title, lab_catalogue_entry(LabCapture::Stm32EnumStall).title);
  ASSERT_TRUE(t->model.reference);
  EXPECT_EQ(t->model.reference->title, "STM32H7 \u2014 Reference Capture");
  EXPECT_EQ(t->model.reference->snapshot.sessionId, "lab-stm32-enum-golden");
  EXPECT_TRUE(t->model.comparison);
  EXPECT_FALSE(t->ui.show_start_screen);
  EXPECT_GT(t->model.load_generation, generation);
  EXPECT_FALSE(t->model.notice);
  EXPECT_FALSE(t->model.busy_text);
  EXPECT_TRUE(t->model.settings.recentSessions.empty());
  EXPECT_EQ(t.log->requests.size(), 1u);  // no worker job
  EXPECT_EQ(t.log->live_stops, 1);

  // Another lab keeps the reference of the first.
  reduce_action(*t, UiAction::LoadLab{2});
  EXPECT_EQ(t->model.source, SessionSource::from_lab(2));
  ASSERT_TRUE(t->model.reference);
  EXPECT_EQ(t->model.reference->snapshot.sessionId, "lab-stm32-enum-golden");

  // A byte beyond the labs changes nothing.
  const std::uint64_t before = t->model.load_generation;
  reduce_action(*t, UiAction::LoadLab{5});
  EXPECT_EQ(t->model.load_generation, before);
}

TEST(ReducerFiles, DialogsAndOpeningAPath) {
  TestApp t;
  reduce(*t, {UiAction::OpenCaptureDialog{}, UiAction::SaveSessionDialog{}});
  const struct {
    std::uint8_t kind;
    DialogKind dialog;
  } exports[] = {{0, DialogKind::SaveSession}, {1, DialogKind::ExportPcapng}, {2, DialogKind::ExportCsv},
                 {3, DialogKind::ExportHtml},  {4, DialogKind::ExportPdf},    {5, DialogKind::ExportJson},
                 {6, DialogKind::ExportText},  {7, DialogKind::ExportMarkdown}};
  for (const auto& e : exports) reduce_action(*t, UiAction::ExportDialog{e.kind});
  reduce_action(*t, UiAction::ExportDialog{8});
  ASSERT_EQ(t.log->dialogs_opened.size(), 10u);
  EXPECT_EQ(t.log->dialogs_opened[0], DialogKind::OpenCapture);
  EXPECT_EQ(t.log->dialogs_opened[1], DialogKind::SaveSession);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(t.log->dialogs_opened[i + 2], exports[i].dialog);

  const std::uint64_t generation = t->model.load_generation;
  reduce_action(*t, UiAction::OpenCapturePath{"/tmp/a b.pcapng"});
  EXPECT_EQ(t->model.load_generation, generation + 1);
  EXPECT_EQ(t->model.busy_text, "Loading USB capture\u2026");
  const WorkerRequest& open = t.log->requests.back();
  ASSERT_TRUE(std::holds_alternative<WorkerRequest::OpenCapture>(open.job));
  EXPECT_EQ(std::get<WorkerRequest::OpenCapture>(open.job).path, "/tmp/a b.pcapng");
  EXPECT_EQ(open.generation, generation + 1);
  EXPECT_EQ(open.request_id, 2u);
}

TEST(ReducerClipboard, UsbmonCommandsFromTheAccessDialog) {
  TestApp t;
  const std::string commands = "sudo modprobe usbmon\nsudo setfacl -m u:$USER:r /dev/usbmon*";
  reduce_action(*t, UiAction::CopyText{"usbmon commands", commands});
  EXPECT_EQ(copied(t), commands);
  EXPECT_EQ(t->model.notice,
            (Notice{"Copied", "usbmon commands copied to clipboard.", NoticeSeverity::Success}));
}

TEST(ReducerClipboard, CopiedTextsAndTheirNotices) {
  TestApp t;
  load_stall_lab(t);
  reduce_action(*t, UiAction::CopyText{"Endpoint", "0x81"});
  EXPECT_EQ(copied(t), "0x81");
  EXPECT_EQ(t->model.notice, (Notice{"Copied", "Endpoint copied to clipboard.", NoticeSeverity::Success}));

  reduce_action(*t, UiAction::CopyTraceSummary{});
  ASSERT_TRUE(copied(t));
  EXPECT_EQ(*copied(t), t->model.brief.markdown);
  EXPECT_FALSE(copied(t)->empty());
  EXPECT_EQ(t->model.notice, (Notice{"Trace summary copied", "Formatted Markdown trace summary copied to clipboard.",
                                     NoticeSeverity::Success}));

  ASSERT_TRUE(t->model.selected_transaction);
  const TransactionRow& row = t->model.rows[*t->model.selected_transaction - 1];
  const std::string expected = generate_reproducer(row, focused_payload_bytes(t->model),
                                                   find_device(t->model, row.deviceKey.view()), 2);
  reduce_action(*t, UiAction::CopyReproducer{2});
  EXPECT_EQ(copied(t), expected);
  EXPECT_EQ(t->model.notice,
            (Notice{"Snippet copied", "C (libusb) reproducer copied to clipboard.", NoticeSeverity::Success}));

  // Without a selected row nothing is copied and nothing is said.
  t.harness.port().output().copied_text.reset();
  t->model.notice.reset();
  t->model.selected_transaction.reset();
  reduce_action(*t, UiAction::CopyReproducer{0});
  t->model.selected_transaction = 999999;
  reduce_action(*t, UiAction::CopyReproducer{0});
  EXPECT_FALSE(copied(t));
  EXPECT_FALSE(t->model.notice);
}

TEST(ReducerView, TabsBookmarksSnippetsNoticeAndQuit) {
  TestApp t;
  load_stall_lab(t);
  reduce(*t, {UiAction::SetWorkspaceTab{WorkspaceTab::Descriptors}, UiAction::SetInspectorTab{InspectorTab::Notes}});
  EXPECT_TRUE(t->model.descriptors_workspace);
  EXPECT_EQ(t->model.inspector_tab, 3);
  reduce_action(*t, UiAction::SetWorkspaceTab{WorkspaceTab::Trace});
  EXPECT_FALSE(t->model.descriptors_workspace);

  const std::string packet = *t->model.focused_packet;
  reduce_action(*t, UiAction::ToggleBookmark{packet, "check"});
  EXPECT_EQ(t->model.notice, (Notice{"Bookmark updated", packet, NoticeSeverity::Success}));
  ASSERT_FALSE(t->model.snapshot.annotations.empty());
  EXPECT_EQ(t->model.snapshot.annotations.back().text, "check");

  reduce_action(*t, UiAction::SetSnippetLanguage{1});
  EXPECT_EQ(t->ui.snippet_language, 1);
  EXPECT_EQ(t->model.brief_options.snippet_language, 1);

  // A timed-out notice is dismissed only while it is still the one shown: a
  // notice set earlier in the same frame stays.
  reduce(*t, {UiAction::ToggleBookmark{packet, "again"},
              UiAction::DismissNotice{std::make_pair(std::string("Saved"), std::string("old"))}});
  EXPECT_EQ(t->model.notice, (Notice{"Bookmark updated", packet, NoticeSeverity::Success}));
  reduce_action(*t, UiAction::DismissNotice{std::make_pair(std::string("Bookmark updated"), packet)});
  EXPECT_FALSE(t->model.notice);
  reduce_action(*t, UiAction::ToggleBookmark{packet, "third"});
  reduce_action(*t, UiAction::DismissNotice{});
  EXPECT_FALSE(t->model.notice);

  reduce(*t, {UiAction::SelectAdapter{"usbmon0"}, UiAction::Quit{}});
  EXPECT_EQ(t->model.selected_adapter, "usbmon0");
  EXPECT_GE(t.log->live_stops, 2);
  const auto& commands = t.harness.port().output().commands;
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], WindowCommand::close());
}

}  // namespace
}  // namespace quillon
