/*
 * Draws the settings dialog and turns each pick into a queued action. The modal's body lays out
 * two captioned groups, whose rows place a segmented control or a select on the right, and each
 * control starts from the option that matches the saved settings. The settings are read-only here,
 * so a pick travels out through the action list and the control shows it as saved once the
 * settings passed in have changed. Option order is a contract: the index functions, the option
 * arrays and the value tables must agree position by position.
 */
#include "ui/settings_dialog.h"

#include <array>
#include <cmath>
#include <functional>

#include "orvik-core/components/modal/modal.h"
#include "orvik-core/components/section_header/section_header.h"
#include "orvik-core/components/segmented_control/segmented_control.h"
#include "orvik-core/components/select/select.h"
#include "orvik-core/components/settings_row/settings_row.h"
#include "orvik-core/host/area.h"
#include "ui/dialog_catalog.h"
#include "ui/dialogs.h"

namespace quillon {
namespace {

using orvik::Color32;

// Moves one colour component by the share t and rounds to the nearest step. The difference is
// taken in float, so moving downwards works too: from 100 to 50 at 0.28 gives 100 - 14 = 86.
std::uint8_t toward(std::uint8_t from, std::uint8_t to, float t) {
  return static_cast<std::uint8_t>(std::lround(static_cast<float>(from) + (static_cast<float>(to) - from) * t));
}

// Runs the rows callback inside the frame, during this call, so callers may capture their locals
// by reference.
void draw_group(orvik::Ui& ui, const orvik::OrvikTheme& theme, const std::function<void(orvik::Ui&)>& rows) {
  orvik::Frame frame;
  frame.fill = settings_group_fill(theme);
  frame.stroke = orvik::Stroke(1.0f, theme.border.linear_multiply(theme.dark ? 0.8f : 0.92f));
  frame.inner_margin = orvik::Margin{14.0f, 14.0f, 11.0f, 11.0f};
  frame.corner_radius = orvik::CornerRadius::same(10);
  frame.show(ui, [&](orvik::Ui& group) {
    // Claims the full width before the rows are laid out, so both groups are equally wide whatever
    // their rows need.
    group.set_min_width(group.available_width());
    rows(group);
  });
}

void draw_caption(orvik::Ui& ui, const orvik::OrvikTheme& theme, std::string_view text) {
  ui.label_colored(text, theme.text_muted, orvik::FontId{11.0f, "proportional"});
}

}  // namespace

// The index must match the segment order in draw_theme_selector and its kModes table. Any mode
// other than Dark or Light shows as the third segment, the system theme.
std::size_t theme_segment(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::Dark:
      return 0;
    case ThemeMode::Light:
      return 1;
    default:
      return 2;
  }
}

// The match is exact: "zh-CN" gives 1, while "zh" or an empty code gives 0.
std::size_t language_option(std::string_view code) { return code == "zh-CN" ? 1 : 0; }

// Returns an index into kSnaplenOptions. A saved value outside that table, such as 1500, shows as
// the middle option; showing it pushes no action, so the saved number stays until the user picks.
std::size_t snaplen_option(std::uint64_t snaplen) {
  if (snaplen == 262144) return 2;
  if (snaplen == 4096) return 0;
  return 1;
}

// The light theme returns the surface as it is. In the dark theme alpha moves by the same share as
// the colours, so a surface red of 40 over a background red of 20 becomes 34.
Color32 settings_group_fill(const orvik::OrvikTheme& theme) {
  if (!theme.dark) return theme.surface;
  const Color32 s = theme.surface;
  const Color32 b = theme.bg;
  return Color32::from_rgba_premultiplied(toward(s.r, b.r, 0.28f), toward(s.g, b.g, 0.28f), toward(s.b, b.b, 0.28f),
                                          toward(s.a, b.a, 0.28f));
}

void draw_theme_selector(orvik::Ui& ui, const AppSettings& settings, const orvik::Catalog& catalog,
                         UiActions& actions) {
  const std::array segments{orvik::Segment{orvik::translate(catalog, "settings.theme_dark")},
                            orvik::Segment{orvik::translate(catalog, "settings.theme_light")},
                            orvik::Segment{orvik::translate(catalog, "settings.theme_system")}};
  orvik::SegmentedControl control;
  control.id_salt = orvik::Id::from_text("quillon-theme-seg");
  // A working copy that the control overwrites with the picked index; the saved theme is not
  // touched.
  std::size_t chosen = theme_segment(settings.theme);
  const orvik::Response r = orvik::show_segmented_control(ui, control, chosen, segments);
  // The range test guards the table lookup below, which has one entry per segment.
  if (r.changed && chosen < segments.size()) {
    // Inverse of theme_segment: index 0 is Dark, 1 is Light and 2 is System. Reordering the
    // segments means changing both.
    static constexpr std::array kModes{ThemeMode::Dark, ThemeMode::Light, ThemeMode::System};
    actions.push_back(UiAction::SetTheme{kModes[chosen]});
  }
}

