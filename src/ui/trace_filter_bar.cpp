/*
 * Draws the row of filter controls above the trace table, and the message with its buttons that
 * stands in for an empty table. The bar cannot know its controls' widths before drawing them, so
 * it chooses a layout from a figure the last frame left in the UI's memory and leaves a new one at
 * the end. Text, hex, direction and type edits are written to the draft first and then sent
 * together in one action, while Errors, Reset and the view mode send their own. The empty states
 * are picked from the model alone, but their buttons change the same draft through the same
 * helpers as the bar.
 */
#include "ui/trace_filter_bar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "orvik-core/components/badge/badge.h"
#include "orvik-core/components/button/button.h"
#include "orvik-core/components/search_field/search_field.h"
#include "orvik-core/components/section_header/section_header.h"
#include "orvik-core/components/segmented_control/segmented_control.h"
#include "orvik-core/components/select/select.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/icons/icon_id.h"
#include "orvik-core/theme/theme.h"
#include "ui/compact_button.h"
#include "usb-core/text/hex_pattern.h"

namespace quillon {
namespace {

using orvik::ButtonVariant;
using orvik::IconId;

// The cast checks nothing, so a number passed here must be one that the toolkit's icon set holds.
constexpr IconId icon(int n) { return static_cast<IconId>(n); }

// The label is passed on even when `icon_only` is set; show_button_or_icon makes the choice
// between the two forms.
orvik::Response small_button(orvik::Ui& ui, std::string_view label, IconId glyph, ButtonVariant variant,
                             orvik::ButtonSize size, float min_width = 0.0f, bool selected = false,
                             bool icon_only = false) {
  orvik::Button b;
  b.label = label;
  b.icon = glyph;
  b.variant = variant;
  b.size = size;
  b.min_width = min_width;
  b.selected = selected;
  return show_button_or_icon(ui, b, icon_only);
}

// What a small button's label adds to its width beside the icon.
float label_room(const orvik::Ui& ui, std::string_view label) {
  // Errors and Reset are drawn at the Small size, so they are measured at it too; changing one
  // without the other would put the bar's sums out.
  const orvik::ButtonMetrics m = orvik::button_metrics(orvik::ButtonSize::Small, orvik::resolve_theme(ui).comfortable);
  return ui.ctx().fonts().text_width(label, orvik::FontId{m.font_size, "proportional"}) + 6.0f;
}

// What the bar measured in the last frame: the width of everything but the
// search field with the buttons' labels and the view toggle's long labels
// shown, whatever that frame showed.
struct FilterBarRoom {
  // Stated for the widest layout on purpose. If a bar that had dropped its labels stored its real,
  // smaller width, the next frame would find room for the labels, bring them back, and the two
  // layouts would alternate.
  float rest = 0.0f;
};

// The view toggle's labels, long or (on the narrowest bars) short.
std::array<std::string_view, 2> view_mode_labels(const orvik::Catalog& catalog, bool short_labels) {
  // Paired first, raw second: the toggle uses these positions as its mode index.
  return {orvik::translate(catalog, short_labels ? "tool.paired_short" : "tool.paired"),
          orvik::translate(catalog, short_labels ? "tool.raw_short" : "tool.raw")};
}

// The selects' usual widths, which are also the upper limits when they shrink to fit their chosen
// labels.
constexpr float kDirSelectWidth = 86.0f;
constexpr float kTypeSelectWidth = 96.0f;

// Gaps between the bar's controls, between the toggle and its count, and the
// least room kept before the toggle; the tight ones on the tightest bars.
constexpr float kItemGap = 6.0f;
constexpr float kTightItemGap = 2.0f;
constexpr float kToggleGap = 8.0f;
constexpr float kTightToggleGap = 3.0f;
constexpr float kToggleRoom = 12.0f;
constexpr float kTightToggleRoom = 6.0f;

// The row count beside the toggle: "953", "3 / 953", or "3/953" on the
// tightest bars.
std::string count_text(std::size_t total, std::size_t visible, bool tight) {
  // With nothing filtered out the two figures are equal and one is enough; that form has no spaces
  // to lose on a tight bar.
  if (visible == total) return fmt::format("{}", total);
  return tight ? fmt::format("{}/{}", visible, total) : fmt::format("{} / {}", visible, total);
}

// What the tightest bar saves: the narrower gaps (one after the search field
// and each control after it, Reset among them when shown) and the count's
// spaces.
float tight_saving(const orvik::Ui& ui, bool reset_shown, std::size_t total, std::size_t visible) {
  // Five gaps follow the search field, the Text/Hex switch, the two selects and Errors; Reset
  // brings a sixth. A control added to the bar must be counted here as well.
  const float gaps = reset_shown ? 6.0f : 5.0f;
  const float count = orvik::badge_width(ui, count_text(total, visible, false)) -
                      orvik::badge_width(ui, count_text(total, visible, true));
  // With Reset shown the gaps give 6 * 4 + 5 + 6 = 35, without it 5 * 4 + 5 + 6 = 31, and the
  // count's narrower form comes on top.
  return gaps * (kItemGap - kTightItemGap) + (kToggleGap - kTightToggleGap) + (kToggleRoom - kTightToggleRoom) +
         std::max(0.0f, count);
}

// What the toggle's short labels save on its width.
float short_labels_saving(const orvik::Ui& ui, const orvik::Catalog& catalog) {
  const orvik::FontId font{orvik::segmented_metrics(orvik::ButtonSize::Auto, orvik::resolve_theme(ui).comfortable).font_size,
                           "proportional"};
  float saving = 0.0f;
  const auto long_labels = view_mode_labels(catalog, false);
  const auto short_labels = view_mode_labels(catalog, true);
  for (std::size_t i = 0; i < 2; ++i) {
    saving += ui.ctx().fonts().text_width(long_labels[i], font) - ui.ctx().fonts().text_width(short_labels[i], font);
  }
  // In a language whose short labels are no shorter the sum could fall below zero; the floor keeps
  // a "saving" from taking width away.
  return std::max(0.0f, saving);
}

// Starting and Paused count as live too, so an empty trace in those states offers Stop rather than
// the buttons that begin a capture.
bool capture_live(CaptureStatus status) {
  return status == CaptureStatus::Starting || status == CaptureStatus::Running || status == CaptureStatus::Paused;
}

// What Reset does, in the bar and in the empty states.
void reset_filters(UiState& draft, UiActions& actions) {
  // The Errors switch is held by the model, not the draft, so it is left to the action.
  // `hex_search` is not touched: the search field stays in the mode it was in.
  draft.filter_text.clear();
  draft.filter_hex.clear();
  draft.filter_endpoint.clear();
  draft.filter_direction.reset();
  draft.filter_transfer_type.reset();
  actions.push_back(UiAction::ClearFilters{});
}

// Sends the whole set whichever field changed. The braces fill the action by position, so this
// order must follow its members.
UiAction::SetFilterFields filter_fields(const UiState& draft) {
  return {draft.filter_endpoint, draft.filter_text, draft.filter_hex, draft.filter_direction,
          draft.filter_transfer_type};
}

// Lays the text out without painting it; the colour is required by the call but has no bearing on
// the size.
float text_width(const orvik::Ui& ui, std::string_view text, float size) {
  return ui.painter().layout(text, orvik::FontId{size, "proportional"}, orvik::Color32::white())->size.x;
}

// Half of what is left over, rounded to a 32nd: 300 available and 201.1 used give 49.45, rounded
// to 49.4375. Content wider than the space gives 0, so the row starts at the left edge instead of
// before it.
float centring_space(float available, float used) {
  return std::round(std::max(0.0f, (available - used) / 2.0f) * 32.0f) / 32.0f;
}

void label_sized(orvik::Ui& ui, std::string_view text, float size, orvik::Color32 color) {
  ui.label_colored(text, color, orvik::FontId{size, "proportional"});
}

// The toolkit's busy indicator: a three-quarter ring turning once a second.
void draw_spinner(orvik::Ui& ui, orvik::Color32 color) {
  const float size = 20.0f;
  // The space is taken before the visibility test, so the layout below is the same whether or not
  // the ring is painted.
  auto [rect, response] = ui.allocate_exact_size({size, size}, orvik::Sense::hover());
  (void)response;
  if (!ui.is_rect_visible(rect)) return;
  const double t = ui.ctx().input().time();
  // The time is cut to its fraction of a second while still a double; a large time turned into a
  // float first would lose the small steps and make the ring jerk. At 2.25 s the start is a
  // quarter turn.
  const float start = static_cast<float>(std::fmod(t, 1.0) * 2.0 * std::numbers::pi);
  std::vector<orvik::Vec2> points;
  // The radius is 8, and half the 2-wide stroke takes it to 9, inside the box's 10.
  const float r = size / 2.0f - 2.0f;
  // 25 points make 24 chords over 270 degrees, 11.25 degrees apiece.
  for (int i = 0; i <= 24; ++i) {
    const float a = start + static_cast<float>(i) / 24.0f * 1.5f * std::numbers::pi_v<float>;
    points.push_back({rect.center().x + r * std::cos(a), rect.center().y + r * std::sin(a)});
  }
  ui.painter().line(std::move(points), orvik::Stroke(2.0f, color));
  // Asks for the next frame, without which the ring would stand still until some other event. An
  // invisible ring has returned above and asks for nothing.
  ui.ctx().request_repaint();
}

}  // namespace

// Both query buffers are tested whatever the search mode. The draft's fields answer for an edit at
// once, `errors_only` when the model has taken up the toggle.
bool filter_reset_shown(const UiState& draft, const SessionModel& model) {
  return !draft.filter_text.empty() || !draft.filter_hex.empty() || !draft.filter_endpoint.empty() ||
         draft.filter_transfer_type.has_value() || draft.filter_direction.has_value() || model.errors_only;
}

// The steps must stay in this order: measure and choose the layout, draw the controls and send
// what changed, then store the figure for the next frame. `total` and `visible` serve the count
// and its width; no row is looked at here.
void draw_filter_bar(orvik::Ui& ui, UiState& draft, const orvik::Catalog& catalog, const SessionModel& model,
                     UiActions& actions, std::size_t total, std::size_t visible) {
  ui.spacing_mut().item_spacing.x = kItemGap;
  // Gathers the changes of the search field, its mode and both selects, so that a frame sends one
  // SetFilterFields at most.
  bool edited = false;

  // On a narrow window the search field gives way first: it takes what the
  // other controls (as wide as they were in the last frame) leave. Narrower
  // still, Errors and Reset show their icons alone, and then the view toggle
  // its short labels and the selects no more than their labels; last, the
  // gaps close up and the count loses its spaces, so that nothing runs into
  // the count at the right end.
  const orvik::Id rest_key = orvik::Id::from_text("quillon-filter-bar-rest");
  const float available = ui.available_width();
  // Taken once, before the controls can change the draft, so that the sums and the button drawn
  // below agree. After the first typed character Reset therefore appears one frame later.
  const bool reset_shown = filter_reset_shown(draft, model);
  const std::string_view errors_label = orvik::translate(catalog, "tool.errors");
  const std::string_view reset_label = orvik::translate(catalog, "filter.clear");
  const float labels = label_room(ui, errors_label) + (reset_shown ? label_room(ui, reset_label) : 0.0f);
  // The direction and type selects, and their chosen options.
  const std::array<orvik::SelectOption, 3> directions{
      orvik::SelectOption{.label = orvik::translate(catalog, "filter.all_dirs")}, orvik::SelectOption{.label = "IN"},
      orvik::SelectOption{.label = "OUT"}};
  // Index 0 is the "all" option and stands for no filter; the options, these indices and
  // kDirections below share one order.
  std::optional<std::size_t> direction = 0;
  if (draft.filter_direction == UsbDirection::In) direction = 1;
  if (draft.filter_direction == UsbDirection::Out) direction = 2;
  const std::array<orvik::SelectOption, 5> types{
      orvik::SelectOption{.label = orvik::translate(catalog, "filter.all_types")},
      orvik::SelectOption{.label = "Control"}, orvik::SelectOption{.label = "Bulk"},
      orvik::SelectOption{.label = "Interrupt"}, orvik::SelectOption{.label = "Isochronous"}};
  // Runs parallel to `types` above, with the empty entry for "all types" first; reorder both or
  // neither.
  constexpr std::array<std::optional<UsbTransferType>, 5> kTypes{std::nullopt, UsbTransferType::Control,
                                                                 UsbTransferType::Bulk, UsbTransferType::Interrupt,
                                                                 UsbTransferType::Isochronous};
  std::optional<std::size_t> type = 0;
  for (std::size_t i = 1; i < kTypes.size(); ++i) {
    if (draft.filter_transfer_type == kTypes[i]) type = i;
  }
  // The two selects as wide as their chosen labels (the face's inset of 10
  // and the 24 of its chevron), never wider than usual.
  const std::string_view dir_label = directions[*direction].label;
  const std::string_view type_label = types[*type].label;
  const orvik::FontId select_font{
      orvik::select_metrics(orvik::ButtonSize::Auto, orvik::resolve_theme(ui).comfortable).font_size, "proportional"};
  const auto fitted_select = [&](std::string_view label, float usual) {
    // Rounded up so that the label is not short of a fraction. A label 31.2 wide gives 68; one 70
    // wide would give 106 and is held to the usual 86 of the direction select.
    return std::min(usual, std::ceil(ui.ctx().fonts().text_width(label, select_font) + 36.0f));
  };
  const float dir_fitted = fitted_select(dir_label, kDirSelectWidth);
  const float type_fitted = fitted_select(type_label, kTypeSelectWidth);
  const float narrowest_saving =
      short_labels_saving(ui, catalog) + (kDirSelectWidth - dir_fitted) + (kTypeSelectWidth - type_fitted);
  const float tightest_saving = tight_saving(ui, reset_shown, total, visible);
  // These defaults, the full layout, hold in the first frame, when nothing has been stored yet,
  // and where the available width is unbounded.
  float search_width = kSearchFieldWidth;
  bool icons_only = false;
  bool short_toggle = false;
  bool tight = false;
  if (const std::optional<FilterBarRoom> room = ui.ctx().memory().get_temp<FilterBarRoom>(rest_key);
      room && std::isfinite(available)) {
    // With a rest of 700, a width of 900 leaves a search field of 200, and 1000 would leave 300
    // but stops at 248.
    if (available - room->rest >= kMinSearchFieldWidth) {
      search_width = std::min(available - room->rest, kSearchFieldWidth);
    } else {
      icons_only = true;
      // Take a rest of 700, labels of 80, a narrowest saving of 60 and a tightest of 35. A width
      // of 700 leaves 80 with icons alone; 650 leaves 30, and the short labels make it 90; 580
      // leaves -40, then 20, and closing the gaps makes it 55.
      float left = available - (room->rest - labels);
      if (left < kNarrowestSearchFieldWidth) {
        short_toggle = true;
        left += narrowest_saving;
      }
      if (left < kNarrowestSearchFieldWidth) {
        tight = true;
        left += tightest_saving;
      }
      // In that example 55 is raised to 72, the least a field may have. The upper limit matters at
      // a width of 800: dropping the labels would leave 180, but the field holds at 120 until they
      // fit again.
      search_width = std::clamp(left, kNarrowestSearchFieldWidth, kMinSearchFieldWidth);
    }
  }
  // Must come before the first control is drawn, since tight_saving counts the gap after the
  // search field as closed too.
  if (tight) ui.spacing_mut().item_spacing.x = kTightItemGap;

  // Chosen by the mode at the start of the frame. The mode switch below may move this string away,
  // so `buffer` is not used after it.
  std::string& buffer = draft.hex_search ? draft.filter_hex : draft.filter_text;
  const orvik::SearchField field{
      .width = search_width,
      .id = orvik::Id::from_text("quillon-search"),
      .buffer = buffer,
      .placeholder = orvik::translate(catalog, draft.hex_search ? "filter.hex_placeholder" : "filter.search_placeholder"),
      .clear_label = "Clear search",
  };
  const orvik::SearchFieldResult search = orvik::show_search_field(ui, field);
  // A request for one frame: left set, it would pull the focus back to the field again and again.
  if (draft.focus_filter) {
    search.input.request_focus();
    draft.focus_filter = false;
  }
  if (search.input.changed || search.cleared) edited = true;
  // Read before the next control is added, so that the field's own width, which varies, stays out
  // of the stored figure.
  const float search_right = ui.min_rect().max.x;

  const std::array<orvik::Segment, 2> modes{orvik::Segment{orvik::translate(catalog, "filter.mode_text")},
                                            orvik::Segment{"Hex"}};
  std::size_t mode = draft.hex_search ? 1 : 0;
  orvik::SegmentedControl mode_control;
  mode_control.id_salt = orvik::Id::from_text("quillon-search-mode");
  // A change is taken up only if it differs from the draft's mode; otherwise the moves below would
  // overwrite the query with the other, empty buffer.
  if (orvik::show_segmented_control(ui, mode_control, mode, modes).changed && (mode == 1) != draft.hex_search) {
    // The query carries over to the other mode.
    if (mode == 1) {
      draft.filter_hex = std::move(draft.filter_text);
      // A moved-from string has no guaranteed content, so it is cleared; text left behind would go
      // on filtering beside the hex query.
      draft.filter_text.clear();
    } else {
      draft.filter_text = std::move(draft.filter_hex);
      draft.filter_hex.clear();
    }
    draft.hex_search = mode == 1;
    edited = true;
  }

  orvik::SelectConfig dir_config;
  // Both selects shrink together with the toggle's labels, because narrowest_saving adds the three
  // up as one step.
  dir_config.width = short_toggle ? dir_fitted : kDirSelectWidth;
  dir_config.id = orvik::Id::from_text("quillon-dir-sel");
  if (orvik::show_select(ui, dir_config, directions, direction).changed && direction) {
    constexpr std::array<std::optional<UsbDirection>, 3> kDirections{std::nullopt, UsbDirection::In,
                                                                     UsbDirection::Out};
    // Choosing index 0 stores an empty optional, which lifts the direction filter.
    if (*direction < kDirections.size()) draft.filter_direction = kDirections[*direction];
    edited = true;
  }

  orvik::SelectConfig type_config;
  type_config.width = short_toggle ? type_fitted : kTypeSelectWidth;
  type_config.id = orvik::Id::from_text("quillon-type-sel");
  if (orvik::show_select(ui, type_config, types, type).changed && type) {
    if (*type < kTypes.size()) draft.filter_transfer_type = kTypes[*type];
    edited = true;
  }

  // Shows the model's state and asks for a toggle. No draft field is involved, so `edited` stays
  // as it is.
  if (small_button(ui, errors_label, icon(134), ButtonVariant::Ghost, orvik::ButtonSize::Small, 0.0f,
                   model.errors_only, icons_only)
          .clicked)
    actions.push_back(UiAction::ToggleErrorsOnly{});

  // Comes after the controls that edit the draft, so a reset in the same frame has the last word.
  if (reset_shown &&
      small_button(ui, reset_label, icon(76), ButtonVariant::Ghost, orvik::ButtonSize::Small, 0.0f, false, icons_only)
          .clicked) {
    reset_filters(draft, actions);
    edited = false;  // ClearFilters already carries the emptied fields
  }

  if (edited) actions.push_back(filter_fields(draft));
  // Read before the toggle's scope is drawn, since that reaches to the right end and would stretch
  // the bounds.
  const float controls_right = ui.min_rect().max.x;

  orvik::Rect toggle_rect = ui.available_rect();
  // The tightest bar keeps its least room before the count within the scope.
  if (tight) toggle_rect.min.x = std::min(toggle_rect.min.x + kTightToggleRoom - kTightItemGap, toggle_rect.max.x);
  orvik::UiBuilder b;
  b.max_rect = toggle_rect;
  // The first widget drawn goes to the right end: the toggle takes the edge and the count sits to
  // its left.
  b.layout = orvik::Layout::right_to_left(orvik::Align::Center);
  b.id_salt = "quillon-view-mode-row";
  float toggle_width = 0.0f;
  float count_saving = 0.0f;
  ui.scope(b, [&](orvik::Ui& right) {
    count_saving = draw_view_mode_toggle(right, catalog, model, actions, total, visible, short_toggle, tight);
    toggle_width = right.min_rect().width();
  });
  // The controls after the search field, the toggle and the room before it,
  // counted as the widest bar lays them out.
  const float rest = (controls_right - search_right) + ui.spacing().item_spacing.x + toggle_width +
                     (tight ? kTightToggleRoom : kToggleRoom) + (icons_only ? labels : 0.0f) +
                     (short_toggle ? narrowest_saving : 0.0f) + (tight ? tightest_saving + count_saving : 0.0f);
  // An infinite or undefined sum is dropped and the previous figure kept, as it would spoil the
  // next frame's subtraction.
  if (std::isfinite(rest)) ui.ctx().memory().insert_temp(rest_key, FilterBarRoom{rest});
}

// The selected segment comes from the model's settings, not the draft, so a click shows for good
// once the action has been applied. The returned width lets the caller count the badge as if both
// figures had been shown.
float draw_view_mode_toggle(orvik::Ui& ui, const orvik::Catalog& catalog, const SessionModel& model,
                            UiActions& actions, std::size_t total, std::size_t visible, bool short_labels, bool tight) {
  ui.spacing_mut().item_spacing.x = tight ? kTightToggleGap : kToggleGap;
  const auto labels = view_mode_labels(catalog, short_labels);
  const std::array<orvik::Segment, 2> segments{orvik::Segment{labels[0]}, orvik::Segment{labels[1]}};
  std::size_t mode = model.settings.traceViewMode == TraceViewMode::RawUrbs ? 1 : 0;
  const std::size_t before = mode;
  orvik::SegmentedControl control;
  control.id_salt = orvik::Id::from_text("quillon-view-mode");
  if (orvik::show_segmented_control(ui, control, mode, segments).changed && mode != before)
    actions.push_back(UiAction::SetTraceViewMode{mode == 1 ? TraceViewMode::RawUrbs : TraceViewMode::Paired});
  // Without rows there is no badge, and so nothing was given up.
  if (total == 0) return 0.0f;
  std::string text = count_text(total, visible, tight);
  float saving = 0.0f;
  if (tight && visible != total) {
    // Where even the tightest bar leaves no room for both figures, the count
    // shows the rows in view and tells the whole in its tooltip, rather than
    // running under Reset.
    const float both = orvik::badge_width(ui, text);
    // The toggle has been drawn by now, so the available width is what remains for the badge.
    if (both > ui.available_width()) {
      text = fmt::format("{}", visible);
      // If "3/953" needs 40 and "3" needs 16, the saving is 24.
      saving = std::max(0.0f, both - orvik::badge_width(ui, text));
    }
  }
  orvik::Response badge =
      orvik::show_badge(ui, orvik::Badge{text, visible == total ? orvik::StatusTone::Neutral : orvik::StatusTone::Accent});
  // A positive saving doubles as the sign that the total was left out.
  if (saving > 0.0f) badge.on_hover_text(count_text(total, visible, false));
  return saving;
}

// Ask only when nothing is visible: a trace with rows and a sound pattern is reported as Filtered
// without a look at the visible count. The empty trace is tested first, so a bad pattern is not
// blamed before there are rows to search.
TraceEmptyState pick_trace_empty_state(std::size_t total, const SessionModel& model) {
  if (total == 0) return capture_live(model.snapshot.state.status) ? TraceEmptyState::Live : TraceEmptyState::Ready;
  // Judges the filter in the model, the one applied to the rows, not the draft's text.
  if (model.filter.hex) {
    std::string_view text = *model.filter.hex;
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    // A query of blanks alone is no pattern at all and falls through to Filtered.
    if (first != std::string_view::npos) {
      // "  0A 1B " has its first kept character at 2 and its last at 6, so 5 characters remain.
      // The backward search cannot fail once the forward one has found something.
      text = text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
      if (parse_hex_pattern(text).kind == HexPatternKind::Invalid) return TraceEmptyState::InvalidHex;
    }
  }
  return TraceEmptyState::Filtered;
}

// The `visible` argument is unnamed because the state depends on the total and the model alone.
void draw_trace_empty_state(orvik::Ui& ui, std::size_t total, std::size_t, const SessionModel& model,
                            const orvik::Catalog& catalog, const EmptyStateColors& colors, UiActions& actions,
                            UiState& draft) {
  switch (pick_trace_empty_state(total, model)) {
    case TraceEmptyState::InvalidHex: {
      ui.add_space(44.0f);
      label_sized(ui, orvik::translate(catalog, "filter.invalid_hex_title"), 13.0f, colors.warning);
      ui.add_space(4.0f);
      label_sized(ui, orvik::translate(catalog, "filter.invalid_hex_hint"), 12.0f, colors.text_muted);
      ui.add_space(12.0f);
      const std::string_view to_text = orvik::translate(catalog, "filter.switch_to_text");
      const std::string_view reset = orvik::translate(catalog, "filter.clear");
      // These widths are also passed as the buttons' minimum widths, so that the sum used for
      // centring matches what is drawn. Labels of 60 and 30 give 96 and 66; with the gap of 8 that
      // is 170, and 400 available leaves 115 before the row.
      const float w1 = text_width(ui, to_text, 12.0f) + 36.0f;
      const float w2 = text_width(ui, reset, 12.0f) + 36.0f;
      const float space = centring_space(ui.available_width(), w1 + w2 + 8.0f);
      ui.horizontal([&](orvik::Ui& row) {
        row.spacing_mut().item_spacing.x = 8.0f;
        row.add_space(space);
        if (small_button(row, to_text, icon(1), ButtonVariant::Secondary, orvik::ButtonSize::Small, w1).clicked) {
          // The rejected hex query becomes the text query, replacing any text there. Emptying the
          // hex buffer before the fields are sent is what takes the invalid pattern out of the
          // filter.
          draft.filter_text = std::move(draft.filter_hex);
          draft.filter_hex.clear();
          draft.hex_search = false;
          actions.push_back(filter_fields(draft));
        }
        if (small_button(row, reset, icon(76), ButtonVariant::Ghost, orvik::ButtonSize::Small, w2).clicked)
          reset_filters(draft, actions);
      });
      break;
    }
    case TraceEmptyState::Live: {
      ui.add_space(64.0f);
      draw_spinner(ui, colors.text_muted);
      ui.add_space(10.0f);
      label_sized(ui, orvik::translate(catalog, "status.capturing_live"), 14.0f, colors.text);
      ui.add_space(12.0f);
      if (small_button(ui, orvik::translate(catalog, "tool.stop"), icon(106), ButtonVariant::DangerSoft,
                       orvik::ButtonSize::Auto)
              .clicked)
        actions.push_back(UiAction::StopLiveCapture{});
      break;
    }
    case TraceEmptyState::Ready: {
      orvik::show_section_header(ui, orvik::SectionHeader{orvik::translate(catalog, "table.empty_ready_title"),
                                                          orvik::translate(catalog, "table.empty_ready_desc"),
                                                          icon(177), 0});
      const std::string_view live = orvik::translate(catalog, "startup.live_title");
      const std::string_view open = orvik::translate(catalog, "startup.open_title");
      // Both buttons get the width of the longer label plus 48, and no less than 176: labels of 90
      // and 140 make both 188.
      const float w = std::max(std::max(text_width(ui, live, 12.5f), text_width(ui, open, 12.5f)) + 48.0f, 176.0f);
      const float space = centring_space(ui.available_width(), 2.0f * w + 10.0f);
      ui.horizontal([&](orvik::Ui& row) {
        row.spacing_mut().item_spacing.x = 10.0f;
        row.add_space(space);
        if (small_button(row, live, icon(107), ButtonVariant::Primary, orvik::ButtonSize::Auto, w).clicked)
          actions.push_back(UiAction::StartLiveCapture{});
        if (small_button(row, open, icon(51), ButtonVariant::Secondary, orvik::ButtonSize::Auto, w).clicked)
          actions.push_back(UiAction::OpenCaptureDialog{});
      });
      break;
    }
    case TraceEmptyState::Filtered: {
      ui.add_space(48.0f);
      label_sized(ui, orvik::translate(catalog, "table.empty_filtered"), 12.5f, colors.text_muted);
      ui.add_space(8.0f);
      if (small_button(ui, orvik::translate(catalog, "filter.clear"), icon(76), ButtonVariant::Ghost,
                       orvik::ButtonSize::Small)
              .clicked)
        reset_filters(draft, actions);
      break;
    }
  }
}

}  // namespace quillon
