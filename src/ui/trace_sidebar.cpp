/*
 * Draws the sidebar from top to bottom: capture adapters, devices, quick presets and, if there are
 * any, bookmarks. It reads the session model without changing it and pushes clicks as actions, so
 * a row lights up when the model has taken up the choice, not at the click itself. Its rows are
 * single clickable rectangles painted by hand, which is why the code here measures, shortens and
 * clips their text itself. draw_sidebar_scroll wraps the whole in a scroll area.
 */
#include "ui/trace_sidebar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "orvik-core/components/icon_button/icon_button.h"
#include "orvik-core/components/select/select.h"
#include "orvik-core/host/scroll_area.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/i18n/catalog.h"
#include "ui/descriptor_words.h"
#include "ui/trace_catalog.h"
#include "ui/trace_table.h"
#include "ui/trace_cells.h"
#include "ui/view_tones.h"

namespace quillon {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

// A row painted by hand is a bare rectangle to the toolkit; this tells it the role, label and
// selected state that a real button would have supplied.
orvik::WidgetInfo button_info(std::string_view label, bool selected) {
  orvik::WidgetInfo info;
  info.role = orvik::WidgetRole::Button;
  info.label = std::string(label);
  info.selected = selected;
  return info;
}

// Leaves 4 free at the right but does not go below 120: a panel of 260 gives 256, and one of 100
// gives 120, which is wider than the panel.
float row_width(const orvik::Ui& ui) {
  const float available = ui.available_width();
  return std::max(available - 4.0f, 120.0f);
}

void draw_section_caption(orvik::Ui& ui, std::string_view text, orvik::Color32 color) {
  ui.label_colored(text, color, orvik::FontId{10.0f, "proportional"});
}

// The line takes real space in the layout, so what follows starts below it.
void draw_sidebar_divider(orvik::Ui& ui, orvik::Color32 color) {
  const orvik::Rect strip = ui.allocate_space({ui.available_width(), 1.0f});
  const float y = strip.center().y;
  ui.painter().line_segment({strip.min.x, y}, {strip.max.x, y}, orvik::Stroke(1.0f, color.gamma_multiply(0.55f)));
}

void draw_section_break(orvik::Ui& ui, const orvik::OrvikTheme& theme, std::string_view caption) {
  ui.add_space(4.0f);
  draw_sidebar_divider(ui, theme.border);
  ui.add_space(4.0f);
  draw_section_caption(ui, caption, theme.text_muted);
}

// Measures by laying the text out with a painter and painting nothing; white is a mere filler, as
// colour does not alter the size.
float text_width(const orvik::Painter& painter, std::string_view text, const orvik::FontId& font) {
  return painter.layout(text, font, orvik::Color32::white())->size.x;
}

// UTF-8 character starts of `text`.
std::vector<std::size_t> char_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, and any other byte starts one. The bytes 61
    // C3 A9 62, "a", "é" and "b", give the starts 0, 1 and 3.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  return starts;
}

void draw_adapter_section(orvik::Ui& ui, const orvik::OrvikTheme& theme, const orvik::Catalog& catalog,
                          UiActions& actions) {
  ui.horizontal([&](orvik::Ui& row) {
    draw_section_caption(row, orvik::translate(catalog, "sidebar.adapters"), theme.text_muted);
    orvik::UiBuilder b;
    // The scope covers what the caption left of the row and fills it from the right, which puts
    // the refresh button at the far edge.
    b.max_rect = row.available_rect();
    b.layout = orvik::Layout::right_to_left(orvik::Align::Center);
    b.id_salt = "quillon-adapter-refresh";
    row.scope(b, [&](orvik::Ui& right) {
      orvik::IconButton button;
      button.tooltip = orvik::translate(catalog, "menu.refresh_env");
      button.icon = static_cast<orvik::IconId>(93);
      button.variant = orvik::ButtonVariant::Ghost;
      if (orvik::show_icon_button(right, button).clicked) actions.push_back(UiAction::RefreshSetupStatus{});
    });
  });
}

