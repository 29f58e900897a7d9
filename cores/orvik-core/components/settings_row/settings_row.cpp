/*
 * Lays out a settings entry, an optional icon tile beside a label and a description, together with
 * a control supplied by the caller. settings_row_with_control picks side by side or stacked from
 * the available width and calls show_settings_row for the text part. That function measures the
 * wrapped text first, because the row's height must be known before its fixed-size region is
 * opened.
 */
#include "orvik-core/components/settings_row/settings_row.h"

#include <algorithm>
#include <cmath>

#include "orvik-core/host/icon_bridge.h"
#include "orvik-core/theme/fonts.h"

namespace orvik {

namespace {

constexpr float kTileSide = 24.0f;
constexpr float kTileGap = 10.0f;

// The icon tile: `base` moved toward `accent` by t, per stored channel.
Color32 tile_color(const OrvikTheme& theme) {
  const Color32 a = theme.dark ? theme.surface_raised : theme.bg;
  const Color32 b = theme.accent;
  const float t = theme.dark ? 0.12f : 0.08f;
  const auto channel = [t](uint8_t x, uint8_t y) {
    // The added 0.5 turns truncation into rounding: 40 toward 200 at 0.12 is 59.2, plus 0.5 is
    // 59.7, stored as 59. Alpha is mixed the same way, so the result is already premultiplied.
    const float v = static_cast<float>(x) * (1.0f - t) + static_cast<float>(y) * t + 0.5f;
    return static_cast<uint8_t>(std::clamp(std::trunc(v), 0.0f, 255.0f));
  };
  return Color32::from_rgba_premultiplied(channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a));
}

}  // namespace

float settings_row_control_gap(float item_spacing) {
  // What item spacing leaves of 12 points, in steps of 1/32: spacing 8 gives 4, and 12 or more
  // gives 0.
  return std::round(std::max(12.0f - item_spacing, 0.0f) * 32.0f) / 32.0f;
}

Response show_settings_row(Ui& ui, const OrvikTheme& theme, IconId icon, std::string_view label,
                           std::string_view description, float width) {
  // IconId::None and any value after it count as no icon.
  const bool has_icon = icon < IconId::None;
  // The tile and its gap take 34 points, so a width of 300 leaves 266 for text; below 74 the text
  // keeps 40.
  const float text_width = has_icon ? std::max(width - (kTileSide + kTileGap), 40.0f) : std::max(width, 40.0f);
  const FontId label_font{13.0f, kProportionalFamily};
  const FontId description_font{11.0f, kProportionalFamily};
  const Fonts& fonts = ui.ctx().fonts();
  float text_height = fonts.layout(label, label_font, theme.text, TextWrap::wrap(text_width))->size.y;
  if (!description.empty()) {
    // The 2 points must equal the column's item spacing set below, or the measured height no
    // longer fits the drawn text.
    text_height += fonts.layout(description, description_font, theme.text_muted, TextWrap::wrap(text_width))->size.y + 2.0f;
  }
  const float row_height = has_icon ? std::max(text_height, 26.0f) : text_height;

  UiBuilder b;
  b.layout = Layout::left_to_right(Align::Center);
  b.fixed_size = Vec2(width, row_height);
  return ui
      .scope(b,
             [&](Ui& row) {
               row.spacing_mut().item_spacing.x = kTileGap;
               if (has_icon) {
                 auto [tile, response] = row.allocate_exact_size(Vec2::splat(kTileSide), Sense::hover());
                 if (row.is_rect_visible(tile)) {
                   row.painter().rect_filled(tile, CornerRadius::same(6), tile_color(theme));
                   paint_icon(icon, row.painter(), Rect::from_center_size(tile.center(), Vec2::splat(13.5f)),
                              theme.accent_text);
                 }
               }
               UiBuilder column;
               column.layout = Layout::top_down(Align::Min);
               column.max_rect = row.next_widget_rect({text_width, text_height});
               row.scope(column, [&](Ui& text) {
                 text.set_width(text_width);
                 text.spacing_mut().item_spacing.y = 2.0f;
                 text.label_colored(label, theme.text, label_font);
                 if (!description.empty()) text.label_colored(description, theme.text_muted, description_font);
               });
             })
      .response;
}

void settings_row_with_control(Ui& ui, std::string_view label, std::string_view description, IconId icon,
                               const std::function<void(Ui&)>& control) {
  const float available = ui.available_width();
  ui.set_min_width(available);
  ui.spacing_mut().item_spacing.y = 8.0f;
  const OrvikTheme theme = resolve_theme(ui);

  // Written as a negation so that a NaN width also takes the stacked layout.
  if (!(available >= kSettingsRowSideBySideWidth)) {
    ui.vertical([&](Ui& stack) {
      stack.spacing_mut().item_spacing.y = 0.0f;
      show_settings_row(stack, theme, icon, label, description, stack.available_width());
      stack.add_space(8.0f);
      UiBuilder b;
      b.layout = Layout::right_to_left(Align::Center);
      b.fixed_size = Vec2(stack.available_width(), std::max(stack.spacing().interact_size.y, 32.0f));
      stack.scope(b, [&](Ui& control_row) { control(control_row); });
    });
    return;
  }

  ui.horizontal([&](Ui& row) {
    row.set_min_width(row.available_width());
    row.set_min_height(row.spacing().interact_size.y);
    row.with_layout(Layout::right_to_left(Align::Center), [&](Ui& right) {
      // Laid out from the right, the control goes first and takes the width it needs; the text
      // then gets what remains. In the other order the text would claim the whole row.
      control(right);
      right.add_space(settings_row_control_gap(right.spacing().item_spacing.x));
      show_settings_row(right, theme, icon, label, description, std::max(right.available_width(), 0.0f));
    });
  });
}

}  // namespace orvik
