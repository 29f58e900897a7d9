#include "ui/inspector_tabs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "domain/brief/reproducer.h"
#include "domain/detail/packet_detail.h"
#include "orvik-core/components/button/button.h"
#include "orvik-core/components/fields/text_area.h"
#include "orvik-core/components/segmented_control/segmented_control.h"
#include "orvik-core/host/area.h"
#include "orvik-core/host/context.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/theme/fonts.h"
#include "orvik-core/theme/theme.h"
#include "ui/packet_inspector.h"
#include "ui/trace_table.h"
#include "usb-core/text/payload_text.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

using orvik::Align;
using orvik::Color32;
using orvik::FontId;
using orvik::Galley;
using orvik::Layout;
using orvik::OrvikTheme;
using orvik::Ui;
using orvik::Vec2;

std::string_view tr(const orvik::Catalog& catalog, const char* key) { return orvik::translate(catalog, key); }

FontId monospace(const Ui& ui, float size) {
  return FontId{size, ui.style()->font(orvik::TextStyle::Monospace).family};
}

bool small_button(Ui& ui, std::string_view label, orvik::IconId icon, orvik::ButtonVariant variant) {
  orvik::Button b;
  b.label = label;
  b.icon = icon;
  b.variant = variant;
  b.size = orvik::ButtonSize::Small;
  return orvik::add_button(b, ui).clicked;
}

orvik::Frame code_frame(const OrvikTheme& theme, float margin) {
  orvik::Frame frame;
  frame.fill = theme.bg;
  frame.stroke = orvik::Stroke(1.0f, theme.border);
  frame.corner_radius = orvik::CornerRadius::same(6);
  frame.inner_margin = orvik::Margin::same(margin);
  return frame;
}

// A laid-out text block, kept while its text, font, colour and width stay.
struct BlockLayout {
  std::shared_ptr<const Galley> galley;
  FontId font;
  Color32 color;
  float width = -1.0f;
};

// The monospace 11-point text of a dump or a snippet, wrapped at the width
// of its area (at least 240 points). With `kept`, the layout is reused while
// nothing it depends on changed.
void draw_monospace_block(Ui& ui, std::string_view text, Color32 color, BlockLayout* kept = nullptr) {
  ui.set_min_width(std::max(ui.available_width(), 240.0f));
  const FontId font = monospace(ui, 11.0f);
  const float width = ui.available_width();
  std::shared_ptr<const Galley> galley;
  if (kept != nullptr && kept->galley && kept->font == font && kept->color == color && kept->width == width) {
    galley = kept->galley;
  } else {
    const bool wrap = std::isfinite(width) && width > 0.0f;
    galley = ui.ctx().fonts().layout(text, font, color, wrap ? orvik::TextWrap::wrap(width) : orvik::TextWrap::none());
    if (kept != nullptr) *kept = BlockLayout{galley, font, color, width};
  }
  auto [rect, response] = ui.allocate_exact_size(galley->size, orvik::Sense::hover());
  if (ui.is_rect_visible(rect)) ui.painter().galley(rect.min, galley, color);
  orvik::WidgetInfo info;
  info.role = orvik::WidgetRole::Label;
  info.label = std::string(text);
  response.widget_info(std::move(info));
}

// --- Hex / ASCII ---

// The dump text of the payload shown for one focused packet, formatted once.
struct HexDump {
  std::optional<std::string> packet;
  std::optional<std::uint64_t> seq;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::string text;
  BlockLayout layout;
};

std::shared_ptr<HexDump> hex_dump_for(Ui& ui, const SessionModel& model, std::span<const std::uint8_t> payload) {
  orvik::Memory& memory = ui.ctx().memory();
  const orvik::Id id = orvik::Id::from_text("quillon-insp-hex-dump");
  std::shared_ptr<HexDump> dump = memory.get_temp<std::shared_ptr<HexDump>>(id).value_or(nullptr);
  // The payload of one packet does not change while it stays in the model;
  // a new focus, selection or payload buffer formats the dump again.
  if (dump && dump->packet == model.focused_packet && dump->seq == model.selected_transaction &&
      dump->data == payload.data() && dump->size == payload.size()) {
    return dump;
  }
  dump = std::make_shared<HexDump>();
  dump->packet = model.focused_packet;
  dump->seq = model.selected_transaction;
  dump->data = payload.data();
  dump->size = payload.size();
  dump->text = format_hex_dump_lines(payload.first(std::min(payload.size(), kHexDumpLimit)));
  memory.insert_temp(id, dump);
  return dump;
}

