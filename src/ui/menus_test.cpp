#include "ui/menus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "orvik-core/components/testing/control_test_support.h"
#include "orvik-core/i18n/window.h"
#include "ui/testing/workbench_harness.h"

namespace quillon {
namespace {

using testing::WorkbenchHarness;

bool has(const WorkbenchHarness& w, const std::string& label) { return w.widget(label).has_value(); }

// Opens the menu under the title `title`.
void open_menu(WorkbenchHarness& w, const std::string& title) {
  w.frame();
  ASSERT_TRUE(w.click_widget(title)) << title;
  w.frame();
}

// The hint painted on the row labelled `row`: the text shapes on the row's line right of its label.
std::vector<std::string> texts_on_row(const WorkbenchHarness& w, const std::string& row) {
  const auto r = w.widget(row);
  if (!r) return {};
  return orvik::testing::texts_in(w.last(), orvik::Rect({r->min.x, r->min.y + 2.0f}, {r->max.x, r->max.y - 2.0f}));
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(FileMenu, RowsHintsAndChoosingARowClosesTheMenuAndPushesOnce) {
  WorkbenchHarness w;
  open_menu(w, "File");
  const std::string open = "Open Capture (.qtrace / .pcap / .pcapng)\u2026";
  const std::string save = "Save Session (.qtrace)\u2026";
  ASSERT_TRUE(has(w, open));
  EXPECT_TRUE(has(w, "Quick Start & Recents"));
  EXPECT_TRUE(has(w, "Example Captures"));
  EXPECT_TRUE(has(w, save));
  EXPECT_TRUE(contains(texts_on_row(w, open), "Ctrl+O"));
  EXPECT_TRUE(contains(texts_on_row(w, save), "Ctrl+S"));

  w.click_widget(open);
  ASSERT_EQ(w.actions.size(), 1u);
  EXPECT_TRUE(w.actions[0].as<UiAction::OpenCaptureDialog>());
  for (int i = 0; i < 3; ++i) w.frame();
  // (The toolbar's open button carries the same text as its tooltip.)
  EXPECT_FALSE(has(w, "Quick Start & Recents"));
  EXPECT_TRUE(w.actions.empty());
}

TEST(FileMenu, QuickStartSetsTheStartScreenInTheDraft) {
  WorkbenchHarness w;
  open_menu(w, "File");
  w.click_widget("Quick Start & Recents");
  EXPECT_TRUE(w.actions.empty());
  EXPECT_TRUE(w.draft.show_start_screen);
}

TEST(FileMenu, ExampleCapturesOfferFourLabsWithoutTheSecond) {
  WorkbenchHarness w;
  open_menu(w, "File");
  const auto examples = w.widget("Example Captures");
  ASSERT_TRUE(examples);
  w.h().move_pointer(examples->center());
  for (int i = 0; i < 3; ++i) w.frame();
  const std::vector<std::pair<std::string, std::uint8_t>> labs{{"STM32H7 \u2014 Bulk STALL & BOS Failure", 0},
                                                                {"HID Keyboard & Mouse \u2014 Jitter", 2},
                                                                {"CDC-ACM Modem \u2014 AT Handshake", 3},
                                                                {"Mass Storage BOT \u2014 SCSI Error", 4}};
  for (const auto& lab : labs) EXPECT_TRUE(has(w, lab.first)) << lab.first;
  // Move along the row into the sub-menu, then choose.
  const auto row = w.widget(labs[1].first);
  ASSERT_TRUE(row);
  w.h().move_pointer({examples->max.x - 4.0f, examples->center().y});
  w.frame();
  w.click(row->center());
  ASSERT_EQ(w.actions.size(), 1u);
  EXPECT_EQ(w.actions[0], UiAction(UiAction::LoadLab{2}));
  for (int i = 0; i < 3; ++i) w.frame();
  EXPECT_FALSE(has(w, labs[1].first));
}

TEST(CaptureMenu, RowsFollowTheCaptureState) {
  struct Case {
    CaptureStatus status;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
    std::string with_f5;
  };
  const Case cases[] = {
      {CaptureStatus::Idle, {"Start Live Capture"}, {"Pause Capture", "Resume Capture", "Stop Capture"}, "Start Live Capture"},
      {CaptureStatus::Starting, {"Pause Capture", "Stop Capture"}, {"Start Live Capture", "Resume Capture"}, "Stop Capture"},
      {CaptureStatus::Running, {"Pause Capture", "Stop Capture"}, {"Start Live Capture", "Resume Capture"}, "Stop Capture"},
      {CaptureStatus::Paused, {"Resume Capture", "Stop Capture"}, {"Start Live Capture", "Pause Capture"}, "Stop Capture"},
      {CaptureStatus::Failed, {"Start Live Capture"}, {"Stop Capture"}, "Start Live Capture"},
  };
  for (const Case& c : cases) {
    WorkbenchHarness w;
    w.model.snapshot.state.status = c.status;
    open_menu(w, "Capture");
    for (const std::string& row : c.shown) EXPECT_TRUE(has(w, row)) << row;
    for (const std::string& row : c.hidden) EXPECT_FALSE(has(w, row)) << row;
    for (const char* row : {"Clear Trace", "Capture Stop Trigger\u2026", "Refresh Adapters & Devices",
                            "Linux usbmon Access\u2026"})
      EXPECT_TRUE(has(w, row)) << row;
    EXPECT_TRUE(contains(texts_on_row(w, c.with_f5), "F5"));
  }
}

TEST(CaptureMenu, RowsPushTheirActions) {
  struct Case {
    CaptureStatus status;
    std::string row;
    UiAction action;
  };
  const Case cases[] = {
      {CaptureStatus::Idle, "Start Live Capture", UiAction::StartLiveCapture{}},
      {CaptureStatus::Running, "Pause Capture", UiAction::TogglePause{}},
      {CaptureStatus::Paused, "Resume Capture", UiAction::TogglePause{}},
      {CaptureStatus::Running, "Stop Capture", UiAction::StopLiveCapture{}},
      {CaptureStatus::Idle, "Clear Trace", UiAction::ClearTrace{}},
      {CaptureStatus::Idle, "Refresh Adapters & Devices", UiAction::RefreshSetupStatus{}},
  };
  for (const Case& c : cases) {
    WorkbenchHarness w;
    w.model.snapshot.state.status = c.status;
    open_menu(w, "Capture");
    w.click_widget(c.row);
    ASSERT_EQ(w.actions.size(), 1u) << c.row;
    EXPECT_EQ(w.actions[0], c.action) << c.row;
  }
}

TEST(CaptureMenu, TriggerRowFillsTheFormAndOpensTheDialog) {
  WorkbenchHarness w;
  w.model.stop_trigger.enabled = true;
  w.model.stop_trigger.packetLimit = 1000;
  w.model.stop_trigger.direction = UsbDirection::In;
  w.draft.trigger_text = "stale";
  w.draft.trigger_endpoint = "stale";
  open_menu(w, "Capture");
  w.click_widget("Capture Stop Trigger\u2026");
  EXPECT_TRUE(w.actions.empty());
  EXPECT_EQ(w.draft.dialog, WorkbenchDialog::Trigger);
  EXPECT_TRUE(w.draft.trigger_enabled);
  EXPECT_EQ(w.draft.trigger_limit, "1000");
  EXPECT_EQ(w.draft.trigger_text, "");
  EXPECT_EQ(w.draft.trigger_endpoint, "");

  w.draft.dialog = WorkbenchDialog::None;  // the open dialog keeps the menu bar out of reach
  open_menu(w, "Capture");
  w.click_widget("Linux usbmon Access\u2026");
  EXPECT_EQ(w.draft.dialog, WorkbenchDialog::LinuxAccess);
}

TEST(LoadTriggerForm, CopiesEveryFormFieldAndNothingElse) {
  UiState draft;
  draft.trigger_hex = "old";
  draft.trigger_limit = "5";
  CaptureTrigger empty;
  load_trigger_form(empty, draft);
  EXPECT_EQ(draft.trigger_endpoint, "");
  EXPECT_EQ(draft.trigger_text, "");
  EXPECT_EQ(draft.trigger_hex, "");
  EXPECT_EQ(draft.trigger_limit, "");
  EXPECT_FALSE(draft.trigger_enabled);
  EXPECT_FALSE(draft.trigger_status_error);

  CaptureTrigger full;
  full.enabled = true;
  full.statusError = true;
  full.endpoint = "0x81";
  full.text = "STALL";
  full.hex = "de ad";
  full.packetLimit = 18446744073709551615ull;
  full.transferType = UsbTransferType::Bulk;
  load_trigger_form(full, draft);
  EXPECT_TRUE(draft.trigger_enabled);
  EXPECT_TRUE(draft.trigger_status_error);
  EXPECT_EQ(draft.trigger_endpoint, "0x81");
  EXPECT_EQ(draft.trigger_text, "STALL");
  EXPECT_EQ(draft.trigger_hex, "de ad");
  EXPECT_EQ(draft.trigger_limit, "18446744073709551615");
}

TEST(ViewMenu, ChecksTheShownTabOnlyAndPushesItsActions) {
  for (bool descriptors : {false, true}) {
    WorkbenchHarness w;
    w.model.descriptors_workspace = descriptors;
    open_menu(w, "View");
    ASSERT_TRUE(w.info("Trace") && w.info("Descriptors"));
    // The toolbar's tabs carry the same labels: pick the menu rows, which report a check state.
    int checked = 0;
    for (const orvik::WidgetInfo& i : w.last().widgets) {
      if (i.checked && *i.checked) {
        ++checked;
        EXPECT_EQ(i.label, descriptors ? "Descriptors" : "Trace");
      }
    }
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(has(w, "Toggle Devices Sidebar"));
    w.click_widget("Toggle Bus Oscilloscope");
    ASSERT_EQ(w.actions.size(), 1u);
    EXPECT_TRUE(w.actions[0].as<UiAction::ToggleOscilloscope>());
  }
}

TEST(ExportMenu, RowsPushTheirExports) {
  const std::vector<std::pair<std::string, UiAction>> rows{
      {"Save Session (.qtrace)\u2026", UiAction::SaveSessionDialog{}},
      {"Export Wireshark Capture (.pcapng)\u2026", UiAction::ExportDialog{1}},
      {"Export CSV Table (.csv)\u2026", UiAction::ExportDialog{2}},
      {"Export JSON (.json)\u2026", UiAction::ExportDialog{5}},
      {"Export Plain Text (.txt)\u2026", UiAction::ExportDialog{6}},
      {"Export Capture Report (.pdf)\u2026", UiAction::ExportDialog{4}},
      {"Export HTML Report (.html)\u2026", UiAction::ExportDialog{3}},
      {"Export Capture Summary (.md)\u2026", UiAction::ExportDialog{7}},
      {"Copy Capture Summary", UiAction::CopyTraceSummary{}},
  };
  for (const auto& [row, action] : rows) {
    WorkbenchHarness w;
    open_menu(w, "Export");
    if (row == "Copy Capture Summary") {
      EXPECT_TRUE(contains(texts_on_row(w, row), "Ctrl+Shift+C"));
    }
    ASSERT_TRUE(w.click_widget(row)) << row;
    ASSERT_EQ(w.actions.size(), 1u) << row;
    EXPECT_EQ(w.actions[0], action) << row;
  }
}

TEST(ToolsMenu, FindInTraceFocusesTheFilterAndShowsTheTrace) {
  WorkbenchHarness w;
  w.model.descriptors_workspace = true;
  open_menu(w, "Tools");
  EXPECT_TRUE(contains(texts_on_row(w, "Jump to Next Error"), "F8"));
  EXPECT_TRUE(contains(texts_on_row(w, "Find in Trace\u2026"), "Ctrl+F"));
  w.click_widget("Find in Trace\u2026");
  ASSERT_EQ(w.actions.size(), 1u);
  EXPECT_EQ(w.actions[0], UiAction(UiAction::SetWorkspaceTab{WorkspaceTab::Trace}));
  EXPECT_TRUE(w.draft.focus_filter);

  open_menu(w, "Tools");
  w.click_widget("Settings\u2026");
  EXPECT_EQ(w.draft.dialog, WorkbenchDialog::Settings);
}

TEST(HelpMenu, AboutRowNamesTheProductInEveryLanguage) {
  const std::vector<std::pair<orvik::Language, std::string>> cases{
      {orvik::Language::English, "About Quillon"},
      {orvik::Language::SimplifiedChinese, "关于 Quillon"},
      {orvik::Language::German, "Über Quillon"},
  };
  for (const auto& [language, about] : cases) {
    WorkbenchHarness w;
    orvik::set_language(w.ctx(), language);
    const std::string help = language == orvik::Language::SimplifiedChinese ? "帮助"
                             : language == orvik::Language::German        ? "Hilfe"
                                                                          : "Help";
    open_menu(w, help);
    EXPECT_TRUE(has(w, about)) << about;
    if (language == orvik::Language::German) {
      EXPECT_TRUE(has(w, "Keyboard Shortcuts"));  // the application's texts stay English
    }
    w.click_widget(about);
    EXPECT_EQ(w.draft.dialog, WorkbenchDialog::About);
  }
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

TEST(MenuKeys, ArrowsInAnOpenMenuMoveItsRowsAndNotTheTraceSelection) {
  testing::WorkbenchHarness w;
  w.frame();
  ASSERT_TRUE(w.click_widget("View"));
  w.h().move_pointer({690.0f, 500.0f});
  w.frame();
  w.h().key(orvik::Key::ArrowDown);
  w.frame();
  EXPECT_TRUE(w.actions.empty());
  w.h().key(orvik::Key::ArrowDown);
  w.frame();
  w.frame();
  EXPECT_TRUE(w.actions.empty());
  // Enter chooses the focused row: the second one, Descriptors.
  w.h().key(orvik::Key::Enter);
  w.frame();
  ASSERT_EQ(w.actions.size(), 1u);
  EXPECT_EQ(w.actions[0], UiAction(UiAction::SetWorkspaceTab{WorkspaceTab::Descriptors}));
  // With the menu closed and nothing focused, the same key moves the trace selection once.
  for (int i = 0; i < 3; ++i) w.frame();
  w.ctx().surrender_focus(w.ctx().focused());
  w.frame();
  w.h().key(orvik::Key::ArrowDown);
  w.frame();
  ASSERT_EQ(w.actions.size(), 1u);
  EXPECT_EQ(w.actions[0], UiAction(UiAction::MoveSelection{1}));
}

}  // namespace
}  // namespace quillon
