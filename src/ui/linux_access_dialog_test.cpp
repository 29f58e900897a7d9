/*
 * Checks the access dialog at three levels: the status and request functions called directly, the
 * body alone through Body, and the whole dialog through DialogHarness with a model and draft the
 * test fills in. Widgets are found by their English labels, so the wording is part of what is
 * checked. After a click, the tests compare the requests or actions recorded and the draft left
 * behind, not the effect of carrying an action out.
 */
#include "ui/linux_access_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "orvik-core/host/testing/harness.h"
#include "orvik-core/theme/fonts.h"
#include "ui/dialog_catalog.h"
#include "ui/testing/dialog_harness.h"

namespace quillon {
namespace {

using testing::DialogHarness;

// The commands of worker_answer as linux_commands_text must join them. Change this together with
// the lists in worker_answer and ReadsTheModelsReadiness, or the label lookups and copy checks
// fail.
constexpr const char* kCommands = "sudo modprobe usbmon\nsudo setfacl -m u:$USER:r /dev/usbmon*";

// Commands are filled in for both answers, since the dialog shows them whether or not access is
// ready; only a ready answer names nodes. can_repair keeps its default of true.
LinuxAccessStatus worker_answer(bool ready) {
  LinuxAccessStatus s;
  s.ready = ready;
  if (ready) s.readable_nodes = {"/dev/usbmon0", "/dev/usbmon3"};
  s.commands = {"sudo modprobe usbmon", "sudo setfacl -m u:$USER:r /dev/usbmon*"};
  return s;
}

// The body alone in a window, as the dialog draws it.
struct Body {
  orvik::testing::Harness h{orvik::testing::HarnessOptions{{800.0f, 600.0f}}};
  LinuxAccessRequests requests;
  // The fonts are set up before the first frame because the body asks for the proportional and
  // monospace ones by name.
  Body() {
    orvik::register_kit_fonts(h.ctx());
    h.update_fonts();
  }
  // Clears the requests first, as the real dialog starts each frame with new ones. A request from
  // an earlier frame must be copied before the next draw.
  void draw(const LinuxAccessStatus& status, const std::optional<HelperOutput>& repair) {
    requests = {};
    h.frame([&](orvik::Ui& ui) {
      draw_linux_access_body(ui, status, repair, dialog_catalog_in(orvik::Language::English), requests);
    });
  }
  // Matches the whole label, not a part of it, and gives null when no widget of the last frame has
  // it.
  const orvik::WidgetInfo* info(const std::string& label) const {
    for (const auto& w : h.last().widgets) {
      if (w.label == label) return &w;
    }
    return nullptr;
  }
};

TEST(LinuxAccessDialog, BeforeFirstAnswer) {
  EXPECT_EQ(linux_access_status(initial_session_state()).ready, false);
  EXPECT_TRUE(linux_access_status(initial_session_state()).commands.empty());

  DialogHarness t;
  t.draft.dialog = WorkbenchDialog::LinuxAccess;
  t.open();
  EXPECT_TRUE(t.info("ACCESS REQUIRED"));
  EXPECT_TRUE(t.info("Linux usbmon Capture Access"));
  // With no commands the body ends after the card, so the copy button and its caption are both
  // absent.
  EXPECT_FALSE(t.info("Copy Commands"));
  EXPECT_FALSE(t.info("Manual terminal fallback:"));
}

TEST(LinuxAccessDialog, ReadyListsReadableNodes) {
  Body b;
  b.draw(worker_answer(true), std::nullopt);
  EXPECT_TRUE(b.info("READY"));
  EXPECT_TRUE(b.info("Capture ready \u00b7 readable adapters: /dev/usbmon0, /dev/usbmon3"));
  // The command box is a single label holding both lines, so this finds it only if the join is
  // exact.
  EXPECT_TRUE(b.info(kCommands));
}

TEST(LinuxAccessDialog, RepairReplyShown) {
  Body b;
  HelperOutput failed;
  failed.message = "pkexec was dismissed";
  b.draw(worker_answer(false), failed);
  EXPECT_TRUE(b.info("ACCESS REQUIRED"));
  EXPECT_TRUE(b.info("pkexec was dismissed"));
  const orvik::WidgetInfo* copy = b.info("Copy Commands");
  ASSERT_TRUE(copy);

  // Copy Commands hands over the joined lines, one line feed between them.
  b.h.move_pointer(copy->rect.center());
  b.draw(worker_answer(false), failed);
  b.h.press();
  b.draw(worker_answer(false), failed);
  // The next draw clears the requests, so those of the press frame are saved. They are used only
  // if the release frame holds no copy, which lets the test pass whichever of the two frames
  // reports the click.
  LinuxAccessRequests pressed = b.requests;
  b.h.release();
  b.draw(worker_answer(false), failed);
  if (!b.requests.copy) b.requests = pressed;
  ASSERT_TRUE(b.requests.copy);
  EXPECT_EQ(*b.requests.copy, kCommands);
}

// The worker's answer in the model reaches the dialog, Copy Commands included.
TEST(LinuxAccessDialog, ReadsTheModelsReadiness) {
  DialogHarness t;
  t.model.readiness.anyReadable = true;
  t.model.readiness.readableNodes = {"/dev/usbmon0", "/dev/usbmon3"};
  // An unreadable node must stay out of the list: the label expected below names only nodes 0 and
  // 3.
  t.model.readiness.unreadableNodes = {"/dev/usbmon1"};
  t.model.readiness.manualCommands = {"sudo modprobe usbmon", "sudo setfacl -m u:$USER:r /dev/usbmon*"};
  t.draft.dialog = WorkbenchDialog::LinuxAccess;
  t.open();
  EXPECT_TRUE(t.info("READY"));
  EXPECT_TRUE(t.info("Capture ready \u00b7 readable adapters: /dev/usbmon0, /dev/usbmon3"));
  ASSERT_TRUE(t.click_widget("Copy Commands"));
  ASSERT_EQ(t.actions.size(), 1u);
  EXPECT_EQ(t.actions[0], UiAction(UiAction::CopyText{"usbmon commands", kCommands}));
  EXPECT_EQ(t.draft.dialog, WorkbenchDialog::LinuxAccess);
}

// All three requests are set in one call to fix their order; the second half passes modal_closed
// as false, so the close comes from the request flag alone.
TEST(LinuxAccessDialog, RequestsBecomeActionsInOrder) {
  UiState draft;
  draft.dialog = WorkbenchDialog::LinuxAccess;
  draft.live_start_pending = true;
  UiActions actions;
  LinuxAccessRequests r;
  r.copy = kCommands;
  r.repair = true;
  r.refresh = true;
  apply_linux_access_requests(r, false, draft, actions);
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0], UiAction(UiAction::CopyText{"usbmon commands", kCommands}));
  EXPECT_TRUE(actions[1].as<UiAction::RepairLinuxCapture>());
  EXPECT_TRUE(actions[2].as<UiAction::RefreshSetupStatus>());
  EXPECT_EQ(draft.dialog, WorkbenchDialog::LinuxAccess);  // copy, repair and refresh leave it open
  EXPECT_TRUE(draft.live_start_pending);

