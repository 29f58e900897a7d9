// The capture stop trigger dialog: a form kept in the draft, loaded from the
// active trigger when the dialog opens. Only Apply hands it to the reducer,
// texts exactly as typed; the reducer trims and parses them. An endpoint, a
// limit or a payload hex the trigger could not use is said under its field
// while it stands, and Apply waits until it is mended: a trigger that can
// never fire, or one whose limit is quietly dropped, would stop nothing.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "orvik-core/components/badge/badge.h"
#include "orvik-core/components/button/button.h"
#include "orvik-core/components/fields/text_field.h"
#include "orvik-core/components/modal/modal.h"
#include "orvik-core/components/switch/switch.h"
#include "orvik-core/host/area.h"
#include "ui/dialog_catalog.h"
#include "ui/dialogs.h"
#include "ui/trigger_dialog.h"
#include "usb-core/trigger/capture_trigger.h"

namespace quillon {
namespace {

using orvik::translate;

// Shared by the form's three cards, which differ only in fill and inner margin; the border colour
// and the corner radius of 8 are fixed here.
orvik::Frame trigger_card(const orvik::OrvikTheme& theme, orvik::Color32 fill, orvik::Margin margin) {
  orvik::Frame f;
  f.fill = fill;
  f.stroke = orvik::Stroke(1.0f, theme.border);
  f.inner_margin = margin;
  f.corner_radius = orvik::CornerRadius::same(8);
  return f;
}

// Reads the draft's flag, not the trigger in force, so the badge can say armed before Apply has
// handed anything over.
void draw_trigger_state_badge(orvik::Ui& ui, const UiState& form, const orvik::Catalog& catalog) {
  if (form.trigger_enabled) {
    orvik::show_badge(ui, {translate(catalog, "trigger.armed"), orvik::StatusTone::Success});
  } else {
    orvik::show_badge(ui, {translate(catalog, "trigger.standby"), orvik::StatusTone::Neutral});
  }
}

// The switch edits the draft's flag in place. The badge goes into a right-to-left child of the
// same row, which puts it at the far right whatever the length of the switch's label.
void draw_trigger_enable_row(orvik::Ui& ui, UiState& form, const orvik::Catalog& catalog) {
  ui.horizontal([&](orvik::Ui& row) {
    orvik::show_switch(row, {form.trigger_enabled, translate(catalog, "trigger.enable"), true});
    row.horizontal_right_to_left([&](orvik::Ui& right) { draw_trigger_state_badge(right, form, catalog); });
  });
}

void draw_trigger_event_section(orvik::Ui& ui, UiState& form, const orvik::Catalog& catalog,
                                const orvik::OrvikTheme& theme) {
  ui.spacing_mut().item_spacing.y = 5.0f;
  ui.label_colored(translate(catalog, "trigger.section_event"), theme.text_muted, orvik::FontId{10.0f, "proportional"});
  orvik::show_switch(ui, {form.trigger_status_error, translate(catalog, "trigger.status_err"), true});
  ui.label_colored(translate(catalog, "trigger.status_hint"), theme.text_muted, orvik::FontId{11.0f, "proportional"});
}

// Describes one text cell. The member pointer does two jobs: it gives the field the draft text to
// edit, and it tells trigger_cell_problem which rule applies. The id serves both as the cell's
// salt and as the source of the field's own id, so it must differ from cell to cell.
struct TriggerCell {
  const char* label_key;
  const char* placeholder_key;
  const char* id;
  std::string UiState::*buffer;
};

// The filter section's cells, row by row, left then right.
constexpr TriggerCell kCells[4] = {
    {"trigger.endpoint", "trigger.endpoint_ph", "quillon-trig-ep", &UiState::trigger_endpoint},
    {"trigger.limit", "trigger.limit_ph", "quillon-trig-lim", &UiState::trigger_limit},
    {"trigger.ascii", "trigger.ascii_ph", "quillon-trig-txt", &UiState::trigger_text},
    {"trigger.hex", "trigger.hex_ph", "quillon-trig-hex", &UiState::trigger_hex},
};

// What is wrong with a cell's text, as the catalogue key of the words shown
// under it; none for the texts the trigger can use (the payload text takes any).
const char* trigger_cell_problem(const TriggerCell& cell, const UiState& form) {
  // Cells are told apart by their member pointer, not by their place in kCells, so reordering the
  // table does not change which rule a cell gets.
  if (cell.buffer == &UiState::trigger_endpoint && !trigger_endpoint_usable(form.trigger_endpoint))
    return "trigger.endpoint_invalid";
  // A limit that parses to 0 gets words of its own: "0" and " +000 " are well-formed numbers but
  // give limit_zero, while "abc" and "-5" give limit_invalid. An empty limit is usable and reaches
  // neither.
  if (cell.buffer == &UiState::trigger_limit && !trigger_limit_usable(form.trigger_limit))
    return parse_trigger_limit(form.trigger_limit) == 0u ? "trigger.limit_zero" : "trigger.limit_invalid";
  // Hex may be bare or prefixed: "55 53 42 43" and "0x0a, 0xff" pass, while "5", "0a5" and a lone
  // "0x" are refused. Empty hex passes too.
  if (cell.buffer == &UiState::trigger_hex && !trigger_hex_usable(form.trigger_hex)) return "trigger.hex_invalid";
  // Null means usable; callers test for it before they translate the key.
  return nullptr;
}

// A cell is 50 points high; one with a message under its field grows by the
// message (both cells of a row alike, so the row stays aligned).
float trigger_message_height(orvik::Ui& ui, float width, std::string_view message) {
  // The 4 points equal the vertical item spacing that draw_trigger_cell sets inside the cell, so
  // change the two together.
  return 4.0f + orvik::field_message_height(ui, width, message);
}

void draw_trigger_cell(orvik::Ui& ui, float width, float height, const TriggerCell& cell, UiState& form,
                       const orvik::Catalog& catalog, const orvik::OrvikTheme& theme) {
  orvik::UiBuilder b;
  // The size is fixed from outside: the caller has already measured both cells of the row and
  // passes the taller height to each.
  b.fixed_size = orvik::Vec2{width, height};
  b.layout = orvik::Layout::top_down(orvik::Align::Min);
  b.id_salt = cell.id;
  ui.scope(b, [&](orvik::Ui& c) {
    c.spacing_mut().item_spacing.y = 4.0f;
    const std::string_view label = translate(catalog, cell.label_key);
    c.label_colored(label, theme.text_muted, orvik::FontId{11.0f, "proportional"});
    // Judged before the field below takes this pass's typing, from the same text the row's height
    // was measured for. Words and height therefore agree within a pass, and both follow an edit on
    // the next one.
    const char* problem = trigger_cell_problem(cell, form);
    // The field edits the draft's string directly through the member pointer. The visible label is
    // drawn as separate text above, so the field also needs it as its accessible label; without
    // that it would have no name to be found by.
    orvik::TextField field{.state = problem != nullptr ? orvik::FieldState::invalid(translate(catalog, problem))
                                                       : orvik::FieldState::plain(),
                           .width = std::max(width, 64.0f),
                           .id = orvik::Id::from_text(cell.id),
                           .buffer = form.*cell.buffer,
                           .placeholder = translate(catalog, cell.placeholder_key),
                           .show_label = "Show secret",
                           .hide_label = "Hide secret",
                           .accessible_label = label};
    orvik::add_text_field(field, c);
  });
}

void draw_trigger_filter_section(orvik::Ui& ui, UiState& form, const orvik::Catalog& catalog,
                                 const orvik::OrvikTheme& theme) {
  ui.spacing_mut().item_spacing.y = 8.0f;
  ui.label_colored(translate(catalog, "trigger.section_filters"), theme.text_muted,
                   orvik::FontId{10.0f, "proportional"});
  // Worked out once for both rows, so the columns line up from one row to the next.
  const TriggerColumns cols = trigger_columns(ui.available_width());
  for (int row = 0; row < 2; ++row) {
    // Both cells are measured before either is drawn, because the left one needs to know about a
    // message in the right one. If a message is 14 points high, its row becomes 50 + 4 + 14 = 68
    // points; the other row stays at 50.
    float height = 50.0f;
    for (int side = 0; side < 2; ++side) {
      // Row and side map to the table as row * 2 + side: row 1, side 0 is index 2, the text cell.
      if (const char* problem = trigger_cell_problem(kCells[row * 2 + side], form)) {
        // Measured at the width of the message's own column, since the columns can differ by a
        // point.
        const float width = side == 0 ? cols.left : cols.right;
        height = std::max(height, 50.0f + trigger_message_height(ui, width, translate(catalog, problem)));
      }
    }
    orvik::UiBuilder b;
    b.layout = orvik::Layout::left_to_right(orvik::Align::Min);
    b.id_salt = row == 0 ? "trigger-row-1" : "trigger-row-2";
    ui.scope(b, [&](orvik::Ui& r) {
      // This gap is the 10 points trigger_columns takes off the available width; if they differ,
      // the two cells no longer fill the row exactly.
      r.spacing_mut().item_spacing.x = 10.0f;
      draw_trigger_cell(r, cols.left, height, kCells[row * 2], form, catalog, theme);
      draw_trigger_cell(r, cols.right, height, kCells[row * 2 + 1], form, catalog, theme);
    });
  }
}

}  // namespace

// Runs the same check that puts the words under the fields, so a form with a message showing is
// exactly a form that Apply refuses. The footer asks it to enable the button, and
// apply_trigger_footer asks it again before pushing.
bool trigger_form_usable(const UiState& form) {
  return std::none_of(std::begin(kCells), std::end(kCells),
                      [&](const TriggerCell& cell) { return trigger_cell_problem(cell, form) != nullptr; });
}

// Takes off the 10 point gap and halves the rest, rounding the left column down to whole points
// and giving the right one what remains. An available width of 491 leaves 481, so 240 and 241.
// Widths under 320 count as 320, so neither column falls below 155.
TriggerColumns trigger_columns(float available_width) {
  const float w = std::max(available_width, 320.0f) - 10.0f;
  const float left = std::floor(w / 2.0f);
  return {left, w - left};
}

void draw_trigger_form(orvik::Ui& ui, UiState& form, const orvik::Catalog& catalog) {
  const orvik::OrvikTheme theme = orvik::resolve_context_theme(ui.ctx());
  ui.spacing_mut().item_spacing.y = 10.0f;
  // Chosen before the switch inside the card is drawn, so a flip made there tints the card from
  // the next pass on.
  const orvik::Color32 arm_fill = form.trigger_enabled ? theme.success.linear_multiply(0.08f) : theme.surface;
  const auto arm = trigger_card(theme, arm_fill, orvik::Margin{14.0f, 12.0f, 10.0f, 10.0f})
                       .show(ui, [&](orvik::Ui& c) {
                         c.set_min_width(c.available_width());
                         draw_trigger_enable_row(c, form, catalog);
                       });
  // The strip at the card's left edge needs the card's final rectangle, which is known only once
  // the card has been shown; it is therefore painted afterwards, over the card.
  const orvik::Rect card = arm.response.rect;
  ui.painter().rect_filled(orvik::Rect{{card.min.x, card.min.y + 2.0f}, {card.min.x + 3.5f, card.max.y - 2.0f}},
                           orvik::CornerRadius::same(2), form.trigger_enabled ? theme.success : theme.border);
  const orvik::Margin section_margin{12.0f, 12.0f, 10.0f, 10.0f};
  trigger_card(theme, theme.surface, section_margin).show(ui, [&](orvik::Ui& c) {
    c.set_min_width(c.available_width());
    draw_trigger_event_section(c, form, catalog, theme);
  });
  trigger_card(theme, theme.surface, section_margin).show(ui, [&](orvik::Ui& c) {
    c.set_min_width(c.available_width());
    draw_trigger_filter_section(c, form, catalog, theme);
  });
}

// Only records clicks in the flags; the form is const here, so the draft stays as it is until
// apply_trigger_footer runs.
void draw_trigger_footer(orvik::Ui& ui, const UiState& form, const orvik::Catalog& catalog,
                         TriggerFooterFlags& flags) {
  ui.horizontal([&](orvik::Ui& row) {
    orvik::Button reset = dialog_button(translate(catalog, "trigger.reset"), orvik::IconId::Refresh, orvik::ButtonVariant::Ghost);
    if (orvik::add_button(reset, row).clicked) flags.reset = true;
    // Laid out from the right edge inwards: Apply is added first and stands rightmost, with Cancel
    // to its left.
    row.horizontal_right_to_left([&](orvik::Ui& right) {
      right.spacing_mut().item_spacing.x = 6.0f;
      orvik::Button apply = dialog_button(translate(catalog, "trigger.apply"), orvik::IconId::Check, orvik::ButtonVariant::Primary);
      orvik::UiBuilder gate;
      // The disabled scope wraps Apply alone, so Cancel and Reset still work while a text is
      // refused.
      gate.disabled = !trigger_form_usable(form);
      right.scope(gate, [&](orvik::Ui& g) {
        if (orvik::add_button(apply, g).clicked) flags.apply = true;
      });
      orvik::Button cancel = dialog_button(translate(catalog, "trigger.cancel"), orvik::IconId::None, orvik::ButtonVariant::Ghost);
      if (orvik::add_button(cancel, right).clicked) flags.cancel = true;
    });
  });
}

void apply_trigger_footer(const TriggerFooterFlags& flags, bool modal_closed, UiState& draft, UiActions& actions) {
  if (flags.reset) {
    // Reset wins over anything else clicked in the same frame.
    draft.trigger_enabled = false;
    // Back to on, not off: a fresh draft has the error condition set too. The dialog field is left
    // alone, so the form stays open after a reset even if the modal asked to close in the same
    // frame.
    draft.trigger_status_error = true;
    draft.trigger_endpoint.clear();
    draft.trigger_text.clear();
    draft.trigger_hex.clear();
    draft.trigger_limit.clear();
    return;
  }
  // Checked here as well as on the button, so unusable texts are not pushed however the flag came
  // to be set. A refused Apply falls through to the last line, where Cancel or the modal's close
  // still takes effect.
  if (flags.apply && trigger_form_usable(draft)) {
    // The order matters: endpoint, text, hex, limit. All four are strings, so swapping two would
    // still compile and send a text to the wrong filter.
    actions.push_back(UiAction::ApplyTrigger{draft.trigger_endpoint, draft.trigger_text, draft.trigger_hex,
                                             draft.trigger_limit, draft.trigger_enabled,
                                             draft.trigger_status_error});
    draft.dialog = WorkbenchDialog::None;
    return;
  }
  if (modal_closed || flags.cancel) draft.dialog = WorkbenchDialog::None;
}

void draw_trigger_dialog(orvik::Context& ctx, const WorkbenchView&, UiState& draft, UiActions& actions) {
  const orvik::Catalog catalog = make_dialog_catalog(ctx);
  orvik::ModalOptions options =
      dialog_modal_options("quillon-trigger", translate(catalog, "trigger.title"), 520.0f);
  options.subtitle = translate(catalog, "trigger.subtitle");
  TriggerFooterFlags flags;
  const auto result = orvik::show_modal(
      ctx, options, [&](orvik::Ui& body) { draw_trigger_form(body, draft, catalog); },
      [&](orvik::Ui& footer) { draw_trigger_footer(footer, draft, catalog, flags); });
  // Runs after show_modal has returned, when the footer callback has filled the flags and the
  // modal's own close is known; the two are then weighed together.
  apply_trigger_footer(flags, result.closed, draft, actions);
}

}  // namespace quillon
