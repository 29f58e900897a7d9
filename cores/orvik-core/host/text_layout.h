#pragma once
// Fonts by family name and text layout: one line, wrapped to a width, or
// shortened with an ellipsis.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvik-core/host/shape.h"

struct ImFont;

namespace orvik {

struct TextWrap {
  enum class Mode : uint8_t { None, Wrap, Elide };
  Mode mode = Mode::None;
  float max_width = std::numeric_limits<float>::infinity();
  // Elide: rows kept before the text is cut (at least 1). Wrap: 0 = unlimited.
  int max_rows = 0;

  static TextWrap none() { return {}; }
  static TextWrap wrap(float width) { return {Mode::Wrap, width, 0}; }
  static TextWrap elide(float width, int rows = 1) { return {Mode::Elide, width, rows < 1 ? 1 : rows}; }
};

class Fonts {
 public:
  // Names a font family. "proportional" and "monospace" fall back to
  // ImGui's default font until they are set.
  void set_family(const std::string& name, ImFont* font) { families_[name] = font; }
  // The font of a family: the family's, else the proportional family's, else
  // ImGui's default font.
  ImFont* resolve(const std::string& family) const;
  bool has_family(const std::string& name) const { return families_.count(name) != 0; }

  float row_height(const FontId& font) const { return font.size; }
  // Width of one line of text (line breaks are not interpreted).
  float text_width(std::string_view text, const FontId& font) const;

  std::shared_ptr<const Galley> layout(std::string_view text, const FontId& font, Color32 color,
                                       const TextWrap& wrap = TextWrap::none()) const;

 private:
  std::map<std::string, ImFont*> families_;
};

// Byte offset of the start of the UTF-8 character that ends before `pos`.
size_t utf8_prev_boundary(std::string_view text, size_t pos);

}  // namespace orvik
