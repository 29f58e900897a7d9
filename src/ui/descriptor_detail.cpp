/*
 * Builds and draws the detail pane of the selected descriptor row. The panel function checks the
 * selection, then gathers what the cards need into one context: the row, its direct children, its
 * own bytes, its findings and the catalogue. That context goes by reference through the header and
 * the cards, which read from it, queue actions through it and note a row to open in it. The panel
 * returns that request after drawing. The context points into the rows and the session model, so
 * both must stay unchanged until the pane is drawn.
 */
#include "ui/descriptor_detail.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "domain/devices/device_attribution.h"
#include "domain/frame_numbers.h"
#include "domain/session/session_model.h"
#include "orvik-core/components/badge/badge.h"
#include "orvik-core/components/breadcrumbs/breadcrumbs.h"
#include "orvik-core/components/card/card.h"
#include "orvik-core/components/segmented_control/segmented_control.h"
#include "orvik-core/host/area.h"
#include "orvik-core/host/scroll_area.h"
#include "orvik-core/theme/fonts.h"
#include "ui/descriptor_texts.h"
#include "ui/descriptor_words.h"
#include "ui/trace_table.h"
#include "usb-core/decoder/configuration.h"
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

constexpr IconId icon(int value) { return static_cast<IconId>(value); }
// The most bytes shown in the hex dump; it limits what is formatted and laid out in a frame, not
// what the copy button is given.
constexpr std::size_t kDumpLimit = 512;
constexpr const char* kNoValue = "\u2014";

// The 48 point tile leaves 36 points of content after 6 points of margin above and below, and its
// width loses 10 points on each side. Both lines are cut to that width, with the full text as
// tooltip.
void draw_stat_tile(Ui& ui, const OrvikTheme& theme, const std::pair<std::string, std::string>& stat, float width) {
  UiBuilder tile;
  tile.with_fixed_size({width, 48.0f}).with_layout(Layout::top_down(Align::Min));
  ui.scope(tile, [&](Ui& area) {
    orvik::Frame frame;
    frame.fill = theme.surface;
    frame.stroke = Stroke(1.0f, theme.border);
    frame.corner_radius = CornerRadius::same(7);
    frame.inner_margin = orvik::Margin::symmetric(10.0f, 6.0f);
    frame.show(area, [&](Ui& inner) {
      const float content = std::max(width - 20.0f, 60.0f);
      inner.set_width(content);
      inner.set_height(36.0f);
      inner.spacing_mut().item_spacing.y = 2.0f;
      show_descriptor_line(inner, stat.first, FontId{9.5f, orvik::kProportionalFamily}, theme.text_muted, content);
      show_descriptor_line(inner, stat.second, FontId{12.0f, orvik::kMonospaceFamily}, theme.text, content);
    });
  });
}

void draw_stat_row(Ui& ui, DescriptorDetailContext& context) {
  const std::vector<std::pair<std::string, std::string>> stats = descriptor_stat_tiles(context);
  const float total = std::max(ui.available_width(), 320.0f);
  // Three gaps of 8 points make the 24. For 403 points the width is floor(379 / 4) = 94 for the
  // first three tiles and 403 - 282 - 24 = 97 for the fourth, which takes up the rounding so the
  // row ends flush.
  const float w = std::floor((total - 24.0f) / 4.0f);
  UiBuilder row;
  row.with_layout(Layout::left_to_right(Align::Min));
  ui.scope(row, [&](Ui& line) {
    line.spacing_mut().item_spacing.x = 8.0f;
    // Widths are worked out for four tiles whatever the count: fewer leave the right side empty,
    // and a fifth would not be drawn.
    for (std::size_t i = 0; i < stats.size() && i < 4; ++i) {
      const float width = i < 3 ? w : total - 3.0f * w - 24.0f;
      draw_stat_tile(line, context.theme, stats[i], width);
    }
  });
}

orvik::Card detail_card() {
  orvik::Card card;
  card.corner_radius = 10;
  card.size = orvik::CardSize::Compact;
  card.elevated = false;
  card.outlined = true;
  card.hoverable = false;
  card.selected = false;
  return card;
}

}  // namespace

