#pragma once
// The segmented control: one of a few options side by side in a rounded
// track, the chosen one a raised pill. Segments share the width in
// proportion to their natural widths and shorten their texts with an
// ellipsis when space runs out; Left, Right, Home and End move the choice
// over the enabled segments. Also the one-line text helpers the tabs reuse.
// GUI thread only.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "orvik-core/components/button/button.h"

namespace orvik {

struct SegmentedControl {
  std::optional<float> width;  // absent: the natural width
  Id id_salt;                  // the control's identifier is the region's salted with it
  bool focus_on_click = true;  // off: a pointer click leaves no keyboard focus behind
  ButtonSize size = ButtonSize::Auto;
};

struct Segment {
  std::string_view text;
  IconId icon = IconId::None;
  bool enabled = true;
};

struct SegmentedMetrics {
  float height;
  float font_size;
  uint8_t segment_radius;
  uint8_t track_radius;
};

SegmentedMetrics segmented_metrics(ButtonSize size, bool comfortable);

// The identifiers of the control and of segment `index` in region `ui`.
Id segmented_control_id(const Ui& ui, Id id_salt);
Id segment_id(Id control_id, size_t index);

// Draws and handles the control. `chosen` belongs to the caller; a value
// outside the list shows no segment as chosen. The response covers the whole
// control and every segment and is marked changed when the choice changed.
Response show_segmented_control(Ui& ui, const SegmentedControl& control, size_t& chosen,
                                std::span<const Segment> segments);

// --- one-line text ---

// The text on one line in `font`, coloured white (painters force their colour).
std::shared_ptr<const Galley> layout_text_line(const Fonts& fonts, std::string_view text, const FontId& font);

// The text when it fits `max_width` (with half a point to spare), else the
// longest run of leading characters followed by "…" that fits, else "…"
// alone; the flag tells whether it was shortened.
std::pair<std::shared_ptr<const Galley>, bool> truncate_text_line(const Fonts& fonts, std::string_view text,
                                                                  const FontId& font, float max_width);

// Paints laid-out text with its top left at `pos`, every part in `color`,
// faded once by the painter's opacity.
void paint_text_line(const Painter& painter, const std::shared_ptr<const Galley>& galley, Vec2 pos, Color32 color);

}  // namespace orvik
