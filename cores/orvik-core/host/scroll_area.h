#pragma once
// A vertical scroll region: a viewport of at most a given height over content
// that may be taller, scrolled by the wheel while the pointer is over it and
// by its scroll bar. The content function sees the viewport in content
// coordinates, so a long list can lay out only what is in view. The offset
// (kept in double precision: a million rows are taller than a float counts
// exactly) lives in the window's temporary memory under the area's
// identifier. GUI thread only.
#include <cstdint>
#include <functional>
#include <optional>

#include "orvik-core/host/ui.h"

namespace orvik {

enum class ScrollBarVisibility : uint8_t { WhenNeeded, Always };

struct ScrollAreaOptions {
  Id id;
  float max_height = std::numeric_limits<float>::infinity();
  bool shrink_height = true;   // the viewport is no taller than the content
  float min_scrolled_height = 64.0f;  // a viewport over taller content is at least this high
  bool stick_to_end = false;   // stay at the end while the content grows, once there
  ScrollBarVisibility bar = ScrollBarVisibility::WhenNeeded;
  std::optional<double> offset;  // the vertical offset for this pass
};

// What the content function is given: the part of the content in view, in
// content coordinates (0 is the content's top), and where content y lands
// on screen.
struct ScrollViewport {
  double top = 0.0;
  double bottom = 0.0;
  Rect inner_rect;   // the viewport on screen
  double offset = 0.0;
  float screen_y(double content_y) const { return inner_rect.min.y + static_cast<float>(content_y - offset); }
};

struct ScrollAreaOutput {
  double offset = 0.0;          // after this pass's scrolling
  double content_height = 0.0;
  Rect inner_rect;              // the viewport on screen
  Id scrollbar_id;              // none when no bar was shown
};

// The state kept between passes (exposed for tests).
struct ScrollAreaState {
  double offset = 0.0;
  bool stuck_to_end = false;
  double measured_height = 0.0;  // content height of the last pass (when not given)
  std::optional<float> grab;     // where in the handle the pointer holds it
};

// How far one wheel step scrolls.
inline constexpr float kWheelStepPoints = 40.0f;

// Shows the area at the next place of `ui`, as wide as the space available.
// `content_height`: the content's height when the caller knows it (a list
// of rows); otherwise the height measured in the previous pass is used and
// a repaint is asked for when it changes. `contents` lays out into a region
// whose top is the content's top on screen, clipped to the viewport.
ScrollAreaOutput show_scroll_area(Ui& ui, const ScrollAreaOptions& options, std::optional<double> content_height,
                                  const std::function<void(Ui&, const ScrollViewport&)>& contents);

}  // namespace orvik
