#pragma once
// The kit's one-line text field: a rounded frame around a one-line editor,
// with an optional leading icon, prefix and suffix, a validation state shown
// by the border, a halo, a check mark or a message row under the field, and
// a secret mode that masks the text behind a reveal toggle. Unlike the
// search field it adds no key handling: Escape, Enter and Tab are the
// editor's and the focus's. Between frames it keeps the editor's state, the
// reveal flag of a secret field and the focus transition. Also the message
// row the text area shares. GUI thread only.
#include <optional>
#include <string>
#include <string_view>

#include "orvik-core/components/fields/field_metrics.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/icons/icon_id.h"

namespace orvik {

struct TextField {
  FieldState state = FieldState::plain();
  std::optional<float> width = std::nullopt;      // preferred; absent means 260
  std::optional<float> height = std::nullopt;     // absent: the size's
  std::optional<float> font_size = std::nullopt;  // absent: the size's
  std::optional<float> inset = std::nullopt;      // of the text; absent means 10
  Id id;                                          // combined with the region's identifier
  std::string& buffer;
  std::string_view placeholder;
  std::string_view show_label;  // the reveal toggle's label while masked
  std::string_view hide_label;  // ... and while the text shows
  std::optional<std::string_view> accessible_label = std::nullopt;
  std::optional<std::string_view> prefix = std::nullopt;
  std::optional<std::string_view> suffix = std::nullopt;
  bool secret = false;
  bool monospace = false;  // the monospace family, 0.5 points smaller
  FieldSize size = FieldSize::Auto;
  IconId icon = IconId::None;
};

// The editor's interaction result (changes of the buffer, Enter, focus).
Response show_text_field(Ui& ui, const TextField& field);
// The widget-entry form: forwards to show_text_field.
Response add_text_field(const TextField& field, Ui& ui);

// Reports a field's input node: its label and text, and for Warn a
// description by the message, for Invalid the invalid mark (and the message).
void describe_input_node(const Response& input, std::string_view label, const FieldState& state,
                         std::string_view value);

// A warning or error message under a field: the icon in a 14-point cell and
// the message at 11 points, wrapping within `width`.
void show_field_message(Ui& ui, float width, IconId icon, Color32 color, std::string_view message);
// The height show_field_message takes for `message` within `width`: the
// icon's cell or the wrapped text, whichever is taller.
float field_message_height(Ui& ui, float width, std::string_view message);

// The halo and edge of a text field for a state: what the frame is stroked
// with and the halo's alpha (0 for none).
struct FieldEdge {
  Color32 color;
  float width = 1.0f;
  int halo_alpha = 0;
};
FieldEdge text_field_edge(const OrvikTheme& theme, const FieldState& state, bool focused, bool enabled, float t);

}  // namespace orvik
