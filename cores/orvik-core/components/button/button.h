#pragma once
// The kit's push button: a rounded rectangle with an optional status dot, a
// leading icon, a one-line label, a trailing icon and a key-combination hint,
// in one of five colour schemes and four sizes. Also the pieces the other
// controls share with it: control sizes, status tones, the hover and press
// colours, the focus ring, the Enter/Space rule after an activation and the
// text of a key combination. GUI thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvik-core/host/ui.h"
#include "orvik-core/icons/icon_id.h"
#include "orvik-core/theme/colors.h"
#include "orvik-core/theme/theme.h"

namespace orvik {

// Control sizes shared by the button, the segmented control and the tabs;
// Auto follows the theme's density.
enum class ButtonSize : uint8_t { Auto = 0, Small = 1, Medium = 2, Large = 3 };

// Status colours of dots and badges; None only where a dot is optional.
enum class StatusTone : uint8_t { Neutral = 0, Accent = 1, Success = 2, Warning = 3, Danger = 4, None = 5 };

// A key combination shown as a hint; the button never acts on it.
struct KeyboardShortcut {
  Modifiers modifiers;
  Key key = Key::None;
};

struct Button {
  std::string_view label;
  float min_width = 0.0f;
  std::optional<KeyboardShortcut> shortcut;
  Sense sense = Sense::click_and_focus();
  IconId icon = IconId::None;
  IconId trailing_icon = IconId::None;
  StatusTone dot = StatusTone::None;
  ButtonVariant variant = ButtonVariant::Secondary;
  ButtonSize size = ButtonSize::Auto;
  bool selected = false;
  bool full_width = false;
};

// The metrics of one size row, in points.
struct ButtonMetrics {
  float height;
  float font_size;
  float icon_size;
  float padding;
  uint8_t corner_radius;
};

ButtonMetrics button_metrics(ButtonSize size, bool comfortable);

// The interaction state a control is painted in: how far its hover look has
// faded in, whether the pointer is held down on it, keyboard focus.
struct ControlState {
  float hover = 0.0f;
  bool pressed = false;
  bool focused = false;
};

// Lays out, reports and paints one button; the toolkit's interaction result
// for its rectangle (test it for a click).
Response show_button(Ui& ui, const Button& button);
// The widget-entry form: forwards to show_button.
Response add_button(const Button& button, Ui& ui);
// Paints `button` into `rect` in the given state without interacting (the
// kit gallery shows every state side by side this way).
void paint_button(Ui& ui, const Rect& rect, const Button& button, const ControlState& state);

// The hint text of a key combination, the arrow keys as arrows ("Ctrl+↓").
std::string format_shortcut_label(const Context& ctx, const KeyboardShortcut& shortcut);

// After a control handled its activation: when it has keyboard focus and was
// activated by the keyboard or clicked with the primary button in this pass,
// removes this pass's Enter and Space presses, so no later widget or shortcut
// handler acts on the same key.
void swallow_activation_keys(Ui& ui, const Response& response);

// --- shared with the other controls ---

// A tone's colour for dots (the badge uses accent_text for Accent instead).
Color32 status_tone_color(const OrvikTheme& theme, StatusTone tone);

// The state of a button-like control in this pass: its hover transition,
// pressed and focus (pressed and lit only in an enabled region).
ControlState control_state(Ui& ui, const Response& response, const OrvikTheme& theme);

// A button-like control's background: the pressed shade of the hover colour
// while the pointer is down on it, else the rest colour mixed toward the
// hover colour by the hover amount.
Color32 control_background(const OrvikTheme& theme, const ButtonPalette& palette, const ControlState& state);

// The keyboard focus ring of a button-like control, stroked inside `rect`.
void paint_control_focus_ring(const Painter& painter, const Rect& rect, uint8_t corner_radius,
                              const OrvikTheme& theme, ButtonVariant variant);

// The larger of two values, where a NaN never wins.
float max_ignoring_nan(float a, float b);

}  // namespace orvik
