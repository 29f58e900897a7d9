/*
 * Turns descriptor rows and findings into the texts and cards of the detail pane. The localizing
 * functions take text stored in English, look for the forms they know and put the catalogue's
 * words in their place; the drawing functions call them just before painting, so the stored rows
 * stay unchanged. A row with `stats` is a device row and takes the device wording, one without is
 * a descriptor and takes the decoder's wording. The cards keep no state between frames: a click
 * leaves them as an entry in the action list, as `open_row` in the shared context, or as a
 * returned bool.
 */
#include "ui/descriptor_cards.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "domain/session/session_model.h"
#include "orvik-core/components/badge/badge.h"
#include "orvik-core/components/segmented_control/segmented_control.h"
#include "orvik-core/components/title_block/title_block.h"
#include "orvik-core/host/area.h"
#include "orvik-core/host/icon_bridge.h"
#include "orvik-core/theme/colors.h"
#include "orvik-core/theme/fonts.h"
#include "ui/descriptor_words.h"
#include "ui/trace_table.h"
#include "ui/view_tones.h"
#include "usb-core/text/payload_text.h"

namespace quillon {
namespace {

using orvik::Align;
using orvik::Color32;
using orvik::CornerRadius;
using orvik::FontId;
using orvik::IconId;
using orvik::Layout;
using orvik::OrvikTheme;
using orvik::Rect;
using orvik::StatusTone;
using orvik::Stroke;
using orvik::Ui;
using orvik::UiBuilder;
using orvik::Vec2;

// A plain cast, so the number passed in has to be an id the kit defines.
constexpr IconId icon(int value) { return static_cast<IconId>(value); }

// The header every card starts with, then 6 points of space.
void card_heading(Ui& ui, std::string_view title, IconId heading_icon, const std::function<void(Ui&)>& trailing) {
  orvik::TitleBlock block;
  block.title = title;
  block.icon = heading_icon;
  // The tighter line spacing is set on this nested Ui and not on the card's own `ui`, whose
  // spacing the cards set themselves after the heading.
  ui.vertical([&](Ui& heading) {
    heading.set_min_width(heading.available_width());
    heading.spacing_mut().item_spacing.y = 2.0f;
    orvik::show_title_block(heading, block, trailing);
  });
  ui.add_space(6.0f);
}

// The error colour of findings: the views' error tone.
Color32 error_tone(bool dark) { return make_view_tones(dark)[ViewTone::Error]; }

// How one finding is marked: `tone` goes to the badge with the rule's name, `strip` is the colour
// painted down the left edge of its box.
struct SeverityStyle {
  StatusTone tone;
  Color32 strip;
};

// Info leaves the switch by its break and shares the accent style after it with any value outside
// the three cases, so the function returns a style whatever number the severity holds.
SeverityStyle severity_style(const OrvikTheme& theme, DiagnosticSeverity severity) {
  switch (severity) {
    case DiagnosticSeverity::Warning:
      return {StatusTone::Warning, theme.warning};
    case DiagnosticSeverity::Error:
      return {StatusTone::Danger, error_tone(theme.dark)};
    case DiagnosticSeverity::Info:
      break;
  }
  return {StatusTone::Accent, theme.accent};
}

}  // namespace

// The number is a colour role and not a USB descriptor type. Role 0 and numbers above 4 both end
// in the muted text colour, so a new role looks muted until it gets a case here.
Color32 descriptor_kind_color(const OrvikTheme& theme, std::uint8_t kind) {
  switch (kind) {
    case 1:
      return theme.accent;
    case 2:
      return theme.success;
    case 3:
      return theme.warning;
    case 4:
      return theme.danger;
    default:
      return theme.text_muted;
  }
}

// Space is taken for the text as cut, not for `max_width`, so a short line leaves the rest of the
// row to the next widget. The widget information carries the whole text even when the painted line
// is shortened, and the tooltip is added just when something was cut.
orvik::Response show_descriptor_line(Ui& ui, std::string_view text, const FontId& font, Color32 color,
                                     float max_width) {
  // A caller's remaining width can fall below zero in a narrow pane; it is raised to zero before
  // the text is measured.
  auto [galley, cut] = orvik::truncate_text_line(ui.ctx().fonts(), text, font, std::max(max_width, 0.0f));
  auto [rect, response] = ui.allocate_exact_size(galley->size, orvik::Sense::hover());
  if (ui.is_rect_visible(rect)) orvik::paint_text_line(ui.painter(), galley, rect.min, color);
  orvik::WidgetInfo info;
  info.role = orvik::WidgetRole::Label;
  info.label = std::string(text);
  response.widget_info(std::move(info));
  if (cut) response.on_hover_text(text);
  return response;
}

// Three fields give 24 * 3 + 4 = 76 points and are raised to 96, four give 100 and keep it, twelve
// give 292 and are cut to 280. The lower bound of 96 is applied last, so it decides over the inner
// 76.
float descriptor_fields_table_height(std::size_t field_count) {
  const float content = 24.0f * static_cast<float>(field_count) + 4.0f;
  return std::max(std::min(std::max(content, 76.0f), 280.0f), 96.0f);
}

// Describes the table without its cells, which draw_descriptor_fields_table supplies row by row.
// The 24 point row height is the same number descriptor_fields_table_height multiplies by, so the
// two have to change together.
orvik::DataTable make_descriptor_fields_table(const orvik::Catalog& catalog, const DescriptorRow& row) {
  orvik::DataTable table;
  table.id = "quillon-desc-fields-table";
  table.columns = {
      {std::string(orvik::translate(catalog, "desc.col_field")), orvik::TableColumnWidth::fixed(220.0f)},
      {std::string(orvik::translate(catalog, "desc.col_value")), orvik::TableColumnWidth::flex(1.0f, 200.0f)},
  };
  table.row_height = 24.0f;
  table.max_height = descriptor_fields_table_height(row.fields.size());
  // Twelve is the first count whose computed height, 292 points, passes the cap of 280; eleven
  // rows need 268 and fit. Changing the row height or the cap moves this limit too.
  table.always_show_scrollbar = row.fields.size() >= 12;
  table.empty_title = std::string(orvik::translate(catalog, "desc.no_fields_title"));
  table.empty_description = std::string(orvik::translate(catalog, "desc.no_fields_desc"));
  return table;
}

// Tries three sources in turn: the fixed device keys, the numbered interface keys, then the
// decoder's field names. The comparison is exact and case-sensitive, so a key in the table has to
// be spelled as the row stores it or it falls through to the decoder's words.
std::string localize_field_label(const orvik::Catalog& catalog, std::string_view key) {
  struct Known {
    std::string_view stored;
    const char* catalogue_key;
  };
  static constexpr Known kKnown[] = {
      {"Device Name", "desc.f_device_name"},   {"VID:PID", "desc.f_vid_pid"},
      {"Bus / Address", "desc.f_bus_addr"},    {"Speed", "desc.f_speed"},
      {"Device Class", "desc.f_device_class"}, {"Manufacturer", "desc.f_manufacturer"},
      {"Serial Number", "desc.f_serial"},      {kReadInField, "desc.f_read_in"},
  };
  for (const Known& known : kKnown) {
    if (key == known.stored) return std::string(orvik::translate(catalog, known.catalogue_key));
  }
  constexpr std::string_view kInterface = "Interface #";
  // "Interface #2" keeps "2" as the number and takes the words around it from the catalogue
  // pattern, so a language can place the number where it needs it.
  if (key.size() >= kInterface.size() && key.substr(0, kInterface.size()) == kInterface) {
    return orvik::translate_with(catalog, "desc.f_interface_n", {{"n", key.substr(kInterface.size())}});
  }
  // A descriptor's own field, as its decoder named it.
  return localize_descriptor_field(descriptor_words_in(catalog.active), key);
}

// Recognises a value by its shape, since the field's key is not passed in. The order of the tests
// matters: the bus form, the two whole-value lookups, the bracketed endings from the most specific
// to the least, and last the class name for what is left.
std::string localize_device_value(const orvik::Catalog& catalog, std::string_view value) {
  // "Bus 1 · Address 7" (field) and "Bus 1 · Addr 7" (statistic).
  constexpr std::string_view kBus = "Bus ";
  struct Form {
    std::string_view middle;
    const char* key;
  };
  static constexpr Form kForms[] = {{" \u00b7 Address ", "desc.v_bus_addr"}, {" \u00b7 Addr ", "desc.v_bus_addr_short"}};
  // For "Bus 1 · Address 7" the middle is found at offset 5, so the bus is the one character after
  // the 4 of "Bus " and the address is what follows the middle. The short form can't match the
  // long one by accident, because its "Addr" must be followed by a space.
  for (const auto& [middle, key] : kForms) {
    const std::size_t at = value.find(middle);
    if (value.starts_with(kBus) && at != std::string_view::npos) {
      return orvik::translate_with(catalog, key,
                                   {{"bus", value.substr(kBus.size(), at - kBus.size())},
                                    {"address", value.substr(at + middle.size())}});
    }
  }
  if (value == "Unspecified") return std::string(orvik::translate(catalog, "desc.v_unspecified"));
  const orvik::Catalog words = descriptor_words_in(catalog.active);
  // A changed text is the sign that the name was recognised; an unchanged one goes on to the later
  // tests.
  if (std::string name = localize_device_name(words, value); name != value) return name;
  // "CDC Data (unbound)": an interface with no driver bound; "CDC Data
  // (cdc_acm)" one with its driver, whose name stays as it is.
  constexpr std::string_view kUnbound = " (unbound)";
  // Tested before the driver form below, which would also match this ending and would then keep
  // the word "unbound" in English.
  if (value.ends_with(kUnbound)) {
    return localize_class_name(words, value.substr(0, value.size() - kUnbound.size())) + " (" +
           std::string(orvik::translate(catalog, "desc.v_unbound")) + ")";
  }
  // Returns only when the part before the bracket is a known class name. "480 Mbps (High-Speed)"
  // has the same shape, and falls through to the speed names as long as "480 Mbps" is not
  // translated as a class.
  if (const std::size_t driver = value.rfind(" ("); driver != std::string_view::npos && value.ends_with(")")) {
    const std::string name = localize_class_name(words, value.substr(0, driver));
    if (name != value.substr(0, driver)) return name + std::string(value.substr(driver));
  }
  // "480 Mbps (High-Speed)": the speed's name.
  struct Speed {
    std::string_view name;
    const char* key;
  };
  static constexpr Speed kSpeeds[] = {{"(Low-Speed)", "desc.v_low_speed"},
                                      {"(Full-Speed)", "desc.v_full_speed"},
                                      {"(High-Speed)", "desc.v_high_speed"},
                                      {"(SuperSpeed)", "desc.v_super_speed"},
                                      {"(SuperSpeed+)", "desc.v_super_speed_plus"}};
  // The closing bracket is part of each name, so "(SuperSpeed)" does not match a value ending in
  // "(SuperSpeed+)" and the order of the table is free. The number and unit before the bracket are
  // kept: "480 Mbps " plus the translated name in brackets.
  for (const Speed& speed : kSpeeds) {
    if (value.ends_with(speed.name)) {
      return std::string(value.substr(0, value.size() - speed.name.size())) + "(" +
             std::string(orvik::translate(catalog, speed.key)) + ")";
    }
  }
  // The device's class ("Miscellaneous").
  return localize_class_name(words, value);
}

std::string shown_row_title(const orvik::Catalog& catalog, const DescriptorRow& row) {
  // A device row's title is the device's own name, unless the capture made
  // it up from the bus.
  const orvik::Catalog words = descriptor_words_in(catalog.active);
  if (row.stats) return localize_device_name(words, row.title);
  return localize_descriptor_title(words, row.title);
}

// A breadcrumb label comes without its row, so `stats` can't tell a device from a descriptor here.
// Both translations are applied instead, the device name's result being passed on to the
// descriptor title's.
std::string shown_path_label(const orvik::Catalog& catalog, std::string_view label) {
  const orvik::Catalog words = descriptor_words_in(catalog.active);
  return localize_descriptor_title(words, localize_device_name(words, label));
}

// A descriptor's summary is built again from its fields and its stored `summary` is not read. A
// device's stored summary is taken apart, and comes back as stored whenever it lacks the expected
// parts.
std::string shown_row_summary(const orvik::Catalog& catalog, const DescriptorRow& row) {
  if (!row.stats) return localize_descriptor_summary(descriptor_words_in(catalog.active), row.fields);
  // "0483:5740 · Bus 1 Addr 7 · 480M": the middle part in words.
  constexpr std::string_view kDot = " \u00b7 ";
  const std::string_view summary = row.summary;
  const std::size_t first = summary.find(kDot);
  const std::size_t last = summary.rfind(kDot);
  // At least two separators are needed to have a middle part. With none `first` is npos; with one,
  // both searches find the same place.
  if (first == std::string_view::npos || last == first) return row.summary;
  const std::string_view middle = summary.substr(first + kDot.size(), last - first - kDot.size());
  constexpr std::string_view kBus = "Bus ";
  constexpr std::string_view kAddr = " Addr ";
  // From "Bus 1 Addr 7" this yields "1" and "7" for the pattern.
  const std::size_t addr = middle.find(kAddr);
  if (!middle.starts_with(kBus) || addr == std::string_view::npos) return row.summary;
  const std::string words = orvik::translate_with(catalog, "desc.v_bus_addr_compact",
                                                  {{"bus", middle.substr(kBus.size(), addr - kBus.size())},
                                                   {"address", middle.substr(addr + kAddr.size())}});
  // The first piece runs through the first separator and the last piece starts at the last one, so
  // both separators are kept and just the words between them change.
  return std::string(summary.substr(0, first + kDot.size())) + words + std::string(summary.substr(last));
}

// `index` must be below the number of fields; it is not checked here, and both callers in this
// code stay within the range. An empty `read_in` list also gives the stored value, so the field
// does not turn blank.
std::string descriptor_field_value(const DescriptorRow& row, std::size_t index, const SessionModel* model,
                                   std::string_view frame_pattern) {
  const auto& [key, value] = row.fields[index];
  if (model == nullptr || key != kReadInField || row.read_in.empty()) return value;
  std::string frames;
  // Packets are joined in the order the row lists them, with one label for each entry, so an id
  // listed twice appears twice.
  for (const std::string& packet : row.read_in) {
    if (!frames.empty()) frames += ", ";
    frames += frame_label(*model, packet, frame_pattern);
  }
  return frames;
}

// Keys are copied as stored and the frame pattern is the English one, so the copied text is the
// same whatever language the window shows.
std::string descriptor_fields_text(const DescriptorRow& row, const SessionModel* model) {
  std::string text;
  for (std::size_t i = 0; i < row.fields.size(); ++i) {
    if (i > 0) text += '\n';
    text += row.fields[i].first;
    text += ": ";
    text += descriptor_field_value(row, i, model, "frame {}");
  }
  return text;
}

// The heading's badge counts the fields. Labels are translated through localize_field_label, which
// knows device and decoder keys alike, while the values take one of two routes depending on the
// kind of row.
void draw_descriptor_fields_table(const orvik::Catalog& catalog, const DescriptorRow& row, Ui& ui,
                                  const SessionModel* model) {
  const std::string_view frame_pattern = orvik::translate(catalog, "desc.frame");
  const std::string badge =
      orvik::translate_with(catalog, "desc.findings", {{"count", std::to_string(row.fields.size())}});
  card_heading(ui, orvik::translate(catalog, "desc.spec_card"), icon(54), [&](Ui& trailing) {
    orvik::show_badge(trailing, orvik::Badge{badge, StatusTone::Neutral});
  });
  const orvik::DataTable table = make_descriptor_fields_table(catalog, row);
  const orvik::Catalog words = descriptor_words_in(catalog.active);
  orvik::show_data_table(ui, table, row.fields.size(), [&](std::size_t i, orvik::TableRowCells& cells) {
    // Guards the indexing below should the table ask for a row past the count it was given.
    if (i >= row.fields.size()) return;
    const std::string label = localize_field_label(catalog, row.fields[i].first);
    orvik::add_table_cell_muted(cells, label);
    // A device row's values are the program's own words; a descriptor's are the decoder's.
    orvik::add_table_cell_mono(cells, row.stats ? localize_device_value(catalog, row.fields[i].second)
                                                : localize_descriptor_value(words, row.fields[i].first,
                                                                            descriptor_field_value(row, i, model,
                                                                                                   frame_pattern)));
  });
}

// The whole tile acts as one button and reports its click to the caller, which knows what to open.
// Title and subtitle are painted by hand into the allocated rectangle, so the positions below are
// offsets within a tile 58 points high.
bool draw_descriptor_child_tile(Ui& ui, const OrvikTheme& theme, const DescriptorRow& child, float width,
                                const orvik::Catalog& catalog) {
  auto [rect, response] = ui.allocate_exact_size({width, 58.0f}, orvik::Sense::click_and_focus());
  if (response.hovered) ui.ctx().set_cursor(CursorShape::PointingHand);
  const std::string title = shown_row_title(catalog, child);
  orvik::WidgetInfo info;
  info.role = orvik::WidgetRole::Button;
  info.label = title;
  // The id goes along as the value because two children can share a title, for example two
  // endpoints of the same shape.
  info.value = child.id;
  response.widget_info(std::move(info));
  if (ui.is_rect_visible(rect)) {
    const orvik::Painter& painter = ui.painter();
    const Color32 kind = descriptor_kind_color(theme, child.kind);
    painter.rect(rect, CornerRadius::same(8), response.hovered ? theme.hover : theme.surface,
                 Stroke(1.0f, response.hovered ? theme.accent.gamma_multiply(0.65f) : theme.border));
    const Rect tag = Rect::from_min_size({rect.left() + 10.0f, rect.center().y - 10.0f}, {36.0f, 20.0f});
    painter.rect_filled(tag, CornerRadius::same(5), kind.gamma_multiply(0.18f));
    painter.text(tag.center(), orvik::Align2::center_center(), child.tag, FontId{9.5f, orvik::kMonospaceFamily}, kind);
    const float x = tag.right() + 10.0f;
    // The text starts 10 + 36 + 10 = 56 points from the left edge, and 22 points are kept free on
    // the right for the icon, which covers the stretch from 19 to 7 points before the edge. A tile
    // 300 points wide thus leaves 222 for the text; the floor of 40 applies to very narrow tiles.
    const float width_left = std::max(rect.right() - x - 22.0f, 40.0f);
    const orvik::Fonts& fonts = painter.fonts();
    auto line = orvik::truncate_text_line(fonts, title, FontId{12.0f, orvik::kProportionalFamily}, width_left);
    orvik::paint_text_line(painter, line.first, {x, rect.top() + 10.0f}, theme.text);
    // A child without a stored summary shows its number of fields instead, so the second line is
    // not left empty.
    const std::string subtitle =
        child.summary.empty()
            ? orvik::translate_with(catalog, "desc.findings", {{"count", std::to_string(child.fields.size())}})
            : shown_row_summary(catalog, child);
    auto sub = orvik::truncate_text_line(fonts, subtitle, FontId{9.5f, orvik::kMonospaceFamily}, width_left);
    orvik::paint_text_line(painter, sub.first, {x, rect.top() + 30.0f}, theme.text_muted);
    orvik::paint_icon(icon(3), painter, Rect::from_center_size({rect.right() - 13.0f, rect.center().y}, {12.0f, 12.0f}),
                      theme.text_muted);
  }
  return response.clicked;
}

// Lays the children out two to a line in the order of the list. A click is noted in
// `context.open_row` as a copy of the child's id, which the pane hands on after drawing; the rows
// themselves are not changed.
void draw_descriptor_children_card(Ui& ui, DescriptorDetailContext& context) {
  const std::string count = std::to_string(context.children.size());
  card_heading(ui, orvik::translate(context.catalog, "desc.children_card"), icon(40), [&](Ui& trailing) {
    orvik::show_badge(trailing, orvik::Badge{count, StatusTone::Accent});
  });
  ui.spacing_mut().item_spacing = {8.0f, 8.0f};
  // The 8 points taken off are the gap between the two tiles. With 401 points available 393
  // remain, split into 196 and 197: the right tile takes the remainder of the rounding, so the
  // pair ends flush with the card. Below 320 points the tiles keep the size for 320.
  const float c = std::max(ui.available_width(), 320.0f) - 8.0f;
  const float left_width = std::floor(c / 2.0f);
  const float right_width = c - left_width;
  for (std::size_t i = 0; i < context.children.size(); i += 2) {
    UiBuilder pair;
    pair.with_layout(Layout::left_to_right(Align::Min));
    ui.scope(pair, [&](Ui& row) {
      const DescriptorRow& first = *context.children[i];
      if (draw_descriptor_child_tile(row, context.theme, first, left_width, context.catalog)) context.open_row = first.id;
      // With an odd number of children the last line has a left tile alone.
      if (i + 1 < context.children.size()) {
        const DescriptorRow& second = *context.children[i + 1];
        if (draw_descriptor_child_tile(row, context.theme, second, right_width, context.catalog))
          context.open_row = second.id;
      }
    });
  }
}

// Starts from the stored texts and replaces the ones it can recognise. The cause falls back to the
// evidence before the lookup, so evidence that equals the known cause is translated as well.
LocalizedFinding localize_finding(const orvik::Catalog& catalog, const Diagnostic& diagnostic) {
  LocalizedFinding out{diagnostic.title,
                       diagnostic.possibleCause.empty() ? diagnostic.evidence : diagnostic.possibleCause,
                       diagnostic.suggestedAction};
  // A finding's texts are stored in English; those the catalogue knows are
  // shown in the active language, anything else as stored.
  const orvik::Catalog english{catalog.base, {}, orvik::Language::English};
  auto known = [&](std::string& text, std::string_view key) {
    if (text == orvik::translate(english, key)) text = std::string(orvik::translate(catalog, key));
  };
  known(out.cause, "finding.failed_cause");
  known(out.action, "finding.failed_action");
  // The title carries the endpoint, so it can't be compared as a whole. "USB transfer failed on
  // 0x81" is known by its prefix and "0x81" is put into the translated pattern. The prefix must
  // stay the same as the text the diagnostic is created with.
  constexpr std::string_view kFailedPrefix = "USB transfer failed on ";
  if (diagnostic.title.starts_with(kFailedPrefix)) {
    out.title = orvik::translate_with(catalog, "finding.failed_title",
                                      {{"endpoint", diagnostic.title.substr(kFailedPrefix.size())}});
  }
  return out;
}

// Writes up to three lines: the rule's badge with the title, the cause, and the suggested fix.
// Without an action the last line is left out, so the box around it becomes lower.
void draw_firmware_fix_note(Ui& ui, const Diagnostic& diagnostic, StatusTone tone, const orvik::Catalog& catalog,
                            const OrvikTheme& theme) {
  const LocalizedFinding shown = localize_finding(catalog, diagnostic);
  ui.set_min_width(ui.available_width());
  ui.spacing_mut().item_spacing.y = 2.0f;
  // A finding without a rule id is named by its own id, so the badge still has a text.
  const std::string_view rule = diagnostic.ruleId.empty() ? diagnostic.id : diagnostic.ruleId;
  ui.horizontal([&](Ui& line) {
    orvik::show_badge(line, orvik::Badge{rule, tone});
    line.label_colored(shown.title, theme.text, FontId{12.0f, orvik::kProportionalFamily});
  });
  ui.label_colored(shown.cause, theme.text_muted, FontId{11.0f, orvik::kProportionalFamily});
  if (!shown.action.empty()) {
    const std::string note = orvik::translate_with(catalog, "desc.firmware_fix", {{"fix", shown.action}});
    ui.label_colored(note, theme.accent_text, FontId{10.5f, orvik::kProportionalFamily});
  }
}

void draw_descriptor_findings_card(Ui& ui, DescriptorDetailContext& context) {
  const std::vector<const Diagnostic*>& diagnostics = context.findings;
  const std::string count = std::to_string(diagnostics.size());
  card_heading(ui, orvik::translate(context.catalog, "desc.diag_card"), icon(134), [&](Ui& trailing) {
    orvik::show_badge(trailing, orvik::Badge{count, StatusTone::Warning});
  });
  ui.spacing_mut().item_spacing.y = 6.0f;
  // The badge above counts the whole list while at most four are drawn: with seven findings it
  // reads 7 over four boxes. The first four in the list's order are taken, without sorting by
  // severity.
  const std::size_t shown = std::min<std::size_t>(diagnostics.size(), 4);
  for (std::size_t i = 0; i < shown; ++i) {
    const Diagnostic& diagnostic = *diagnostics[i];
    const SeverityStyle style = severity_style(context.theme, diagnostic.severity);
    orvik::Frame frame;
    frame.fill = context.theme.surface;
    frame.stroke = Stroke(1.0f, context.theme.border);
    frame.inner_margin = orvik::Margin{13.0f, 10.0f, 7.0f, 7.0f};
    frame.corner_radius = CornerRadius::same(7);
    // The box takes its height from the wrapped texts, so its rectangle is known only after it has
    // been laid out. The coloured strip is therefore painted afterwards, over the left edge and 2
    // points short of the top and bottom.
    const Rect outer = frame.show(ui, [&](Ui& body) {
      draw_firmware_fix_note(body, diagnostic, style.tone, context.catalog, context.theme);
    }).response.rect;
    if (ui.is_rect_visible(outer)) {
      ui.painter().rect_filled(Rect({outer.left(), outer.top() + 2.0f}, {outer.left() + 3.0f, outer.bottom() - 2.0f}),
                               CornerRadius::same(2), style.strip);
    }
  }
}

// Draws the badge with size and source, then the button. A click queues a copy action with the
// row's shown title and the formatted bytes; the clipboard is not touched here.
void draw_copy_hex_button(Ui& ui, std::span<const std::uint8_t> wire_bytes, std::string_view packet_id,
                          const orvik::Catalog& catalog, UiActions& actions, const DescriptorRow& row) {
  const std::string badge = fmt::format("{} B \u00b7 {}", wire_bytes.size(), packet_id);
  orvik::show_badge(ui, orvik::Badge{badge, StatusTone::Neutral});
  orvik::Button button;
  button.label = orvik::translate(catalog, "inspector.copy_hex");
  button.variant = orvik::ButtonVariant::Ghost;
  button.size = orvik::ButtonSize::Small;
  button.icon = icon(79);
  if (orvik::show_button(ui, button).clicked) {
    actions.push_back(UiAction::CopyText{shown_row_title(catalog, row), format_payload_hex_preview(wire_bytes)});
  }
}

// Needs `context.row` and `context.actions` set, as both are dereferenced. The dump arrives as
// finished text and may cover just the first part of the bytes, while the badge and the copy
// button work from the whole `wire_bytes` span.
void draw_raw_descriptor_bytes(Ui& ui, DescriptorDetailContext& context, std::string_view dump) {
  const DescriptorRow& row = *context.row;
  // With a model the packet is named by its frame, without one by its stored id, and a row without
  // a packet gives an empty text.
  const std::string packet_id =
      row.packet_id && context.model != nullptr
          ? frame_label(*context.model, *row.packet_id, orvik::translate(context.catalog, "desc.frame"))
          : row.packet_id.value_or("");
  card_heading(ui, orvik::translate(context.catalog, "desc.raw_hex_title"), icon(155), [&](Ui& trailing) {
    draw_copy_hex_button(trailing, context.wire_bytes, packet_id, context.catalog, *context.actions, row);
  });
  orvik::Frame frame;
  frame.fill = context.theme.surface;
  frame.stroke = Stroke(1.0f, context.theme.border);
  frame.inner_margin = orvik::Margin::same(10.0f);
  frame.corner_radius = CornerRadius::same(6);
  frame.show(ui, [&](Ui& body) {
    body.set_min_width(body.available_width());
    body.label_colored(dump, context.theme.text, FontId{11.0f, orvik::kMonospaceFamily});
  });
}

}  // namespace quillon