// Finds the part of the packet's payload that belongs to one node by walking the span tree along
// `node_path`. The result is a view into `payload`, so it lives no longer than the payload does;
// it is empty when the path does not lead to a descriptor there.
std::span<const std::uint8_t> own_descriptor_bytes(const DescriptorRow& row, std::span<const std::uint8_t> payload) {
  // A top-level node is the whole answer; a configuration's child is the
  // one descriptor it was decoded from.
  if (row.node_path.size() < 2) return payload;
  std::vector<DescriptorSpan> spans = configuration_descriptor_spans(payload);
  const DescriptorSpan* span = nullptr;
  const std::vector<DescriptorSpan>* level = &spans;
  // Starts at 1 because the first path entry stands for the answer itself. The path {0, 1, 2} thus
  // leads to the third child of the second top-level span. The pointers stay valid since `spans`
  // is not changed during the walk.
  for (std::size_t i = 1; i < row.node_path.size(); ++i) {
    if (row.node_path[i] >= level->size()) return {};
    span = &(*level)[row.node_path[i]];
    level = &span->children;
  }
  // The bytes may end before the length a descriptor claims, so the range is checked before the
  // view is cut; without that, subspan would reach past the payload.
  if (!span || span->offset + span->length > payload.size()) return {};
  return payload.subspan(span->offset, span->length);
}

namespace {

// The findings of which some named packet's record satisfies `matches`, the
// first such packet deciding. Every named packet is found among the records
// at once: one looked up alone would cost a pass over the records for each
// packet the session does not hold, and this runs every frame.
template <class Matches>
std::vector<const Diagnostic*> findings_where(const SessionModel& model, Matches matches) {
  const std::span<const Diagnostic> diagnostics = model.snapshot.diagnostics;
  std::vector<std::string_view> ids;
  // Packet ids of the findings stand one after another in a single list. Findings naming 2, 0 and
  // 1 packets give the offsets 0, 2, 2, 3; the additional last entry lets the loop below read the
  // end of each range without a special case.
  std::vector<std::size_t> first_id(diagnostics.size() + 1, 0);  // diagnostic i names ids[first_id[i]..first_id[i + 1])
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    for (const EvidenceRef& ref : diagnostics[i].related) {
      if (ref.kind == "packet") ids.push_back(ref.id);
    }
    first_id[i + 1] = ids.size();
  }
  const std::vector<std::optional<std::size_t>> positions = record_positions_of(
      model.records, ids, {}, [&model](std::string_view id) { return record_of_packet(model, id); });
  std::vector<const Diagnostic*> out;
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    for (std::size_t k = first_id[i]; k < first_id[i + 1]; ++k) {
      // An id the session holds no record for has no position and is skipped.
      if (positions[k] && matches(model.records[*positions[k]].transfer)) {
        out.push_back(&diagnostics[i]);
        // Stops at the first match, so a finding that names several matching packets is listed
        // once.
        break;
      }
    }
  }
  return out;
}

}  // namespace

// The returned pointers lead into the model's diagnostics and are valid as long as that list is
// not changed.
std::vector<const Diagnostic*> device_findings(const SessionModel& model, std::string_view device_key) {
  // Without this an empty key would match transfers whose own device key is empty.
  if (device_key.empty()) return {};
  return findings_where(model, [&](const UsbTransfer& transfer) { return transfer.deviceKey == device_key; });
}

namespace {

// The address an endpoint node's "Endpoint" field names ("0x81 IN": 0x81).
std::optional<std::uint8_t> endpoint_address(const DescriptorRow& row) {
  for (const auto& [key, value] : row.fields) {
    if (key != "Endpoint") continue;
    const std::string_view text(value);
    // Needs the prefix and two characters after it: "0x8" is too short and gives no address.
    if (!text.starts_with("0x") || text.size() < 4) return std::nullopt;
    unsigned address = 0;
    const auto [end, ec] = std::from_chars(text.data() + 2, text.data() + 4, address, 16);
    // Both digits have to be hexadecimal. For "0x8 IN" the conversion stops after the 8, one
    // character early, and the result is refused.
    if (ec != std::errc() || end != text.data() + 4) return std::nullopt;
    return static_cast<std::uint8_t>(address);
  }
  return std::nullopt;
}

}  // namespace