void draw_adapter_choice(orvik::Ui& ui, const orvik::OrvikTheme& theme, const orvik::Catalog& catalog,
                         const SessionModel& model, UiActions& actions) {
  // Leaving here also keeps the code below from choosing index 0 in an empty list.
  if (model.adapters.empty()) {
    ui.label_colored(orvik::translate(catalog, "sidebar.no_adapters"), theme.text_muted,
                     orvik::FontId{11.0f, "proportional"});
    return;
  }
  // The labels are built for this frame and have to stay alive until the select is drawn, as the
  // options are made from them.
  std::vector<std::string> labels;
  labels.reserve(model.adapters.size());
  for (const CaptureAdapter& adapter : model.adapters) labels.push_back(adapter_option_label(adapter));
  std::vector<orvik::SelectOption> options;
  options.reserve(labels.size());
  for (const std::string& label : labels) options.push_back(orvik::SelectOption{.label = label});
  // If no adapter has the selected id, the first is shown as current; no action is sent for that,
  // as one follows only a change in the select.
  std::optional<std::size_t> current = 0;
  for (std::size_t i = 0; i < model.adapters.size(); ++i) {
    if (model.adapters[i].id == model.selected_adapter) {
      current = i;
      break;
    }
  }
  orvik::SelectConfig config;
  config.id = orvik::Id::from_text("quillon-adapter-sel");
  const float available = ui.available_width();
  // The same sum as row_width, so the select lines up with the rows below. In an unbounded layout
  // the config's own default width stays.
  if (std::isfinite(available)) config.width = std::max(available - 4.0f, 120.0f);
  // The index is checked against the list before it is used; the action carries the adapter's id,
  // which does not depend on its place in the list.
  if (orvik::show_select(ui, config, options, current).changed && current && *current < model.adapters.size())
    actions.push_back(UiAction::SelectAdapter{model.adapters[*current].id});
}

// `key` names the text in the catalog, so the table can be a constant while the label follows the
// language.
struct PresetRow {
  const char* key;
  QuickFilterPreset preset;
};
// The order here is the order on screen. A new preset needs a line here to be shown and a case in
// preset_dot for its colour.
constexpr std::array<PresetRow, 8> kPresetRows{{
    {"preset.all", QuickFilterPreset::All},
    {"preset.errors", QuickFilterPreset::Errors},
    {"preset.control", QuickFilterPreset::Control},
    {"preset.hid", QuickFilterPreset::Hid},
    {"preset.cdc", QuickFilterPreset::Cdc},
    {"preset.msc", QuickFilterPreset::Msc},
    {"preset.uvc", QuickFilterPreset::Uvc},
    {"preset.bookmarked", QuickFilterPreset::Bookmarked},
}};

orvik::Color32 preset_dot(QuickFilterPreset preset, const orvik::OrvikTheme& theme, const ViewTones& tones) {
  switch (preset) {
    case QuickFilterPreset::All: return theme.text_muted;
    case QuickFilterPreset::Errors: return tones[ViewTone::Error];
    case QuickFilterPreset::Control: return tones[ViewTone::Control];
    case QuickFilterPreset::Hid: return tones[ViewTone::In];
    case QuickFilterPreset::Cdc: return tones[ViewTone::Bulk];
    case QuickFilterPreset::Msc: return tones[ViewTone::Out];
    case QuickFilterPreset::Uvc: return tones[ViewTone::Isochronous];
    case QuickFilterPreset::Bookmarked: return theme.warning;
  }
  // Reached by a value that is none of the cases above. With no default in the switch, compilers
  // can warn when a new preset has no case.
  return theme.text_muted;
}

std::uint64_t preset_count(const SessionModel& model, QuickFilterPreset preset) {
  // Bookmarks are counted from the annotations themselves; the other presets have their numbers
  // ready in the model.
  if (preset == QuickFilterPreset::Bookmarked) return model.snapshot.annotations.size();
  return model.preset_counts[preset];
}

// `on_click` runs inside this call and is not kept, so the caller's lambda may capture its locals
// by reference.
void draw_preset_row(orvik::Ui& ui, const orvik::OrvikTheme& theme, std::string_view label, std::uint64_t count,
                     bool active, orvik::Color32 dot, const std::function<void()>& on_click) {
  auto [rect, response] = ui.allocate_exact_size({row_width(ui), 25.0f}, orvik::Sense::click_and_focus());
  response.widget_info(button_info(label, active));
  if (response.hovered) ui.ctx().set_cursor(quillon::CursorShape::PointingHand);
  // Handled before the visibility test, which is there to save painting and must not swallow a
  // click.
  if (response.clicked) on_click();
  if (!ui.is_rect_visible(rect)) return;
  const orvik::Painter& painter = ui.painter();
  if (active) {
    painter.rect_filled(rect, orvik::CornerRadius::same(6), theme.accent_soft);
  } else if (response.hovered) {
    painter.rect_filled(rect, orvik::CornerRadius::same(6), theme.hover);
  }
  painter.circle_filled({rect.min.x + 10.0f, rect.center().y}, 3.0f, dot);
  // Painted before the label because its width decides where the label has to end.
  const orvik::Rect count_rect = painter.text({rect.max.x - 8.0f, rect.center().y}, orvik::Align2::right_center(),
                                              fmt::format("{}", count), orvik::FontId{10.5f, "monospace"},
                                              active ? theme.accent_text : theme.text_muted);
  // In a row from 0 to 256, a count 20 wide spans 228 to 248 and the label is cut at 222. The
  // floor of 40 leaves the label a strip even beside a very long count.
  const float clip_right = std::max(count_rect.min.x - 6.0f, rect.min.x + 40.0f);
  // Intersected with the clip already in force, so that a row scrolled partly out of view does not
  // paint its label outside the area.
  const orvik::Painter clipped = painter.with_clip_rect(
      orvik::Rect({rect.min.x, rect.min.y}, {clip_right, rect.max.y}).intersect(painter.clip_rect()));
  clipped.text({rect.min.x + 19.0f, rect.center().y}, orvik::Align2::left_center(), label,
               orvik::FontId{11.5f, "proportional"}, active ? theme.text : theme.text.gamma_multiply(0.86f));
}

}  // namespace