  actions.clear();
  LinuxAccessRequests close;
  close.close = true;
  apply_linux_access_requests(close, false, draft, actions);
  // Closing writes to the draft only, so the list stays empty.
  EXPECT_TRUE(actions.empty());
  EXPECT_EQ(draft.dialog, WorkbenchDialog::None);
  EXPECT_FALSE(draft.live_start_pending);
}

TEST(LinuxAccessDialog, FooterButtons) {
  DialogHarness t;
  t.draft.dialog = WorkbenchDialog::LinuxAccess;
  t.draft.live_start_pending = true;
  t.open();
  ASSERT_TRUE(t.click_widget("Enable Access (pkexec)"));
  ASSERT_EQ(t.actions.size(), 1u);
  EXPECT_TRUE(t.actions[0].as<UiAction::RepairLinuxCapture>());
  ASSERT_TRUE(t.click_widget("Refresh"));
  // One again, not two: the list holds just what the latest click pushed.
  ASSERT_EQ(t.actions.size(), 1u);
  EXPECT_TRUE(t.actions[0].as<UiAction::RefreshSetupStatus>());
  EXPECT_EQ(t.draft.dialog, WorkbenchDialog::LinuxAccess);
  ASSERT_TRUE(t.click_widget("Close"));  // the footer's Close comes after the header's X in the list
  EXPECT_EQ(t.draft.dialog, WorkbenchDialog::None);
  EXPECT_FALSE(t.draft.live_start_pending);
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// Once the repair said pkexec is not installed, the dialog stops offering
// it; any other failed repair may be tried again.
TEST(LinuxAccessDialog, NoPkexecButtonOnceItIsKnownMissing) {
  // The second message also names pkexec and a failure but begins differently, so the button must
  // remain; only the first has the beginning that linux_access_status looks for.
  const struct {
    const char* message;
    bool success;
    bool offered;
  } cases[] = {
      {"pkexec is not installed; copy and run the terminal command below instead.", false, false},
      {"Failed to launch pkexec: Permission denied", false, true},
      {"Authorization was cancelled.", false, true},
  };
  for (const auto& c : cases) {
    // A new harness for each case keeps one reply from reaching the next.
    DialogHarness t;
    HelperOutput repair;
    repair.success = c.success;
    repair.message = c.message;
    t.model.repair_result = repair;
    t.draft.dialog = WorkbenchDialog::LinuxAccess;
    t.open();
    EXPECT_TRUE(t.info(c.message)) << c.message;  // the reason stays shown
    EXPECT_EQ(t.info("Enable Access (pkexec)") != nullptr, c.offered) << c.message;
    EXPECT_TRUE(t.info("Refresh")) << c.message;
    // The explanation points at the button only while it is shown.
    const auto says = [&](std::string_view part) {
      // Searches within labels, because only a phrase of the longer explanation is given.
      return std::any_of(t.h().last().widgets.begin(), t.h().last().widgets.end(),
                         [&](const orvik::WidgetInfo& w) { return w.label.find(part) != std::string::npos; });
    };
    // The two phrases belong to the two explanations, so each case must show one and not the
    // other.
    EXPECT_EQ(says("Click below to enable automatically"), c.offered) << c.message;
    EXPECT_EQ(says("Run the commands below in a terminal"), !c.offered) << c.message;
  }
}

}  // namespace
}  // namespace quillon
