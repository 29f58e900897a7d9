/*
 * Turns recorded shapes into triangles in an ImGui draw list. emit_shape sets the clip, dispatches
 * on the kind of shape and restores the clip. Plain outlines go to ImGui's anti-aliased convex
 * fill and polyline; concave fills, shadows, meshes and embedded ImGui drawings write their
 * vertices directly. Direct writes must fill exactly the counts given to PrimReserve and read the
 * index base after it, because reserving may start a new vertex range and reset the current index.
 */
#include "orvik-core/host/tessellate.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace orvik {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

ImVec2 im(Vec2 v) { return ImVec2(v.x, v.y); }

// Pushes `c` widened to whole pixels. The renderer turns a clip rectangle into
// a scissor box by truncating its corner and its width, so a rectangle that
// starts and ends inside pixels lost up to two columns on its right: the last
// glyph of right-aligned text in a narrow table cell was shaved.
void push_pixel_clip(ImDrawList& list, const Rect& c) {
  // A clip from 10.6 to 20.2 becomes 10 to 21. The final `false` makes it replace the current clip
  // instead of intersecting with it, so callers must pass a rectangle that is already intersected.
  list.PushClipRect(ImVec2(std::floor(c.min.x), std::floor(c.min.y)), ImVec2(std::ceil(c.max.x), std::ceil(c.max.y)),
                    false);
}

