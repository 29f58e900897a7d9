/*
 * Turns circles, paths and rectangles into ImGui draw list calls, laying the fill down first so
 * that the stroke ends up on top. Shapes with non-finite coordinates are dropped before they reach
 * the list. Closed paths are filled whole when convex and as triangles otherwise, in both cases
 * with one fixed winding. The list is shared with the caller, so its flags are put back after a
 * change.
 */
#include "orvik-core/icons/imgui_icon_painter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <imgui.h>

#include "orvik-core/icons/icon_polygon.h"

namespace orvik {

namespace {

ImU32 to_imgui(IconColor c) { return IM_COL32(c.r, c.g, c.b, c.a); }

ImVec2 to_imgui(IconPoint p) { return {p.x, p.y}; }

bool finite(IconPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool visible(IconColor c) { return c.a != 0; }

bool visible(const IconStroke& s) { return !s.is_empty() && s.color.a != 0 && std::isfinite(s.width); }

}  // namespace

void ImGuiIconPainter::circle(IconPoint centre, float radius, IconColor fill, IconStroke stroke) {
    if (!finite(centre) || !std::isfinite(radius) || !(radius > 0.0f)) return;
    if (visible(fill)) list_.AddCircleFilled(to_imgui(centre), radius, to_imgui(fill));
    // A segment count of 0 lets ImGui choose one from the radius.
    if (visible(stroke)) list_.AddCircle(to_imgui(centre), radius, to_imgui(stroke.color), 0, stroke.width);
}

void ImGuiIconPainter::path(std::span<const IconPoint> points, bool closed, IconColor fill, IconStroke stroke) {
    // One bad point drops the whole path, as leaving it out would draw a different shape.
    if (points.size() < 2 || !std::all_of(points.begin(), points.end(), finite)) return;
    if (closed && visible(fill)) fill_polygon(points, fill);
    if (visible(stroke)) {
        std::vector<ImVec2> im(points.size());
        // The lambda picks the point overload; the bare name to_imgui would be ambiguous here.
        std::transform(points.begin(), points.end(), im.begin(), [](IconPoint p) { return to_imgui(p); });
        list_.AddPolyline(im.data(), static_cast<int>(im.size()), to_imgui(stroke.color),
                          closed ? ImDrawFlags_Closed : ImDrawFlags_None, stroke.width);
    }
}

void ImGuiIconPainter::fill_polygon(std::span<const IconPoint> points, IconColor fill) {
    // A closed path of two points has no area but is still stroked by path.
    if (points.size() < 3) return;
    if (is_convex_polygon(points)) {
        std::vector<ImVec2> im(points.size());
        std::transform(points.begin(), points.end(), im.begin(), [](IconPoint p) { return to_imgui(p); });
        // ImGui places the anti-aliased fringe by winding, so an outline running the other way
        // would get it on the inner side.
        if (polygon_signed_area2(points) < 0.0f) std::reverse(im.begin(), im.end());
        list_.AddConvexPolyFilled(im.data(), static_cast<int>(im.size()), to_imgui(fill));
        return;
    }
    // Anti-aliased fringes would show as seams between neighbouring triangles,
    // so the pieces of a split polygon are filled without them.
    const ImDrawListFlags saved = list_.Flags;
    list_.Flags &= ~ImDrawListFlags_AntiAliasedFill;
    for (const auto& t : triangulate_polygon(points)) {
        ImVec2 tri[3] = {to_imgui(t[0]), to_imgui(t[1]), to_imgui(t[2])};
        if (polygon_signed_area2(t) < 0.0f) std::swap(tri[1], tri[2]);
        list_.AddConvexPolyFilled(tri, 3, to_imgui(fill));
    }
    // Strokes and later shapes on this list need their smooth edges back.
    list_.Flags = saved;
}

void ImGuiIconPainter::rect(IconPoint min, IconPoint max, std::uint8_t corner_radius, IconColor fill,
                            IconStroke stroke, StrokePlacement placement) {
    if (!finite(min) || !finite(max)) return;
    // The corners may come in any order; the inset below needs lo to be the smaller.
    const ImVec2 lo{std::min(min.x, max.x), std::min(min.y, max.y)};
    const ImVec2 hi{std::max(min.x, max.x), std::max(min.y, max.y)};
    const float rounding = corner_radius;
    if (visible(fill)) list_.AddRectFilled(lo, hi, to_imgui(fill), rounding);
    if (!visible(stroke)) return;

    // How far the stroke's centre line moves into the rectangle.
    float inset = 0.0f;
    if (placement == StrokePlacement::Inside) inset = stroke.width * 0.5f;
    if (placement == StrokePlacement::Outside) inset = -stroke.width * 0.5f;
    // Stops the line's opposite sides from crossing: a 10 by 4 rectangle with an inside stroke of
    // 6 would move in by 3, but is held to 2. Negative insets pass unchanged.
    inset = std::min({inset, (hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f});
    const ImVec2 a{lo.x + inset, lo.y + inset};
    const ImVec2 b{hi.x - inset, hi.y - inset};
    // The radius follows the shifted line to keep corners concentric: rounding 4 with a stroke of
    // 2 gives 3 inside and 5 outside.
    list_.PathRect(a, b, std::max(rounding - inset, 0.0f));
    list_.PathStroke(to_imgui(stroke.color), ImDrawFlags_Closed, stroke.width);
}

}  // namespace orvik
