/*
 * Draws the descriptor view as a resizable split, with the tree of rows on the left and the
 * selected row's detail on the right. Each draw takes the rows from a cache in the context's
 * memory, settles which one is selected and gives both panes that index. The panes report a chosen
 * row by its id, which is written to the draft after both are drawn, so a new selection shows from
 * the next draw. The draft also holds the split width, clamped on each draw and changed by the
 * handle. Without rows, an empty state takes the whole area.
 */
#include "ui/descriptor_workspace.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "orvik-core/components/badge/badge.h"
#include "orvik-core/components/section_header/section_header.h"
#include "orvik-core/components/segmented_control/segmented_control.h"
#include "orvik-core/components/title_block/title_block.h"
#include "orvik-core/host/area.h"
#include "orvik-core/host/scroll_area.h"
#include "orvik-core/theme/colors.h"
#include "orvik-core/theme/fonts.h"
#include "orvik-core/theme/theme.h"
#include "ui/descriptor_cards.h"
#include "ui/descriptor_detail.h"
#include "ui/descriptor_texts.h"

namespace quillon {
namespace {

using orvik::Align;
using orvik::Color32;
using orvik::CornerRadius;
using orvik::FontId;
using orvik::Layout;
using orvik::OrvikTheme;
using orvik::Rect;
using orvik::Stroke;
using orvik::Ui;
using orvik::UiBuilder;
using orvik::Vec2;

// Height plus gap gives the fixed stride of 45 on which the list's scroll arithmetic rests.
// Offsets inside a row are written for a height of 42 and must change with it.
constexpr float kRowHeight = 42.0f;
constexpr float kRowGap = 3.0f;
constexpr float kIndent = 16.0f;
constexpr float kTagWidth = 34.0f;

float clamp_to(float value, const SplitBounds& bounds) {
  // std::clamp hands a NaN back unchanged, and it would then stick in the caller's width, so NaN
  // becomes the lower bound. The clamp also needs lower <= upper, which descriptor_split_bounds
  // provides.
  if (std::isnan(value)) return bounds.lower;
  return std::clamp(value, bounds.lower, bounds.upper);
}

// A drag is tested before a hover, so its colours win when both hold, and the handle stays lit if
// the pointer leaves it during a drag.
void paint_split_handle(Ui& ui, const Rect& handle, const OrvikTheme& theme, bool hovered, bool dragged) {
  if (!ui.is_rect_visible(handle)) return;
  const orvik::Painter& painter = ui.painter();
  const float x = handle.center().x;
  const bool lit = hovered || dragged;
  Color32 line = theme.border;
  Color32 grip = orvik::mix_colors(theme.border, theme.text_muted, 0.35f);
  if (dragged) {
    line = theme.accent;
    grip = theme.accent;
  } else if (hovered) {
    line = orvik::mix_colors(theme.border, theme.accent, 0.55f);
    grip = theme.accent;
  }
  painter.line_segment({x, handle.top()}, {x, handle.bottom()}, Stroke(lit ? 1.5f : 1.0f, line));
  const Vec2 grip_size = lit ? Vec2(3.0f, 26.0f) : Vec2(2.0f, 14.0f);
  painter.rect_filled(Rect::from_center_size(handle.center(), grip_size), CornerRadius::same(2), grip);
}

}  // namespace

// Shares the width beside the handle between the two minimums. Neither may claim more than half,
// so in a narrow window they meet in the middle instead of crossing: with minimums of 200 and 300,
// an extent of 1000 gives 200 to 700, while 400 gives 200 to 200. The floor of 2 keeps the extent
// positive when there is almost no room.
SplitBounds descriptor_split_bounds(const DescriptorSplitConfig& config, float available_width) {
  const float extent = std::max(available_width - kDescriptorSplitHandle, 2.0f);
  const float half = extent / 2.0f;
  const float lower = std::min(config.min_left, half);
  const float upper = std::max(lower, extent - std::min(config.min_right, half));
  return {lower, upper};
}

// Draws both panes at the current `size` and reads the handle afterwards, so a drag changes the
// caller's width for the next draw. Returns what each body reported, left first.
std::pair<std::optional<std::string>, std::optional<std::string>> draw_descriptor_split(
    Ui& ui, const DescriptorSplitConfig& config, float& size, const DescriptorPaneBody& left,
    const DescriptorPaneBody& right) {
  const Rect area = ui.available_rect();
  const SplitBounds bounds = descriptor_split_bounds(config, area.width());
  // Clamped before any rectangle is made, because the area may have shrunk since the width was
  // set.
  size = clamp_to(size, bounds);

  const orvik::Id split_id = ui.make_persistent_id(config.id);
  const Rect left_rect = Rect::from_min_size(area.min, {size, area.height()});
  const Rect handle_rect = Rect::from_min_size({left_rect.right(), area.top()}, {kDescriptorSplitHandle, area.height()});
  // When the area is too narrow for the handle and the smallest extent, the handle's right edge
  // passes the area's. The max then gives the right pane zero width instead of a negative one.
  const Rect right_rect({handle_rect.right(), area.top()}, {std::max(area.right(), handle_rect.right()), area.bottom()});

  auto pane = [&](const Rect& rect, const char* name, const DescriptorPaneBody& body) {
    UiBuilder builder;
    // The id is made from the split's id and a fixed name, so a pane keeps its identity at any
    // size. The clip rectangle stops it from painting over its neighbour.
    builder.with_id(split_id.with(name))
        .with_max_rect(rect)
        .with_layout(Layout::top_down(Align::Min))
        .with_clip_rect(rect)
        .with_min_size(rect.size());
    Ui child = ui.new_child(builder);
    std::optional<std::string> asked = body ? body(child) : std::nullopt;
    return asked;
  };
  std::optional<std::string> from_left = pane(left_rect, "primary", left);
  std::optional<std::string> from_right = pane(right_rect, "secondary", right);

  const orvik::Response handle = ui.interact(handle_rect, split_id.with("handle"), orvik::Sense::click_and_drag());
  if (handle.hovered || handle.dragged) ui.ctx().set_cursor(CursorShape::ResizeHorizontal);
  // A double click wins over a drag in the same draw. The default width is clamped too, since it
  // may not fit the present area.
  if (handle.double_clicked) {
    size = clamp_to(config.default_size, bounds);
  } else if (handle.dragged) {
    size = clamp_to(size + handle.drag_delta.x, bounds);
  }
  paint_split_handle(ui, handle_rect, orvik::resolve_theme(ui), handle.hovered, handle.dragged);
  // The panes are placed by hand and not passed to finish_child, so the whole area is claimed from
  // the parent here.
  ui.allocate_rect(area, orvik::Sense::hover());
  return {std::move(from_left), std::move(from_right)};
}

// Reports only whether the row was clicked; the list turns that into an id. Space, response and
// widget info are handled for a row out of view as well, and just the painting is skipped.
bool draw_descriptor_tree_row(Ui& ui, const DescriptorRow& row, bool selected) {
  const OrvikTheme theme = orvik::resolve_theme(ui);
  auto [rect, response] = ui.allocate_exact_size({std::max(ui.available_width(), 160.0f), kRowHeight},
                                                 orvik::Sense::click_and_focus());
  if (response.hovered) ui.ctx().set_cursor(CursorShape::PointingHand);
  const orvik::Catalog catalog = descriptor_catalog(ui.ctx());
  const std::string shown_title = shown_row_title(catalog, row);
  orvik::WidgetInfo info;
  info.role = orvik::WidgetRole::SelectableLabel;
  info.label = shown_title;
  info.selected = selected;
  info.value = row.id;
  response.widget_info(std::move(info));

  if (ui.is_rect_visible(rect)) {
    // Guide lines run 2 past the row's top and bottom, and the expanded clip leaves room for them.
    // Across the gap of 3, the lines of neighbouring rows overlap by 1 and look unbroken.
    const orvik::Painter painter = ui.painter_at(rect.expand(3.0f));
    if (selected) {
      painter.rect(rect, CornerRadius::same(7), theme.accent_soft, Stroke(1.0f, theme.accent.gamma_multiply(0.45f)));
      painter.rect_filled(Rect::from_min_size({rect.left(), rect.top() + 6.0f}, {3.0f, 30.0f}), CornerRadius::same(2),
                          theme.accent);
    } else if (response.hovered) {
      painter.rect_filled(rect, CornerRadius::same(7), theme.hover);
    }

    const float x0 = rect.left() + 10.0f;
    const float depth = static_cast<float>(row.depth);
    const float xt = x0 + kIndent * depth;
    const float mid = rect.center().y;
    const Stroke guide(1.0f, theme.border.gamma_multiply(0.70f));
    for (std::size_t b = 0; b < row.guides.size(); ++b) {
      const float x = x0 + kIndent * static_cast<float>(b) + 5.0f;
      // This column is the row's own branch: its line stops at the middle for a last child and
      // runs on otherwise. At depth 2 it is column 1, going from x0 + 21 across to x0 + 30, just
      // short of the tag at x0 + 32. Other columns draw a through line only where their flag is
      // set.
      if (b + 1 == row.depth) {
        const float bottom = row.is_last ? mid : rect.bottom() + 2.0f;
        painter.line_segment({x, rect.top() - 2.0f}, {x, bottom}, guide);
        painter.line_segment({x, mid}, {xt - 2.0f, mid}, guide);
      } else if (row.guides[b]) {
        painter.line_segment({x, rect.top() - 2.0f}, {x, rect.bottom() + 2.0f}, guide);
      }
    }

    const Color32 kind = descriptor_kind_color(theme, row.kind);
    const Rect tag({xt, mid - 9.5f}, {xt + kTagWidth, mid + 9.5f});
    painter.rect(tag, CornerRadius::same(4), kind.gamma_multiply(0.18f), Stroke(0.75f, kind.gamma_multiply(0.40f)));
    painter.text(tag.center(), orvik::Align2::center_center(), row.tag, FontId{9.0f, orvik::kMonospaceFamily}, kind);

    const float tx = xt + kTagWidth + 8.0f;
    // A deep row may leave no room for text; the minimum of 40 keeps the width positive, and the
    // painter's clip cuts what runs over.
    const float width = std::max(rect.right() - tx - 8.0f, 40.0f);
    const orvik::Fonts& fonts = painter.fonts();
    // The components are read unmultiplied because the constructor takes straight alpha; 238 of
    // 255 makes an unselected title slightly fainter.
    const Color32 title_color =
        selected ? theme.text
                 : Color32::from_rgba_unmultiplied(theme.text.to_unmultiplied().r, theme.text.to_unmultiplied().g,
                                                   theme.text.to_unmultiplied().b, 238);
    auto title = orvik::truncate_text_line(fonts, shown_title, FontId{12.0f, orvik::kProportionalFamily}, width);
    orvik::paint_text_line(painter, title.first, {tx, rect.top() + 5.0f}, title_color);
    if (!row.summary.empty()) {
      auto summary = orvik::truncate_text_line(fonts, shown_row_summary(catalog, row),
                                               FontId{9.5f, orvik::kProportionalFamily}, width);
      orvik::paint_text_line(painter, summary.first, {tx, rect.top() + 23.0f}, theme.text_muted);
    }
  }
  return response.clicked;
}

std::optional<std::string> draw_descriptor_tree_list(Ui& ui, const DescriptorRows& rows, std::size_t selected) {
  const orvik::Catalog catalog = descriptor_catalog(ui.ctx());
  const std::string count = std::to_string(rows.size());
  orvik::TitleBlock heading;
  heading.title = orvik::translate(catalog, "desc.tree_title");
  heading.icon = static_cast<orvik::IconId>(40);
  heading.divider = true;
  orvik::show_title_block(ui, heading, [&](Ui& trailing) {
    orvik::show_badge(trailing, orvik::Badge{count, orvik::StatusTone::Neutral});
  });
  ui.add_space(6.0f);

  std::optional<std::string> clicked;
  const double stride = kRowHeight + kRowGap;
  // The last row has no gap after it: ten rows make 10 * 45 - 3 = 447. The scroll area is told the
  // full height because rows out of view are not laid out.
  const double content = rows.empty() ? 0.0 : stride * static_cast<double>(rows.size()) - kRowGap;
  orvik::ScrollAreaOptions options;
  options.id = ui.make_persistent_id("quillon-desc-tree-list");
  options.shrink_height = false;
  options.max_height = ui.available_height();
  // Only the rows in view are laid out: a large capture has thousands.
  orvik::show_scroll_area(ui, options, content, [&](Ui& list, const orvik::ScrollViewport& view) {
    // With a view from 100 to 400, first is floor(2.2) = 2 and end is ceil(8.9) + 1 = 10, so rows
    // 2 to 9 are drawn, the last one to spare below the edge. The max keeps a negative offset out
    // of the unsigned cast.
    const std::size_t first = static_cast<std::size_t>(std::max(0.0, std::floor(view.top / stride)));
    const std::size_t end = std::min(rows.size(), static_cast<std::size_t>(std::ceil(view.bottom / stride)) + 1);
    // Covers an empty list and a scroll offset that lies past the last row.
    if (first >= end) return;
    // Stands in for the rows above, 90 when first is 2, so the drawn rows land at their own place
    // in the content.
    list.add_space(static_cast<float>(stride * static_cast<double>(first)));
    list.spacing_mut().item_spacing.y = kRowGap;
    for (std::size_t i = first; i < end; ++i) {
      UiBuilder row_scope;
      // Keyed by the row's id and not its index, so a row keeps its widget identity when rows are
      // added before it.
      row_scope.with_id(list.id().with(rows[i].id));
      Ui row_ui = list.new_child(row_scope);
      if (draw_descriptor_tree_row(row_ui, rows[i], i == selected)) clicked = rows[i].id;
      list.finish_child(row_ui, row_scope);
    }
  });
  return clicked;
}

std::optional<std::string> draw_descriptor_tree_panel(Ui& ui, const DescriptorRows& rows, std::size_t selected) {
  const OrvikTheme theme = orvik::resolve_theme(ui);
  orvik::Frame frame;
  frame.fill = theme.surface;
  frame.inner_margin = orvik::Margin::same(12.0f);
  std::optional<std::string> clicked;
  UiBuilder fill;
  fill.with_min_size(ui.available_size());
  ui.scope(fill, [&](Ui& area) {
    frame.show(area, [&](Ui& inner) {
      // Both minimums stretch the frame over the pane, so the surface colour reaches the bottom
      // even under a short list.
      inner.set_min_width(inner.available_width());
      inner.set_min_height(inner.available_height());
      clicked = draw_descriptor_tree_list(inner, rows, selected);
    });
  });
  return clicked;
}

void draw_descriptor_empty(Ui& ui) {
  const orvik::Catalog catalog = descriptor_catalog(ui.ctx());
  orvik::SectionHeader header;
  header.title = orvik::translate(catalog, "desc.tree_title");
  header.description = orvik::translate(catalog, "desc.empty");
  header.icon = static_cast<orvik::IconId>(40);
  orvik::show_section_header(ui, header);
}

// Finds the row with the saved id; if there is none, it selects the first row and writes that id
// back. Empty rows leave the saved id alone, so it can match again once rows return.
std::optional<std::size_t> resolve_descriptor_selection(const DescriptorRows& rows,
                                                        std::optional<std::string>& selected_id) {
  if (rows.empty()) return std::nullopt;
  if (selected_id) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].id == *selected_id) return i;
    }
  }
  selected_id = rows.front().id;
  return 0;
}

