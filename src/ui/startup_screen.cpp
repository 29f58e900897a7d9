/*
 * Draws the start-up launcher as a modal: two action tiles, a short list of recent captures, a
 * wrapping row of examples and a footer. Each frame the sections push actions for the clicks they
 * see and set a shared close flag when the click should also leave the launcher. The entry
 * function joins that flag with the modal's own close result and clears the draft's start-screen
 * flag. Opening the file dialog and clearing the recents push an action without closing. Text is
 * measured with the context's fonts, both to shorten tile lines and to decide where the example
 * row breaks.
 */
#include "ui/startup_screen.h"

#include <algorithm>
#include <array>
#include <vector>

#include "orvik-core/components/button/button.h"
#include "orvik-core/components/modal/modal.h"
#include "orvik-core/host/area.h"
#include "orvik-core/host/icon_bridge.h"
#include "orvik-core/theme/fonts.h"
#include "ui/dialog_catalog.h"
#include "ui/dialogs.h"

namespace quillon {
namespace {

using orvik::Color32;
using orvik::translate;

constexpr float kTileHeight = 60.0f;
constexpr std::string_view kEllipsis = "\u2026";

// The label is both drawn and measured for wrapping, and lab is the number sent in LoadLab. The
// numbers skip 1, so an entry's position in the array can't stand in for its lab.
struct ExampleLab {
  std::string_view label;
  std::uint8_t lab;
};
// Lab 1 is the STM32 capture's golden reference and has no button.
constexpr std::array kExamples{ExampleLab{"STM32 STALL", 0}, ExampleLab{"HID Keyboard", 2},
                               ExampleLab{"CDC Serial", 3}, ExampleLab{"MSC SCSI", 4}};

// Byte offsets of each character start, plus the end.
std::vector<std::size_t> char_offsets(std::string_view text) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // In UTF-8 a byte of the form 10xxxxxx continues a character, so any other byte starts one.
    // For "aé" the starts are 0 and 1, and with the end the result is 0, 1, 3.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) out.push_back(i);
  }
  // The end entry makes the last index equal to the character count and gives an empty text the
  // single offset 0.
  out.push_back(text.size());
  return out;
}

// Width on a single line, with wrapping off.
float text_width(const orvik::Fonts& fonts, std::string_view text, const orvik::FontId& font) {
  return fonts.layout(text, font, Color32::white(), orvik::TextWrap::none())->size.x;
}

// The title and hint are views, so the strings behind them must live until paint_startup_tile
// returns.
struct Tile {
  orvik::IconId icon;
  std::string_view title;
  std::string_view hint;
  bool primary;
};

// Allocates the tile, reports it as a button and paints it by hand, returning whether it was
// clicked in this frame. The caller decides what the click does.
bool paint_startup_tile(orvik::Ui& ui, float width, const Tile& tile) {
  const orvik::OrvikTheme theme = orvik::resolve_context_theme(ui.ctx());
  auto [rect, response] = ui.allocate_exact_size({width, kTileHeight}, orvik::Sense::click_and_focus());
  orvik::WidgetInfo info;
  info.role = orvik::WidgetRole::Button;
  info.label = std::string(tile.title);
  info.enabled = ui.is_enabled();
  // Reported before the visibility test, so a tile scrolled out of view is still described as a
  // button with its title.
  response.widget_info(std::move(info));
  if (response.hovered) ui.ctx().set_cursor(quillon::CursorShape::PointingHand);
  // Skips the painting alone; the click result is still passed on.
  if (!ui.is_rect_visible(rect)) return response.clicked;

  const bool hovered = response.hovered;
  // A primary tile gets the accented icon even at rest. The fill and the strongest outline still
  // depend on hover, so the pointer makes a visible difference on it too.
  const bool lit = hovered || tile.primary;
  const orvik::Painter& p = ui.painter();
  const auto radius = orvik::CornerRadius::same(10);
  const Color32 rest = theme.dark ? Color32::from_rgb(0x18, 0x1E, 0x26) : Color32::from_rgb(0xF8, 0xFA, 0xFC);
  p.rect_filled(rect, radius, hovered ? theme.hover : rest);
  const Color32 outline = hovered        ? theme.accent.gamma_multiply(0.78f)
                          : tile.primary ? theme.accent.gamma_multiply(0.48f)
                                         : theme.border;
  p.rect_stroke(rect, radius, orvik::Stroke(1.0f, outline));

  const orvik::Rect box = orvik::Rect::from_min_size({rect.min.x + 12.0f, rect.center().y - 16.0f}, {32.0f, 32.0f});
  p.rect_filled(box, orvik::CornerRadius::same(8),
                lit ? theme.accent.gamma_multiply(theme.dark ? 0.22f : 0.14f) : theme.surface);
  const Color32 icon_color = lit ? (theme.dark ? theme.accent_text : theme.accent) : theme.text;
  orvik::paint_icon(tile.icon, p, orvik::Rect::from_center_size(box.center(), {16.0f, 16.0f}), icon_color);

  // The left inset of 54 is the 12-point margin, the 32-point icon box and a 10-point gap. With 10
  // more on the right, a 285-point tile leaves 221 points for text.
  const orvik::Rect text_area{{rect.min.x + 54.0f, rect.min.y + 6.0f}, {rect.max.x - 10.0f, rect.max.y - 6.0f}};
  const orvik::Painter clipped = ui.painter_at(text_area);
  const orvik::Fonts& fonts = ui.ctx().fonts();
  const orvik::FontId title_font{12.5f, ui.style()->font(orvik::TextStyle::Heading).family};
  const orvik::FontId hint_font{9.5f, orvik::kMonospaceFamily};
  // The title hangs from the top edge and the hint stands on the bottom edge, each 11 points in.
  // Both are shortened to the text area first, so a long translation ends in an ellipsis instead
  // of being cut by the clip.
  clipped.text({text_area.min.x, rect.min.y + 11.0f}, orvik::Align2::left_top(),
               layout_startup_tile(fonts, tile.title, title_font, text_area.width()), title_font, theme.text);
  clipped.text({text_area.min.x, rect.max.y - 11.0f}, orvik::Align2::left_bottom(),
               layout_startup_tile(fonts, tile.hint, hint_font, text_area.width()), hint_font, theme.text_muted);
  return response.clicked;
}

