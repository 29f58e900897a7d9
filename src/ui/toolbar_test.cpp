/*
 * Drives the toolbar through a whole workbench: each test sets fields of the model, runs a frame,
 * clicks widgets by their label and compares the actions that come out. The harness does not apply
 * those actions to the model, so a test that needs the next state has to set it itself and run
 * another frame.
 */
#include "ui/toolbar.h"

#include <gtest/gtest.h>

#include "ui/testing/workbench_harness.h"

namespace quillon {
namespace {

using testing::WorkbenchHarness;

// Pause and Resume expect the same TogglePause action, so the label is what tells the two states
// apart.
TEST(Toolbar, CaptureControlsFollowTheCaptureState) {
  struct Case {
    CaptureStatus status;
    std::vector<std::pair<std::string, UiAction>> buttons;
    std::vector<std::string> hidden;
  };
  const Case cases[] = {
      {CaptureStatus::Idle, {{"Capture", UiAction::StartLiveCapture{}}}, {"Stop", "Pause", "Resume"}},
      {CaptureStatus::Starting,
       {{"Stop", UiAction::StopLiveCapture{}}, {"Pause", UiAction::TogglePause{}}},
       {"Capture", "Resume"}},
      {CaptureStatus::Running,
       {{"Stop", UiAction::StopLiveCapture{}}, {"Pause", UiAction::TogglePause{}}},
       {"Capture", "Resume"}},
      {CaptureStatus::Paused,
       {{"Stop", UiAction::StopLiveCapture{}}, {"Resume", UiAction::TogglePause{}}},
       {"Capture", "Pause"}},
  };
  for (const Case& c : cases) {
    for (const auto& [label, action] : c.buttons) {
      // A new harness for each button keeps the count of actions at exactly one per click.
      WorkbenchHarness w;
      w.model.snapshot.state.status = c.status;
      w.frame();
      // The lookup is limited to the part below the title bar, so that a text in the bar itself
      // cannot be taken for a toolbar button.
      for (const std::string& hidden : c.hidden) EXPECT_FALSE(w.widget_below_title(hidden)) << hidden;
      ASSERT_TRUE(w.click_widget(label, true)) << label;
      ASSERT_EQ(w.actions.size(), 1u) << label;
      EXPECT_EQ(w.actions[0], action) << label;
    }
  }
}

TEST(Toolbar, StartButtonReadsEnableCaptureOnlyAfterANotReadyAnswer) {
  struct Case {
    std::string state;
    bool any_readable;
    std::string label;
  };
  // The pairs show that either condition suffices: "ready" without a readable node and
  // "root-warning" with one both read as plain capture. "unsupported" does so with neither, as it
  // stands for no answer yet.
  const std::vector<Case> cases{{"unsupported", false, "Capture"},
                                {"ready", false, "Capture"},
                                {"ready", true, "Capture"},
                                {"fix-access", false, "Enable Capture"},
                                {"load-usbmon", false, "Enable Capture"},
                                // Root reads every node: access is there, the state only warns.
                                {"root-warning", true, "Capture"},
                                {"root-warning", false, "Enable Capture"}};
  for (const auto& [state, any_readable, label] : cases) {
    WorkbenchHarness w;
    w.model.readiness.state = state;
    w.model.readiness.anyReadable = any_readable;
    w.frame();
    ASSERT_TRUE(w.click_widget(label, true)) << state;
    ASSERT_EQ(w.actions.size(), 1u) << state;
    // The action is the same under both labels; only the wording depends on readiness.
    EXPECT_TRUE(w.actions[0].as<UiAction::StartLiveCapture>()) << state;
  }
}

// The repair button is the third choice in the toolbar, so this also relies on a fresh model being
// neither live nor in need of setup.
TEST(Toolbar, UsbPcapSetupOnlyWithWindowsAdaptersNoneAvailable) {
  WorkbenchHarness w;
  CaptureAdapter windows;
  windows.platform = HostPlatform::Windows;
  windows.status = AdapterStatus::MissingDependency;
  w.model.adapters = {windows};
  w.frame();
  ASSERT_TRUE(w.click_widget("Setup USBPcap"));
  ASSERT_EQ(w.actions.size(), 1u);
  EXPECT_TRUE(w.actions[0].as<UiAction::RepairUsbPcap>());

  CaptureAdapter linux_adapter;
  linux_adapter.platform = HostPlatform::Linux;
  linux_adapter.status = AdapterStatus::Available;
  // The Windows adapter still lacks its dependency here; the available Linux one alone makes the
  // offer go away.
  w.model.adapters = {windows, linux_adapter};
  w.frame();
  EXPECT_FALSE(w.widget("Setup USBPcap"));
  EXPECT_TRUE(w.widget_below_title("Capture"));
  w.model.adapters = {linux_adapter};
  // Asks the flags directly, so no frame is needed after the adapters change.
  EXPECT_FALSE(toolbar_flags(w.model).usbpcap_offered);
}

TEST(Toolbar, TriggerOpensTheDialogWithTheFormFilledAndPushesNothing) {
  WorkbenchHarness w;
  w.model.stop_trigger.enabled = true;
  w.model.stop_trigger.text = "STALL";
  w.frame();
  const orvik::WidgetInfo* trigger = w.info("Trigger");
  ASSERT_TRUE(trigger);
  // The button looks pressed because the model's trigger is enabled, not because the dialog is
  // open.
  EXPECT_TRUE(trigger->selected.value_or(false));
  w.click_widget("Trigger");
  EXPECT_TRUE(w.actions.empty());
  EXPECT_EQ(w.draft.dialog, WorkbenchDialog::Trigger);
  // The draft was never given this text by the test, so it can only have come from the model when
  // the button was clicked.
  EXPECT_EQ(w.draft.trigger_text, "STALL");
  EXPECT_TRUE(w.draft.trigger_enabled);
}

TEST(Toolbar, IconButtonsAndTabs) {
  const std::vector<std::pair<std::string, UiAction>> buttons{
      {"Toggle Devices Sidebar", UiAction::ToggleLeftSidebar{}},
      {"Clear", UiAction::ClearTrace{}},
      {"Save Session (.qtrace)\u2026", UiAction::SaveSessionDialog{}},
      {"Open Capture (.qtrace / .pcap / .pcapng)\u2026", UiAction::OpenCaptureDialog{}},
  };
  for (const auto& [label, action] : buttons) {
    WorkbenchHarness w;
    w.frame();
    ASSERT_TRUE(w.click_widget(label)) << label;
    ASSERT_EQ(w.actions.size(), 1u) << label;
    EXPECT_EQ(w.actions[0], action) << label;
  }

  WorkbenchHarness w;
  // Several frames, because an action sent by mistake while drawing would pile up unseen by a test
  // that looks only after clicks.
  for (int i = 0; i < 5; ++i) w.frame();
  EXPECT_TRUE(w.actions.empty());  // drawing the tabs pushes nothing
  w.click_widget("Descriptors");
  ASSERT_EQ(w.actions.size(), 1u);
  EXPECT_EQ(w.actions[0], UiAction(UiAction::SetWorkspaceTab{WorkspaceTab::Descriptors}));
  w.click_widget("Trace");  // the model still shows the trace: choosing it again is a change back
  // Set by hand, since the earlier click only recorded an action. With the descriptors already
  // shown, clicking their tab is no change and sends nothing. The check for an empty list also
  // relies on the harness dropping the actions of earlier clicks.
  w.model.descriptors_workspace = true;
  w.frame();
  w.click_widget("Descriptors");
  EXPECT_TRUE(w.actions.empty());
}

}  // namespace
}  // namespace quillon