void draw_copy_payload_buttons(Ui& ui, const InspectorTabInput& input) {
  if (small_button(ui, tr(input.catalog, "inspector.copy_hex"), orvik::IconId{79}, orvik::ButtonVariant::Ghost)) {
    input.actions.push_back(UiAction::CopyText{"Hex bytes", format_payload_hex_preview(input.payload)});
  }
  if (small_button(ui, tr(input.catalog, "inspector.copy_c"), orvik::IconId{155}, orvik::ButtonVariant::Ghost)) {
    input.actions.push_back(UiAction::CopyText{"C byte array", format_payload_c_array(input.payload)});
  }
}

void draw_payload_byte_row(Ui& ui, const InspectorTabInput& input, const OrvikTheme& theme) {
  ui.horizontal([&](Ui& row) {
    const std::string count = std::to_string(input.payload.size());
    const char* key = input.payload.size() == 1 ? "inspector.byte_captured" : "inspector.bytes_captured";
    row.label_colored(orvik::translate_with(input.catalog, key, {{"count", count}}),
                      theme.text_muted, FontId{11.5f, orvik::kProportionalFamily});
    if (!input.payload.empty()) draw_copy_payload_buttons(row, input);
  });
}

// --- Codegen ---

// The first row: the language segments and the copy button at the right.
void draw_codegen_row(Ui& ui, const InspectorTabInput& input) {
  ui.horizontal([&](Ui& row) {
    static constexpr std::array kSegments = {orvik::Segment{"pyusb"}, orvik::Segment{"Rust nusb"},
                                             orvik::Segment{"C libusb"}, orvik::Segment{"Wireshark"}};
    std::size_t chosen = input.draft.snippet_language;
    orvik::SegmentedControl control;
    control.id_salt = orvik::Id::from_text("quillon-codegen-lang");
    if (orvik::show_segmented_control(row, control, chosen, kSegments).changed) {
      // The draft takes the choice at once, so this frame shows and copies it.
      input.draft.snippet_language = static_cast<std::uint8_t>(std::min<std::size_t>(chosen, 3));
      input.actions.push_back(UiAction::SetSnippetLanguage{input.draft.snippet_language});
    }
    row.with_layout(Layout::right_to_left(Align::Center), [&](Ui& right) {
      if (small_button(right, tr(input.catalog, "inspector.copy_code"), orvik::IconId{79},
                       orvik::ButtonVariant::Primary)) {
        input.actions.push_back(UiAction::CopyReproducer{input.draft.snippet_language});
      }
    });
  });
}

// --- Notes ---

// The footer row: the note's caption and the save button at the right.
void draw_notes_footer(Ui& ui, const InspectorTabInput& input, const TransactionRow& row, const OrvikTheme& theme) {
  ui.horizontal([&](Ui& footer) {
    // The packet named by the frame number the trace and the bookmarks use.
    const std::string frame = frame_label(input.model, row.primaryPacketId.str(), tr(input.catalog, "insp.frame"));
    footer.label_colored(fmt::format("#{} \u00b7 {}", row.seq, frame), theme.text_muted,
                         FontId{10.5f, orvik::kProportionalFamily});
    footer.with_layout(Layout::right_to_left(Align::Center), [&](Ui& right) {
      if (small_button(right, tr(input.catalog, "inspector.save_note"), orvik::IconId{73},
                       orvik::ButtonVariant::Primary)) {
        // Saving no note over a bookmark that has none leaves it as it is;
        // an empty note would take the bookmark away.
        const SessionAnnotation* annotation = find_row_annotation(input.model, row);
        const bool blank = trim_unicode_whitespace(input.draft.note_text).empty();
        if (!(blank && annotation != nullptr && trim_unicode_whitespace(annotation->text).empty())) {
          input.actions.push_back(UiAction::ToggleBookmark{row.primaryPacketId, input.draft.note_text});
        }
      }
    });
  });
}

}  // namespace