void draw_startup_tiles(orvik::Ui& ui, const WorkbenchView& view, const orvik::Catalog& catalog, UiActions& actions,
                        bool& close) {
  // Measured before the row is opened, so both tiles get the same width; inside the row the space
  // left shrinks after the first tile.
  const float width = startup_tile_width(ui.available_width());
  const std::string live_hint = startup_live_hint(catalog, view.model.environment_devices.size());
  orvik::UiBuilder b;
  b.layout = orvik::Layout::left_to_right(orvik::Align::Center);
  b.id_salt = "startup-tiles";
  ui.scope(b, [&](orvik::Ui& row) {
    // Must equal the 10 points that startup_tile_width subtracts, or the two tiles and their gap
    // no longer add up to the available width.
    row.spacing_mut().item_spacing.x = 10.0f;
    if (paint_startup_tile(row, width,
                           {orvik::IconId::Record, translate(catalog, "startup.live_title"), live_hint, true})) {
      // Close is only ever set to true in the sections, so a later section can't undo an earlier
      // click.
      actions.push_back(UiAction::StartLiveCapture{});
      close = true;
    }
    if (paint_startup_tile(row, width,
                           {orvik::IconId::FolderOpen, translate(catalog, "startup.open_title"),
                            translate(catalog, "startup.open_hint"), false})) {
      // The launcher stays until the chosen capture has loaded.
      actions.push_back(UiAction::OpenCaptureDialog{});
    }
  });
}

void draw_recent_captures(orvik::Ui& ui, const WorkbenchView& view, const orvik::Catalog& catalog,
                          UiActions& actions, bool& close) {
  const orvik::OrvikTheme theme = orvik::resolve_context_theme(ui.ctx());
  // A reference into the model. Clicks below push actions and leave the list alone, so it stays
  // valid through the loop.
  const auto& recents = view.model.settings.recentSessions;
  auto [rule, _] = ui.allocate_exact_size({ui.available_width(), 1.0f}, orvik::Sense::hover());
  ui.painter().rect_filled(rule, orvik::CornerRadius{}, theme.border);

  // Header: the title, and Clear while there is something to clear.
  ui.horizontal([&](orvik::Ui& row) {
    row.label_colored(translate(catalog, "startup.recents_title"), theme.text, orvik::FontId{11.5f, "proportional"});
    // Leaves the header callback only; the empty-list box further down is still drawn.
    if (recents.empty()) return;
    row.horizontal_right_to_left([&](orvik::Ui& right) {
      orvik::Button clear = dialog_button(translate(catalog, "startup.clear_recents"), orvik::IconId::Trash, orvik::ButtonVariant::Ghost);
      if (orvik::add_button(clear, right).clicked) actions.push_back(UiAction::ClearRecentSessions{});
    });
  });

  if (recents.empty()) {
    orvik::Frame empty;
    empty.fill = theme.surface;
    empty.stroke = orvik::Stroke(1.0f, theme.border.gamma_multiply(0.55f));
    empty.inner_margin = orvik::Margin{12.0f, 12.0f, 8.0f, 8.0f};
    empty.corner_radius = orvik::CornerRadius::same(8);
    empty.show(ui, [&](orvik::Ui& c) {
      c.set_min_width(std::max(c.available_width(), 200.0f));
      c.label_colored(translate(catalog, "startup.recents_empty"), theme.text_muted,
                      orvik::FontId{11.0f, "proportional"});
    });
    return;
  }
  // Takes the first four in stored order, without sorting.
  const std::size_t shown = std::min<std::size_t>(recents.size(), 4);
  for (std::size_t i = 0; i < shown; ++i) {
    const RecentSession& recent = recents[i];
    // The title and path are joined for display only; the action carries the bare path.
    const std::string label = recent.title + " \u2014 " + recent.path;
    orvik::Button open = dialog_button(label, orvik::IconId::File, orvik::ButtonVariant::Ghost);
    open.full_width = true;
    if (orvik::add_button(open, ui).clicked) {
      actions.push_back(UiAction::OpenCapturePath{recent.path});
      close = true;
    }
  }
}

