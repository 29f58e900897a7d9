#pragma once
// The result of interacting with one widget's rectangle during a pass.
#include <optional>
#include <string_view>

#include "orvik-core/host/geometry.h"
#include "orvik-core/host/id.h"
#include "orvik-core/host/layer.h"
#include "orvik-core/host/sense.h"
#include "orvik-core/host/widget_info.h"

namespace orvik {

class Context;

struct Response {
  Context* ctx = nullptr;
  Id id;
  Rect rect;           // the widget's rectangle
  Rect interact_rect;  // the part that reacts (clipped to the region)
  LayerId layer;
  Sense sense;
  bool enabled = true;

  bool contains_pointer = false;  // the pointer is over it and its layer is the one under the pointer
  bool hovered = false;           // ... and nothing interactive above it takes the pointer
  bool is_pointer_button_down_on = false;  // the primary button went down on it and is still down
  bool clicked = false;             // primary click, or Enter/Space while it has keyboard focus
  bool keyboard_activated = false;  // that click came from the keyboard
  bool secondary_clicked = false;
  bool middle_clicked = false;
  bool double_clicked = false;
  bool drag_started = false;
  bool dragged = false;
  bool drag_stopped = false;
  Vec2 drag_delta;  // pointer movement of this pass while dragged
  bool has_focus = false;
  bool gained_focus = false;
  bool lost_focus = false;
  bool changed = false;
  std::optional<Vec2> interact_pointer_pos;

  bool pointer_clicked() const { return clicked && !keyboard_activated; }
  void mark_changed() { changed = true; }

  void request_focus() const;
  void surrender_focus() const;
  // A click (any button) landed outside this widget during the pass.
  bool clicked_elsewhere() const;
  // Whether a hover tooltip should show now: hovered and the pointer has
  // rested for the style's tooltip delay (a repaint is requested for the
  // moment it will).
  bool should_show_hover_ui() const;
  // Shows `text` as the standard hover tooltip when it should show.
  Response& on_hover_text(std::string_view text);
  // Reports the widget's information for this pass (role, label, state; the
  // rectangle and id come from the response).
  const Response& widget_info(WidgetInfo info) const;

  // The union of two responses over one widget made of two parts.
  Response union_with(const Response& other) const;
};

}  // namespace orvik