// A device row gets the findings of its device, an endpoint row those of its endpoint on that
// device, and other descriptors none, since a transfer is matched by device and endpoint alone.
std::vector<const Diagnostic*> node_findings(const SessionModel& model, const DescriptorRow& row) {
  if (row.stats) return device_findings(model, row.device_key);
  if (row.tag != "EP" || row.device_key.empty()) return {};
  const std::optional<std::uint8_t> address = endpoint_address(row);
  if (!address) return {};
  // Direction and number; the reserved bits in between do not count.
  const auto same_endpoint = [&](std::uint8_t endpoint) { return (endpoint & 0x8F) == (*address & 0x8F); };
  return findings_where(model, [&](const UsbTransfer& transfer) {
    return transfer.deviceKey == row.device_key && same_endpoint(transfer.endpoint);
  });
}

// A device row brings its own pairs, whose first part is a catalogue key and not a finished label.
// For a descriptor four tiles are made: fields, children, bytes and source packet, with a dash
// where there are no bytes or no packet.
std::vector<std::pair<std::string, std::string>> descriptor_stat_tiles(const DescriptorDetailContext& context) {
  const DescriptorRow& row = *context.row;
  std::vector<std::pair<std::string, std::string>> tiles;
  if (row.stats) {
    for (const auto& [key, value] : *row.stats) {
      tiles.emplace_back(std::string(orvik::translate(context.catalog, std::string_view(key))),
                         localize_device_value(context.catalog, value));
    }
    return tiles;
  }
  tiles.emplace_back(orvik::translate(context.catalog, "desc.stat_fields"), std::to_string(row.fields.size()));
  tiles.emplace_back(orvik::translate(context.catalog, "desc.stat_children"), std::to_string(context.children.size()));
  tiles.emplace_back(orvik::translate(context.catalog, "desc.stat_wire"),
                     context.wire_bytes.empty() ? std::string(kNoValue)
                                                : fmt::format("{} B", context.wire_bytes.size()));
  tiles.emplace_back(orvik::translate(context.catalog, "desc.stat_packet"),
                     row.packet_id && context.model != nullptr
                         ? frame_label(*context.model, *row.packet_id, orvik::translate(context.catalog, "desc.frame"))
                         : std::string(row.packet_id.value_or(kNoValue)));
  return tiles;
}

// `selected` must be a valid index, which draw_descriptor_detail_panel checks beforehand. Children
// are found by one pass over the rows, so they keep the rows' order and grandchildren are not
// among them.
DescriptorDetailContext make_descriptor_detail_context(const Ui& ui, const OrvikTheme& theme, const SessionModel& model,
                                                       const DescriptorRows& rows, std::size_t selected,
                                                       UiActions& actions) {
  DescriptorDetailContext context;
  context.theme = theme;
  context.row = &rows[selected];
  for (const DescriptorRow& candidate : rows) {
    if (candidate.parent_id && *candidate.parent_id == context.row->id) context.children.push_back(&candidate);
  }
  if (context.row->packet_id) {
    const auto it = model.payloads.find(*context.row->packet_id);
    // A missing payload and an empty one both leave `wire_bytes` empty, which later hides the card
    // with the raw bytes.
    if (it != model.payloads.end() && !it->second.empty()) {
      context.wire_bytes = own_descriptor_bytes(*context.row, std::span<const std::uint8_t>(it->second));
    }
  }
  context.findings = node_findings(model, *context.row);
  context.catalog = descriptor_catalog(ui.ctx());
  context.actions = &actions;
  context.model = &model;
  return context;
}

