#pragma once
// What a painter records: plain value shapes in points with premultiplied
// colours. Shapes are collected per layer during a pass and converted into
// ImGui draw lists at its end; a test can read them back from the shape log.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "orvik-core/host/color.h"
#include "orvik-core/host/geometry.h"

namespace orvik {

// Corner radii in whole points, one per corner.
struct CornerRadius {
  uint8_t nw = 0, ne = 0, sw = 0, se = 0;

  static constexpr CornerRadius same(uint8_t r) { return {r, r, r, r}; }
  // Rounded to the nearest whole point (halves away from zero), 0..255.
  static CornerRadius same_f(float r);
  constexpr bool is_same() const { return nw == ne && ne == sw && sw == se; }
  constexpr bool is_zero() const { return nw == 0 && ne == 0 && sw == 0 && se == 0; }
  constexpr bool operator==(const CornerRadius&) const = default;
};

struct Stroke {
  float width = 0.0f;
  Color32 color;
  constexpr Stroke() = default;
  constexpr Stroke(float w, Color32 c) : width(w), color(c) {}
  bool is_empty() const { return !(width > 0.0f) || color == Color32::transparent(); }
  constexpr bool operator==(const Stroke&) const = default;
};

// Where a rectangle's stroke lies relative to its edge.
enum class StrokeKind : uint8_t { Inside, Middle, Outside };

// A soft drop shadow: the rectangle moved by `offset`, grown by `spread` and
// blurred over `blur` points.
struct Shadow {
  Vec2 offset;
  float blur = 0.0f;
  float spread = 0.0f;
  Color32 color;
  constexpr bool operator==(const Shadow&) const = default;
};

struct RectShape {
  Rect rect;
  CornerRadius corner_radius;
  Color32 fill;
  Stroke stroke;
  StrokeKind stroke_kind = StrokeKind::Inside;
  float blur_width = 0.0f;  // > 0: a soft shape (a drop shadow)
  bool is_shadow() const { return blur_width > 0.0f; }
};

struct CircleShape {
  Vec2 center;
  float radius = 0.0f;
  Color32 fill;
  Stroke stroke;  // centred on the circle
};

struct LineSegmentShape {
  Vec2 a;
  Vec2 b;
  Stroke stroke;
};

// An open or closed polyline; a closed one may be filled (concave outlines
// are triangulated). The stroke is centred on the path.
struct PathShape {
  std::vector<Vec2> points;
  bool closed = false;
  Color32 fill;
  Stroke stroke;
};

struct Vertex {
  Vec2 pos;
  Vec2 uv;  // only read for meshes textured with the font atlas
  Color32 color;
};

// Triangles with a colour per vertex.
struct MeshShape {
  std::vector<uint32_t> indices;  // three per triangle
  std::vector<Vertex> vertices;
  bool font_texture = false;      // sample the font atlas instead of plain colour
};

struct FontId {
  float size = 14.0f;
  std::string family = "proportional";
  bool operator==(const FontId&) const = default;
};

// Laid out text: rows of text measured in a font.
struct Galley {
  struct Row {
    std::string text;
    float width = 0.0f;
  };
  std::vector<Row> rows;
  FontId font;
  Color32 color;
  float row_height = 0.0f;
  Vec2 size;            // width of the widest row, height of all rows
  bool elided = false;  // text was cut and ended with an ellipsis
  bool wrapped = false; // at least one line was broken to fit
  std::string source;   // the text before layout
};

struct TextShape {
  Vec2 pos;  // top-left of the first row
  std::shared_ptr<const Galley> galley;
  Color32 color;  // the colour drawn (the galley's unless overridden)
  Stroke underline;
};

// ImGui's own drawing of a widget embedded in a region (text editors), kept
// in place between the shapes painted before and after it.
struct ImGuiDrawShape {
  struct Command {
    Rect clip;
    void* texture = nullptr;
    std::vector<uint32_t> indices;  // into `vertices`
  };
  struct RawVertex {
    Vec2 pos;
    Vec2 uv;
    uint32_t color;  // ImGui's straight-alpha packed colour
  };
  std::vector<RawVertex> vertices;
  std::vector<Command> commands;
};

// A reserved slot that is filled later, or nothing.
struct NoopShape {};

using Shape = std::variant<NoopShape, RectShape, CircleShape, LineSegmentShape, PathShape, MeshShape, TextShape,
                           ImGuiDrawShape>;

// The screen-space bounds a shape may paint into (for culling and tests).
Rect shape_bounds(const Shape& shape);

// Every colour of the shape faded by `factor` (Color32::gamma_multiply).
void fade_shape(Shape& shape, float factor);

}  // namespace orvik
