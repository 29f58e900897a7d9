#pragma once
// The cards of the descriptor detail pane that explain the selected row: its
// field table, its child rows, the session's findings and the wire bytes of
// its source packet. Each draws its own heading; the pane wraps it in a card.
// Pure drawing over the detail context; GUI thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame/ui_action.h"
#include "orvik-core/components/button/button.h"
#include "orvik-core/components/data_table/data_table.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/i18n/catalog.h"
#include "orvik-core/theme/theme.h"
#include "ui/descriptor_rows.h"
#include "usb-core/records/diagnostic.h"

namespace quillon {

struct SessionModel;

// What the detail pane computes once per frame and hands to every card.
struct DescriptorDetailContext {
  orvik::OrvikTheme theme;
  const DescriptorRow* row = nullptr;
  std::vector<const DescriptorRow*> children;
  std::span<const std::uint8_t> wire_bytes;  // the node's own bytes; empty: none
  std::vector<const Diagnostic*> findings;   // those of the row's device
  orvik::Catalog catalog;
  UiActions* actions = nullptr;
  const SessionModel* model = nullptr;
  std::optional<std::string> open_row;  // the row the user asked to open in this frame
};

// The theme slot of a row's colour role (0 muted, 1 accent, 2 success,
// 3 warning, 4 danger).
orvik::Color32 descriptor_kind_color(const orvik::OrvikTheme& theme, std::uint8_t kind);

// One line of text cut with "…" to `max_width`, the whole text as its
// tooltip when cut.
orvik::Response show_descriptor_line(orvik::Ui& ui, std::string_view text, const orvik::FontId& font,
                                     orvik::Color32 color, float max_width);

// The height of the field table for `field_count` rows: 96 to 280 points.
float descriptor_fields_table_height(std::size_t field_count);
// The kit table the specification card shows for `row`.
orvik::DataTable make_descriptor_fields_table(const orvik::Catalog& catalog, const DescriptorRow& row);
// A stored field key as shown: the device keys and the decoders' field names
// translated, any other as stored.
std::string localize_field_label(const orvik::Catalog& catalog, std::string_view key);
// A device row's value as shown: its bus and address, "Unspecified", its
// class and its interfaces' classes and the speed's name in the catalogue's
// language; any other value as stored.
std::string localize_device_value(const orvik::Catalog& catalog, std::string_view value);
// A row's title, its breadcrumb labels and its summary as shown: a
// descriptor's in the catalogue's language, a device's own name as it is.
std::string shown_row_title(const orvik::Catalog& catalog, const DescriptorRow& row);
std::string shown_path_label(const orvik::Catalog& catalog, std::string_view label);
std::string shown_row_summary(const orvik::Catalog& catalog, const DescriptorRow& row);
// Field `index` of `row` as shown: the packets of its "Read in" field named
// by their frames in the capture with `frame_pattern` ("frame {}"), any other
// value as stored. Without a model every value is shown as stored.
std::string descriptor_field_value(const DescriptorRow& row, std::size_t index, const SessionModel* model,
                                   std::string_view frame_pattern);
// The text Copy Fields puts on the clipboard: "key: value" lines, no final
// line feed; the packets a descriptor was read in named "frame N" when the
// model is given.
std::string descriptor_fields_text(const DescriptorRow& row, const SessionModel* model = nullptr);

void draw_descriptor_fields_table(const orvik::Catalog& catalog, const DescriptorRow& row, orvik::Ui& ui,
                                  const SessionModel* model = nullptr);
void draw_descriptor_children_card(orvik::Ui& ui, DescriptorDetailContext& context);
bool draw_descriptor_child_tile(orvik::Ui& ui, const orvik::OrvikTheme& theme, const DescriptorRow& child,
                                float width, const orvik::Catalog& catalog);
void draw_descriptor_findings_card(orvik::Ui& ui, DescriptorDetailContext& context);
// A finding's title, cause (the evidence when it has none) and suggested
// action as shown: the texts the catalogue knows in its active language.
struct LocalizedFinding {
  std::string title;
  std::string cause;
  std::string action;
};
LocalizedFinding localize_finding(const orvik::Catalog& catalog, const Diagnostic& diagnostic);
void draw_firmware_fix_note(orvik::Ui& ui, const Diagnostic& diagnostic, orvik::StatusTone tone,
                            const orvik::Catalog& catalog, const orvik::OrvikTheme& theme);
void draw_raw_descriptor_bytes(orvik::Ui& ui, DescriptorDetailContext& context, std::string_view dump);
void draw_copy_hex_button(orvik::Ui& ui, std::span<const std::uint8_t> wire_bytes, std::string_view packet_id,
                          const orvik::Catalog& catalog, UiActions& actions, const DescriptorRow& row);

}  // namespace quillon