// Shoelace formula. With y pointing down, a positive result means clockwise on screen: (0,0),
// (1,0), (1,1), (0,1) gives 1.
float signed_area(const std::vector<Vec2>& pts) {
  float a = 0.0f;
  for (size_t i = 0, n = pts.size(); i < n; ++i) {
    const Vec2& p = pts[i];
    const Vec2& q = pts[(i + 1) % n];
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2.0f;
}

// ImGui's anti-aliased fills and strokes need distinct neighbouring points:
// a zero-length edge has no normal and spoils the feathered edge.
std::vector<Vec2> without_repeats(const std::vector<Vec2>& pts, bool closed) {
  // For a closed outline, points at the end that meet the first one are dropped as well, because
  // the closing edge would have no length.
  std::vector<Vec2> out;
  out.reserve(pts.size());
  for (const Vec2& p : pts) {
    // The limit is squared, so points within 0.001 count as one. Comparing with the last point
    // kept, not the last one read, lets many tiny steps still add up to a new point.
    if (out.empty() || (p - out.back()).length_sq() > 1e-6f) out.push_back(p);
  }
  while (closed && out.size() > 1 && (out.front() - out.back()).length_sq() <= 1e-6f) out.pop_back();
  return out;
}

int segments_for(const ImDrawList& list, float radius) {
  // Tiny and sharp corners need no curve; one segment is enough.
  if (radius <= 0.5f) return 1;
  // ImGui's count is for a full circle and a corner is a quarter of it: 24 gives 6. The clamp
  // keeps small corners round and large ones affordable.
  const int full = list._CalcCircleAutoSegmentCount(radius);
  return std::clamp(full / 4, 2, 32);
}

// The outline must be convex, since ImGui fills it as a fan. Taken by value because it is cleaned
// and perhaps reversed here.
void fill_convex(ImDrawList& list, std::vector<Vec2> pts, uint32_t col) {
  pts = without_repeats(pts, true);
  // The top byte is the alpha in ImGui's packed colours.
  if (pts.size() < 3 || (col >> 24) == 0) return;
  // ImGui feathers the edge outwards only for clockwise (on screen) outlines.
  if (signed_area(pts) < 0.0f) std::reverse(pts.begin(), pts.end());
  std::vector<ImVec2> v(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) v[i] = im(pts[i]);
  list.AddConvexPolyFilled(v.data(), static_cast<int>(v.size()), col);
}

// The line is centred on the points, so a caller that wants it inside or outside an edge has to
// shift the outline first.
void stroke_polyline(ImDrawList& list, const std::vector<Vec2>& input, bool closed, const Stroke& stroke) {
  const std::vector<Vec2> pts = without_repeats(input, closed);
  if (pts.size() < 2 || stroke.is_empty()) return;
  const uint32_t col = to_imgui_color(stroke.color);
  if ((col >> 24) == 0) return;
  std::vector<ImVec2> v(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) v[i] = im(pts[i]);
  list.AddPolyline(v.data(), static_cast<int>(v.size()), col, closed ? ImDrawFlags_Closed : ImDrawFlags_None,
                   stroke.width);
}

// `tris` indexes into `pts`, so both must come from the same cleaned list. No feathered edge is
// added here.
void write_triangles(ImDrawList& list, const std::vector<Vec2>& pts, const std::vector<uint32_t>& tris, uint32_t col) {
  if (tris.empty()) return;
  // Draws sample the font atlas, so plain colour needs the coordinates of its white pixel.
  const ImVec2 uv = list._Data->TexUvWhitePixel;
  list.PrimReserve(static_cast<int>(tris.size()), static_cast<int>(pts.size()));
  const ImDrawIdx base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
  for (const Vec2& p : pts) list.PrimWriteVtx(im(p), uv, col);
  for (uint32_t i : tris) list.PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
}

void fill_path(ImDrawList& list, const std::vector<Vec2>& input, Color32 fill) {
  // Cleaned before the convexity test and the triangulation, so that the indices match the points
  // written.
  const std::vector<Vec2> pts = without_repeats(input, true);
  const uint32_t col = to_imgui_color(fill);
  if (pts.size() < 3 || (col >> 24) == 0) return;
  if (is_convex(pts)) {
    fill_convex(list, pts, col);
    return;
  }
  write_triangles(list, pts, triangulate_polygon(pts), col);
}

// A soft rectangle: solid inside, fading out over `blur` points across the
// edge with a smooth profile.
void emit_blurred_rect(ImDrawList& list, const RectShape& s) {
  const uint32_t col = to_imgui_color(s.fill);
  if ((col >> 24) == 0) return;
  const float blur = s.blur_width;
  const Rect r = s.rect;
  // No radius may exceed half the shorter side, or opposite corners would overlap.
  const float max_r = std::min(r.width(), r.height()) / 2.0f;
  // In the order rounded_rect_outline() takes them, clockwise, which is not the field order of
  // CornerRadius.
  const float radii[4] = {std::min<float>(s.corner_radius.nw, max_r), std::min<float>(s.corner_radius.ne, max_r),
                          std::min<float>(s.corner_radius.se, max_r), std::min<float>(s.corner_radius.sw, max_r)};
  constexpr int kRings = 6;
  constexpr int kCornerSegments = 8;
  // Each ring has 4 × (8 + 1) = 36 points whatever its size, which lets neighbouring rings be
  // joined point by point.
  auto ring = [&](float offset) {
    // Grow (offset > 0) or shrink the rectangle; shrinking stops at its centre.
    Rect rr = r.expand(offset);
    if (rr.width() < 0.0f) rr.min.x = rr.max.x = r.center().x;
    if (rr.height() < 0.0f) rr.min.y = rr.max.y = r.center().y;
    // Sharp corners also gain a radius when growing, so the outer rings of a shadow are round.
    auto grow = [&](float radius) { return std::max(0.0f, radius + offset); };
    return rounded_rect_outline(rr, grow(radii[0]), grow(radii[1]), grow(radii[2]), grow(radii[3]), kCornerSegments);
  };
  const uint32_t rgb = col & 0x00FFFFFFu;
  const float alpha = static_cast<float>(col >> 24);
  // t runs from 0 at the innermost ring to 1 at the outermost. t = 0.5 gives f = 1 - 0.25 × 2 =
  // 0.5, half of the alpha, on the rectangle's edge.
  auto with_alpha = [&](float t) {
    // 1 - smoothstep: the profile of a blurred edge, near enough.
    const float f = 1.0f - t * t * (3.0f - 2.0f * t);
    return rgb | (static_cast<uint32_t>(std::clamp(alpha * f + 0.5f, 0.0f, 255.0f)) << 24);
  };
  std::vector<std::vector<Vec2>> rings;
  // Centred on the edge: a blur of 24 gives offsets of -12, -8, -4, 0, 4, 8 and 12.
  for (int k = 0; k <= kRings; ++k) rings.push_back(ring(-blur / 2.0f + blur * static_cast<float>(k) / kRings));
  const size_t n = rings[0].size();
  const ImVec2 uv = list._Data->TexUvWhitePixel;
  // Solid centre.
  {
    // A fan around the first point: 36 points make 34 triangles.
    list.PrimReserve(static_cast<int>((n - 2) * 3), static_cast<int>(n));
    const ImDrawIdx base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
    for (const Vec2& p : rings[0]) list.PrimWriteVtx(im(p), uv, with_alpha(0.0f));
    for (size_t i = 1; i + 1 < n; ++i) {
      list.PrimWriteIdx(base);
      list.PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
      list.PrimWriteIdx(static_cast<ImDrawIdx>(base + i + 1));
    }
  }
  for (int k = 0; k < kRings; ++k) {
    const uint32_t c0 = with_alpha(static_cast<float>(k) / kRings);
    const uint32_t c1 = with_alpha(static_cast<float>(k + 1) / kRings);
    list.PrimReserve(static_cast<int>(n * 6), static_cast<int>(n * 2));
    const ImDrawIdx base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
    // Inner and outer points alternate, so point i of the band has indices 2i and 2i + 1.
    for (size_t i = 0; i < n; ++i) {
      list.PrimWriteVtx(im(rings[k][i]), uv, c0);
      list.PrimWriteVtx(im(rings[k + 1][i]), uv, c1);
    }
    for (size_t i = 0; i < n; ++i) {
      const ImDrawIdx a = static_cast<ImDrawIdx>(base + 2 * i);
      // The modulo joins the last point back to the first and closes the band.
      const ImDrawIdx b = static_cast<ImDrawIdx>(base + 2 * ((i + 1) % n));
      list.PrimWriteIdx(a);
      list.PrimWriteIdx(static_cast<ImDrawIdx>(a + 1));
      list.PrimWriteIdx(static_cast<ImDrawIdx>(b + 1));
      list.PrimWriteIdx(a);
      list.PrimWriteIdx(static_cast<ImDrawIdx>(b + 1));
      list.PrimWriteIdx(b);
    }
  }
}

void emit_rect(ImDrawList& list, const RectShape& s) {
  // Inverted and non-finite rectangles are dropped before their coordinates reach ImGui.
  if (!s.rect.is_finite() || s.rect.width() < 0.0f || s.rect.height() < 0.0f) return;
  // A shadow is only its soft fill; its stroke is not drawn.
  if (s.is_shadow()) {
    emit_blurred_rect(list, s);
    return;
  }
  const Rect r = s.rect;
  // Limits the radii as for shadows: a 40 by 10 rectangle with a radius of 8 gets 5.
  const float max_r = std::min(r.width(), r.height()) / 2.0f;
  const float nw = std::min<float>(s.corner_radius.nw, max_r);
  const float ne = std::min<float>(s.corner_radius.ne, max_r);
  const float se = std::min<float>(s.corner_radius.se, max_r);
  const float sw = std::min<float>(s.corner_radius.sw, max_r);
  const int segs = segments_for(list, std::max({nw, ne, se, sw}));
  // The fill goes first so that the stroke lies on top of it.
  if (s.fill != Color32::transparent()) fill_convex(list, rounded_rect_outline(r, nw, ne, se, sw, segs), to_imgui_color(s.fill));
  if (s.stroke.is_empty()) return;
  const float w = s.stroke.width;
  float offset = 0.0f;  // of the stroke's centre line from the edge
  // Moves the centre line in by half the width, which puts the stroke's outer side on the edge.
  if (s.stroke_kind == StrokeKind::Inside) offset = -w / 2.0f;
  if (s.stroke_kind == StrokeKind::Outside) offset = w / 2.0f;
  // Shrinking the outline by such a stroke would leave it no width or height, or a negative one.
  if (s.stroke_kind == StrokeKind::Inside && (w >= r.width() || w >= r.height())) {
    // The stroke covers the whole rectangle.
    fill_convex(list, rounded_rect_outline(r, nw, ne, se, sw, segs), to_imgui_color(s.stroke.color));
    return;
  }
  // Rounded corners follow the moved line, sharp ones stay sharp. With a stroke of 2, a radius of
  // 3 becomes 2 inside and 4 outside.
  auto adjust = [&](float radius) { return radius > 0.0f ? std::max(0.0f, radius + offset) : 0.0f; };
  const Rect sr = r.expand(offset);
  stroke_polyline(list, rounded_rect_outline(sr, adjust(nw), adjust(ne), adjust(se), adjust(sw), segs), true, s.stroke);
}

std::vector<Vec2> circle_points(const ImDrawList& list, Vec2 c, float r) {
  // At least 8 points, so that small circles still look round.
  const int n = std::max(8, list._CalcCircleAutoSegmentCount(r));
  std::vector<Vec2> pts(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Rising angles run clockwise on screen, and i stops before n so that the first point is not
    // repeated.
    const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(n);
    pts[static_cast<size_t>(i)] = {c.x + r * std::cos(a), c.y + r * std::sin(a)};
  }
  return pts;
}

void emit_circle(ImDrawList& list, const CircleShape& s) {
  // The negated comparison also rejects a NaN radius.
  if (!(s.radius > 0.0f) || !std::isfinite(s.radius) || !s.center.is_finite()) return;
  const auto pts = circle_points(list, s.center, s.radius);
  if (s.fill != Color32::transparent()) fill_convex(list, pts, to_imgui_color(s.fill));
  // Needs no check of its own: stroke_polyline() drops empty strokes.
  stroke_polyline(list, pts, true, s.stroke);
}

void emit_mesh(ImDrawList& list, const MeshShape& m) {
  if (m.indices.empty() || m.vertices.empty()) return;
  const ImVec2 white = list._Data->TexUvWhitePixel;
  auto write_vertex = [&](const Vertex& v) {
    list.PrimWriteVtx(im(v.pos), m.font_texture ? im(v.uv) : white, to_imgui_color(v.color));
  };
  // Small meshes go in as they are; large ones are split so that one draw
  // command never needs more vertices than 16-bit indices can reach.
  constexpr size_t kDirectLimit = 60000;
  if (m.vertices.size() <= kDirectLimit) {
    list.PrimReserve(static_cast<int>(m.indices.size()), static_cast<int>(m.vertices.size()));
    const ImDrawIdx base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
    for (const Vertex& v : m.vertices) write_vertex(v);
    for (uint32_t i : m.indices) {
      // An index out of range is pointed at vertex 0 instead of being skipped, since the reserved
      // number of indices has to be written.
      list.PrimWriteIdx(static_cast<ImDrawIdx>(base + (i < m.vertices.size() ? i : 0)));
    }
    return;
  }
  constexpr size_t kTrianglesPerChunk = 15000;
  // Each chunk gives every triangle corner its own vertex, so indices need no remapping: 15000
  // triangles make 45000 vertices, within 16 bits.
  for (size_t t = 0; t + 2 < m.indices.size(); t += kTrianglesPerChunk * 3) {
    // Rounds down to whole triangles: of 100 indices, 99 are used.
    const size_t end = std::min(m.indices.size() - m.indices.size() % 3, t + kTrianglesPerChunk * 3);
    list.PrimReserve(static_cast<int>(end - t), static_cast<int>(end - t));
    const ImDrawIdx base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
    for (size_t k = t; k < end; ++k) {
      const uint32_t i = m.indices[k];
      write_vertex(m.vertices[i < m.vertices.size() ? i : 0]);
      list.PrimWriteIdx(static_cast<ImDrawIdx>(base + (k - t)));
    }
  }
}

void emit_text(ImDrawList& list, const TextShape& s, const Fonts& fonts) {
  if (!s.galley) return;
  const Galley& g = *s.galley;
  ImFont* font = fonts.resolve(g.font);
  const uint32_t col = to_imgui_color(s.color);
  // Without a font the underlines are left out as well.
  if (font == nullptr) return;
  for (size_t i = 0; i < g.rows.size(); ++i) {
    const Galley::Row& row = g.rows[i];
    // Rows are spaced by the galley's row height, so the drawing agrees with the measured layout.
    const Vec2 p = s.pos + Vec2(0.0f, g.row_height * static_cast<float>(i));
    if ((col >> 24) != 0 && !row.text.empty())
      list.AddText(font, g.font.size, im(p), col, row.text.data(), row.text.data() + row.text.size());
    // Tested apart from the text colour, so an underline can show under transparent text.
    if (!s.underline.is_empty() && row.width > 0.0f) {
      // Raised by half its width so that it stays within the row: 2 wide in a row from 10 to 26,
      // it covers 24 to 26.
      const float y = p.y + g.row_height - s.underline.width / 2.0f;
      stroke_polyline(list, {Vec2(p.x, y), Vec2(p.x + row.width, y)}, false, s.underline);
    }
  }
}

void emit_imgui_draw(ImDrawList& list, const ImGuiDrawShape& s, const Rect& clip) {
  for (const auto& cmd : s.commands) {
    if (cmd.indices.empty()) continue;
    // Intersected by hand because push_pixel_clip() replaces the clip set by emit_shape.
    const Rect c = cmd.clip.intersect(clip);
    if (!c.is_positive()) continue;
    push_pixel_clip(list, c);
    // Remembered before the push, which changes the header, so that the pop below matches it.
    const bool other_texture = cmd.texture != list._CmdHeader.TextureId;
    if (other_texture) list.PushTextureID(cmd.texture);
    // The commands share one vertex list; this copies just the vertices one command uses, numbered
    // by first use. Indices 7, 9, 7 copy vertices 7 and 9 and become 0, 1, 0.
    std::unordered_map<uint32_t, uint32_t> remap;
    std::vector<uint32_t> order;
    for (uint32_t i : cmd.indices) {
      if (i >= s.vertices.size()) continue;
      if (remap.emplace(i, static_cast<uint32_t>(order.size())).second) order.push_back(i);
    }
    // The bound keeps the new indices within 16 bits.
    if (order.size() < 60000) {
      list.PrimReserve(static_cast<int>(cmd.indices.size()), static_cast<int>(order.size()));
      const ImDrawIdx base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
      for (uint32_t i : order) {
        const auto& v = s.vertices[i];
        // The colour is already in ImGui's packed form, so it is not converted like those of the
        // other shapes.
        list.PrimWriteVtx(im(v.pos), im(v.uv), v.color);
      }
      for (uint32_t i : cmd.indices) {
        auto it = remap.find(i);
        // Indices that were out of range have no entry and use the first copied vertex, which
        // keeps the reserved count.
        list.PrimWriteIdx(static_cast<ImDrawIdx>(base + (it != remap.end() ? it->second : 0)));
      }
    }
    if (other_texture) list.PopTextureID();
    list.PopClipRect();
  }
}

// Holds references, so it must not outlive the visit in emit_shape. Only ImGui drawings need
// `clip`, as they set clip rectangles of their own.
struct EmitVisitor {
  ImDrawList& list;
  const Fonts& fonts;
  const Rect& clip;
  void operator()(const NoopShape&) const {}
  void operator()(const RectShape& s) const { emit_rect(list, s); }
  void operator()(const CircleShape& s) const { emit_circle(list, s); }
  void operator()(const LineSegmentShape& s) const { stroke_polyline(list, {s.a, s.b}, false, s.stroke); }
  void operator()(const PathShape& s) const {
    // An open path is stroked but not filled, even when it has a fill colour.
    if (s.closed && s.fill != Color32::transparent()) fill_path(list, s.points, s.fill);
    stroke_polyline(list, s.points, s.closed, s.stroke);
  }
  void operator()(const MeshShape& s) const { emit_mesh(list, s); }
  void operator()(const TextShape& s) const { emit_text(list, s, fonts); }
  void operator()(const ImGuiDrawShape& s) const { emit_imgui_draw(list, s, clip); }
};

}  // namespace