std::string format_payload_c_array(std::span<const std::uint8_t> payload) {
  std::string out = fmt::format("const uint8_t payload[{}] = {{ ", payload.size());
  out.reserve(out.size() + payload.size() * 6 + 3);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    if (i > 0) out += ", ";
    fmt::format_to(std::back_inserter(out), "0x{:02x}", payload[i]);
  }
  out += " };";
  return out;
}

void draw_hex_tab(Ui& ui, const InspectorTabInput& input) {
  const OrvikTheme theme = orvik::resolve_theme(ui);
  draw_payload_byte_row(ui, input, theme);
  ui.add_space(6.0f);
  if (input.payload.empty()) {
    ui.label_colored(tr(input.catalog, "inspector.zero_payload"), theme.text_muted);
    return;
  }
  const std::shared_ptr<HexDump> dump = hex_dump_for(ui, input.model, input.payload);
  code_frame(theme, 8.0f).show(ui, [&](Ui& inner) { draw_monospace_block(inner, dump->text, theme.text, &dump->layout); });
}

void draw_codegen_tab(Ui& ui, const InspectorTabInput& input) {
  if (input.row == nullptr) return;
  const OrvikTheme theme = orvik::resolve_theme(ui);
  draw_codegen_row(ui, input);
  ui.add_space(6.0f);
  const TransactionRow& row = *input.row;
  const UsbDeviceSummary* device = reproducer_device(input.model, row.deviceKey.view());
  const std::string snippet = generate_reproducer(row, input.payload, device, input.draft.snippet_language);
  code_frame(theme, 10.0f).show(ui, [&](Ui& inner) { draw_monospace_block(inner, snippet, theme.accent_text); });
  const bool filter = input.draft.snippet_language >= kSnippetLanguageCount - 1;  // a filter names no ids
  if (!filter && reproducer_ids_are_placeholders(device)) {
    ui.add_space(4.0f);
    ui.label_colored(tr(input.catalog, "inspector.placeholder_ids"), theme.text_muted);
  }
}

void draw_notes_tab(Ui& ui, const InspectorTabInput& input) {
  if (input.row == nullptr) return;
  const TransactionRow& row = *input.row;
  UiState& draft = input.draft;
  // Only a change of the selected transaction (or of the session) reloads
  // the note, so what is typed stays while the same transaction is shown.
  // The transaction is known by any of its packets: a live row's primary
  // packet moves to its completion when that arrives, and the row is still
  // the one the text was typed for. Text typed for another transaction was
  // kept as its note before the selection moved.
  if (draft.note_generation != input.model.load_generation || !PacketFocus::of_row(row).contains(draft.note_target)) {
    draft.note_target = row.primaryPacketId;
    draft.note_generation = input.model.load_generation;
    const SessionAnnotation* annotation = find_row_annotation(input.model, row);
    draft.note_text = annotation != nullptr ? annotation->text : std::string();
  }
  const OrvikTheme theme = orvik::resolve_theme(ui);
  orvik::TextArea area{.id = orvik::Id::from_text("quillon-note-area"),
                       .buffer = draft.note_text,
                       .placeholder = tr(input.catalog, "inspector.note_placeholder"),
                       .rows = 3};
  // Leaving the field keeps what it holds, Save Note or not. The field's
  // focus is compared with its last drawing: a click elsewhere that the
  // editor lets go of reports no focus loss of its own. A press elsewhere is
  // waited out, so the control it lands on (Bookmark, a row) acts first on
  // the click's release, with the text still pending.
  const bool editing = orvik::show_text_area(ui, area).has_focus;
  if (editing) {
    draft.note_editing = true;
  } else if (draft.note_editing && !ui.ctx().input().primary_down()) {
    draft.note_editing = false;
    input.actions.push_back(UiAction::KeepNote{});
  }
  ui.add_space(6.0f);
  draw_notes_footer(ui, input, row, theme);
}

}  // namespace quillon