void draw_language_selector(orvik::Ui& ui, const AppSettings& settings, UiActions& actions) {
  // The language names are shown in their own language, never translated.
  const std::array options{orvik::SelectOption{.label = "English"}, orvik::SelectOption{.label = "简体中文"}};
  orvik::SelectConfig config;
  config.id = orvik::Id::from_text("quillon-lang-sel");
  config.width = 160.0f;
  // The select works on an optional index; it is filled before the call so that the saved language
  // shows as selected.
  std::optional<std::size_t> selected = language_option(settings.language);
  const orvik::Response r = orvik::show_select(ui, config, options, selected);
  if (r.changed && selected && *selected < options.size()) {
    // Writes the same code that language_option tests for; a different spelling here would make
    // the select fall back to English after the choice is saved.
    actions.push_back(UiAction::SetLanguage{*selected == 1 ? "zh-CN" : "en"});
  }
}

void draw_snaplen_selector(orvik::Ui& ui, const AppSettings& settings, const orvik::Catalog& catalog,
                           UiActions& actions) {
  const std::array options{orvik::SelectOption{.label = orvik::translate(catalog, "settings.snap_4k")},
                           orvik::SelectOption{.label = orvik::translate(catalog, "settings.snap_64k")},
                           orvik::SelectOption{.label = orvik::translate(catalog, "settings.snap_256k")}};
  orvik::SelectConfig config;
  config.id = orvik::Id::from_text("quillon-snaplen");
  config.width = 160.0f;
  // An unlisted saved length arrives here as index 1, so the select has a valid selection to show.
  std::optional<std::size_t> selected = snaplen_option(settings.snaplen);
  const orvik::Response r = orvik::show_select(ui, config, options, selected);
  if (r.changed && selected && *selected < options.size()) {
    // The labels above and kSnaplenOptions both have three entries in rising order, so the check
    // against the labels also bounds this lookup. Picking the third pushes 262144.
    actions.push_back(UiAction::SetSnaplen{kSnaplenOptions[*selected]});
  }
}

void draw_appearance_rows(orvik::Ui& ui, const AppSettings& settings, const orvik::Catalog& catalog,
                          UiActions& actions) {
  // Set on the group's own Ui before the first row, so it spaces both rows and the divider between
  // them.
  ui.spacing_mut().item_spacing.y = 8.0f;
  orvik::settings_row_with_control(ui, orvik::translate(catalog, "settings.theme"), "", orvik::IconId::None,
                                   [&](orvik::Ui& c) { draw_theme_selector(c, settings, catalog, actions); });
  orvik::paint_row_divider(ui);
  orvik::settings_row_with_control(ui, orvik::translate(catalog, "settings.language"), "", orvik::IconId::None,
                                   [&](orvik::Ui& c) { draw_language_selector(c, settings, actions); });
}

void draw_snaplen_row(orvik::Ui& ui, const AppSettings& settings, const orvik::Catalog& catalog, UiActions& actions) {
  ui.spacing_mut().item_spacing.y = 8.0f;
  orvik::settings_row_with_control(ui, orvik::translate(catalog, "settings.snaplen"), "", orvik::IconId::None,
                                   [&](orvik::Ui& c) { draw_snaplen_selector(c, settings, catalog, actions); });
}

// Resolves the theme once and hands it to both captions and both groups. The 4-point gaps tie a
// caption to its group, the 12-point gap separates the groups.
void draw_settings_sections(orvik::Ui& ui, const AppSettings& settings, const orvik::Catalog& catalog,
                            UiActions& actions) {
  const orvik::OrvikTheme theme = orvik::resolve_context_theme(ui.ctx());
  draw_caption(ui, theme, orvik::translate(catalog, "settings.appearance"));
  ui.add_space(4.0f);
  draw_group(ui, theme, [&](orvik::Ui& g) { draw_appearance_rows(g, settings, catalog, actions); });
  ui.add_space(12.0f);
  draw_caption(ui, theme, orvik::translate(catalog, "settings.capture"));
  ui.add_space(4.0f);
  draw_group(ui, theme, [&](orvik::Ui& g) { draw_snaplen_row(g, settings, catalog, actions); });
}

void draw_settings_dialog(orvik::Context& ctx, const WorkbenchView& view, UiState& draft, UiActions& actions) {
  const orvik::Catalog catalog = make_dialog_catalog(ctx);
  const orvik::ModalOptions options =
      dialog_modal_options("quillon-settings", orvik::translate(catalog, "settings.title"), 470.0f);
  // The body callback captures the catalog and the actions by reference and only queues changes.
  // Picking a value leaves the dialog open.
  const auto result = orvik::show_modal(
      ctx, options, [&](orvik::Ui& body) { draw_settings_sections(body, view.model.settings, catalog, actions); });
  // The dialog stays selected in the draft until the modal reports that it was closed; resetting
  // the field stops it from being drawn in later frames.
  if (result.closed) draft.dialog = WorkbenchDialog::None;
}

}  // namespace quillon