// The key starts from a bare Id and not from the Ui, so calls from different Uis of one context
// share the cache. The shared_ptr in memory keeps it between draws, and the rows are returned by
// reference.
const DescriptorRows& descriptor_rows_for(Ui& ui, const SessionModel& model) {
  const orvik::Id key = orvik::Id().with("quillon-desc-rows");
  auto& cache = ui.ctx().memory().temp_or_insert_with<std::shared_ptr<DescriptorRowsCache>>(
      key, [] { return std::make_shared<DescriptorRowsCache>(); });
  return cache->rows_for(model);
}

void draw_descriptor_workspace(Ui& ui, const WorkbenchView& view, UiState& draft, UiActions& actions) {
  const DescriptorRows& rows = descriptor_rows_for(ui, view.model);
  if (rows.empty()) {
    UiBuilder whole;
    whole.with_max_rect(ui.available_rect())
        .with_min_size(ui.available_size())
        .with_layout(Layout::top_down(Align::Center).with_cross_justify(true));
    ui.scope(whole, [](Ui& area) { draw_descriptor_empty(area); });
    return;
  }
  // The rows are not empty here, so the optional holds an index. The call may also have put the
  // first row's id into the draft.
  const std::size_t selected = *resolve_descriptor_selection(rows, draft.selected_descriptor);
  const OrvikTheme theme = orvik::resolve_theme(ui);
  auto [from_tree, from_detail] = draw_descriptor_split(
      ui, DescriptorSplitConfig{}, draft.descriptor_tree_width,
      [&](Ui& pane) { return draw_descriptor_tree_panel(pane, rows, selected); },
      [&](Ui& pane) { return draw_descriptor_detail_panel(pane, theme, view.model, rows, selected, actions); });
  // The tree's choice wins if both panes report one in the same draw. With no report the draft
  // keeps its selection.
  if (from_tree) {
    draft.selected_descriptor = std::move(from_tree);
  } else if (from_detail) {
    draft.selected_descriptor = std::move(from_detail);
  }
}

}  // namespace quillon
