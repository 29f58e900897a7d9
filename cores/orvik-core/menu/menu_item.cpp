/*
 * Lays out, registers and paints one menu row. show_menu_item opens a region for the row, disabled
 * if the item is, and paint_menu_row does the rest in it: measure the texts, report the desired
 * width, allocate the rectangle, register the response, then paint. Reporting and registering
 * write to the enclosing menu's record for this pass, so the row must be drawn within a running
 * menu body for them to count.
 */
#include "orvik-core/menu/menu_item.h"

#include <algorithm>
#include <cmath>

#include "orvik-core/animation/transition.h"
#include "orvik-core/host/icon_bridge.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/menu/behavior_state.h"
#include "orvik-core/theme/theme.h"

namespace orvik {

namespace {

const FontId kLabelFont{13.0f, "proportional"};
const FontId kHintFont{12.0f, "proportional"};
constexpr float kHoverSeconds = 0.1f;
constexpr Color32 kWarningTextDark = Color32::from_rgb(0xFB, 0x92, 0x3C);
constexpr Color32 kWarningTextLight = Color32::from_rgb(0xC2, 0x41, 0x0C);

}  // namespace

Response show_menu_item(Ui& region, const MenuItem& item) {
  // Every row gets a region of its own, so that its identifier does not
  // change when the item is enabled or disabled.
  UiBuilder b;
  b.disabled = !item.enabled;
  return region.scope(b, [&](Ui& row) { return paint_menu_row(row, item); }).inner;
}

Response paint_menu_row(Ui& region, const MenuItem& item) {
  Context& ctx = region.ctx();
  const OrvikTheme theme = resolve_theme(region);
  const Fonts& fonts = ctx.fonts();

  auto label = fonts.layout(item.label, kLabelFont, theme.text);
  const std::string hint_text = item.shortcut ? format_shortcut_label(ctx, *item.shortcut) : std::string();
  auto hint = fonts.layout(hint_text, kHintFont, theme.text_muted);

  // Label 100 and hint 60 wide give 100 + 60 + 64 = 224; a lone label of 50 gives 114 and is
  // raised to 200.
  const float desired = std::max(label->size.x + hint->size.x + kMenuRowChrome, kMenuRowMinWidth);
  report_menu_row_width(region, desired);

  const float region_width = region.max_rect().width();
  // The row fills the region, so one that wants 200 in a 232 wide menu gets 232. If it wants more
  // than the region has, it overhangs for this pass, and the reported width lets the menu grow for
  // a later one.
  const float width = std::isnan(region_width) ? desired : std::max(desired, region_width);
  auto [rect, response] = region.allocate_exact_size({width, kMenuRowHeight}, Sense::click_and_focus());
  // Done before the visibility test below, so rows scrolled out of view can still be reached with
  // the keys.
  register_menu_row(region, response);
  WidgetInfo info;
  info.role = WidgetRole::Button;
  info.label = item.label;
  info.enabled = response.enabled;
  info.checked = item.checked;
  response.widget_info(std::move(info));

  if (!region.is_rect_visible(rect)) return response;
  Painter& painter = region.painter();

  const bool lit = response.hovered || response.has_focus;
  // Runs for unlit rows too, so that the fill can fade out after the pointer or focus has left.
  // The key comes from the row's id, giving each row its own fade.
  const float t = animate_value(EasingCurve::EaseOutCubic, ctx, response.id.with("orvik-menu-row-hover"),
                                theme.reduce_motion, true, kHoverSeconds, lit ? 1.0f : 0.0f)
                      .value;
  if (t > 0.0f) {
    Color32 fill;
    if (item.warning) {
      // The fade scales the opacity: half way through, 34 * 0.5 = 17. The clamp keeps the value in
      // range for the cast to a byte.
      const float a = std::clamp(34.0f * t, 0.0f, 255.0f);
      fill = Color32::from_rgba_unmultiplied(245, 158, 11, static_cast<uint8_t>(a));
    } else {
      fill = theme.accent_soft.gamma_multiply(t);
    }
    const Rect bg({rect.min.x + 4.0f, rect.min.y + 1.0f}, {rect.max.x - 4.0f, rect.max.y - 1.0f});
    painter.rect_filled(bg, CornerRadius::same(6), fill);
  }
  if (response.has_focus) {
    painter.rect_stroke(rect.shrink(0.5f), CornerRadius::same(4), Stroke(1.0f, theme.accent));
  }

  Color32 label_color;
  Color32 hint_color;
  if (region.is_enabled()) {
    // Danger wins over warning for the text, while the fill above looks at warning only; a row
    // with both has danger text on an amber fill.
    label_color = item.danger ? theme.danger
                  : item.warning ? (theme.dark ? kWarningTextDark : kWarningTextLight)
                                 : theme.text;
    hint_color = theme.text_muted;
  } else {
    label_color = theme.text_muted.gamma_multiply(0.5f);
    hint_color = label_color;
  }

  const float cy = rect.center().y;
  const IconId icon = item.checked ? IconId::Check : item.icon;
  if (icon != IconId::None) {
    paint_icon(icon, painter, Rect::from_center_size({rect.min.x + kMenuRowIconCenter, cy}, {16.0f, 16.0f}), label_color);
  }
  if (!item.label.empty()) {
    painter.galley({rect.min.x + kMenuRowLabelInset, cy - label->size.y / 2.0f}, label, label_color);
  }
  if (!hint_text.empty()) {
    // Placed from the right edge by its own width, so hints of different length end at the same x.
    painter.galley({rect.max.x - kMenuRowHintInset - hint->size.x, cy - hint->size.y / 2.0f}, hint, hint_color);
  }
  return response;
}

}  // namespace orvik