void draw_startup_examples(orvik::Ui& ui, const orvik::Catalog& catalog, UiActions& actions, bool& close) {
  const orvik::OrvikTheme theme = orvik::resolve_context_theme(ui.ctx());
  orvik::Frame frame;
  frame.fill = theme.surface;
  frame.stroke = orvik::Stroke(1.0f, theme.border.gamma_multiply(0.55f));
  frame.inner_margin = orvik::Margin{10.0f, 10.0f, 7.0f, 7.0f};
  frame.corner_radius = orvik::CornerRadius::same(8);
  // Measures the hint and the buttons first, then fills line after line, because each horizontal
  // row needs to know its items before it is opened.
  frame.show(ui, [&](orvik::Ui& c) {
    c.set_min_width(c.available_width());
    // A row that wraps: the hint and the buttons go on the current line
    // while they fit, then on the next.
    c.spacing_mut().item_spacing = {6.0f, 4.0f};
    const orvik::Fonts& fonts = c.ctx().fonts();
    const orvik::FontId hint_font{11.0f, "proportional"};
    // The width estimate uses the metrics of a small button. It predicts the wrap correctly only
    // while dialog_button's default gives the same font size and padding.
    const orvik::ButtonMetrics metrics = orvik::button_metrics(orvik::ButtonSize::Small, theme.comfortable);
    const orvik::FontId button_font{metrics.font_size, orvik::kButtonFamily};
    struct Item {
      float width;
      int example;  // -1: the hint
    };
    std::vector<Item> items{{text_width(fonts, translate(catalog, "startup.examples_hint"), hint_font), -1}};
    for (std::size_t i = 0; i < kExamples.size(); ++i) {
      // A button is as wide as its label plus the padding on both sides: a 60-point label with a
      // padding of 8 counts as 76.
      items.push_back({text_width(fonts, kExamples[i].label, button_font) + 2.0f * metrics.padding,
                       static_cast<int>(i)});
    }
    const float available = c.available_width();
    std::size_t next = 0;
    while (next < items.size()) {
      // The first item of a line is taken without a width test. An item wider than the window
      // therefore gets a line of its own, and the loop always moves on.
      std::size_t end = next + 1;
      float used = items[next].width;
      while (end < items.size() && used + 6.0f + items[end].width <= available) used += 6.0f + items[end++].width;
      // Draws items next to end - 1 on one line. The 6 points added per item in the test above are
      // the horizontal spacing set earlier. With 250 available and widths 100, 80 and 70, the
      // first two use 186; the third would need 262 and starts the next line.
      c.horizontal([&](orvik::Ui& row) {
        for (std::size_t i = next; i < end; ++i) {
          if (items[i].example < 0) {
            row.label_colored(translate(catalog, "startup.examples_hint"), theme.text_muted, hint_font);
            continue;
          }
          const ExampleLab& example = kExamples[static_cast<std::size_t>(items[i].example)];
          const orvik::Button b =
              dialog_button(example.label, orvik::IconId::None, orvik::ButtonVariant::Secondary);
          if (orvik::add_button(b, row).clicked) {
            actions.push_back(UiAction::LoadLab{example.lab});
            close = true;
          }
        }
      });
      next = end;
    }
  });
}

}  // namespace

