#include "ui/packet_inspector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "domain/detail/packet_detail.h"
#include "domain/transaction/drop_spans.h"
#include "domain/transaction/kernel_drops.h"
#include "domain/transaction/status_explanation.h"
#include "orvik-core/components/badge/badge.h"
#include "orvik-core/components/button/button.h"
#include "orvik-core/components/section_header/section_header.h"
#include "orvik-core/components/tabs/tabs.h"
#include "orvik-core/host/area.h"
#include "orvik-core/host/context.h"
#include "orvik-core/host/memory.h"
#include "orvik-core/host/scroll_area.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/theme/colors.h"
#include "orvik-core/theme/fonts.h"
#include "orvik-core/theme/theme.h"
#include "ui/compact_button.h"
#include "ui/descriptor_words.h"
#include "ui/inspector_catalog.h"
#include "ui/inspector_tabs.h"
#include "ui/trace_table.h"
#include "ui/view_tones.h"
#include "usb-core/control/control_request.h"

namespace quillon {
namespace {

using orvik::Align;
using orvik::Catalog;
using orvik::Color32;
using orvik::FontId;
using orvik::Layout;
using orvik::OrvikTheme;
using orvik::Ui;
using orvik::UiBuilder;
using orvik::Vec2;

// The three view tones the inspector paints with, from the workbench's
// shared tone table.
struct InspectorTones {
  Color32 data;     // descriptor node titles
  Color32 control;  // the setup sub-title
  Color32 error;    // the status banner
};

InspectorTones inspector_tones(bool dark) {
  const ViewTones tones = make_view_tones(dark);
  return {tones[ViewTone::In], tones[ViewTone::Control], tones[ViewTone::Error]};
}

// What every part of one inspector pass reads.
struct InspectorFrame {
  const SessionModel& model;
  const InspectorSelection& selection;
  const Catalog& catalog;
  const OrvikTheme& theme;
  InspectorTones tones;
  UiState& draft;
  UiActions& actions;
};

std::string_view tr(const Catalog& catalog, const char* key) { return orvik::translate(catalog, key); }

FontId proportional(float size) { return FontId{size, orvik::kProportionalFamily}; }
FontId monospace(const Ui& ui, float size) {
  return FontId{size, ui.style()->font(orvik::TextStyle::Monospace).family};
}

// A value too long to stand beside its name (in a narrow window, or a
// sentence rather than a figure) goes under it, wrapped to the card's width,
// so the two never run into each other.
void key_value(Ui& ui, const Catalog& catalog, const char* key, std::string_view value) {
  const std::string_view label = tr(catalog, key);
  const FontId value_font = monospace(ui, 12.5f);
  const float need = ui.ctx().fonts().text_width(label, proportional(12.5f)) +
                     ui.ctx().fonts().text_width(value, value_font) + 2.0f * ui.spacing().item_spacing.x;
  if (need <= ui.available_width()) {
    orvik::show_key_value_row(ui, label, value, true, false);
    return;
  }
  orvik::show_key_value_row(ui, label, "", true, false);
  ui.label_colored(value, orvik::resolve_theme(ui).text, value_font);
}

// `actual` absent: nothing says how much was moved (no completion, one that
// may be a later submission's, or one that recorded no count); `requested`
// absent: the capture does not record what was asked for.
std::string lengths_text(const Catalog& catalog, std::optional<std::uint64_t> actual,
                         std::optional<std::uint64_t> requested, std::uint64_t captured) {
  const auto figure = [](std::optional<std::uint64_t> n) { return n ? std::to_string(*n) : std::string("\u2014"); };
  return orvik::translate_with(catalog, "insp.lengths",
                               {{"actual", figure(actual)},
                                {"requested", figure(requested)},
                                {"captured", std::to_string(captured)}});
}

// The length line of a row, as its length cell reads it: a write the
// capture never saw complete counts what it submitted, and says that
// nothing answered it.
std::string row_lengths_text(const Catalog& catalog, const TransactionRow& row) {
  const std::optional<std::uint64_t> requested =
      recorded_requested_length(row.deviceKey.view(), row.transferType, row.direction, row.requestedLength);
  if (!shows_actual_length(row)) return lengths_text(catalog, std::nullopt, requested, row.capturedLength);
  if (!completion_unseen(row)) return lengths_text(catalog, row.actualLength, requested, row.capturedLength);
  return orvik::translate_with(catalog, "insp.lengths_unanswered",
                               {{"submitted", std::to_string(row.actualLength)},
                                {"requested", requested ? std::to_string(*requested) : std::string("\u2014")},
                                {"captured", std::to_string(row.capturedLength)}});
}

std::string endpoint_text(std::string_view label, UsbTransferType type) {
  return fmt::format("{} ({})", label, display_transfer_type(type));
}

// The field names are the USB specification's own (bmRequestType, wValue);
// the words inside the values are shown in the catalogue's language.
void setup_rows(Ui& ui, const Catalog& catalog, const UsbSetupPacket& setup) {
  const ControlRequestInfo info = describe_control_request(setup);
  for (const ControlRequestField& field : info.fields) {
    std::string value = field.value;
    if (field.label == "bmRequestType") {
      value = orvik::translate_with(catalog, "insp.setup_type",
                                    {{"code", fmt::format("0x{:02X}", setup.bmRequestType)},
                                     {"direction", localize_setup_word(catalog, info.direction)},
                                     {"kind", localize_setup_word(catalog, info.kind)},
                                     {"recipient", localize_setup_word(catalog, info.recipient)}});
    } else if (field.label == "wLength") {
      value = orvik::translate_with(catalog, "insp.setup_bytes", {{"count", std::to_string(setup.wLength)}});
    }
    orvik::show_key_value_row(ui, field.label, value, true, false);
  }
}

// --- header ---

constexpr float kActionSpacing = 5.0f;

// The labels of the header's action buttons, right to left.
std::vector<std::string_view> inspector_action_labels(const InspectorFrame& f, const SessionAnnotation* annotation) {
  std::vector<std::string_view> labels;
  if (f.model.inspector_tab != static_cast<std::uint8_t>(InspectorTab::Codegen))
    labels.push_back(tr(f.catalog, "inspector.copy_code"));
  labels.push_back(tr(f.catalog, "inspector.filter_ep"));
  labels.push_back(tr(f.catalog, annotation != nullptr ? "inspector.bookmarked" : "inspector.bookmark"));
  return labels;
}

// The width the action buttons take with their labels.
float labelled_actions_width(Ui& ui, const InspectorFrame& f, const std::vector<std::string_view>& labels) {
  const orvik::ButtonMetrics m = orvik::button_metrics(orvik::ButtonSize::Small, f.theme.comfortable);
  float width = 0.0f;
  for (std::string_view label : labels) {
    width += ui.ctx().fonts().text_width(label, proportional(m.font_size)) + m.icon_size + 6.0f + 2.0f * m.padding +
             kActionSpacing;
  }
  return width;
}

// `compact`: the strip is too narrow for the labels; the buttons show their
// icons alone and say what they do on hover.
void draw_inspector_actions(Ui& ui, const InspectorFrame& f, const TransactionRow& row,
                            const SessionAnnotation* annotation, bool compact) {
  ui.spacing_mut().item_spacing.x = kActionSpacing;
  const auto action_button = [&](std::string_view label, orvik::IconId icon, bool selected) {
    orvik::Button b;
    b.label = label;
    b.icon = icon;
    b.variant = orvik::ButtonVariant::Ghost;
    b.size = orvik::ButtonSize::Small;
    b.selected = selected;
    return show_button_or_icon(ui, b, compact).clicked;
  };
  // Added right to left: Copy Snippet stands at the right edge.
  if (f.model.inspector_tab != static_cast<std::uint8_t>(InspectorTab::Codegen)) {
    if (action_button(tr(f.catalog, "inspector.copy_code"), orvik::IconId{155}, false)) {
      f.actions.push_back(UiAction::CopyReproducer{f.draft.snippet_language});
    }
  }
  if (action_button(tr(f.catalog, "inspector.filter_ep"), orvik::IconId{91}, false)) {
    f.actions.push_back(UiAction::FilterEndpoint{row.endpointLabel.str()});
  }
  const bool bookmarked = annotation != nullptr;
  if (action_button(tr(f.catalog, bookmarked ? "inspector.bookmarked" : "inspector.bookmark"), orvik::IconId{73},
                    bookmarked)) {
    // An empty note toggles the bookmark: the same click sets it and clears
    // it. Sending the annotation's own text would only rewrite that text, so
    // a bookmarked row could never be cleared from here.
    f.actions.push_back(UiAction::ToggleBookmark{row.primaryPacketId, std::string()});
  }
}

void draw_inspector_tabs(Ui& ui, const InspectorFrame& f) {
  const std::array tabs = {
      orvik::Tab{std::nullopt, tr(f.catalog, "inspector.decoded")},
      orvik::Tab{std::nullopt, tr(f.catalog, "inspector.hex")},
      orvik::Tab{std::nullopt, tr(f.catalog, "inspector.codegen")},
      orvik::Tab{std::nullopt, tr(f.catalog, "inspector.notes")},
  };
  std::size_t chosen = f.model.inspector_tab;
  const orvik::Response strip = orvik::show_tabs(ui, orvik::Tabs{tabs, orvik::Id::from_text("quillon-insp-tabs"), chosen});
  if (strip.changed) {
    f.actions.push_back(UiAction::SetInspectorTab{static_cast<InspectorTab>(std::min<std::size_t>(chosen, 3))});
  }

  const InspectorSelection& s = f.selection;
  if (s.raw_view && s.record != nullptr) {
    const UsbTransfer& t = s.record->transfer;
    orvik::show_badge(ui, {fmt::format("URB {} \u00b7 {}", TextOf(t.urbId).view(), t.endpointLabel.view()), orvik::StatusTone::Accent});
  } else if (!s.raw_view && s.row != nullptr) {
    orvik::show_badge(ui, {fmt::format("#{} \u00b7 {}", s.row->seq, s.row->endpointLabel.view()),
                           s.row->isError ? orvik::StatusTone::Danger : orvik::StatusTone::Accent});
  }

  if (s.row != nullptr) {
    const SessionAnnotation* annotation = find_row_annotation(f.model, *s.row);
    const float room = ui.available_width();
    const bool compact =
        std::isfinite(room) && room < labelled_actions_width(ui, f, inspector_action_labels(f, annotation)) + 8.0f;
    ui.with_layout(Layout::right_to_left(Align::Center),
                   [&](Ui& right) { draw_inspector_actions(right, f, *s.row, annotation, compact); });
  }
}

// --- empty state ---

void draw_inspector_empty(Ui& ui, const InspectorFrame& f) {
  const orvik::Rect area = ui.available_rect();
  UiBuilder b;
  b.max_rect = area;
  b.layout = Layout::top_down(Align::Center).with_cross_justify(true);
  ui.scope(b, [&](Ui& child) {
    const std::string_view text = tr(f.catalog, "inspector.empty");
    const FontId font = proportional(12.0f);
    const float width = child.available_width();
    const auto galley = child.ctx().fonts().layout(text, font, f.theme.text_muted,
                                                   std::isfinite(width) && width > 0.0f ? orvik::TextWrap::wrap(width)
                                                                                        : orvik::TextWrap::none());
    const float height = child.available_height();
    if (std::isfinite(height)) child.add_space(std::max(0.0f, (height - galley->size.y) / 2.0f));
    child.label_colored(text, f.theme.text_muted, font);
  });
}

// --- Decoded Fields ---

// A card of the Decoded Fields tab: a framed top-down area of `width`, at
// least 120 points tall, with the title and then the content.
void draw_inspector_card(Ui& ui, const InspectorFrame& f, float width, std::string_view title, Color32 title_color,
                         const std::function<void(Ui&)>& content) {
  UiBuilder b;
  b.layout = Layout::top_down(Align::Min);
  b.max_rect = ui.next_widget_rect({width, 120.0f});
  b.max_rect->max.y = std::numeric_limits<float>::infinity();
  b.min_size = Vec2(width, 120.0f);
  ui.scope(b, [&](Ui& area) {
    orvik::Frame frame;
    frame.fill = f.theme.surface_raised;
    frame.stroke = orvik::Stroke(1.0f, f.theme.border);
    frame.corner_radius = orvik::CornerRadius::same(8);
    frame.inner_margin = orvik::Margin{12.0f, 12.0f, 8.0f, 8.0f};
    frame.show(area, [&](Ui& inner) {
      const float content_width = std::max(width - 24.0f, 120.0f);
      inner.set_min_width(content_width);
      inner.set_max_width(content_width);
      inner.set_min_height(std::max(120.0f - 16.0f, 40.0f));
      inner.spacing_mut().item_spacing.y = 2.0f;
      inner.label_colored(title, title_color, proportional(10.0f));
      inner.add_space(1.0f);
      content(inner);
    });
  });
}

// The capture's frame numbers of a pair: submission → completion, or the
// one frame a lone record has.
std::string frame_numbers_text(const SessionModel& model, const TransactionRow& row) {
  auto frame = [&](const OptionalCompactId& id) -> std::string {
    if (!id) return {};
    const std::optional<std::uint64_t> n = capture_frame_number(model, IdText(*id));
    return n ? std::to_string(*n) : std::string();
  };
  const std::string submit = frame(row.submitPacketId);
  const std::string complete = frame(row.completePacketId);
  if (!submit.empty() && !complete.empty() && submit != complete) return submit + " \u2192 " + complete;
  if (!submit.empty()) return submit;
  if (!complete.empty()) return complete;
  return frame(std::optional<std::string>(row.primaryPacketId));
}

void draw_transaction_metadata_card(Ui& ui, const InspectorFrame& f, const TransactionRow& row) {
  if (const std::string frames = frame_numbers_text(f.model, row); !frames.empty())
    key_value(ui, f.catalog, "insp.kv_frames", frames);
  key_value(ui, f.catalog, "insp.kv_urb_id", TextOf(row.urbId));
  key_value(ui, f.catalog, "insp.kv_endpoint", endpoint_text(row.endpointLabel.view(), row.transferType));
  key_value(ui, f.catalog, "insp.kv_length", row_lengths_text(f.catalog, row));
  if (const std::optional<std::uint64_t> latency = measured_latency(row)) {
    key_value(ui, f.catalog, "insp.kv_turnaround",
              fmt::format("{:.3f} ms ({} \u00b5s)", static_cast<double>(*latency) / 1000.0, *latency));
  } else if (row.spansKernelDrop) {
    key_value(ui, f.catalog, "insp.kv_turnaround", tr(f.catalog, "insp.turnaround_unmeasured"));
  }
  if (row.setup) {
    ui.add_space(6.0f);
    ui.label_colored(tr(f.catalog, "inspector.setup"), f.tones.control, proportional(10.0f));
    setup_rows(ui, f.catalog, *row.setup);
  }
}

// Whether the row shows what its packet's decoding says: a pair across a
// kernel drop claims nothing its completion brought, its decoded report or
// descriptors included; what its submission says stays.
bool shows_decoding_of(const TransactionRow& row, const CompactId& packet) {
  return !(row.spansKernelDrop && row.completePacketId && packet == *row.completePacketId &&
           (!row.submitPacketId || packet != *row.submitPacketId));
}
bool shows_decoding_of(const TransactionRow& row, const std::optional<std::string>& packet) {
  return !packet || shows_decoding_of(row, CompactId(*packet));
}

void draw_evidence_card(Ui& ui, const InspectorFrame& f, const TransactionRow& row) {
  const std::optional<PacketDetail>& detail = f.model.packet_detail;
  const bool shown =
      detail && (std::any_of(detail->decodedEvents.begin(), detail->decodedEvents.end(),
                             [&](const DecodedEvent& e) { return shows_decoding_of(row, e.packetId); }) ||
                 std::any_of(detail->descriptors.begin(), detail->descriptors.end(),
                             [&](const UsbDescriptorNode& n) { return shows_decoding_of(row, n.packetId); }));
  if (shown) {
    for (const DecodedEvent& event : detail->decodedEvents) {
      if (!shows_decoding_of(row, event.packetId)) continue;
      std::string decoder = event.decoder.str();
      std::transform(decoder.begin(), decoder.end(), decoder.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      ui.label_colored(fmt::format("[{}] {}", decoder, event.summary), f.theme.accent_text, proportional(11.5f));
      if (!event.detail.empty()) ui.label_colored(event.detail, f.theme.text_muted, proportional(11.0f));
    }
    // The decoders' words in the window's language; their values as stored.
    const Catalog words = descriptor_words_in(f.catalog.active);
    for (const UsbDescriptorNode& node : detail->descriptors) {
      if (!shows_decoding_of(row, node.packetId)) continue;
      ui.add_space(4.0f);
      ui.label_colored(localize_descriptor_title(words, node.title), f.tones.data, proportional(11.5f));
      for (const auto& [key, value] : node.fields) {
        orvik::show_key_value_row(ui, localize_descriptor_field(words, key), localize_descriptor_value(words, key, value),
                                  true, false);
      }
    }
    return;
  }
  ui.label_colored(row.summary, f.theme.text, proportional(11.5f));
  if (row.payloadPreview.hex_size() != 0) {
    ui.add_space(3.0f);
    ui.label_colored(row.payloadPreview.hex(), f.theme.text_muted, monospace(ui, 10.5f));
  }
}

void draw_transfer_metadata_card(Ui& ui, const InspectorFrame& f, const PreviewedTransfer& record) {
  const UsbTransfer& t = record.transfer;
  const std::string packet_id = t.id.str();
  key_value(ui, f.catalog, "insp.kv_packet_id", packet_id);
  if (const std::optional<std::uint64_t> frame = capture_frame_number(f.model, packet_id))
    key_value(ui, f.catalog, "insp.kv_frame", std::to_string(*frame));
  key_value(ui, f.catalog, "insp.kv_urb_id", TextOf(t.urbId));
  key_value(ui, f.catalog, "insp.kv_event", t.eventType);
  key_value(ui, f.catalog, "insp.kv_endpoint", endpoint_text(t.endpointLabel.view(), t.transferType));
  const std::optional<std::uint64_t> requested =
      recorded_requested_length(t.deviceKey.view(), t.transferType, t.direction, t.requestedLength);
  key_value(ui, f.catalog, "insp.kv_length", lengths_text(f.catalog, t.actualLength, requested, t.capturedLength));
  if (t.status) {
    key_value(ui, f.catalog, "insp.kv_status", describe_status(*t.status));
  }
}

void draw_payload_card_content(Ui& ui, const InspectorFrame& f, const PreviewedTransfer& record) {
  if (record.transfer.setup) {
    setup_rows(ui, f.catalog, *record.transfer.setup);
    return;
  }
  std::string hex;
  const std::string_view text = record.payloadPreview.hex_size() == 0 ? tr(f.catalog, "inspector.zero_payload")
                                                                       : record.payloadPreview.hex(hex);
  ui.label_colored(text, f.theme.text, monospace(ui, 11.0f));
}

// The two cards side by side: the left 48 % of the width, 12 points apart.
void draw_card_row(Ui& ui, const std::function<void(Ui&, float)>& left, const std::function<void(Ui&, float)>& right) {
  const float total = std::max(ui.available_width(), 360.0f) - 12.0f;
  const float left_width = std::floor(0.48f * total);
  ui.with_layout(Layout::left_to_right(Align::Min), [&](Ui& row) {
    row.spacing_mut().item_spacing.x = 12.0f;
    left(row, left_width);
    right(row, total - left_width);
  });
}

// A banner above the cards: a badge and its explanation, tinted with
// `colour` and edged with a strip of it.
void draw_banner(Ui& ui, const InspectorFrame& f, const orvik::Badge& badge, Color32 colour, std::string_view text) {
  orvik::Frame frame;
  // The colour at 9 % in linear light is a tint with more colour than alpha,
  // which the renderer's straight-alpha blending would turn grey: it is
  // composited over the body's surface here, the one place the banner sits.
  frame.fill = orvik::composite_over(f.theme.surface, colour.linear_multiply(0.09f));
  frame.stroke = orvik::Stroke(1.0f, colour.gamma_multiply(0.35f));
  frame.corner_radius = orvik::CornerRadius::same(7);
  frame.inner_margin = orvik::Margin{13.0f, 10.0f, 6.0f, 6.0f};
  const orvik::Response framed = frame
                                     .show(ui,
                                           [&](Ui& inner) {
                                             inner.set_min_width(inner.available_width());
                                             inner.horizontal([&](Ui& row) {
                                               orvik::show_badge(row, badge);
                                               row.vertical([&](Ui& lines) {
                                                 lines.label_colored(text, colour, proportional(11.5f));
                                               });
                                             });
                                           })
                                     .response;
  const orvik::Rect r = framed.rect;
  ui.painter().rect_filled(orvik::Rect({r.min.x, r.min.y + 2.0f}, {r.min.x + 3.0f, r.max.y - 2.0f}),
                           orvik::CornerRadius::same(2), colour);
  ui.add_space(7.0f);
}

// A routine status (a driver's own unlink or a short read it asked for) is
// explained in the muted tone: it is not an error. A control request that
// timed out is named so, and says after how long.
void draw_status_banner(Ui& ui, const InspectorFrame& f, const TransactionRow& transaction) {
  const bool routine = !transaction.isError;
  const std::string meaning = row_status_meaning(transaction);
  draw_banner(ui, f,
              {describe_row_status(transaction), routine ? orvik::StatusTone::Neutral : orvik::StatusTone::Danger},
              routine ? f.theme.text_muted : f.tones.error, localize_status_meaning(f.catalog, meaning));
}

// A pair across a kernel drop says so before anything it shows is read.
void draw_drop_span_banner(Ui& ui, const InspectorFrame& f) {
  draw_banner(ui, f, {kDropSpanName, orvik::StatusTone::Warning}, f.theme.warning,
              tr(f.catalog, "insp.drop_span"));
}

void draw_decoded_fields(Ui& ui, const InspectorFrame& f) {
  const InspectorSelection& s = f.selection;
  if (s.raw_view && s.record != nullptr) {
    const PreviewedTransfer& record = *s.record;
    draw_card_row(
        ui,
        [&](Ui& row, float w) {
          draw_inspector_card(row, f, w, tr(f.catalog, "inspector.metadata"), f.theme.text_muted,
                              [&](Ui& c) { draw_transfer_metadata_card(c, f, record); });
        },
        [&](Ui& row, float w) {
          const bool setup = record.transfer.setup.has_value();
          draw_inspector_card(row, f, w, tr(f.catalog, setup ? "inspector.setup" : "inspector.evidence"),
                              setup ? f.theme.accent_text : f.theme.text_muted,
                              [&](Ui& c) { draw_payload_card_content(c, f, record); });
        });
    return;
  }
  if (s.row == nullptr) return;
  const TransactionRow& row = *s.row;
  // A pair across a kernel drop may carry a later submission's status: its
  // banner says so instead of explaining that status.
  if (row.spansKernelDrop) {
    draw_drop_span_banner(ui, f);
  } else if (status_banner_applies(row.status)) {
    draw_status_banner(ui, f, row);
  }
  draw_card_row(
      ui,
      [&](Ui& r, float w) {
        draw_inspector_card(r, f, w, tr(f.catalog, "inspector.metadata"), f.theme.text_muted,
                            [&](Ui& c) { draw_transaction_metadata_card(c, f, row); });
      },
      [&](Ui& r, float w) {
        draw_inspector_card(r, f, w, tr(f.catalog, "inspector.evidence"), f.theme.text_muted,
                            [&](Ui& c) { draw_evidence_card(c, f, row); });
      });
}

void draw_inspector_body(Ui& ui, const InspectorFrame& f, std::span<const std::uint8_t> payload) {
  const InspectorTabInput input{payload, f.selection.row, f.model, f.catalog, f.draft, f.actions};
  switch (f.model.inspector_tab) {
    case 0: draw_decoded_fields(ui, f); break;
    case 1: draw_hex_tab(ui, input); break;
    case 2: draw_codegen_tab(ui, input); break;
    default: draw_notes_tab(ui, input); break;
  }
}

}  // namespace

namespace {

// A row's seq is its position plus one; anything else is looked for.
const TransactionRow* selected_row(const SessionModel& model) {
  if (!model.selected_transaction) return nullptr;
  const std::uint64_t seq = *model.selected_transaction;
  if (seq >= 1 && seq <= model.rows.size() && model.rows[seq - 1].seq == seq) return &model.rows[seq - 1];
  const auto it = std::find_if(model.rows.begin(), model.rows.end(), [&](const TransactionRow& r) { return r.seq == seq; });
  return it == model.rows.end() ? nullptr : &*it;
}

std::optional<std::size_t> find_record(const SessionModel& model, std::string_view packet) {
  const auto it = std::find_if(model.records.begin(), model.records.end(),
                               [&](const PreviewedTransfer& r) { return r.transfer.id == packet; });
  if (it == model.records.end()) return std::nullopt;
  return static_cast<std::size_t>(it - model.records.begin());
}

// Where the focused packet's record was found, and the records it was
// looked for in when it was not.
const PreviewedTransfer* first_record(const SessionModel& model) {
  return model.records.empty() ? nullptr : &model.records.front();
}

struct FocusedRecordCache {
  std::string packet;
  std::optional<std::size_t> index;
  const PreviewedTransfer* records = nullptr;  // the first record, standing for the list
  std::size_t count = 0;
};

}  // namespace

InspectorSelection inspector_selection(const SessionModel& model) {
  InspectorSelection s;
  s.row = selected_row(model);
  if (model.focused_packet) {
    if (const auto index = find_record(model, *model.focused_packet)) s.record = &model.records[*index];
  }
  s.raw_view = model.settings.traceViewMode == TraceViewMode::RawUrbs;
  return s;
}

InspectorSelection inspector_selection(const SessionModel& model, orvik::Memory& memory) {
  InspectorSelection s;
  s.row = selected_row(model);
  s.raw_view = model.settings.traceViewMode == TraceViewMode::RawUrbs;
  if (!model.focused_packet) return s;
  const std::string& packet = *model.focused_packet;
  const orvik::Id id = orvik::Id::from_text("quillon-insp-focused-record");
  std::optional<FocusedRecordCache> cache = memory.get_temp<FocusedRecordCache>(id);
  if (cache && cache->packet == packet) {
    // Records are only appended or replaced: a position still naming the
    // packet is still the first record of it.
    if (cache->index && *cache->index < model.records.size() && model.records[*cache->index].transfer.id == packet) {
      s.record = &model.records[*cache->index];
      return s;
    }
    if (!cache->index && cache->records == first_record(model) && cache->count == model.records.size()) return s;
  }
  FocusedRecordCache fresh{packet, find_record(model, packet), first_record(model), model.records.size()};
  if (fresh.index) s.record = &model.records[*fresh.index];
  memory.insert_temp(id, std::move(fresh));
  return s;
}

const SessionAnnotation* find_row_annotation(const SessionModel& model, const TransactionRow& row) {
  const PacketFocus focus = PacketFocus::of_row(row);
  for (const SessionAnnotation& a : model.snapshot.annotations) {
    if (focus.contains(a.targetId)) return &a;
  }
  return nullptr;
}

bool status_banner_applies(std::optional<std::int32_t> status) {
  constexpr std::int32_t kInFlight = -115;
  return status && *status < 0 && *status != kInFlight;
}

void inspector_panel(Ui& ui, const WorkbenchView& view, UiState& draft, UiActions& actions) {
  const SessionModel& model = view.model;
  const InspectorSelection selection = inspector_selection(model, ui.ctx().memory());
  const OrvikTheme theme = orvik::resolve_theme(ui);
  const Catalog catalog = make_inspector_catalog(ui.ctx());
  const InspectorFrame f{model, selection, catalog, theme, inspector_tones(theme.dark), draft, actions};

  orvik::Frame header;
  header.fill = theme.surface_raised;
  header.inner_margin = orvik::Margin{10.0f, 10.0f, 5.0f, 5.0f};
  header.show(ui, [&](Ui& inner) {
    inner.set_min_width(inner.available_width());
    inner.horizontal([&](Ui& row) { draw_inspector_tabs(row, f); });
  });

  if (selection.empty()) {
    draw_inspector_empty(ui, f);
    return;
  }

  const std::span<const std::uint8_t> payload = focused_payload_bytes(model);
  orvik::Frame body;
  body.fill = theme.surface;
  body.inner_margin = orvik::Margin{12.0f, 12.0f, 8.0f, 8.0f};
  body.show(ui, [&](Ui& inner) {
    inner.set_min_width(inner.available_width());
    const float height = inner.available_height();
    if (std::isfinite(height)) inner.set_min_height(height);
    orvik::ScrollAreaOptions scroll;
    scroll.id = inner.make_persistent_id("quillon-insp-body");
    scroll.max_height = height;
    scroll.shrink_height = false;
    orvik::show_scroll_area(inner, scroll, std::nullopt,
                            [&](Ui& content, const orvik::ScrollViewport&) { draw_inspector_body(content, f, payload); });
  });
}

}  // namespace quillon
