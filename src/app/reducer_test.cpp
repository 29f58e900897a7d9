#include "app/reducer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>

#include "app/testing/fake_services.h"
#include "backend/capture/lab/lab_capture.h"
#include "domain/brief/reproducer.h"
#include "orvik-core/i18n/window.h"
#include "orvik-core/theme/theme.h"
#include "app/frame/app_palette.h"
#include "app/notices.h"
#include "app/unsaved_guard.h"
#include "ui/trace_table.h"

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

TEST(ReducerSelection, NextErrorWrapsAndShowsTheTrace) {
  TestApp t;
  load_stall_lab(t);
  SessionModel& model = t->model;
  const std::vector<std::uint64_t> errors = error_seqs(model);
  ASSERT_FALSE(errors.empty());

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

// F8 and Shift+F8 step through the error rows the table shows: a row the
// filter hides is never selected, in either direction and in either view.
TEST(ReducerSelection, ErrorStepsStayWithinTheShownRows) {
  TestApp t;
  load_stall_lab(t);
  SessionModel& model = t->model;
  const std::vector<std::uint64_t> errors = error_seqs(model);
  ASSERT_GE(errors.size(), 2u);
  // The first error hidden: every other error bookmarked, and only the
  // bookmarked rows shown.
  std::vector<std::uint64_t> shown_errors;
  model.snapshot.annotations.clear();
  for (std::size_t i = 1; i < errors.size(); ++i) {
    const auto row = std::find_if(model.rows.begin(), model.rows.end(),
                                  [&](const TransactionRow& r) { return r.seq == errors[i]; });
    ASSERT_NE(row, model.rows.end());
    add_packet_annotation(model, row->primaryPacketId.str(), "");
    shown_errors.push_back(errors[i]);
  }
  reduce_action(*t, UiAction::SetQuickPreset{static_cast<std::uint8_t>(QuickFilterPreset::Bookmarked)});
  ASSERT_FALSE(model.trace.visibleRows.empty());

  const struct {
    TraceViewMode mode;
    bool forward;
  } cases[] = {{TraceViewMode::Paired, true}, {TraceViewMode::Paired, false},
               {TraceViewMode::RawUrbs, true}, {TraceViewMode::RawUrbs, false}};
  for (const auto& c : cases) {
    model.settings.traceViewMode = c.mode;
    refresh_trace_view(model);
    select_transaction(model, errors.front());  // the hidden error
    for (std::size_t step = 0; step < errors.size() + 1; ++step) {
      reduce_action(*t, c.forward ? UiAction(UiAction::NextError{}) : UiAction(UiAction::PreviousError{}));
      ASSERT_TRUE(model.selected_transaction);
      EXPECT_NE(*model.selected_transaction, errors.front()) << "step " << step;
      EXPECT_NE(std::find(shown_errors.begin(), shown_errors.end(), *model.selected_transaction),
                shown_errors.end());
    }
  }

  // Nothing shown is an error: said so, the selection stays.
  model.settings.traceViewMode = TraceViewMode::Paired;
  reduce_action(*t, UiAction::SetQuickPreset{static_cast<std::uint8_t>(QuickFilterPreset::All)});
  model.filter.text = "no row holds this text";
  refresh_trace_view(model);
  select_transaction(model, errors.front());
  reduce_action(*t, UiAction::NextError{});
  EXPECT_EQ(model.selected_transaction, errors.front());
  EXPECT_EQ(model.notice,
            (Notice{"No errors shown", "The filter hides every USB error transfer.", NoticeSeverity::Info}));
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

// The steps follow the table's order: newest first when sorted so.
TEST(ReducerSelection, ErrorStepsFollowTheSortedTable) {
  TestApp t;
  load_stall_lab(t);
  SessionModel& model = t->model;
  std::vector<std::uint64_t> errors = error_seqs(model);
  ASSERT_GE(errors.size(), 2u);
  std::reverse(errors.begin(), errors.end());
  reduce_action(*t, UiAction::SortBy{static_cast<std::uint8_t>(TraceSortColumn::Sequence)});
  ASSERT_TRUE(model.descending);
  model.selected_transaction.reset();
  for (const std::uint64_t seq : errors) {
    reduce_action(*t, UiAction::NextError{});
    EXPECT_EQ(model.selected_transaction, seq);
  }
  reduce_action(*t, UiAction::NextError{});  // wraps to the top of the table
  EXPECT_EQ(model.selected_transaction, errors.front());
  reduce_action(*t, UiAction::PreviousError{});  // and back round to its bottom
  EXPECT_EQ(model.selected_transaction, errors.back());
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
  load_stall_lab(t);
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

// The empty trace Clear Trace leaves is not offered as a session file, by
// Ctrl+S or by the session export; the other exports still ask where.
TEST(ReducerFiles, AnEmptyTraceHasNothingToSave) {
  TestApp t;
  load_stall_lab(t);
  reduce_action(*t, UiAction::ClearTrace{});
  for (const UiAction& save : {UiAction(UiAction::SaveSessionDialog{}), UiAction(UiAction::ExportDialog{0})}) {
    t->model.notice.reset();
    reduce_action(*t, save);
    EXPECT_TRUE(t.log->dialogs_opened.empty()) << ui_action_name(save);
    EXPECT_EQ(t->model.notice, (Notice{"Nothing to save", "The trace is empty.", NoticeSeverity::Info}));
  }
  reduce_action(*t, UiAction::ExportDialog{2});
  EXPECT_EQ(t.log->dialogs_opened, std::vector<DialogKind>{DialogKind::ExportCsv});
}

// Another capture, a lab here, opens with every row shown: the last one's
// text, endpoint, direction and type filters, its preset and the Errors
// switch go, in the model and in the filter bar; the sort stays.
TEST(ReducerFiles, AnotherCaptureOpensWithEveryRowShown) {
  TestApp t;
  load_stall_lab(t);
  reduce(*t, {UiAction::SortBy{static_cast<std::uint8_t>(TraceSortColumn::Length)},
              UiAction::SetQuickPreset{1},
              UiAction::SetFilterFields{"0x02", "STALL", "a5", UsbDirection::Out, UsbTransferType::Bulk}});
  t->ui.filter_text = "STALL";
  t->ui.filter_hex = "a5";
  t->ui.filter_endpoint = "0x02";
  t->ui.filter_direction = UsbDirection::Out;
  t->ui.filter_transfer_type = UsbTransferType::Bulk;

  reduce_action(*t, UiAction::LoadLab{2});
  const SessionModel& model = t->model;
  EXPECT_EQ(model.filter, PacketFilter{});
  EXPECT_EQ(model.preset, QuickFilterPreset::All);
  EXPECT_FALSE(model.errors_only);
  EXPECT_EQ(model.sort_column, TraceSortColumn::Length);
  EXPECT_EQ(model.trace.visibleRows.size(), model.rows.size());
  EXPECT_EQ(t->ui.filter_text, "");
  EXPECT_EQ(t->ui.filter_hex, "");
  EXPECT_EQ(t->ui.filter_endpoint, "");
  EXPECT_FALSE(t->ui.filter_direction);
  EXPECT_FALSE(t->ui.filter_transfer_type);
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
  const std::string frame = "frame " + std::to_string(*capture_frame_number(t->model, packet));
  reduce_action(*t, UiAction::ToggleBookmark{packet, "check"});
  EXPECT_EQ(t->model.notice, (Notice{"Bookmark updated", frame, NoticeSeverity::Success}));
  ASSERT_FALSE(t->model.snapshot.annotations.empty());
  EXPECT_EQ(t->model.snapshot.annotations.back().text, "check");

  reduce_action(*t, UiAction::SetSnippetLanguage{1});
  EXPECT_EQ(t->ui.snippet_language, 1);
  EXPECT_EQ(t->model.brief_options.snippet_language, 1);

  // A timed-out notice is dismissed only while it is still the one shown: a
  // notice set earlier in the same frame stays.
  reduce(*t, {UiAction::ToggleBookmark{packet, "again"},
              UiAction::DismissNotice{std::make_pair(std::string("Saved"), std::string("old"))}});
  EXPECT_EQ(t->model.notice, (Notice{"Bookmark updated", frame, NoticeSeverity::Success}));
  reduce_action(*t, UiAction::DismissNotice{std::make_pair(std::string("Bookmark updated"), frame)});
  EXPECT_FALSE(t->model.notice);
  reduce_action(*t, UiAction::ToggleBookmark{packet, "third"});
  reduce_action(*t, UiAction::DismissNotice{});
  EXPECT_FALSE(t->model.notice);

  // The bookmarks are unsaved: quitting asks first, and goes on without saving.
  reduce(*t, {UiAction::SelectAdapter{"usbmon0"}, UiAction::Quit{}});
  EXPECT_EQ(t->ui.dialog, WorkbenchDialog::UnsavedChanges);
  EXPECT_TRUE(t.harness.port().output().commands.empty());
  reduce_action(*t, UiAction::AnswerUnsaved{UiAction::AnswerUnsaved::Choice::Discard});
  EXPECT_EQ(t->model.selected_adapter, "usbmon0");
  EXPECT_GE(t.log->live_stops, 2);
  const auto& commands = t.harness.port().output().commands;
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], WindowCommand::close());
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

using Choice = UiAction::AnswerUnsaved::Choice;

bool closed(TestApp& t) { return !t.harness.port().output().commands.empty(); }

// Every action that would throw unsaved work away asks first and does
// nothing until answered; with nothing unsaved it acts at once.
TEST(ReducerUnsaved, ActionsThatDiscardWorkAskFirst) {
  const struct {
    const char* name;
    UiAction action;
    UnsavedPurpose purpose;  // what the question names
  } cases[] = {
      {"quit", UiAction::Quit{}, UnsavedPurpose::Closing},
      {"open dialog", UiAction::OpenCaptureDialog{}, UnsavedPurpose::OpeningCapture},
      {"open path", UiAction::OpenCapturePath{"/tmp/other.pcapng"}, UnsavedPurpose::OpeningCapture},
      {"example", UiAction::LoadLab{2}, UnsavedPurpose::OpeningCapture},
      {"clear", UiAction::ClearTrace{}, UnsavedPurpose::ClearingTrace},
      {"new capture", UiAction::StartLiveCapture{}, UnsavedPurpose::StartingLive},
  };
  for (const auto& c : cases) {
    TestApp t;
    load_stall_lab(t);
    t->model.unsaved_changes = true;
    const std::size_t rows = t->model.rows.size();
    const std::size_t requests = t.log->requests.size();
    reduce_action(*t, c.action);
    EXPECT_EQ(t->ui.dialog, WorkbenchDialog::UnsavedChanges) << c.name;
    EXPECT_EQ(t->ui.unsaved_purpose, c.purpose) << c.name;
    EXPECT_EQ(t->model.rows.size(), rows) << c.name;
    EXPECT_EQ(t.log->requests.size(), requests) << c.name;
    EXPECT_TRUE(t.log->dialogs_opened.empty()) << c.name;
    EXPECT_EQ(t.log->live_starts, 0) << c.name;
    EXPECT_FALSE(closed(t)) << c.name;

    // Cancel keeps everything as it was.
    reduce_action(*t, UiAction::AnswerUnsaved{Choice::Cancel});
    EXPECT_EQ(t->ui.dialog, WorkbenchDialog::None) << c.name;
    EXPECT_TRUE(t->model.unsaved_changes) << c.name;
    EXPECT_EQ(t->model.rows.size(), rows) << c.name;
    EXPECT_FALSE(closed(t)) << c.name;
    EXPECT_FALSE(t->held_action) << c.name;

    // Asked again, Don't Save goes on with the action.
    reduce_action(*t, c.action);
    reduce_action(*t, UiAction::AnswerUnsaved{Choice::Discard});
    EXPECT_EQ(t->ui.dialog, WorkbenchDialog::None) << c.name;
    const bool acted = closed(t) || !t.log->dialogs_opened.empty() || t.log->requests.size() > requests ||
                       t->model.rows.size() != rows || t.log->live_starts > 0 ||
                       t->model.source != SessionSource::from_lab(0);
    EXPECT_TRUE(acted) << c.name;

    // Nothing unsaved: no question.
    TestApp clean;
    load_stall_lab(clean);
    ASSERT_FALSE(clean->model.unsaved_changes);
    reduce_action(*clean, c.action);
    EXPECT_NE(clean->ui.dialog, WorkbenchDialog::UnsavedChanges) << c.name;
  }
}

// Save writes the session to its own file and quits only once it is written;
// a failed save keeps the window and its work.
TEST(ReducerUnsaved, SaveThenQuitWaitsForTheWrittenFile) {
  for (const bool written : {true, false}) {
    TestApp t;
    load_stall_lab(t);
    t->model.session_file_path = "/tmp/work/cdc.qtrace";
    t->model.unsaved_changes = true;
    reduce_action(*t, UiAction::Quit{});
    reduce_action(*t, UiAction::AnswerUnsaved{Choice::Save});
    // No dialog: the session's own file is saved over.
    EXPECT_TRUE(t.log->dialogs_opened.empty());
    const auto* save = std::get_if<WorkerRequest::SaveSession>(&t.log->requests.back().job);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->path, "/tmp/work/cdc.qtrace");
    settle_held_for_save(*t);
    EXPECT_FALSE(closed(t)) << "quit before the file was written";

    if (written) t->model.unsaved_changes = false;
    const std::uint64_t request_id = t.log->requests.back().request_id;
    note_session_written(*t, request_id, written);
    settle_held_for_save(*t);
    EXPECT_EQ(closed(t), written);
    EXPECT_FALSE(t->held_for_save);
    // A later save of the user's own never quits.
    note_session_written(*t, request_id + 1, true);
    settle_held_for_save(*t);
    EXPECT_EQ(t.harness.port().output().commands.size(), written ? 1u : 0u);
  }
}

// Without a file the save dialog asks where; closing it without a file
// drops the held action.
TEST(ReducerUnsaved, SaveWithoutAFileOpensTheSaveDialogAndItsCancelDropsTheAction) {
  TestApp t;
  load_stall_lab(t);
  t->model.unsaved_changes = true;
  reduce_action(*t, UiAction::LoadLab{2});
  reduce_action(*t, UiAction::AnswerUnsaved{Choice::Save});
  ASSERT_EQ(t.log->dialogs_opened, std::vector<DialogKind>{DialogKind::SaveSession});
  settle_held_for_save(*t);
  ASSERT_TRUE(t->held_for_save);  // the dialog is still open

  t.log->pending_dialog.reset();  // closed without a file
  settle_held_for_save(*t);
  EXPECT_FALSE(t->held_for_save);
  EXPECT_EQ(t->model.source, SessionSource::from_lab(0));

  // The same with a file chosen: the example opens once the session is written.
  reduce_action(*t, UiAction::LoadLab{2});
  reduce_action(*t, UiAction::AnswerUnsaved{Choice::Save});
  act_on_chosen_path(*t, DialogKind::SaveSession, "/tmp/work/stall.qtrace");
  t.log->pending_dialog.reset();
  settle_held_for_save(*t);
  EXPECT_EQ(t->model.source, SessionSource::from_lab(0));
  t->model.unsaved_changes = false;
  // As the written file's event leaves the status line.
  t->model.busy_text.reset();
  t->model.notice = make_success_notice_with_text("Session saved", "stall.qtrace");
  note_session_written(*t, t.log->requests.back().request_id, true);
  settle_held_for_save(*t);
  EXPECT_EQ(t->model.source, SessionSource::from_lab(2));
  // The example opened after the save does not hide where the session went.
  EXPECT_EQ(status_line_text(t->model, 0), "Session saved \u2014 stall.qtrace");
}

// An open, clear, capture or quit of the user's own while an action waits
// for its save takes that action's place: the save's end runs nothing.
TEST(ReducerUnsaved, TheUsersOwnActionTakesThePlaceOfOneWaitingForItsSave) {
  TestApp t;
  load_stall_lab(t);
  t->model.session_file_path = "/tmp/work/stall.qtrace";
  t->model.unsaved_changes = true;
  reduce_action(*t, UiAction::Quit{});
  reduce_action(*t, UiAction::AnswerUnsaved{Choice::Save});
  const std::uint64_t save = t.log->requests.back().request_id;
  // An earlier save of the same copy ends first: nothing is unsaved, so the
  // example opens at once.
  t->model.unsaved_changes = false;
  reduce_action(*t, UiAction::LoadLab{2});
  EXPECT_EQ(t->model.source, SessionSource::from_lab(2));
  EXPECT_FALSE(t->held_for_save);
  note_session_written(*t, save, true);
  settle_held_for_save(*t);
  EXPECT_FALSE(closed(t));
}

// The window manager's close (and the shell's close after Ctrl+Q) asks the
// same question; once the user let it go, the close is not asked again.
TEST(ReducerUnsaved, TheWindowsCloseIsHeldBackUntilAnswered) {
  TestApp t;
  load_stall_lab(t);
  EXPECT_TRUE(app_close_requested(*t));  // nothing unsaved
  t->model.unsaved_changes = true;
  EXPECT_FALSE(app_close_requested(*t));
  EXPECT_EQ(t->ui.dialog, WorkbenchDialog::UnsavedChanges);
  reduce_action(*t, UiAction::AnswerUnsaved{Choice::Cancel});
  EXPECT_FALSE(app_close_requested(*t));
  reduce_action(*t, UiAction::AnswerUnsaved{Choice::Discard});
  EXPECT_TRUE(closed(t));
  EXPECT_TRUE(app_close_requested(*t));
}

// Clear Trace leaves the empty session of a fresh start.
TEST(ReducerUnsaved, ClearTraceLeavesAnEmptySession) {
  TestApp t;
  load_stall_lab(t);
  t->model.session_file_path = "/tmp/work/stall.qtrace";
  ASSERT_FALSE(t->model.snapshot.devices.empty());
  reduce_action(*t, UiAction::ClearTrace{});
  EXPECT_EQ(t->model.title, kInitialSessionTitle);
  EXPECT_EQ(t->model.source, SessionSource::ready());
  EXPECT_FALSE(t->model.session_file_path);
  EXPECT_FALSE(t->model.unsaved_changes);
  EXPECT_TRUE(t->model.snapshot.devices.empty());
  EXPECT_TRUE(t->model.device_entries.empty());
  EXPECT_TRUE(t->model.snapshot.descriptors.empty());
  EXPECT_TRUE(t->model.snapshot.metadata.empty());
}

// Taking off a bookmark that holds a note asks first: Cancel keeps both,
// Remove takes both off. A bookmark without a note toggles at once, and a
// note changed while asked is not removed.
TEST(ReducerBookmarks, TakingOffANoteAsksFirst) {
  TestApp t;
  load_stall_lab(t);
  const std::string packet = *t->model.focused_packet;
  const auto& annotations = t->model.snapshot.annotations;
  auto note_of_packet = [&]() -> std::optional<std::string> {
    for (const SessionAnnotation& a : annotations) {
      if (a.targetId == packet) return a.text;
    }
    return std::nullopt;
  };
  reduce_action(*t, UiAction::ToggleBookmark{packet, "CRC byte is zero"});
  const std::size_t noted = annotations.size();

  for (const char* empty : {"", "  "}) {
    reduce_action(*t, UiAction::ToggleBookmark{packet, empty});
    EXPECT_EQ(t->ui.dialog, WorkbenchDialog::RemoveBookmark);
    EXPECT_EQ(t->ui.bookmark_removal, (BookmarkRemoval{packet, "CRC byte is zero"}));
    EXPECT_EQ(annotations.size(), noted);
    reduce_action(*t, UiAction::AnswerRemoveBookmark{false});
    EXPECT_EQ(t->ui.dialog, WorkbenchDialog::None);
    EXPECT_EQ(t->ui.bookmark_removal, BookmarkRemoval{});
    EXPECT_EQ(note_of_packet(), "CRC byte is zero");
  }

  // Edited while the question is open: what the user agreed to lose is gone.
  reduce_action(*t, UiAction::ToggleBookmark{packet, ""});
  reduce_action(*t, UiAction::ToggleBookmark{packet, "CRC byte is 0xFF"});
  reduce_action(*t, UiAction::AnswerRemoveBookmark{true});
  EXPECT_EQ(note_of_packet(), "CRC byte is 0xFF");

  reduce_action(*t, UiAction::ToggleBookmark{packet, ""});
  reduce_action(*t, UiAction::AnswerRemoveBookmark{true});
  EXPECT_EQ(note_of_packet(), std::nullopt);
  EXPECT_EQ(annotations.size(), noted - 1);
  EXPECT_EQ(t->model.notice->title, "Bookmark removed");

  // Without a note: on and off at once.
  reduce_action(*t, UiAction::ToggleBookmark{packet, ""});
  ASSERT_TRUE(note_of_packet());
  reduce_action(*t, UiAction::ToggleBookmark{packet, ""});
  EXPECT_EQ(t->ui.dialog, WorkbenchDialog::None);
  EXPECT_EQ(note_of_packet(), std::nullopt);
}

// Removing a bookmark says so; both notices name the packet by its frame.
TEST(ReducerUnsaved, BookmarkNoticesNameTheFrame) {
  TestApp t;
  load_stall_lab(t);
  const std::string packet = *t->model.focused_packet;
  const std::string frame = "frame " + std::to_string(*capture_frame_number(t->model, packet));
  const std::size_t before = t->model.snapshot.annotations.size();
  reduce_action(*t, UiAction::ToggleBookmark{packet, ""});
  EXPECT_EQ(t->model.notice, (Notice{"Bookmark updated", frame, NoticeSeverity::Success}));
  EXPECT_TRUE(t->model.unsaved_changes);
  reduce_action(*t, UiAction::ToggleBookmark{packet, ""});
  EXPECT_EQ(t->model.notice, (Notice{"Bookmark removed", frame, NoticeSeverity::Success}));
  EXPECT_EQ(t->model.snapshot.annotations.size(), before);
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// What the inspector's Notes tab leaves in the committed state when `text`
// is typed for the transaction of `packet` in the open session.
void type_note(TestApp& t, const std::string& packet, const std::string& text) {
  t->ui.note_target = packet;
  t->ui.note_text = text;
  t->ui.note_generation = t->model.load_generation;
}

// The note of the transaction holding `packet`: its bookmark's text.
std::optional<std::string> note_of(const SessionModel& model, const std::string& packet) {
  const TransactionRow* row = row_of_packet(model, packet);
  const PacketFocus focus = row != nullptr ? PacketFocus::of_row(*row) : PacketFocus::of_packet(packet);
  for (const SessionAnnotation& a : model.snapshot.annotations) {
    if (focus.contains(a.targetId)) return a.text;
  }
  return std::nullopt;
}

// The note of a bookmark set on exactly this packet, in a session written.
std::optional<std::string> note_in(const SessionView& snapshot, const std::string& packet) {
  for (const SessionAnnotation& a : snapshot.annotations) {
    if (a.targetId == packet) return a.text;
  }
  return std::nullopt;
}

// A row other than the selected one that has no bookmark.
std::uint64_t unmarked_other_row(const SessionModel& model) {
  for (const TransactionRow& row : model.rows) {
    if (row.seq != model.selected_transaction && !note_of(model, row.primaryPacketId.str())) return row.seq;
  }
  ADD_FAILURE() << "every row is bookmarked";
  return 0;
}

// Text typed in the Notes field and never saved is kept as the note of the
// transaction it was typed for, whatever moves the selection, and the
// session then has unsaved changes.
TEST(ReducerNotes, TypedNoteIsKeptWhenTheSelectionMoves) {
  const struct {
    const char* name;
    std::function<UiAction(const SessionModel&)> action;
  } cases[] = {
      {"click another row", [](const SessionModel& m) { return UiAction{UiAction::SelectRow{unmarked_other_row(m)}}; }},
      {"arrow down", [](const SessionModel&) { return UiAction{UiAction::MoveSelection{1}}; }},
      {"F8", [](const SessionModel&) { return UiAction{UiAction::NextError{}}; }},
      {"jump to a packet",
       [](const SessionModel& m) {
         return UiAction{UiAction::JumpToPacket{m.rows[unmarked_other_row(m) - 1].primaryPacketId.str()}};
       }},
      {"the field let go", [](const SessionModel&) { return UiAction{UiAction::KeepNote{}}; }},
  };
  for (const auto& c : cases) {
    TestApp t;
    load_stall_lab(t);
    // A row without a bookmark, selected.
    const std::uint64_t seq = unmarked_other_row(t->model);
    reduce_action(*t, UiAction::SelectRow{seq});
    const std::string packet = t->model.rows[seq - 1].primaryPacketId.str();
    ASSERT_FALSE(t->model.unsaved_changes) << c.name;
    const std::size_t marks = t->model.snapshot.annotations.size();

    type_note(t, packet, "Draft note about first stall");
    reduce_action(*t, c.action(t->model));
    EXPECT_EQ(note_of(t->model, packet), "Draft note about first stall") << c.name;
    EXPECT_EQ(t->model.snapshot.annotations.size(), marks + 1) << c.name;
    EXPECT_TRUE(t->model.unsaved_changes) << c.name;
    // Only the row it was typed for has it, wherever the selection went.
    const auto& annotations = t->model.snapshot.annotations;
    EXPECT_EQ(std::count_if(annotations.begin(), annotations.end(),
                            [](const SessionAnnotation& a) { return a.text == "Draft note about first stall"; }),
              1)
        << c.name;
    // Kept once: the same text again changes nothing.
    t->model.unsaved_changes = false;
    reduce_action(*t, UiAction::KeepNote{});
    EXPECT_FALSE(t->model.unsaved_changes) << c.name;
    EXPECT_EQ(t->model.snapshot.annotations.size(), marks + 1) << c.name;
  }
}

// An edited note replaces the saved one; a field emptied (or left with only
// spaces) removes nothing that was saved; a notice timing out keeps nothing.
TEST(ReducerNotes, EditsReplaceAndAnEmptyFieldRemovesNothing) {
  TestApp t;
  load_stall_lab(t);
  const std::string packet = *t->model.focused_packet;
  reduce_action(*t, UiAction::ToggleBookmark{packet, "first stall"});
  const std::size_t marks = t->model.snapshot.annotations.size();
  t->model.unsaved_changes = false;

  for (const char* blank : {"", "   ", "\n\t"}) {
    type_note(t, packet, blank);
    reduce_action(*t, UiAction::KeepNote{});
    EXPECT_EQ(note_of(t->model, packet), "first stall");
    EXPECT_FALSE(t->model.unsaved_changes);
  }
  type_note(t, packet, "first stall, wLength 0xFF");
  reduce_action(*t, UiAction::DismissNotice{});
  EXPECT_EQ(note_of(t->model, packet), "first stall");
  reduce_action(*t, UiAction::MoveSelection{1});
  EXPECT_EQ(note_of(t->model, packet), "first stall, wLength 0xFF");
  EXPECT_EQ(t->model.snapshot.annotations.size(), marks);
  EXPECT_TRUE(t->model.unsaved_changes);
}

// Quitting, closing the window, opening, clearing, an example or a new
// live capture with a typed note on a session with nothing else unsaved
// asks first, and Save writes the note.
TEST(ReducerNotes, ATypedNoteIsUnsavedWork) {
  const struct {
    const char* name;
    UiAction action;
    UnsavedPurpose purpose;
  } cases[] = {
      {"quit", UiAction::Quit{}, UnsavedPurpose::Closing},
      {"open", UiAction::OpenCaptureDialog{}, UnsavedPurpose::OpeningCapture},
      {"drop", UiAction::OpenCapturePath{"/tmp/other.pcapng"}, UnsavedPurpose::OpeningCapture},
      {"example", UiAction::LoadLab{2}, UnsavedPurpose::OpeningCapture},
      {"clear", UiAction::ClearTrace{}, UnsavedPurpose::ClearingTrace},
      {"new capture", UiAction::StartLiveCapture{}, UnsavedPurpose::StartingLive},
  };
  for (const auto& c : cases) {
    TestApp t;
    load_stall_lab(t);
    t->model.session_file_path = "/tmp/work/stall.qtrace";
    const std::string packet = *t->model.focused_packet;
    type_note(t, packet, "Draft note about first stall");
    reduce_action(*t, c.action);
    EXPECT_EQ(t->ui.dialog, WorkbenchDialog::UnsavedChanges) << c.name;
    EXPECT_EQ(t->ui.unsaved_purpose, c.purpose) << c.name;
    EXPECT_FALSE(closed(t)) << c.name;
    reduce_action(*t, UiAction::AnswerUnsaved{Choice::Save});
    const auto* save = std::get_if<WorkerRequest::SaveSession>(&t.log->requests.back().job);
    ASSERT_NE(save, nullptr) << c.name;
    const auto& saved = save->session.get().snapshot.annotations;
    EXPECT_TRUE(std::any_of(saved.begin(), saved.end(),
                            [](const SessionAnnotation& a) { return a.text == "Draft note about first stall"; }))
        << c.name;
  }

  // The window manager's close asks too.
  TestApp t;
  load_stall_lab(t);
  type_note(t, *t->model.focused_packet, "Draft note about first stall");
  EXPECT_FALSE(app_close_requested(*t));
  EXPECT_EQ(t->ui.dialog, WorkbenchDialog::UnsavedChanges);
  EXPECT_EQ(note_of(t->model, *t->model.focused_packet), "Draft note about first stall");
}

// Text left in the field belongs to the session it was typed in: once
// another session (here the same example again, with the same packet ids)
// is open, or the bookmark it showed was taken off, it is never kept.
TEST(ReducerNotes, TextOfAReplacedSessionOrARemovedBookmarkIsNotKept) {
  TestApp t;
  load_stall_lab(t);
  const std::string packet = *t->model.focused_packet;
  type_note(t, packet, "only in the first session");
  reduce_action(*t, UiAction::LoadLab{0});
  ASSERT_EQ(t->ui.dialog, WorkbenchDialog::UnsavedChanges);
  reduce_action(*t, UiAction::AnswerUnsaved{Choice::Discard});
  ASSERT_EQ(t->model.source, SessionSource::from_lab(0));
  ASSERT_FALSE(t->model.unsaved_changes);
  ASSERT_TRUE(row_of_packet(t->model, packet));
  const std::optional<std::string> before = note_of(t->model, packet);
  reduce_action(*t, UiAction::MoveSelection{1});
  EXPECT_EQ(note_of(t->model, packet), before);
  EXPECT_FALSE(t->model.unsaved_changes);

  // A noted bookmark taken off through the question: the text the field
  // still showed does not bring it back.
  reduce_action(*t, UiAction::SelectRow{row_of_packet(t->model, packet)->seq});
  reduce_action(*t, UiAction::ToggleBookmark{packet, "to be removed"});
  type_note(t, packet, "to be removed");
  reduce_action(*t, UiAction::ToggleBookmark{packet, ""});
  ASSERT_EQ(t->ui.dialog, WorkbenchDialog::RemoveBookmark);
  reduce_action(*t, UiAction::AnswerRemoveBookmark{true});
  EXPECT_EQ(note_of(t->model, packet), std::nullopt);
  reduce_action(*t, UiAction::MoveSelection{1});
  reduce_action(*t, UiAction::KeepNote{});
  EXPECT_EQ(note_of(t->model, packet), std::nullopt);
}

// The Bookmark button (or Ctrl+B) with typed text not yet kept: an
// unmarked transaction is bookmarked with the text as its note; a marked one
// asks about the note as typed, which Cancel keeps.
TEST(ReducerNotes, BookmarkToggleWithATypedNote) {
  TestApp t;
  load_stall_lab(t);
  const std::uint64_t seq = unmarked_other_row(t->model);
  reduce_action(*t, UiAction::SelectRow{seq});
  const std::string packet = t->model.rows[seq - 1].primaryPacketId.str();

  type_note(t, packet, "typed before the bookmark");
  reduce_action(*t, UiAction::ToggleBookmark{packet, ""});
  EXPECT_EQ(t->ui.dialog, WorkbenchDialog::None);
  EXPECT_EQ(note_of(t->model, packet), "typed before the bookmark");

  type_note(t, packet, "typed over the note");
  reduce_action(*t, UiAction::ToggleBookmark{packet, ""});
  EXPECT_EQ(t->ui.dialog, WorkbenchDialog::RemoveBookmark);
  EXPECT_EQ(t->ui.bookmark_removal, (BookmarkRemoval{packet, "typed over the note"}));
  reduce_action(*t, UiAction::AnswerRemoveBookmark{false});
  EXPECT_EQ(note_of(t->model, packet), "typed over the note");

  // Text typed for another transaction is kept there, not on the toggled one.
  const std::uint64_t other = unmarked_other_row(t->model);
  const std::string other_packet = t->model.rows[other - 1].primaryPacketId.str();
  type_note(t, packet, "stays on the first");
  reduce_action(*t, UiAction::ToggleBookmark{other_packet, ""});
  EXPECT_EQ(note_of(t->model, packet), "stays on the first");
  EXPECT_EQ(note_of(t->model, other_packet), "");
}

// Every export, the Markdown brief included, is written from the bookmarks
// and notes as they are at the moment of the export.
TEST(ReducerExports, EveryExportShowsTheSessionAsItIsNow) {
  TestApp t;
  load_stall_lab(t);
  const std::string packet = *t->model.focused_packet;
  const std::string frame = "frame " + std::to_string(*capture_frame_number(t->model, packet));
  const std::pair<DialogKind, ExportKind> kinds[] = {
      {DialogKind::ExportPcapng, ExportKind::Pcapng}, {DialogKind::ExportCsv, ExportKind::Csv},
      {DialogKind::ExportJson, ExportKind::Json},     {DialogKind::ExportText, ExportKind::Text},
      {DialogKind::ExportHtml, ExportKind::Html},     {DialogKind::ExportPdf, ExportKind::Pdf},
      {DialogKind::ExportMarkdown, ExportKind::RawBytes}};
  // Each kind exported now: the session it is written from, and the brief.
  auto exported = [&](const char* step, const std::optional<std::string>& note) {
    for (const auto& [dialog, kind] : kinds) {
      act_on_chosen_path(*t, dialog, "/tmp/out");
      const auto* job = std::get_if<WorkerRequest::Export>(&t.log->requests.back().job);
      ASSERT_NE(job, nullptr);
      ASSERT_EQ(job->kind, kind);
      EXPECT_EQ(note_in(job->session.get().snapshot, packet), note) << step;
      const std::string brief(job->raw_bytes.begin(), job->raw_bytes.end());
      if (kind != ExportKind::RawBytes) {
        EXPECT_TRUE(brief.empty()) << step;  // only the Markdown export writes the brief
        continue;
      }
      const bool listed = brief.find("\n- " + frame + (note && !note->empty() ? ": " + *note : "") + "\n") !=
                          std::string::npos;
      EXPECT_EQ(listed, note.has_value()) << step << "\n" << brief;
      if (note) {
        EXPECT_NE(brief.find("## Engineer Bookmarks & Notes"), std::string::npos) << step;
      }
    }
  };
  // The example's own bookmarks are not this packet's.
  ASSERT_EQ(note_in(t->model.snapshot, packet), std::nullopt);
  exported("before", std::nullopt);
  reduce_action(*t, UiAction::ToggleBookmark{packet, ""});
  exported("Ctrl+B", "");
  reduce_action(*t, UiAction::ToggleBookmark{packet, "Length byte 0xFF"});
  exported("Save Note", "Length byte 0xFF");
  type_note(t, packet, "Length byte 0xFF, then STALL");
  reduce_action(*t, UiAction::KeepNote{});
  exported("edited note", "Length byte 0xFF, then STALL");
  reduce_action(*t, UiAction::ToggleBookmark{packet, ""});
  reduce_action(*t, UiAction::AnswerRemoveBookmark{true});
  exported("removed", std::nullopt);
}

}  // namespace
}  // namespace quillon
