/*
 * Checks the trigger dialog at two levels: direct calls to the footer logic and the column
 * arithmetic, and whole dialogs driven through DialogHarness. The harness tests prepare the draft,
 * name the Trigger dialog, open it, click widgets by their shown words, then read back the draft
 * and the collected actions. Where a check depends on what is shown after a change, a frame is
 * drawn first. The refusal tests share expect_refusals, which ties each message to its field and
 * to the state of the Apply button.
 */
#include "ui/trigger_dialog.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

#include "ui/menus.h"
#include "ui/testing/dialog_harness.h"

namespace quillon {
namespace {

using testing::DialogHarness;

// Sets each field to something other than what Reset leaves, so a field that Reset missed would
// show up. The texts are all usable, and the blanks and the plus sign reveal any trimming done too
// early.
void fill_form(UiState& s) {
  s.trigger_enabled = true;
  s.trigger_status_error = false;
  s.trigger_endpoint = " 0x81 ";
  s.trigger_text = "AT+RST";
  s.trigger_hex = "a5 5a";
  s.trigger_limit = "  +5000 ";
}

// The flags after the modal: Reset first (and alone), then Apply, then Cancel or the modal's close.
TEST(TriggerDialog, FooterFlagsInOrder) {
  struct Case {
    TriggerFooterFlags flags;
    bool modal_closed;
    bool pushes;
    bool closes;
    bool resets;
  };
  // The first row sets everything at once: Reset wins, nothing is pushed and the dialog stays open
  // even though the modal closed. In the second, Apply beats Cancel and the close, and pushes
  // once.
  const Case cases[] = {
      {{.reset = true, .apply = true, .cancel = true}, true, false, false, true},
      {{.reset = false, .apply = true, .cancel = true}, true, true, true, false},
      {{.reset = false, .apply = false, .cancel = true}, false, false, true, false},
      {{}, true, false, true, false},
      {{}, false, false, false, false},
  };
  for (const Case& c : cases) {
    UiState draft;
    fill_form(draft);
    draft.dialog = WorkbenchDialog::Trigger;
    UiActions actions;
    apply_trigger_footer(c.flags, c.modal_closed, draft, actions);
    EXPECT_EQ(actions.size(), c.pushes ? 1u : 0u);
    EXPECT_EQ(draft.dialog, c.closes ? WorkbenchDialog::None : WorkbenchDialog::Trigger);
    // fill_form leaves a limit in place, so an empty one means that Reset ran.
    EXPECT_EQ(draft.trigger_limit.empty(), c.resets);
    if (c.resets) {
      EXPECT_FALSE(draft.trigger_enabled);
      EXPECT_TRUE(draft.trigger_status_error);
      EXPECT_TRUE(draft.trigger_endpoint.empty() && draft.trigger_text.empty() && draft.trigger_hex.empty());
    }
  }
}

TEST(TriggerDialog, ApplyPushesTheTextsAsTyped) {
  DialogHarness t;
  fill_form(t.draft);
  t.draft.dialog = WorkbenchDialog::Trigger;
  t.open();
  EXPECT_TRUE(t.info("ARMED"));
  ASSERT_TRUE(t.click_widget("Apply Trigger"));
  ASSERT_EQ(t.actions.size(), 1u);
  // The blanks round the endpoint and the limit, and the plus sign, must still be there: trimming
  // and parsing belong to the reducer.
  EXPECT_EQ(t.actions[0], UiAction(UiAction::ApplyTrigger{" 0x81 ", "AT+RST", "a5 5a", "  +5000 ", true, false}));
  EXPECT_EQ(t.draft.dialog, WorkbenchDialog::None);
  EXPECT_EQ(t.model.stop_trigger, initial_session_state().stop_trigger);  // only the reducer changes it
}

TEST(TriggerDialog, EmptyFormAppliesEmptyTexts) {
  DialogHarness t;
  t.draft.dialog = WorkbenchDialog::Trigger;
  t.open();
  EXPECT_TRUE(t.info("STANDBY"));
  ASSERT_TRUE(t.click_widget("Apply Trigger"));
  ASSERT_EQ(t.actions.size(), 1u);
  // An untouched form is usable, since empty texts raise no words. The last two values are the
  // draft's defaults: not armed, error condition on.
  EXPECT_EQ(t.actions[0], UiAction(UiAction::ApplyTrigger{"", "", "", "", false, true}));
}

TEST(TriggerDialog, ResetAndSwitchStayOpenWithoutActions) {
  DialogHarness t;
  fill_form(t.draft);
  t.draft.dialog = WorkbenchDialog::Trigger;
  t.open();
  ASSERT_TRUE(t.click_widget("Reset"));
  EXPECT_TRUE(t.actions.empty());
  EXPECT_EQ(t.draft.dialog, WorkbenchDialog::Trigger);
  EXPECT_TRUE(t.draft.trigger_limit.empty());
  EXPECT_FALSE(t.draft.trigger_enabled);
  // Widgets are looked up in the last frame drawn, so the badge can be checked only after another
  // frame has shown the reset draft.
  t.frame();
  EXPECT_TRUE(t.info("STANDBY"));

  // The arm switch changes the badge in the draft at once, pushing nothing.
  ASSERT_TRUE(t.click_widget("Arm automatic stop trigger"));
  EXPECT_TRUE(t.actions.empty());
  EXPECT_TRUE(t.draft.trigger_enabled);
  t.frame();
  EXPECT_TRUE(t.info("ARMED"));

  ASSERT_TRUE(t.click_widget("Cancel"));
  EXPECT_TRUE(t.actions.empty());
  EXPECT_EQ(t.draft.dialog, WorkbenchDialog::None);
}

// A press that drifts a few points while held and is released on the same
// button is that button's click, as a still one is, for every button of the
// dialog including the header's close control.
TEST(TriggerDialog, PressThatDriftsWhileHeldStillClicks) {
  // The drifts differ in direction and run from 7 points to about 8.5, the length of (6, 6).
  // "Close" is the modal's own control: it reaches the draft through the modal_closed argument,
  // not through a footer flag.
  const struct {
    const char* button;
    orvik::Vec2 drift;
    bool applies;
    bool closes;
    bool resets;
  } cases[] = {
      {"Apply Trigger", {7.0f, 0.0f}, true, true, false},
      {"Cancel", {-6.5f, 3.0f}, false, true, false},
      {"Reset", {0.0f, -8.0f}, false, false, true},
      {"Close", {6.0f, 6.0f}, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    // A new harness for each button, because a click may close the dialog or clear the form.
    DialogHarness t;
    fill_form(t.draft);
    t.draft.dialog = WorkbenchDialog::Trigger;
    t.open();
    ASSERT_TRUE(t.click_widget(c.button, c.drift));
    EXPECT_EQ(t.actions.size(), c.applies ? 1u : 0u);
    EXPECT_EQ(t.draft.dialog, c.closes ? WorkbenchDialog::None : WorkbenchDialog::Trigger);
    EXPECT_EQ(t.draft.trigger_limit.empty(), c.resets);
  }
}

TEST(TriggerDialog, TypingEditsTheDraftOnly) {
  DialogHarness t;
  t.draft.dialog = WorkbenchDialog::Trigger;
  t.open();
  std::optional<orvik::Rect> field;
  // The field is found by its accessible label, the same words that are drawn above it.
  for (const auto& w : t.h().last().widgets) {
    if (w.role == orvik::WidgetRole::TextInput && w.label == "Max packet count limit") field = w.rect;
  }
  ASSERT_TRUE(field);
  // The click gives the field the focus; without it the typed text would have nowhere to go.
  t.click(field->center());
  t.h().type_text(" +12x ");
  t.frame();
  t.frame();
  // The field neither trims nor rejects: a limit the trigger could not use still lands in the
  // draft exactly as typed.
  EXPECT_EQ(t.draft.trigger_limit, " +12x ");
  EXPECT_TRUE(t.actions.empty());
}

// These must match the English catalogue texts to the letter, since messages are looked up by
// their words.
constexpr const char* kEndpointWords = "Not an endpoint: use 0x81, 0x81 IN or 129";
constexpr const char* kLimitWords = "Not a whole number, e.g. 5000";
constexpr const char* kZeroLimitWords = "0 stops nothing: use 1 or more";
constexpr const char* kHexWords = "Not hex bytes, e.g. 55 53 42 43";

// Gives nullopt when the last frame has no text input with that label, leaving the caller to
// assert on it.
std::optional<orvik::Rect> text_field(DialogHarness& t, std::string_view label) {
  for (const auto& w : t.h().last().widgets) {
    if (w.role == orvik::WidgetRole::TextInput && w.label == label) return w.rect;
  }
  return std::nullopt;
}

// Each field's words (or none) stand right under it, and Apply is enabled
// exactly when there are none.
void expect_refusals(DialogHarness& t, const char* endpoint_words, const char* limit_words, const char* hex_words) {
  const std::optional<orvik::Rect> endpoint = text_field(t, "Endpoint (e.g. 0x02 or 0x81 IN)");
  const std::optional<orvik::Rect> limit = text_field(t, "Max packet count limit");
  const std::optional<orvik::Rect> hex = text_field(t, "Payload Hex contains");
  // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
  ASSERT_TRUE(endpoint && limit && hex);
  // Goes through all four messages, not just the expected ones, so a message that should be absent
  // fails the check as well.
  for (const char* words : {kEndpointWords, kLimitWords, kZeroLimitWords, kHexWords}) {
    // Compares pointers, not characters, so callers must pass the constants above (or null) and
    // not a literal with the same words.
    const char* under_what = words == endpoint_words ? "endpoint"
                             : words == limit_words  ? "limit"
                             : words == hex_words    ? "hex"
                                                     : nullptr;
    const std::optional<orvik::Rect> message = t.widget(words);
    ASSERT_EQ(message.has_value(), under_what != nullptr) << words;
    if (!message) continue;
    const orvik::Rect under = words == endpoint_words ? *endpoint : words == limit_words ? *limit : *hex;
    // Right under its field, within its column.
    EXPECT_GE(message->top(), under.bottom()) << words;
    // The message may start at most 8 points below its field, which rules out one drawn under the
    // next row.
    EXPECT_LE(message->top(), under.bottom() + 8.0f) << words;
    EXPECT_GE(message->left(), under.left()) << words;
    // Half a point of slack for the right edge, where rounding can differ.
    EXPECT_LE(message->right(), under.right() + 0.5f) << words;
  }
  ASSERT_TRUE(t.info("Apply Trigger"));
  EXPECT_EQ(t.info("Apply Trigger")->enabled, !endpoint_words && !limit_words && !hex_words);
}

// An endpoint, a limit or a payload hex the trigger cannot use is said under
// its own field, and Apply pushes nothing and leaves the dialog open until it
// is mended.
TEST(TriggerDialog, RefusesWhatTheTriggerCannotUse) {
  // Rows with two messages check that one does not hide the other: "81" with "-5" are neighbours
  // in one row of the form, while "0" with "0x81 5" sit in different rows. The last three rows
  // must pass without words.
  const struct {
    const char* endpoint;
    const char* limit;
    const char* hex;
    const char* endpoint_words;
    const char* limit_words;
    const char* hex_words;
  } cases[] = {
      {"zz", "", "", kEndpointWords, nullptr, nullptr},
      {"xyz", "5000", "55 53 42 43", kEndpointWords, nullptr, nullptr},
      {" 0x81 ", "abc", "", nullptr, kLimitWords, nullptr},
      {"81", "-5", "", kEndpointWords, kLimitWords, nullptr},
      {"", "0", "", nullptr, kZeroLimitWords, nullptr},
      {"", " +000 ", "", nullptr, kZeroLimitWords, nullptr},
      {"", "", "xyz", nullptr, nullptr, kHexWords},
      {"", "", "0x", nullptr, nullptr, kHexWords},
      {"", "", "5", nullptr, nullptr, kHexWords},
      {"", "", "0a5", nullptr, nullptr, kHexWords},
      {"", "0", "0x81 5", nullptr, kZeroLimitWords, kHexWords},
      {"0x81 IN", " +25 ", "0x55 0x53 0x42 0x43", nullptr, nullptr, nullptr},
      {"", "", "0x0a, 0xff", nullptr, nullptr, nullptr},
      {"", "", "", nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.endpoint) + " / " + c.limit + " / " + c.hex);
    DialogHarness t;
    t.draft.trigger_enabled = true;
    t.draft.trigger_endpoint = c.endpoint;
    t.draft.trigger_limit = c.limit;
    t.draft.trigger_hex = c.hex;
    t.draft.dialog = WorkbenchDialog::Trigger;
    t.open();
    expect_refusals(t, c.endpoint_words, c.limit_words, c.hex_words);
    const bool usable = !c.endpoint_words && !c.limit_words && !c.hex_words;
    // The result is not asserted, because in the refused cases the button is disabled; what counts
    // is the state afterwards.
    t.click_widget("Apply Trigger");
    EXPECT_EQ(t.actions.size(), usable ? 1u : 0u);
    EXPECT_EQ(t.draft.dialog, usable ? WorkbenchDialog::None : WorkbenchDialog::Trigger);
    // Even an Apply that got through the disabled button is refused.
    UiActions actions;
    if (!usable) {
      apply_trigger_footer({.apply = true}, false, t.draft, actions);
      EXPECT_TRUE(actions.empty());
      EXPECT_EQ(t.draft.dialog, WorkbenchDialog::Trigger);
    }
  }
}

// A trigger kept from before (a file holds it as written) whose hex no
// longer reads, or whose limit is 0, opens with the words, not as armed.
TEST(TriggerDialog, ASavedTriggerThatNoLongerReadsOpensWithTheWords) {
  CaptureTrigger saved;
  saved.enabled = true;
  saved.statusError = true;
  saved.hex = "0x81 5";
  saved.packetLimit = 0;
  DialogHarness t;
  // Unreadable hex has to reach the form as text, and a limit of 0 has to arrive as a zero: an
  // empty field would be usable and would show no words.
  load_trigger_form(saved, t.draft);
  t.draft.dialog = WorkbenchDialog::Trigger;
  t.open();
  expect_refusals(t, nullptr, kZeroLimitWords, kHexWords);
  t.click_widget("Apply Trigger");
  EXPECT_TRUE(t.actions.empty());
  EXPECT_EQ(t.draft.dialog, WorkbenchDialog::Trigger);
}

TEST(TriggerDialog, MendingTheTextLetsApplyThrough) {
  DialogHarness t;
  t.draft.trigger_limit = "abc";
  t.draft.dialog = WorkbenchDialog::Trigger;
  t.open();
  EXPECT_TRUE(t.info("Not a whole number, e.g. 5000"));
  // Changes the draft directly instead of typing, which shows that the check is made anew from the
  // draft in later frames and keeps no earlier verdict.
  t.draft.trigger_limit = "5000";
  t.frame();
  t.frame();
  EXPECT_FALSE(t.info("Not a whole number, e.g. 5000"));
  ASSERT_TRUE(t.click_widget("Apply Trigger"));
  ASSERT_EQ(t.actions.size(), 1u);
  EXPECT_EQ(t.actions[0], UiAction(UiAction::ApplyTrigger{"", "", "", "5000", false, true}));
}

TEST(TriggerDialog, ColumnsKeepTheirWidthWhenNarrow) {
  // 200 counts as 320, so the columns and their gap take 155 + 10 + 155 = 320 and are wider than
  // the space given.
  EXPECT_EQ(trigger_columns(200.0f).left, 155.0f);
  EXPECT_EQ(trigger_columns(200.0f).right, 155.0f);
  // 491 leaves an odd 481 after the gap, which shows that the spare point goes to the right
  // column.
  EXPECT_EQ(trigger_columns(491.0f).left, 240.0f);
  EXPECT_EQ(trigger_columns(491.0f).right, 241.0f);
}

}  // namespace
}  // namespace quillon