// Returns 4 × (segments + 1) points, clockwise on screen from the left end of the top-left corner.
std::vector<Vec2> rounded_rect_outline(const Rect& rect, float nw, float ne, float se, float sw, int corner_segments) {
  // Kept at 0 or more, because std::clamp is undefined when its upper bound is below the lower
  // one, as it would be for an inverted rectangle.
  const float max_r = std::max(0.0f, std::min(rect.width(), rect.height()) / 2.0f);
  nw = std::clamp(nw, 0.0f, max_r);
  ne = std::clamp(ne, 0.0f, max_r);
  se = std::clamp(se, 0.0f, max_r);
  sw = std::clamp(sw, 0.0f, max_r);
  std::vector<Vec2> out;
  const int segs = std::max(1, corner_segments);
  out.reserve(static_cast<size_t>(4 * (segs + 1)));
  // Sweeps a quarter turn from a0. With y pointing down, kPi points left and 1.5 kPi up, so the
  // top-left corner runs from its left side to its top.
  auto corner = [&](Vec2 centre, float r, float a0) {
    if (r <= 0.0f) {
      // A sharp corner still contributes the same number of points, so that
      // outlines of different radii can be joined point by point.
      for (int i = 0; i <= segs; ++i) out.push_back(centre);
      return;
    }
    for (int i = 0; i <= segs; ++i) {
      const float a = a0 + (kPi / 2.0f) * static_cast<float>(i) / static_cast<float>(segs);
      out.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
    }
  };
  corner({rect.min.x + nw, rect.min.y + nw}, nw, kPi);
  corner({rect.max.x - ne, rect.min.y + ne}, ne, 1.5f * kPi);
  corner({rect.max.x - se, rect.max.y - se}, se, 0.0f);
  corner({rect.min.x + sw, rect.max.y - sw}, sw, 0.5f * kPi);
  return out;
}

