#pragma once

#include "orvik-core/icons/icon_painter.h"

struct ImDrawList;

namespace orvik {

// Draws icon shapes into a Dear ImGui draw list. ImGui centres every stroke on
// its path, so rectangle strokes placed inside or outside the edge are drawn
// on a path moved in or out by half the stroke width. Convex fills go to
// AddConvexPolyFilled in clockwise order (its anti-aliased fringe needs that);
// other fills are split into triangles. Shapes with non-finite coordinates are
// dropped.
class ImGuiIconPainter final : public IconPainter {
public:
    explicit ImGuiIconPainter(ImDrawList& list) : list_(list) {}

    void circle(IconPoint centre, float radius, IconColor fill, IconStroke stroke) override;
    void path(std::span<const IconPoint> points, bool closed, IconColor fill, IconStroke stroke) override;
    void rect(IconPoint min, IconPoint max, std::uint8_t corner_radius, IconColor fill, IconStroke stroke,
              StrokePlacement placement) override;

private:
    void fill_polygon(std::span<const IconPoint> points, IconColor fill);

    ImDrawList& list_;
};

}  // namespace orvik
