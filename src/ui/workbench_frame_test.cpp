/*
 * These tests run whole frames through a harness and check what each one leaves behind: the
 * actions pushed, the repaint request, the draft's notice timer, the installed theme and the
 * shapes drawn. A test edits the harness's model or draft, or moves its clock, and the next frame
 * shows the effect. The harness's action list holds the latest frame's pushes, so it has to be
 * read before another frame runs. The tone and colour tables are tested directly, without a frame.
 */
#include "ui/workbench_frame.h"

#include <gtest/gtest.h>

#include "app/frame/app_palette.h"
#include "orvik-core/components/testing/control_test_support.h"
#include "orvik-core/theme/theme.h"
#include "ui/testing/workbench_harness.h"
#include "ui/view_tones.h"

namespace quillon {
namespace {

using testing::WorkbenchHarness;

// The default texts matter: two calls with no texts given produce equal titles and bodies, which
// the timer tests rely on to mean the same notice.
Notice notice(NoticeSeverity severity, std::string title = "Saved", std::string body = "session.qtrace") {
  return Notice{std::move(title), std::move(body), severity};
}

// as<>() yields null for an action of another kind, so each comparison adds 0 or 1.
std::size_t count_dismiss(const UiActions& actions) {
  std::size_t n = 0;
  for (const UiAction& a : actions) n += a.as<UiAction::DismissNotice>() != nullptr;
  return n;
}

TEST(WorkbenchFrame, IdleFramePushesNothingAndAsksForNoRepaint) {
  WorkbenchHarness w;
  // Only the last of the forty frames is checked, so earlier ones may still ask for repaints while
  // layouts settle.
  for (int i = 0; i < 40; ++i) w.frame();
  EXPECT_TRUE(w.actions.empty());
  // Nothing changes, so nothing asks for another frame: the shell sleeps.
  EXPECT_FALSE(w.h().last().repaint_requested);
  EXPECT_FALSE(w.h().last().repaint_after.has_value());
}

TEST(WorkbenchFrame, CloseButtonPushesExactlyOneQuit) {
  WorkbenchHarness w;
  w.frame();
  ASSERT_TRUE(w.widget("Close"));
  w.click_widget("Close");
  ASSERT_EQ(w.actions.size(), 1u);
  EXPECT_TRUE(w.actions[0].as<UiAction::Quit>());
  // Minimize and maximize act on the window themselves.
  w.frame();
  w.click_widget("Maximize");
  EXPECT_TRUE(w.actions.empty());
}

TEST(WorkbenchFrame, InfoNoticeExpiresAtFiveSecondsAndErrorNever) {
  for (NoticeSeverity severity : {NoticeSeverity::Info, NoticeSeverity::Success}) {
    WorkbenchHarness w;
    for (int i = 0; i < 10; ++i) w.frame();  // layouts settle
    w.model.notice = notice(severity);
    w.frame();
    EXPECT_EQ(count_dismiss(w.actions), 0u);
    // One repaint at the deadline, none before: an idle window still dismisses on time.
    ASSERT_TRUE(w.h().last().repaint_after);
    // repaint_after is a delay counted from this frame, not a point on the clock, so it is about
    // the full five seconds on the frame that first sees the notice.
    EXPECT_NEAR(*w.h().last().repaint_after, 5.0, 0.05);
    // The two steps bracket the deadline: 4.9 s is just short of it, and 4.9 + 0.2 = 5.1 s is just
    // past it.
    w.h().advance_time(4.9);
    w.frame();
    EXPECT_EQ(count_dismiss(w.actions), 0u);
    w.h().advance_time(0.2);
    w.frame();
    ASSERT_EQ(count_dismiss(w.actions), 1u);
    // The dismissal names the notice it timed, so a newer one survives it.
    EXPECT_EQ(w.actions[0].as<UiAction::DismissNotice>()->only_if,
              std::make_pair(std::string("Saved"), std::string("session.qtrace")));
  }
  for (NoticeSeverity severity : {NoticeSeverity::Warning, NoticeSeverity::Error}) {
    WorkbenchHarness w;
    w.model.notice = notice(severity);
    w.frame();
    w.h().advance_time(3600.0);
    w.frame();
    EXPECT_EQ(count_dismiss(w.actions), 0u);
    // An unset key shows that no timer was started at all, rather than one with a very long
    // deadline.
    EXPECT_FALSE(w.draft.notice_timer.key);
  }
}

// The timer recognises a notice by its text. If the first frame is at time t, the deadline is t +
// 5 and stays there when equal text is set again at t + 3.
TEST(WorkbenchFrame, SameNoticeKeepsItsDeadlineAndAChangedBodyRestarts) {
  WorkbenchHarness w;
  w.model.notice = notice(NoticeSeverity::Info);
  w.frame();
  const double deadline = w.draft.notice_timer.deadline;
  w.h().advance_time(3.0);
  w.model.notice = notice(NoticeSeverity::Info);  // the same text again
  w.frame();
  EXPECT_EQ(w.draft.notice_timer.deadline, deadline);
  w.model.notice = notice(NoticeSeverity::Info, "Saved", "other.qtrace");
  w.frame();
  // The new body restarts the timer at t + 3, so the deadline becomes t + 8, three seconds later
  // than before; 2.9 leaves room for rounding.
  EXPECT_GT(w.draft.notice_timer.deadline, deadline + 2.9);
  // This reaches t + 6, past the old deadline but before the new one, so a dismissal here would
  // mean the old deadline was still in force.
  w.h().advance_time(3.0);
  w.frame();
  EXPECT_EQ(count_dismiss(w.actions), 0u);
  w.model.notice.reset();
  w.frame();
  // A key left behind would match a later notice with the same text and give it the old deadline.
  EXPECT_FALSE(w.draft.notice_timer.key);
}

TEST(WorkbenchFrame, ClickOnTheStatusBarDismissesANotice) {
  WorkbenchHarness w;
  w.frame();
  w.click({690.0f, 860.0f - 14.0f});
  EXPECT_TRUE(w.actions.empty());  // no notice: the bar is no click target
  w.model.notice = notice(NoticeSeverity::Error);
  // The notice is drawn once before the click, so the bar is already a click target when the
  // pointer arrives.
  w.frame();
  w.click({690.0f, 860.0f - 14.0f});
  ASSERT_EQ(w.actions.size(), 1u);
  // A click dismisses with a default only_if, unlike expiry, which names the title and body it
  // timed.
  EXPECT_EQ(w.actions[0], UiAction(UiAction::DismissNotice{}));
}

TEST(StatusTone, NoticeThenHexFilterThenCaptureState) {
  // One row of inputs and the expected tone; an unset severity means no notice, and an unset hex
  // means no filter was entered. The first row sets all three sources at once to prove that the
  // notice wins.
  struct Case {
    std::optional<NoticeSeverity> severity;
    std::optional<std::string> hex;
    CaptureStatus status;
    orvik::StatusTone tone;
  };
  using T = orvik::StatusTone;
  const Case cases[] = {
      {NoticeSeverity::Info, "zz", CaptureStatus::Failed, T::Accent},
      {NoticeSeverity::Success, std::nullopt, CaptureStatus::Idle, T::Success},
      {NoticeSeverity::Warning, std::nullopt, CaptureStatus::Idle, T::Warning},
      {NoticeSeverity::Error, std::nullopt, CaptureStatus::Running, T::Danger},
      {std::nullopt, "abc", CaptureStatus::Idle, T::Warning},   // odd number of digits
      {std::nullopt, "0x1g", CaptureStatus::Idle, T::Warning},  // not a hex digit
      {std::nullopt, "  ", CaptureStatus::Failed, T::Danger},   // blank is no filter
      {std::nullopt, "", CaptureStatus::Idle, T::Neutral},
      {std::nullopt, " de ad ", CaptureStatus::Idle, T::Neutral},
      {std::nullopt, std::nullopt, CaptureStatus::Starting, T::Accent},
      {std::nullopt, std::nullopt, CaptureStatus::Running, T::Accent},
      {std::nullopt, std::nullopt, CaptureStatus::Paused, T::Accent},
      {std::nullopt, std::nullopt, CaptureStatus::Stopped, T::Neutral},
      {std::nullopt, std::nullopt, CaptureStatus::Finished, T::Neutral},
  };
  for (const Case& c : cases) {
    // Each row starts from a fresh model, so no notice or filter carries over from the row before.
    SessionModel model = initial_session_state();
    if (c.severity) model.notice = notice(*c.severity);
    model.filter.hex = c.hex;
    model.snapshot.state.status = c.status;
    EXPECT_EQ(status_tone(model), c.tone) << (c.hex ? *c.hex : "-") << " " << static_cast<int>(c.status);
  }

  // A live capture whose status line carries the kernel's drops shows them as a warning.
  using S = CaptureStatus;
  // Drops raise Running, Paused and Stopped to a warning, but a failed capture keeps its stronger
  // danger tone.
  for (const auto& [status, tone] : {std::pair{S::Running, T::Warning}, std::pair{S::Paused, T::Warning},
                                     std::pair{S::Stopped, T::Warning}, std::pair{S::Failed, T::Danger}}) {
    SessionModel model = initial_session_state();
    model.source = SessionSource::live();
    model.snapshot.statistics.droppedEvents = 7;
    model.snapshot.state.status = status;
    EXPECT_EQ(status_tone(model), tone) << static_cast<int>(status);
    model.notice = notice(NoticeSeverity::Info);
    EXPECT_EQ(status_tone(model), T::Accent) << static_cast<int>(status);  // the notice speaks for itself
  }
  // The same seven drops in a stopped capture stay neutral when the source is a file, where a live
  // source gave a warning above.
  SessionModel opened = initial_session_state();
  opened.source = SessionSource::from_file("drops.qtrace");
  opened.snapshot.statistics.droppedEvents = 7;
  opened.snapshot.state.status = S::Stopped;
  EXPECT_EQ(status_tone(opened), T::Neutral);  // its notice said it
}

TEST(WorkbenchFrame, PaletteIsInstalledEveryFrame) {
  WorkbenchHarness w;
  w.frame();
  // The theme is read back from the context, and true selects the dark palette.
  EXPECT_EQ(orvik::resolve_context_theme(w.ctx()), make_app_theme(true));
  // Something else installs another theme between frames: the next frame puts the palette back.
  orvik::install_theme(orvik::make_light_theme(), w.ctx());
  w.frame();
  EXPECT_EQ(orvik::resolve_context_theme(w.ctx()), make_app_theme(true));
  w.model.settings.theme = ThemeMode::Light;
  w.frame();
  EXPECT_EQ(orvik::resolve_context_theme(w.ctx()), make_app_theme(false));
  // System with no desktop preference is dark.
  w.model.settings.theme = ThemeMode::System;
  w.frame();
  EXPECT_EQ(orvik::resolve_context_theme(w.ctx()), make_app_theme(true));
}

TEST(WorkbenchFrame, DropOverlayOnlyWithoutADialog) {
  WorkbenchHarness w;
  w.hovered_file = "bus.pcapng";
  w.draft.show_start_screen = true;  // the start-up screen does not hide it
  w.frame();
  EXPECT_TRUE(orvik::testing::text_shape(w.h().last(), "Drop bus.pcapng to inspect in Quillon"));
  // The hovered file stays set, so the open dialog alone makes the overlay disappear.
  w.draft.dialog = WorkbenchDialog::About;
  w.frame();
  EXPECT_FALSE(orvik::testing::text_shape(w.h().last(), "Drop bus.pcapng to inspect in Quillon"));
}

TEST(WorkbenchFrame, ShortcutsAreBlockedByADialogAndActOnce) {
  WorkbenchHarness w;
  w.frame();
  w.h().key(orvik::Key::F8);
  w.frame();
  ASSERT_EQ(w.actions.size(), 1u);
  EXPECT_TRUE(w.actions[0].as<UiAction::NextError>());
  w.draft.dialog = WorkbenchDialog::Settings;
  w.h().key(orvik::Key::F8);
  w.frame();
  // The empty list also shows that the first frame's NextError was not carried over.
  EXPECT_TRUE(w.actions.empty());
}

// In and Interrupt share one colour in the dark column but differ in the light one, so code must
// not treat the two tones as interchangeable.
TEST(ViewTones, DarkAndLightColumns) {
  const ViewTones dark = make_view_tones(true);
  const ViewTones light = make_view_tones(false);
  EXPECT_EQ(dark[ViewTone::In], dark[ViewTone::Interrupt]);
  EXPECT_NE(light[ViewTone::In], light[ViewTone::Interrupt]);
  EXPECT_EQ(dark[ViewTone::Error], orvik::Color32::from_rgb(0xF8, 0x5C, 0x72));
  EXPECT_EQ(light[ViewTone::Out], orvik::Color32::from_rgb(0xB4, 0x60, 0x08));
  // The grid colour is given before alpha is applied; 22 of 255 makes it about 9% opaque.
  EXPECT_EQ(dark[ViewTone::PlotGrid], orvik::Color32::from_rgba_unmultiplied(0x94, 0xA3, 0xB8, 22));
  EXPECT_EQ(light[ViewTone::PlotBackground], orvik::Color32::from_rgb(0xEE, 0xF2, 0xF6));
}

}  // namespace
}  // namespace quillon
