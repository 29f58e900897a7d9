#pragma once
// The kit's icons drawn through a region's painter: the icon set's shapes
// become painter shapes (clipped, faded, logged and layered like any other).
#include "orvik-core/host/painter.h"
#include "orvik-core/icons/icon_id.h"
#include "orvik-core/icons/icon_painter.h"

namespace orvik {

// An icon painter that forwards to a kit painter. Icon colours are straight
// alpha; the kit's are premultiplied.
class KitIconPainter final : public IconPainter {
 public:
  explicit KitIconPainter(const Painter& painter) : painter_(painter) {}

  void circle(IconPoint centre, float radius, IconColor fill, IconStroke stroke) override;
  void path(std::span<const IconPoint> points, bool closed, IconColor fill, IconStroke stroke) override;
  void rect(IconPoint min, IconPoint max, std::uint8_t corner_radius, IconColor fill, IconStroke stroke,
            StrokePlacement placement) override;

 private:
  const Painter& painter_;
};

Color32 from_icon_color(IconColor c);
IconColor to_icon_color(Color32 c);

// Paints `icon` into `rect` with the painter of a region, in a kit colour.
void paint_icon(IconId icon, const Painter& painter, const Rect& rect, Color32 color);

}  // namespace orvik
