/*
 * Lays out and paints small panel pieces in theme colours resolved from the region at each call,
 * keeping no state between frames. The section header nests two regions: a frame supplies the
 * variant's margins, and a centred column inside it stacks the halo with badge and icon, the title
 * and the optional description. The key-value row and the divider are independent of it and
 * reserve their space before painting into it.
 */
#include "orvik-core/components/section_header/section_header.h"

#include <algorithm>

#include "orvik-core/host/area.h"
#include "orvik-core/host/icon_bridge.h"
#include "orvik-core/theme/fonts.h"
#include "orvik-core/theme/theme.h"

namespace orvik {

// In each variant the badge sits centred in the halo, which therefore shows as a ring of half
// their difference: (44 - 36) / 2 = 4 points compact, (58 - 44) / 2 = 7 large.
SectionHeaderMetrics section_header_metrics(bool compact) {
  if (compact) return {Margin{18.0f, 18.0f, 16.0f, 16.0f}, 36.0f, 44.0f, 13, 10, 17.0f, 14.0f};
  return {Margin{18.0f, 18.0f, 30.0f, 30.0f}, 44.0f, 58.0f, 17, 13, 20.0f, 16.5f};
}

// Takes over just the family of a style; its size is ignored, so a heading style of 18 points
// asked for at 15 gives 15.
FontId heading_font(const Ui& ui, float size) {
  const Style& style = *ui.style();
  if (style.override_font_id) return FontId{size, style.override_font_id->family};
  for (TextStyle s : {TextStyle::Heading, TextStyle::Body}) {
    auto it = style.text_styles.find(s);
    if (it != style.text_styles.end()) return FontId{size, it->second.family};
  }
  return FontId{size, kProportionalFamily};
}

namespace {

// The centred column inside the header's frame.
void show_section_header_column(Ui& col, const SectionHeader& header, const OrvikTheme& theme,
                                const SectionHeaderMetrics& m) {
  col.spacing_mut().item_spacing.y = 7.0f;

  // The space is taken even when the halo is out of view, so skipping the painting does not change
  // the layout.
  auto [halo, halo_response] = col.allocate_exact_size(Vec2::splat(m.halo), Sense::hover());
  if (col.is_rect_visible(halo)) {
    const Painter& p = col.painter();
    p.rect_filled(halo, CornerRadius::same(m.halo_radius),
                  Color32::from_rgba_unmultiplied(theme.accent.r, theme.accent.g, theme.accent.b, theme.dark ? 18 : 12));
    const Rect badge = Rect::from_center_size(halo.center(), Vec2::splat(m.badge));
    p.rect_filled(badge, CornerRadius::same(m.badge_radius),
                  mix_colors(theme.surface, theme.accent, theme.dark ? 0.16f : 0.10f));
    paint_icon(header.icon, p, Rect::from_center_size(badge.center(), Vec2::splat(m.icon)), theme.accent_text);
  }
  col.add_space(4.0f);
  col.label_colored(header.title, theme.text, heading_font(col, m.title_size));

  if (!header.description.empty()) {
    // Held between 80 and 360 points: in a 300-point region the two 18-point side margins leave
    // 264, which stays; 664 is cut to 360. With 24 left the text still gets 80 and reaches 28
    // points past each side.
    const float width = std::min(std::max(col.available_width(), 80.0f), 360.0f);
    const Rect avail = col.available_rect();
    UiBuilder b;
    b.layout = Layout::top_down(Align::Center);
    b.max_rect = Rect({avail.center().x - width / 2.0f, avail.top()}, {avail.center().x + width / 2.0f, avail.bottom()});
    col.scope(b, [&](Ui& text) {
      text.set_width(width);
      text.label_colored(header.description, theme.text_muted, FontId{12.0f, kProportionalFamily});
    });
  }
  col.add_space(6.0f);
  // The closing empty row keeps its height but adds no width, so that in a
  // horizontal parent the block stays as narrow as its content.
  col.allocate_exact_size({0.0f, col.spacing().interact_size.y}, Sense::hover());
}

}  // namespace

Response show_section_header(Ui& ui, const SectionHeader& header) {
  const OrvikTheme theme = resolve_theme(ui);
  const SectionHeaderMetrics m = section_header_metrics(header.compact != 0);
  Frame frame;
  frame.inner_margin = m.margin;
  // Taken from the parent here, because the regions opened inside the frame have layouts of their
  // own.
  const bool vertical_parent = !ui.layout().is_horizontal();
  const auto contents = [&](Ui& inner) {
    if (vertical_parent) inner.set_min_width(inner.available_width());
    inner.vertical_centered([&](Ui& col) { show_section_header_column(col, header, theme, m); });
  };
  return frame.show(ui, contents).response;
}

void show_key_value_row(Ui& ui, std::string_view label, std::string_view value, bool monospace, bool divider) {
  const OrvikTheme theme = resolve_theme(ui);
  const float height = theme.comfortable ? 30.0f : 26.0f;
  UiBuilder b;
  b.layout = Layout::left_to_right(Align::Center);
  b.max_rect = ui.next_widget_rect({ui.available_width(), std::max(ui.spacing().interact_size.y, height)});
  ui.scope(b, [&](Ui& row) {
    row.set_min_width(row.available_width());
    row.set_min_height(height);
    row.label_colored(label, theme.text_muted, FontId{12.5f, kProportionalFamily});
    // Laying out from the right end makes the value hug that edge whatever its length.
    row.with_layout(Layout::right_to_left(Align::Center), [&](Ui& right) {
      const std::string family = monospace ? right.style()->font(TextStyle::Monospace).family : kProportionalFamily;
      right.label_colored(value, theme.text, FontId{12.5f, family});
    });
  });
  if (divider) {
    auto [rect, response] = ui.allocate_exact_size({ui.available_width(), 1.0f}, Sense::hover());
    const float y = rect.center().y;
    ui.painter().line_segment({rect.left(), y}, {rect.right(), y}, Stroke(1.0f, theme.border.linear_multiply(0.75f)));
  }
}

void paint_row_divider(Ui& ui) {
  const OrvikTheme theme = resolve_theme(ui);
  auto [rect, response] = ui.allocate_exact_size({ui.available_width(), 1.0f}, Sense::hover());
  // Half a point below the top of the 1-point strip, so a 1-point line fills it exactly.
  const float y = rect.center().y;
  ui.painter().line_segment({rect.left(), y}, {rect.right(), y}, Stroke(1.0f, theme.border.linear_multiply(0.55f)));
}

}  // namespace orvik