// Runs inside a right-to-left row, so the first button drawn stands at the far right and the next
// one to its left. The badge, title and kind come last, in a left-to-right scope that gets the
// room the buttons leave.
void draw_descriptor_actions(Ui& ui, DescriptorDetailContext& context) {
  const DescriptorRow& row = *context.row;
  ui.spacing_mut().item_spacing.x = 6.0f;
  if (row.packet_id) {
    orvik::Button jump;
    jump.label = orvik::translate(context.catalog, "desc.jump_packet");
    jump.variant = orvik::ButtonVariant::Primary;
    jump.size = orvik::ButtonSize::Small;
    jump.icon = icon(10);
    if (orvik::show_button(ui, jump).clicked) {
      // The jump and the change of tab are separate actions, so one click queues both.
      context.actions->push_back(UiAction::JumpToPacket{*row.packet_id});
      context.actions->push_back(UiAction::SetWorkspaceTab{WorkspaceTab::Trace});
    }
  }
  if (!row.fields.empty()) {
    orvik::Button copy;
    copy.label = orvik::translate(context.catalog, "desc.copy_fields");
    copy.variant = orvik::ButtonVariant::Ghost;
    copy.size = orvik::ButtonSize::Small;
    copy.icon = icon(79);
    if (orvik::show_button(ui, copy).clicked) {
      context.actions->push_back(
          UiAction::CopyText{shown_row_title(context.catalog, row), descriptor_fields_text(row, context.model)});
    }
  }
  UiBuilder rest;
  rest.with_layout(Layout::left_to_right(Align::Center));
  ui.scope(rest, [&](Ui& left) {
    left.spacing_mut().item_spacing.x = 8.0f;
    // The row's colour role is cast directly to the badge's tone, so its numbers have to agree
    // with that enum as well as with descriptor_kind_color.
    orvik::show_badge(left, orvik::Badge{row.tag, static_cast<StatusTone>(row.kind)});
    std::string kind = row.stats ? std::string(orvik::translate(context.catalog, "desc.kind_device"))
                                 : localize_descriptor_kind(descriptor_words_in(context.catalog.active), row.kind_label);
    // Changes just the ASCII letters a to z; the bytes of a Chinese text in UTF-8 lie outside that
    // range and are left as they are.
    for (char& c : kind) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    const FontId kind_font{10.0f, orvik::kMonospaceFamily};
    const float kind_width = orvik::layout_text_line(left.ctx().fonts(), kind, kind_font)->size.x;
    // The kind is measured first and its width plus the 8 point gap set aside, so a long title is
    // cut and does not push the kind out of the row. With 300 points free and a kind of 60, the
    // title may take 232.
    const float title_room = std::max(left.available_width() - kind_width - 8.0f, 40.0f);
    show_descriptor_line(left, shown_row_title(context.catalog, row), FontId{16.0f, orvik::kProportionalFamily},
                         context.theme.text, title_room);
    show_descriptor_line(left, kind, kind_font, context.theme.text_muted, left.available_width());
  });
}

void draw_descriptor_breadcrumbs(Ui& ui, DescriptorDetailContext& context) {
  const DescriptorRow& row = *context.row;
  ui.set_min_width(ui.available_width());
  ui.spacing_mut().item_spacing.y = 8.0f;

  std::vector<std::string> shown;
  shown.reserve(row.path.size());
  for (const auto& step : row.path) shown.push_back(shown_path_label(context.catalog, step.second));
  // The views point into the strings of `shown`, so they are made once that list is complete, and
  // it has to live until the breadcrumbs are drawn.
  std::vector<std::string_view> labels(shown.begin(), shown.end());
  orvik::Breadcrumbs crumbs;
  crumbs.id_salt = orvik::Id().with("quillon-desc-crumbs").value();
  crumbs.items = labels;
  crumbs.icon = icon(40);
  // The position in the shown labels is also the position in `row.path`, as one label was made for
  // each step; the step's first part is the id of the row to open.
  if (const std::optional<std::size_t> clicked = orvik::show_breadcrumbs(ui, crumbs);
      clicked && *clicked < row.path.size()) {
    context.open_row = row.path[*clicked].first;
  }

  const Vec2 size(ui.available_width(), ui.spacing().interact_size.y);
  UiBuilder action_row;
  // Gives the right-to-left row a rectangle one widget high, so its contents line up against the
  // pane's right edge and centre within that height.
  action_row.with_max_rect(ui.next_widget_rect(size)).with_layout(Layout::right_to_left(Align::Center));
  ui.scope(action_row, [&](Ui& actions) { draw_descriptor_actions(actions, context); });

  draw_stat_row(ui, context);
}