// With no devices the plain hint is returned, so the tile never says "0 detected".
std::string startup_live_hint(const orvik::Catalog& catalog, std::size_t detected_devices) {
  const std::string_view hint = translate(catalog, "startup.live_hint");
  if (detected_devices == 0) return std::string(hint);
  const std::string count = std::to_string(detected_devices);
  return orvik::translate_with(catalog, "sidebar.active_count", {{"count", count}}) + "  \u00b7  " +
         std::string(hint);
}

// 580 gives (580 - 10) / 2 = 285. Below 260 the tiles stop shrinking: 100 and 200 both give 125,
// and the row is then wider than the space it was given.
float startup_tile_width(float available_width) {
  return std::max((std::max(available_width, 260.0f) - 10.0f) / 2.0f, 120.0f);
}

std::string layout_startup_tile(const orvik::Fonts& fonts, std::string_view text, const orvik::FontId& font,
                                float max_width) {
  // The whole text is tried without the ellipsis, so a text that just fits is not shortened.
  if (text_width(fonts, text, font) <= max_width) return std::string(text);
  const std::vector<std::size_t> offsets = char_offsets(text);
  // Binary search over the number of characters kept. Low is a count known to fit, or 0, and high
  // is the largest count not yet ruled out; this relies on a longer prefix not being narrower.
  std::size_t low = 0;
  std::size_t high = offsets.size() - 1;  // the character count
  while (low < high) {
    // Rounds up so that low = mid makes progress: with low 0 and high 1, rounding down would test
    // 0 for ever. It also keeps mid at 1 or more, so mid - 1 can't wrap below zero.
    const std::size_t mid = (low + high + 1) / 2;
    std::string candidate(text.substr(0, offsets[mid]));
    candidate += kEllipsis;
    if (text_width(fonts, candidate, font) <= max_width) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  // Cutting at a character start keeps the UTF-8 intact. If no character fits, low is still 0 and
  // the ellipsis is returned even when it is wider than the limit.
  return std::string(text.substr(0, offsets[low])) + std::string(kEllipsis);
}

// All three sections are drawn even after one has been clicked, so the body keeps its full layout
// in the closing frame.
bool draw_startup_launcher(orvik::Ui& ui, const WorkbenchView& view, const orvik::Catalog& catalog,
                           UiActions& actions) {
  bool close = false;
  ui.set_min_width(ui.available_width());
  ui.spacing_mut().item_spacing.y = 12.0f;
  draw_startup_tiles(ui, view, catalog, actions, close);
  draw_recent_captures(ui, view, catalog, actions, close);
  draw_startup_examples(ui, catalog, actions, close);
  return close;
}

bool draw_startup_footer(orvik::Ui& ui, const orvik::Catalog& catalog) {
  const orvik::OrvikTheme theme = orvik::resolve_context_theme(ui.ctx());
  bool close = false;
  ui.horizontal([&](orvik::Ui& row) {
    auto [dot, _] = row.allocate_exact_size({8.0f, 16.0f}, orvik::Sense::hover());
    row.painter().circle_filled(dot.center(), 3.0f, theme.success);
    row.label_colored(translate(catalog, "startup.offline_badge"), theme.text_muted,
                      orvik::FontId{11.0f, "proportional"});
    row.horizontal_right_to_left([&](orvik::Ui& right) {
      orvik::Button enter = dialog_button(translate(catalog, "startup.inspect_btn"), orvik::IconId::Pulse, orvik::ButtonVariant::Primary, orvik::ButtonSize::Auto);
      // Entering the workbench pushes no action; closing the launcher is enough, since it lies
      // over the workbench.
      if (orvik::add_button(enter, right).clicked) close = true;
    });
  });
  return close;
}

void draw_startup_screen(orvik::Context& ctx, const WorkbenchView& view, UiState& draft, UiActions& actions) {
  const orvik::Catalog catalog = make_dialog_catalog(ctx);
  orvik::ModalOptions options = dialog_modal_options("quillon-startup", "Quillon", 620.0f);
  options.subtitle = translate(catalog, "startup.tagline");
  // The header's close button enters the workbench, and says so.
  options.close_label = translate(catalog, "startup.inspect_btn");
  options.measure_first = true;  // at full opacity from the first frame
  bool close = false;
  // In both callbacks the draw call stands to the left of the || so that it always runs. With
  // close first, a click in the body would short-circuit the footer and leave it undrawn in that
  // frame.
  const auto result = orvik::show_modal(
      ctx, options, [&](orvik::Ui& body) { close = draw_startup_launcher(body, view, catalog, actions) || close; },
      [&](orvik::Ui& footer) { close = draw_startup_footer(footer, catalog) || close; });
  // Covers both ways out: the modal closing itself, as on Escape, and a control that asked to
  // leave.
  if (result.closed || close) draft.show_start_screen = false;
}

}  // namespace quillon
