#include "ui/trigger_dialog.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

#include "ui/testing/dialog_harness.h"

namespace quillon {
namespace {

using testing::DialogHarness;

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

TEST(TriggerDialog, TypingEditsTheDraftOnly) {
  DialogHarness t;
  t.draft.dialog = WorkbenchDialog::Trigger;
  t.open();
  std::optional<orvik::Rect> field;
  for (const auto& w : t.h().last().widgets) {
    if (w.role == orvik::WidgetRole::TextInput && w.label == "Max packet count limit") field = w.rect;
  }
  ASSERT_TRUE(field);
  t.click(field->center());
  t.h().type_text(" +12x ");
  t.frame();
  t.frame();
  EXPECT_EQ(t.draft.trigger_limit, " +12x ");
  EXPECT_TRUE(t.actions.empty());
}

// An endpoint or a limit the trigger cannot use is said under its own field,
// and Apply pushes nothing and leaves the dialog open until it is mended.
TEST(TriggerDialog, RefusesAnEndpointOrLimitItCannotUse) {
  constexpr const char* kEndpointWords = "Not an endpoint: use 0x81, 0x81 IN or 129";
  constexpr const char* kLimitWords = "Not a whole number, e.g. 5000";
  const struct {
    const char* endpoint;
    const char* limit;
    bool endpoint_refused;
    bool limit_refused;
  } cases[] = {
      {"zz", "", true, false},       {"xyz", "5000", true, false}, {" 0x81 ", "abc", false, true},
      {"81", "-5", true, true},      {"0x81 IN", " +25 ", false, false}, {"", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.endpoint) + " / " + c.limit);
    DialogHarness t;
    t.draft.trigger_enabled = true;
    t.draft.trigger_endpoint = c.endpoint;
    t.draft.trigger_limit = c.limit;
    t.draft.dialog = WorkbenchDialog::Trigger;
    t.open();
    const auto field = [&](const char* label) -> std::optional<orvik::Rect> {
      for (const auto& w : t.h().last().widgets) {
        if (w.role == orvik::WidgetRole::TextInput && w.label == label) return w.rect;
      }
      return std::nullopt;
    };
    const std::optional<orvik::Rect> endpoint = field("Endpoint (e.g. 0x02 or 0x81 IN)");
    const std::optional<orvik::Rect> limit = field("Max packet count limit");
    ASSERT_TRUE(endpoint && limit);
    for (const auto& [refused, words, under] :
         {std::tuple{c.endpoint_refused, kEndpointWords, *endpoint}, std::tuple{c.limit_refused, kLimitWords, *limit}}) {
      const std::optional<orvik::Rect> message = t.widget(words);
      ASSERT_EQ(message.has_value(), refused) << words;
      if (!message) continue;
      // Right under its field, within its column.
      EXPECT_GE(message->top(), under.bottom());
      EXPECT_LE(message->top(), under.bottom() + 8.0f);
      EXPECT_GE(message->left(), under.left());
      EXPECT_LE(message->right(), under.right() + 0.5f);
    }
    const bool usable = !c.endpoint_refused && !c.limit_refused;
    ASSERT_TRUE(t.info("Apply Trigger"));
    EXPECT_EQ(t.info("Apply Trigger")->enabled, usable);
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

TEST(TriggerDialog, MendingTheTextLetsApplyThrough) {
  DialogHarness t;
  t.draft.trigger_limit = "abc";
  t.draft.dialog = WorkbenchDialog::Trigger;
  t.open();
  EXPECT_TRUE(t.info("Not a whole number, e.g. 5000"));
  t.draft.trigger_limit = "5000";
  t.frame();
  t.frame();
  EXPECT_FALSE(t.info("Not a whole number, e.g. 5000"));
  ASSERT_TRUE(t.click_widget("Apply Trigger"));
  ASSERT_EQ(t.actions.size(), 1u);
  EXPECT_EQ(t.actions[0], UiAction(UiAction::ApplyTrigger{"", "", "", "5000", false, true}));
}

TEST(TriggerDialog, ColumnsKeepTheirWidthWhenNarrow) {
  EXPECT_EQ(trigger_columns(200.0f).left, 155.0f);
  EXPECT_EQ(trigger_columns(200.0f).right, 155.0f);
  EXPECT_EQ(trigger_columns(491.0f).left, 240.0f);
  EXPECT_EQ(trigger_columns(491.0f).right, 241.0f);
}

}  // namespace
}  // namespace quillon
