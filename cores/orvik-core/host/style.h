#pragma once
// The look and spacing a region works with. A window keeps one style for the
// dark and one for the light theme, shared and immutable: a region holds a
// shared reference, and two styles are "the same" only when they are the same
// object. The kit's theme mapping writes its colours into a copy and puts
// that copy in force.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "orvik-core/host/color.h"
#include "orvik-core/host/geometry.h"
#include "orvik-core/host/shape.h"

namespace quillon {
enum class CursorShape : uint8_t;
}

namespace orvik {

enum class TextStyle : uint8_t { Small, Body, Monospace, Button, Heading };

// Scroll bars: their size, margins and how opaque they are at rest, when
// the pointer is near (active) and while dragged (interacting).
struct ScrollStyle {
  float bar_width = 6.0f;
  float handle_min_length = 12.0f;
  float bar_inner_margin = 4.0f;
  float bar_outer_margin = 0.0f;
  bool floating = true;                // drawn over the content
  float floating_width = 2.0f;         // thin width of a floating bar at rest
  float floating_allocated_width = 0.0f;  // room reserved for a floating bar
  bool foreground_color = true;        // bar colours from the foreground (else background) colours
  float dormant_background_opacity = 0.0f;
  float active_background_opacity = 0.4f;
  float interact_background_opacity = 0.7f;
  float dormant_handle_opacity = 0.0f;
  float active_handle_opacity = 0.6f;
  float interact_handle_opacity = 1.0f;
  bool operator==(const ScrollStyle&) const = default;
};

struct Spacing {
  Vec2 item_spacing{8.0f, 4.0f};
  Vec2 button_padding{6.0f, 2.0f};
  Vec2 interact_size{40.0f, 22.0f};  // minimum size of an interactive widget
  Margin window_margin = Margin::same(8.0f);
  Margin menu_margin = Margin::same(6.0f);
  float menu_width = 180.0f;
  float indent = 16.0f;
  float icon_width = 14.0f;
  float icon_width_inner = 8.0f;
  float icon_spacing = 4.0f;
  float tooltip_width = 500.0f;
  float slider_rail_height = 8.0f;
  ScrollStyle scroll;
};

// The look of one widget state.
struct WidgetVisuals {
  Color32 bg_fill;
  Color32 weak_bg_fill;
  Stroke bg_stroke;
  Stroke fg_stroke;  // text and icon colour of the toolkit's own widgets
  CornerRadius corner_radius;
  float expansion = 0.0f;
};

struct WidgetsVisuals {
  WidgetVisuals noninteractive;
  WidgetVisuals inactive;
  WidgetVisuals hovered;
  WidgetVisuals active;
  WidgetVisuals open;
};

struct Selection {
  Color32 bg_fill;
  Stroke stroke;
};

// The group of highlight strokes drawn around the focused or edited part of
// the toolkit's own widgets, with a thinner companion line.
struct HighlightStrokes {
  Stroke stroke;
  float companion_width = 1.0f;
  Color32 companion_color;
  bool operator==(const HighlightStrokes&) const = default;
};

enum class HandleShape : uint8_t { Circle, Rect };

// Text rendering settings that theme changes must carry over unchanged.
struct TextRendering {
  int coverage_mode = 0;
  float coverage_parameter = 1.0f;
  int max_texture_side = 2048;
  bool hinting = true;
  bool subpixel_positioning = true;
  bool operator==(const TextRendering&) const = default;
};

struct Visuals {
  bool dark_mode = true;
  std::optional<Color32> override_text_color;
  std::optional<Color32> weak_text_color;
  float weak_text_alpha = 0.6f;
  float disabled_alpha = 0.5f;  // opacity of what a disabled region paints
  WidgetsVisuals widgets;
  Selection selection;
  Color32 hyperlink_color;
  Color32 faint_bg_color;
  Color32 extreme_bg_color;  // background of text inputs and sunken areas
  std::optional<Color32> text_edit_bg_color;
  Color32 code_bg_color;
  Color32 warn_fg_color;
  Color32 error_fg_color;
  Color32 panel_fill;
  Color32 window_fill;
  Stroke window_stroke;
  CornerRadius window_corner_radius;
  Shadow window_shadow;
  CornerRadius menu_corner_radius;
  Shadow popup_shadow;
  Stroke text_cursor;
  HighlightStrokes highlight;
  bool slider_trailing_fill = false;
  HandleShape handle_shape = HandleShape::Rect;
  // The pointer over interactive widgets; none keeps the default pointer.
  std::optional<quillon::CursorShape> interact_cursor;
  TextRendering text_rendering;

  // The colour of ordinary text: the override when set, else the foreground
  // of non-interactive widgets.
  Color32 text_color() const;
  // The weak text colour: its override, else the text colour faded by
  // weak_text_alpha (each channel × alpha + 0.5, truncated).
  Color32 weak_text() const;
};

struct Interaction {
  float tooltip_delay = 0.45f;      // seconds the pointer rests before a tooltip shows
  float tooltip_grace_time = 0.2f;  // moving between tooltips within this shows the next at once
};

// Smooth scrolling: the speed and the bounds of one scroll animation.
struct ScrollAnimation {
  float points_per_second = 1000.0f;
  float min_duration = 0.1f;
  float max_duration = 0.3f;
  bool operator==(const ScrollAnimation&) const = default;
};

struct Style {
  Spacing spacing;
  Visuals visuals;
  Interaction interaction;
  float animation_time = 0.1f;  // seconds
  ScrollAnimation scroll_animation;
  std::optional<FontId> override_font_id;
  std::map<TextStyle, FontId> text_styles;

  FontId font(TextStyle style) const;
  static Style dark();
  static Style light();
};

using StylePtr = std::shared_ptr<const Style>;

}  // namespace orvik
