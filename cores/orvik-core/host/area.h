#pragma once
// Floating regions: areas in their own layer (anchored in the window or placed
// at a point), frames painted behind measured content, popups attached to a
// widget, and hover tooltips.
#include <functional>
#include <optional>
#include <string_view>

#include "orvik-core/host/ui.h"

namespace orvik {

struct AreaOptions {
  Id id;
  Order order = Order::Foreground;
  // Placement: `anchor` (an alignment in the bounds plus an offset) wins over
  // `fixed_pos` (where `pivot` of the area goes); else the remembered place.
  std::optional<std::pair<Align2, Vec2>> anchor;
  std::optional<Vec2> fixed_pos;
  Align2 pivot = Align2::left_top();
  bool interactable = true;
  bool constrain = true;             // kept inside the bounds
  std::optional<Rect> bounds;        // default: the window
  bool measure_when_new = true;      // lay a new area out once invisibly (its sizing pass)
  UiKind kind = UiKind::Area;
  std::optional<StylePtr> style;
  Sense sense = Sense::hover();      // of the area's whole rectangle
};

struct AreaResponse {
  LayerId layer;
  Rect rect;                 // where the area is this pass
  bool sizing_pass = false;  // laid out invisibly to be measured
  Response response;
};

AreaResponse show_area(Context& ctx, const AreaOptions& options, const std::function<void(Ui&)>& contents);

// A box painted behind content once the content is measured.
struct Frame {
  Margin inner_margin;
  Margin outer_margin;
  CornerRadius corner_radius;
  Shadow shadow;
  Color32 fill;
  Stroke stroke;

  static Frame none() { return {}; }
  // The look of popups and menus in a style.
  static Frame popup(const Style& style);
  // The look of floating windows in a style.
  static Frame window(const Style& style);

  InnerResponse<void> show(Ui& ui, const std::function<void(Ui&)>& contents) const;
};

enum class PopupCloseBehavior : uint8_t { CloseOnClick, CloseOnClickOutside, IgnoreClicks };
enum class PopupSide : uint8_t { Below, Above, Right };

struct PopupOptions {
  PopupCloseBehavior close_behavior = PopupCloseBehavior::CloseOnClick;
  bool toggle_on_click = false;  // a drop-down: clicking the widget opens and closes it
  bool close_on_escape = true;
  PopupSide side = PopupSide::Below;  // flips when the other side has room and this one has not
  float gap = 0.0f;
  std::optional<float> width;  // of the whole popup
  std::optional<Frame> frame;  // default Frame::popup of the style
  std::optional<StylePtr> style;
  UiKind kind = UiKind::Popup;
  Order order = Order::Foreground;
};

struct PopupResponse {
  bool shown = false;
  LayerId layer;
  Rect rect;
  bool sizing_pass = false;
  Response response;
};

// Shows the popup `popup_id` (its open state is the window's popup memory)
// next to `widget` while it is open, and closes it by the close behaviour
// and on Escape.
PopupResponse show_popup(Ui& ui, Id popup_id, const Response& widget, const PopupOptions& options,
                         const std::function<void(Ui&)>& contents);

// A tooltip beside the pointer for the widget `owner` in this pass.
void show_tooltip(Context& ctx, Id owner, const std::function<void(Ui&)>& contents);
void show_tooltip_text(Context& ctx, Id owner, std::string_view text);

// `rect` moved (not resized) to lie inside `bounds` where it fits.
Rect constrain_rect(const Rect& rect, const Rect& bounds);

}  // namespace orvik