// Draws the header first, then the cards from the fields down to the raw bytes. The fields card is
// shown even for a row without fields, where the table has its own text for that case; the other
// cards appear only when they have something to show.
void draw_descriptor_detail_cards(Ui& ui, DescriptorDetailContext& context) {
  ui.spacing_mut().item_spacing.y = 12.0f;
  const OrvikTheme& theme = context.theme;

  orvik::Frame header;
  header.fill = theme.surface_raised;
  header.stroke = Stroke(1.0f, theme.border);
  header.corner_radius = CornerRadius::same(10);
  header.inner_margin = orvik::Margin{18.0f, 16.0f, 12.0f, 12.0f};
  const Rect outer = header.show(ui, [&](Ui& body) { draw_descriptor_breadcrumbs(body, context); }).response.rect;
  // Painted after the header because its height depends on what was drawn in it.
  if (ui.is_rect_visible(outer)) {
    ui.painter().rect_filled(Rect({outer.left(), outer.top() + 2.0f}, {outer.left() + 3.5f, outer.bottom() - 2.0f}),
                             CornerRadius::same(2), descriptor_kind_color(theme, context.row->kind));
  }

  const orvik::Card card = detail_card();
  auto show = [&](const std::function<void(Ui&)>& body) {
    orvik::show_card(ui, card, {}, [&](Ui& content) {
      content.set_min_width(content.available_width());
      body(content);
    });
  };
  show([&](Ui& content) { draw_descriptor_fields_table(context.catalog, *context.row, content, context.model); });
  if (!context.children.empty()) show([&](Ui& content) { draw_descriptor_children_card(content, context); });
  if (!context.findings.empty()) {
    show([&](Ui& content) { draw_descriptor_findings_card(content, context); });
  }
  if (!context.wire_bytes.empty() && context.row->packet_id) {
    const std::string dump =
        format_hex_dump_lines(context.wire_bytes.first(std::min(context.wire_bytes.size(), kDumpLimit)));
    show([&](Ui& content) { draw_raw_descriptor_bytes(content, context, dump); });
  }
}

std::optional<std::string> draw_descriptor_detail_panel(Ui& ui, const OrvikTheme& theme, const SessionModel& model,
                                                        const DescriptorRows& rows, std::size_t selected,
                                                        UiActions& actions) {
  // Also covers an empty list of rows, where no index is valid; nothing is drawn then.
  if (selected >= rows.size()) return std::nullopt;
  DescriptorDetailContext context = make_descriptor_detail_context(ui, theme, model, rows, selected, actions);
  orvik::Frame frame;
  frame.fill = theme.bg;
  frame.inner_margin = orvik::Margin::symmetric(18.0f, 14.0f);
  UiBuilder fill;
  fill.with_min_size(ui.available_size());
  ui.scope(fill, [&](Ui& area) {
    frame.show(area, [&](Ui& inner) {
      inner.set_min_width(inner.available_width());
      inner.set_min_height(inner.available_height());
      orvik::ScrollAreaOptions options;
      options.id = inner.make_persistent_id("quillon-desc-detail");
      // The scroll area keeps the full height of the pane even when the cards are shorter, and
      // scrolls when they are taller.
      options.shrink_height = false;
      options.max_height = inner.available_height();
      orvik::show_scroll_area(inner, options, std::nullopt, [&](Ui& content, const orvik::ScrollViewport&) {
        draw_descriptor_detail_cards(content, context);
      });
    });
  });
  // Read after the drawing is done, since the breadcrumbs and the child tiles set it. It holds a
  // copy of the id, so it stays valid after the rows are rebuilt.
  return std::move(context.open_row);
}

}  // namespace quillon