// Compares the direction of the turn at each corner; a left and a right turn together mean
// concave. Fewer than four points cannot be concave.
bool is_convex(const std::vector<Vec2>& pts) {
  const size_t n = pts.size();
  if (n < 4) return true;
  int sign = 0;
  for (size_t i = 0; i < n; ++i) {
    const Vec2 a = pts[i];
    const Vec2 b = pts[(i + 1) % n];
    const Vec2 c = pts[(i + 2) % n];
    const float cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
    // Nearly straight corners have no clear direction and must not decide the result.
    if (std::fabs(cross) < 1e-6f) continue;
    const int s = cross > 0.0f ? 1 : -1;
    if (sign == 0) sign = s;
    else if (s != sign) return false;
  }
  return true;
}

// Ear clipping: cuts off one corner at a time whose triangle holds no other point. A simple
// outline of n points gives n - 2 triangles, so an L of six gives four.
std::vector<uint32_t> triangulate_polygon(const std::vector<Vec2>& input) {
  std::vector<uint32_t> tris;
  const size_t n = input.size();
  if (n < 3) return tris;
  // The order is reversed in this list, not in the points, so the result still indexes the
  // caller's outline.
  std::vector<uint32_t> idx(n);
  for (size_t i = 0; i < n; ++i) idx[i] = static_cast<uint32_t>(i);
  // Ear clipping works on counter-clockwise (mathematical) order.
  if (signed_area(input) < 0.0f) std::reverse(idx.begin(), idx.end());
  auto cross = [&](uint32_t a, uint32_t b, uint32_t c) {
    const Vec2 p = input[a], q = input[b], r = input[c];
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  };
  // Points on an edge count as inside, so a corner that touches another point is not cut.
  auto inside = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t p) {
    return cross(a, b, p) >= 0.0f && cross(b, c, p) >= 0.0f && cross(c, a, p) >= 0.0f;
  };
  size_t guard = 0;
  // A second bound on the loop; a round either removes one corner or returns.
  while (idx.size() > 3 && guard < n * n) {
    ++guard;
    bool clipped = false;
    for (size_t i = 0; i < idx.size(); ++i) {
      // Adding the size first keeps the unsigned index from wrapping below zero at i = 0.
      const uint32_t a = idx[(i + idx.size() - 1) % idx.size()];
      const uint32_t b = idx[i];
      const uint32_t c = idx[(i + 1) % idx.size()];
      if (cross(a, b, c) <= 0.0f) continue;  // reflex or flat corner
      bool ear = true;
      for (uint32_t p : idx) {
        if (p == a || p == b || p == c) continue;
        if (inside(a, b, c, p)) {
          ear = false;
          break;
        }
      }
      if (!ear) continue;
      tris.insert(tris.end(), {a, b, c});
      // Joins a to c directly. The positions after it shift, so the scan starts over.
      idx.erase(idx.begin() + static_cast<long>(i));
      clipped = true;
      break;
    }
    if (!clipped) {
      // Self-intersecting or degenerate outline: fan out what is left rather
      // than drop it.
      for (size_t i = 1; i + 1 < idx.size(); ++i) tris.insert(tris.end(), {idx[0], idx[i], idx[i + 1]});
      return tris;
    }
  }
  // The last three corners are the final triangle and need no test.
  if (idx.size() == 3) tris.insert(tris.end(), {idx[0], idx[1], idx[2]});
  return tris;
}

void emit_shape(ImDrawList& list, const ClippedShape& cs, const Fonts& fonts) {
  // An empty clip would hide the whole shape, so it is skipped before anything is pushed.
  if (!cs.clip.is_positive()) return;
  push_pixel_clip(list, cs.clip);
  std::visit(EmitVisitor{list, fonts, cs.clip}, cs.shape);
  list.PopClipRect();
}

}  // namespace orvik