// A filled circle marks an available adapter, a hollow one any other status.
std::string adapter_option_label(const CaptureAdapter& adapter) {
  return (adapter.status == AdapterStatus::Available ? "\u25CF " : "\u25CB ") + adapter.label;
}

// Searches by halves for the longest run of whole characters that fits together with the ellipsis.
// This relies on the width not shrinking as characters are added, and it needs far fewer layouts
// than trying each length.
std::string elide_to_width(const orvik::Painter& painter, std::string_view text, const orvik::FontId& font,
                           float width) {
  if (text_width(painter, text, font) <= width) return std::string(text);
  const std::vector<std::size_t> starts = char_starts(text);
  // The first `n` characters plus the ellipsis. Going through the character starts keeps a cut
  // from splitting a multi-byte character; `n` equal to their number takes the whole text.
  const auto prefix = [&](std::size_t n) {
    return std::string(text.substr(0, n < starts.size() ? starts[n] : text.size())) + std::string(kEllipsis);
  };
  // `low` characters are known to fit, or are 0, and more than `high` are known not to or do not
  // exist. With 10 characters of which 6 fit, the tries are 5, 8, 6 and 7, and both ends meet at
  // 6.
  std::size_t low = 0;
  std::size_t high = starts.size();
  while (low < high) {
    // Rounded up, or the loop would not end: between 6 and 7, rounding down would try 6 again and
    // leave `low` where it was.
    const std::size_t mid = (low + high + 1) / 2;
    if (text_width(painter, prefix(mid), font) <= width) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  // When not even one character fits, the ellipsis stands alone, and it is not checked against the
  // width.
  return low == 0 ? std::string(kEllipsis) : prefix(low);
}

// Returns whether the row was clicked and leaves the action to the caller, so devices and
// bookmarks can share it.
bool draw_sidebar_row(orvik::Ui& ui, const orvik::OrvikTheme& theme, std::string_view title,
                      std::string_view subtitle, bool selected, orvik::Color32 dot) {
  auto [rect, response] = ui.allocate_exact_size({row_width(ui), 38.0f}, orvik::Sense::click_and_focus());
  response.widget_info(button_info(title, selected));
  if (response.hovered) ui.ctx().set_cursor(quillon::CursorShape::PointingHand);
  // A row out of view skips the costly text measuring but still reports its click.
  if (!ui.is_rect_visible(rect)) return response.clicked;
  const orvik::Painter painter = ui.painter_at(rect);
  if (selected) {
    painter.rect_filled(rect, orvik::CornerRadius::same(7), theme.accent_soft);
    painter.rect_stroke(rect, orvik::CornerRadius::same(7), orvik::Stroke(1.0f, theme.accent.gamma_multiply(0.55f)));
  } else if (response.hovered) {
    painter.rect_filled(rect, orvik::CornerRadius::same(7), theme.hover);
  }
  painter.circle_filled({rect.min.x + 10.0f, rect.min.y + 13.0f}, 3.0f, dot);
  const orvik::Rect text_area({rect.min.x + 19.0f, rect.min.y + 3.0f}, {rect.max.x - 6.0f, rect.max.y - 3.0f});
  const orvik::Painter text_painter = painter.with_clip_rect(text_area.intersect(painter.clip_rect()));
  // The width of `text_area`: 19 on the left for the dot and 6 on the right, so a row of 256 has
  // 231 for its text.
  const float w = (rect.max.x - 6.0f) - (rect.min.x + 19.0f);
  const orvik::FontId title_font{11.5f, "proportional"};
  const orvik::FontId subtitle_font{9.5f, "monospace"};
  // Shortened with the same font it is painted in; another font would make the measured width
  // wrong.
  text_painter.text({rect.min.x + 19.0f, rect.min.y + 5.0f}, orvik::Align2::left_top(),
                    elide_to_width(painter, title, title_font, w), title_font, theme.text);
  text_painter.text({rect.min.x + 19.0f, rect.min.y + 21.0f}, orvik::Align2::left_top(),
                    elide_to_width(painter, subtitle, subtitle_font, w), subtitle_font, theme.text_muted);
  return response.clicked;
}

void draw_sidebar(orvik::Ui& ui, const WorkbenchView& view, UiActions& actions) {
  const SessionModel& model = view.model;
  const orvik::OrvikTheme theme = orvik::resolve_theme(ui);
  const ViewTones tones = make_view_tones(theme.dark);
  const orvik::Catalog catalog = make_trace_catalog(ui.ctx());
  ui.spacing_mut().item_spacing.y = 6.0f;

  draw_adapter_section(ui, theme, catalog, actions);
  draw_adapter_choice(ui, theme, catalog, model, actions);

  draw_section_break(ui, theme, orvik::translate(catalog, "sidebar.devices"));
  const std::string count = fmt::format("{}", model.device_entries.size());
  if (draw_sidebar_row(ui, theme, orvik::translate(catalog, "sidebar.all_devices"),
                       orvik::translate_with(catalog, "sidebar.active_count", {{"count", count}}),
                       !model.selected_device, theme.accent_text)) {
    // Scope and selection go out as a pair: 0 with no device here, 1 with the device's key below.
    // Sending one without the other would leave the two out of step.
    actions.push_back(UiAction::SetDeviceScope{0});
    actions.push_back(UiAction::SelectDevice{std::nullopt});
  }
  for (const UsbDeviceSummary& device : model.device_entries) {
    // An unplugged device stays listed, with its rows, in the muted tone.
    const bool gone = std::binary_search(model.disconnected_devices.begin(), model.disconnected_devices.end(),
                                         device.key);
    const std::string subtitle =
        gone ? orvik::translate_with(catalog, "sidebar.disconnected", {{"device", device_subtitle(device)}})
             : device_subtitle(device);
    const std::string title = localize_device_name(descriptor_words_in(catalog.active), device_title(device));
    if (draw_sidebar_row(ui, theme, title, subtitle, model.selected_device == device.key,
                         gone ? theme.text_muted : tones[ViewTone::In])) {
      actions.push_back(UiAction::SetDeviceScope{1});
      actions.push_back(UiAction::SelectDevice{device.key});
    }
  }

  draw_section_break(ui, theme, orvik::translate(catalog, "sidebar.presets"));
  for (const PresetRow& row : kPresetRows) {
    draw_preset_row(ui, theme, orvik::translate(catalog, row.key), preset_count(model, row.preset),
                    model.preset == row.preset, preset_dot(row.preset, theme, tones), [&] {
                      // The preset travels as a single byte, so its enumerator values must stay
                      // within 0 to 255.
                      actions.push_back(UiAction::SetQuickPreset{static_cast<std::uint8_t>(row.preset)});
                    });
  }

  const std::vector<SessionAnnotation>& annotations = model.snapshot.annotations;
  // Ends the function, not just this section, so anything added after the bookmarks would vanish
  // whenever there are none.
  if (annotations.empty()) return;
  draw_section_break(ui, theme, orvik::translate(catalog, "sidebar.bookmarks"));
  // Bookmarks past the limit get no row here, while the Bookmarked preset above still counts them
  // all.
  const std::size_t shown = std::min(annotations.size(), kSidebarBookmarkLimit);
  for (std::size_t i = 0; i < shown; ++i) {
    const SessionAnnotation& note = annotations[i];
    const std::string frame = frame_label(model, note.targetId, orvik::translate(catalog, "sidebar.frame"));
    // A bookmark without a note is described by its transaction.
    const std::string text = note.text.empty()
                                 ? automatic_bookmark_label(row_of_packet(model, note.targetId), note.targetId)
                                 : note.text;
    // The row lights up when the focused packet is the bookmark's target, however the focus got
    // there.
    if (draw_sidebar_row(ui, theme, frame, text, model.focused_packet == note.targetId, theme.warning))
      actions.push_back(UiAction::JumpToPacket{note.targetId});
  }
}

void draw_sidebar_scroll(orvik::Ui& ui, const WorkbenchView& view, UiActions& actions) {
  orvik::ScrollAreaOptions options;
  // An id that stays the same from frame to frame lets the toolkit find the scroll position again.
  options.id = ui.make_persistent_id("quillon-sidebar-scroll");
  options.min_scrolled_height = 64.0f;
  // The area fills the panel; its content scrolls once taller.
  const float height = ui.available_height();
  // In an unbounded layout the height is infinite and no limit; the option then keeps its default.
  if (std::isfinite(height)) options.max_height = height;
  options.shrink_height = false;
  orvik::show_scroll_area(ui, options, std::nullopt,
                          [&](orvik::Ui& body, const orvik::ScrollViewport&) { draw_sidebar(body, view, actions); });
}

}  // namespace quillon
