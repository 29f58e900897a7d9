/*
 * Draws a card heading as a vertical stack of eyebrow, title row, subtitle and divider; an absent
 * part adds neither height nor spacing. The colours come from the theme resolved once for the
 * region. The trailing callback runs during the call, inside the title row, so it may borrow the
 * caller's locals.
 */
#include "orvik-core/components/title_block/title_block.h"

#include <string>

#include "orvik-core/components/section_header/section_header.h"
#include "orvik-core/host/icon_bridge.h"
#include "orvik-core/theme/fonts.h"
#include "orvik-core/theme/theme.h"
#include "usb-core/text/unicode_text.h"

namespace orvik {

void show_title_block(Ui& ui, const TitleBlock& block, const std::function<void(Ui&)>& trailing) {
  const OrvikTheme theme = resolve_theme(ui);
  ui.vertical([&](Ui& col) {
    col.set_min_width(col.available_width());
    col.spacing_mut().item_spacing.y = block.prominent ? 4.0f : 2.0f;

    if (block.eyebrow) {
      col.label_colored(quillon::unicode_upper(*block.eyebrow), block.prominent ? theme.text_muted : theme.accent_text,
                        FontId{10.5f, kProportionalFamily});
    }

    if (block.prominent) {
      // Running right to left lets the trailing content claim the right end first; the nested
      // left-to-right layout then starts the title at the left edge of what remains.
      col.horizontal_right_to_left([&](Ui& row) {
        row.set_min_height(row.spacing().interact_size.y);
        if (trailing) trailing(row);
        row.with_layout(Layout::left_to_right(Align::Center),
                        [&](Ui& left) { left.label_colored(block.title, theme.text, heading_font(left, 22.0f)); });
      });
    } else {
      col.horizontal([&](Ui& row) {
        row.set_min_height(row.spacing().interact_size.y);
        // Drawable icons order before None, so the default takes no slot and the title starts at
        // the left edge.
        if (block.icon < IconId::None) {
          auto [rect, response] = row.allocate_exact_size({14.0f, 14.0f}, Sense::hover());
          paint_icon(block.icon, row.painter(), rect, theme.accent_text);
          row.add_space(2.0f);
        }
        row.label_colored(block.title, theme.text, heading_font(row, 15.5f));
        if (trailing) row.with_layout(Layout::right_to_left(Align::Center), [&](Ui& right) { trailing(right); });
      });
    }

    if (block.subtitle) col.label_colored(*block.subtitle, theme.text_muted, FontId{12.5f, kProportionalFamily});

    if (block.divider) {
      col.add_space(6.0f);
      auto [rect, response] = col.allocate_exact_size({col.available_width(), 1.0f}, Sense::hover());
      // The middle of the strip, so the 1-point stroke fills it exactly.
      const float y = rect.center().y;
      col.painter().line_segment({rect.left(), y}, {rect.right(), y}, Stroke(1.0f, theme.border));
    }
  });
}

}  // namespace orvik
