/*
 * Builds what the select shows in its popup: an optional search field, then the matching options
 * in a scrolling list, or a short text when none match. A pass runs in a fixed order: the field is
 * shown, its query filters the options, the arrow keys move the selection within the result, and
 * the rows are drawn last, so they show a keyboard move at once. Options keep their index in the
 * full list throughout, and the selection is such an index. A click on a row closes the popup; an
 * arrow key does not.
 */
#include "orvik-core/components/select/popup.h"

#include <algorithm>
#include <cmath>

#include "orvik-core/components/search_field/search_field.h"
#include "orvik-core/components/select/option_filter.h"
#include "orvik-core/host/icon_bridge.h"
#include "orvik-core/host/scroll_area.h"

namespace orvik {

namespace {

constexpr float kRowHeight = 28.0f;
constexpr float kRowHeightWithDetail = 40.0f;
constexpr float kRowSpacing = 2.0f;
constexpr float kListMaxHeight = 256.0f;

float row_height(const SelectOption& o) { return o.detail ? kRowHeightWithDetail : kRowHeight; }

// `accent_soft` at 55 %: every stored component scaled, rounded down after +0.5.
Color32 soft_selected_fill(Color32 c) { return c.gamma_multiply(0.55f); }

// Draws one row, handles a click on it and returns whether the selection changed. Colours and the
// reported selected state are taken before the click is applied, so a newly clicked row looks
// chosen from the next pass.
bool show_option_row(Ui& ui, size_t index, const SelectOption& option, std::optional<size_t>& selected,
                     const OrvikTheme& theme, Id select_id, Id popup_id, const Rect& row) {
  Context& ctx = ui.ctx();
  const bool is_selected = selected && *selected == index;
  const Color32 label_color = is_selected ? theme.accent_text : theme.text;
  // The identifier uses the option's index in the full list, not its place among the filtered
  // rows, so a row keeps its identity while the query narrows the list.
  const Response r = ctx.interact(ui.clip_rect(), select_id.with("row").with(static_cast<uint64_t>(index)), row,
                                  Sense::click_and_focus(), ui.layer_id(), ui.is_enabled() && option.enabled);
  WidgetInfo info;
  info.role = WidgetRole::SelectableLabel;
  info.label = std::string(option.label);
  info.selected = is_selected;
  info.enabled = option.enabled;
  r.widget_info(std::move(info));

  bool cut_short = false;
  const bool visible = ui.is_rect_visible(row);
  if (visible) {
    Painter p = ui.painter_at(row);
    // Set before anything is painted, so the fill, the icon and the text of a disabled row are
    // dimmed together.
    if (!option.enabled) p.multiply_opacity(0.45f);
    const float mid = row.center().y;
    // Hover and focus take precedence over the softer fill and accent bar of the selected row; its
    // check mark and text colour still show which one is selected.
    if (r.hovered || r.has_focus) {
      p.rect_filled(row, CornerRadius::same(6), theme.accent_soft);
    } else if (is_selected) {
      p.rect_filled(row, CornerRadius::same(6), soft_selected_fill(theme.accent_soft));
      // The bar leaves 5 points above and below: 18 high in a row of 28, 30 in a row of 40.
      const float h = std::max(row.height() - 10.0f, 8.0f);
      p.rect_filled(Rect::from_center_size({row.min.x + 2.5f, mid}, {2.5f, h}), CornerRadius::same(2), theme.accent);
    }
    if (r.has_focus) p.rect_stroke(row.shrink(0.5f), CornerRadius::same(5), Stroke(1.0f, theme.accent), StrokeKind::Inside);
    float x = row.min.x + 8.0f;
    if (option.icon != IconId::None) {
      paint_icon(option.icon, p, Rect::from_center_size({x + 7.5f, mid}, {15.0f, 15.0f}), label_color);
      // The icon spans 8 to 23 points from the left edge, so text at 30 leaves a gap of 7.
      x = row.min.x + 30.0f;
    }
    // Keeps the text clear of the check mark, which covers 5.75 to 20.25 points from the right
    // edge. The space is kept on unselected rows too, so text does not shift when the selection
    // moves.
    const float text_end = row.max.x - 24.0f;
    const float avail = std::max(text_end - x, 8.0f);
    const Painter clipped = p.with_clip_rect(Rect({x, row.min.y}, {text_end, row.max.y}));
    const auto label = p.layout(option.label, FontId{13.0f, "proportional"}, label_color);
    if (option.detail) {
      const auto detail = p.layout(*option.detail, FontId{11.0f, "proportional"}, theme.text_muted);
      clipped.galley({x, row.min.y + 5.0f}, label, label_color);
      clipped.galley({x, row.min.y + 22.0f}, detail, theme.text_muted);
      // The text is cut by the clip rectangle without an ellipsis; this flag brings up the full
      // text on hover instead.
      cut_short = label->size.x > avail || detail->size.x > avail;
    } else {
      clipped.galley({x, mid - label->size.y / 2.0f}, label, label_color);
      cut_short = label->size.x > avail;
    }
    if (is_selected) {
      paint_icon(IconId::Check, p, Rect::from_center_size({row.max.x - 13.0f, mid}, {14.5f, 14.5f}), theme.accent_text);
    }
  }

  bool changed = false;
  if (option.enabled && r.clicked) {
    // Clicking the row that is already selected closes the popup but reports no change.
    changed = !is_selected;
    selected = index;
    ctx.close_popup(popup_id);
  }
  if (visible && cut_short) {
    Response tip = r;
    if (option.detail) tip.on_hover_text(std::string(option.label) + "\n" + std::string(*option.detail));
    else tip.on_hover_text(option.label);
  }
  return changed;
}

}  // namespace

// The height of all rows with the gaps between them; it must agree with the rows and spacing used
// in show_option_list. Two plain rows and one with a detail give 28 + 28 + 40 + 2 * 2 = 100. An
// empty list gives 0.
float option_rows_height(const FilteredOptions& filtered) {
  float h = 0.0f;
  for (const auto& [index, option] : filtered) h += row_height(*option);
  if (filtered.size() > 1) h += kRowSpacing * static_cast<float>(filtered.size() - 1);
  return h;
}

// Takes an unmodified arrow press out of the input and gives its direction, at most one step per
// call. Down is tried first, and an Up in the same pass then stays in the input.
std::optional<int> read_arrow_step(Context& ctx) {
  if (ctx.input().consume_key(Modifiers::none(), Key::ArrowDown) > 0) return 1;
  if (ctx.input().consume_key(Modifiers::none(), Key::ArrowUp) > 0) return -1;
  return std::nullopt;
}

// The list must not be empty, which navigate_options ensures. A selection that is absent, disabled
// or filtered out has no place to step from, so Down starts at the first entry and Up at the last.
size_t step_selection(const std::vector<size_t>& navigable, std::optional<size_t> selected, int step) {
  const auto n = static_cast<long>(navigable.size());
  if (selected) {
    auto it = std::find(navigable.begin(), navigable.end(), *selected);
    if (it != navigable.end()) {
      const long p = it - navigable.begin();
      // Adding n before the second remainder is needed because C++ gives a negative remainder for
      // a negative number. With n = 3, Up from 0 gives -1, then 2, the last entry.
      return navigable[static_cast<size_t>(((p + step) % n + n) % n)];
    }
  }
  return step > 0 ? navigable.front() : navigable.back();
}

bool navigate_options(Ui& ui, const FilteredOptions& filtered, std::optional<size_t>& selected) {
  std::vector<size_t> navigable;
  for (const auto& [index, option] : filtered) {
    if (option->enabled) navigable.push_back(index);
  }
  // Returns before the keys are read, so with nothing to move to the arrows stay in the input.
  if (navigable.empty()) return false;
  const std::optional<int> step = read_arrow_step(ui.ctx());
  if (!step) return false;
  // The arrows belong to the list this pass, not to focus movement.
  ui.ctx().cancel_focus_move();
  const size_t next = step_selection(navigable, selected, *step);
  // With a single enabled option the step leads back to it; the key is used up but no change is
  // reported.
  if (selected && *selected == next) return false;
  selected = next;
  return true;
}

bool show_option_list(Ui& ui, Id select_id, Id popup_id, const FilteredOptions& filtered,
                      std::optional<size_t>& selected, const OrvikTheme& theme, bool reveal_selected) {
  Context& ctx = ui.ctx();
  ScrollAreaOptions o;
  o.id = select_id.with("options-scroll");
  o.max_height = kListMaxHeight;
  o.min_scrolled_height = 64.0f;
  const double content = option_rows_height(filtered);
  // Only after a keyboard move: adjusting the offset on every pass would pull the list back
  // whenever the user scrolls the selected row out of view.
  if (reveal_selected && selected) {
    // Keep the row the arrow keys moved to in view.
    const double offset = ctx.memory().get_temp<ScrollAreaState>(o.id).value_or(ScrollAreaState{}).offset;
    const double height = std::min<double>(content, kListMaxHeight);
    double top = 0.0;
    for (const auto& [index, option] : filtered) {
      const double h = row_height(*option);
      if (index == *selected) {
        // Scrolls by the least amount: a row above the view goes to its top, one below to its
        // bottom, and a visible one leaves the offset unset. With plain rows and offset 0, the
        // tenth row starts at 270 and ends at 298, so the offset becomes 298 - 256 = 42.
        if (top < offset) o.offset = top;
        else if (top + h > offset + height) o.offset = top + h - height;
        break;
      }
      top += h + kRowSpacing;
    }
  }
  bool changed = false;
  show_scroll_area(ui, o, content, [&](Ui& rows, const ScrollViewport&) {
    // The same gap that option_rows_height counts; a different one would make the given content
    // height wrong.
    rows.spacing_mut().item_spacing.y = kRowSpacing;
    const float width = std::max(rows.available_width(), 0.0f);
    for (const auto& [index, option] : filtered) {
      const Rect row = rows.allocate_space({width, row_height(*option)});
      // The row call stands first so that it always runs; after a change, the reverse order would
      // skip drawing the remaining rows.
      changed = show_option_row(rows, index, *option, selected, theme, select_id, popup_id, row) || changed;
    }
  });
  return changed;
}

void show_empty_options_text(Ui& ui, std::string_view text, Color32 color) {
  ui.scope(UiBuilder().with_layout(Layout::top_down(Align::Center)),
           [&](Ui& c) { c.label_colored(text, color, FontId{12.0f, "proportional"}); });
}

void show_select_popup_content(Ui& ui, bool& changed, const SelectPopupInput& in, std::optional<size_t>& selected) {
  Context& ctx = ui.ctx();
  const std::string_view clear_label = in.clear_label ? *in.clear_label : translate(*in.catalog, "search.clear");
  const std::string_view empty_text = in.empty_text ? *in.empty_text : translate(*in.catalog, "select.empty");
  // The search field takes the keyboard when the popup opens; a popup that
  // is only being measured in its first pass cannot hold it yet.
  const Id focus_pending = in.select_id.with("focus-search");
  // Remembered in the context's memory, since the pass that can take the focus may come later than
  // the one that opens the popup.
  if (in.opening) ctx.memory().insert_temp(focus_pending, true);

  UiBuilder b;
  b.info = with_region_theme(UiStackInfo{}, ThemeSnapshot{ui.style(), in.theme});
  ui.scope(b, [&](Ui& c) {
    // A popup 240 wide gives content of 226; a very narrow one still gets 80. Equal minimum and
    // maximum keep the width from following the option texts.
    const float content_width = std::max(in.popup_width - 14.0f, 80.0f);
    c.set_min_width(content_width);
    c.set_max_width(content_width);

    const std::optional<SelectSearch>& search = *in.search;
    if (search) {
      c.add_space(2.0f);
      const float w = std::max(c.available_width() - 4.0f, 72.0f);
      UiBuilder row;
      row.max_rect = c.next_widget_rect({w, c.spacing().interact_size.y});
      row.layout = Layout::left_to_right(Align::Center);
      c.scope(row, [&](Ui& r) {
        r.add_space(2.0f);
        const SearchFieldResult field = show_search_field(r, SearchField{.width = w,
                                                                         .id = in.select_id.with("search"),
                                                                         .buffer = search->query,
                                                                         .placeholder = search->search_placeholder,
                                                                         .clear_label = clear_label,
                                                                         .size = FieldSize::Small});
        if (in.search_input != nullptr) *in.search_input = field.input.id;
        if (ctx.memory().get_temp<bool>(focus_pending).value_or(false) && !r.is_sizing_pass()) {
          ctx.request_focus(field.input.id);
          // Dropped once the focus is requested, so later passes do not take the keyboard back to
          // the field.
          ctx.memory().remove_temp<bool>(focus_pending);
        }
      });
      c.add_space(3.0f);
      c.separator();
      c.add_space(2.0f);
    } else {
      // Without a search field nothing would ever use the request, so it must not linger until one
      // appears.
      ctx.memory().remove_temp<bool>(focus_pending);
    }

    // Without a search the query is empty and every option passes.
    const std::string query = search ? normalize_query(search->query) : std::string();
    FilteredOptions filtered;
    for (size_t i = 0; i < in.options.size(); ++i) {
      // Stores pointers into the caller's options, used only within this pass.
      if (option_matches_query(query, in.options[i])) filtered.emplace_back(i, &in.options[i]);
    }
    const bool moved = navigate_options(c, filtered, selected);
    changed = changed || moved;
    if (!filtered.empty()) {
      // A keyboard move is passed on as the wish to reveal the row. The call comes before the old
      // flag so that the list is drawn even when a change is already noted.
      changed = show_option_list(c, in.select_id, in.popup_id, filtered, selected, in.theme, moved) || changed;
    } else {
      c.add_space(8.0f);
      show_empty_options_text(c, empty_text, in.theme.text_muted);
      c.add_space(8.0f);
    }
  });
}

}  // namespace orvik
