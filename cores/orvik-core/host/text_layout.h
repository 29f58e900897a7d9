#pragma once
// Fonts by family name and text layout: one line, wrapped to a width, or
// shortened with an ellipsis.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "orvik-core/host/font_set.h"
#include "orvik-core/host/shape.h"

struct ImFont;
struct ImFontAtlas;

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

// A window's fonts. Families come from the font set (FontSet::defaults() plus
// what add_font adds) and are rasterised by FreeType into ImGui's font atlas,
// one ImGui font per family and whole pixel size, with the glyphs of printable
// ASCII; every other character is rasterised only once some text in that
// family and size has asked for it.
// The atlas can only change between frames: update_atlas does that (the GUI
// shell calls it before every frame through HostApp) and the texture is then
// uploaded again. Until then, text uses the nearest size already there, and
// characters not yet in the atlas show as the font's fallback glyph.
// GUI thread only.
class Fonts {
 public:
  Fonts();
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  // Names a ready-made ImGui font for a family. It is used as it is, scaled
  // to every size, ahead of the font set's family of that name.
  void set_family(const std::string& name, ImFont* font) { families_[name] = font; }

  // The add-font request: `data` as font `name`, placed first or last in each
  // family named. Ignored (false) when the name is already in the font set;
  // otherwise the font is rasterised from the next atlas update on.
  bool add_font(const std::string& name, FontData data, const std::vector<FontFamilyPlacement>& placements);
  const FontSet& font_set() const { return set_; }

  // The font of a family at the default size (see resolve(FontId)).
  ImFont* resolve(const std::string& family) const;
  // The ImGui font to draw `font` with: the family's ready-made font, else the
  // family's font of that size in the atlas (the nearest size while that one is
  // not rasterised yet), else the proportional family's, else ImGui's default
  // font. Asking for a size not in the atlas puts it there at the next update.
  ImFont* resolve(const FontId& font) const;
  bool has_family(const std::string& name) const;

  float row_height(const FontId& font) const { return font.size; }
  // Width of one line of text (line breaks are not interpreted).
  float text_width(std::string_view text, const FontId& font) const;

  std::shared_ptr<const Galley> layout(std::string_view text, const FontId& font, Color32 color,
                                       const TextWrap& wrap = TextWrap::none()) const;

  // Asks for the characters of `text` in `font`: those the atlas lacks are
  // rasterised at the next update. Layout and measuring do this themselves.
  void request_glyphs(std::string_view text, const FontId& font) const;
  // Characters that every family and size carries from the next atlas update
  // on, whether or not text asked for them yet: the symbols an interface
  // draws everywhere and the names of its languages, which must never show
  // as the fallback glyph for the frame before their first request is met.
  void add_common_glyphs(std::string_view text);
  // Whether text asked for characters or sizes that the atlas, once built by
  // update_atlas, lacks.
  bool atlas_outdated() const { return atlas_built_ && outdated_; }
  // Rebuilds the atlas with every family, size and character asked for so
  // far. Outside an ImGui frame only. True when the atlas was rebuilt (its
  // texture must be uploaded again); ImGui's own widgets then draw with the
  // proportional family at the default size.
  bool update_atlas(ImFontAtlas& atlas);

  // The size the one-argument resolve and ImGui's own widgets use.
  static constexpr float kDefaultSize = 13.0f;

 private:
  struct Baked;
  struct Face;
  using SizeKey = std::pair<std::string, int>;  // family, whole pixels

  ImFont* find_font(const FontId& font) const;
  Baked* want(const FontId& font) const;
  const Face& face(const std::string& name, const FontData& data);

  std::map<std::string, ImFont*> families_;  // ready-made fonts
  FontSet set_;
  // Mutable: resolving and laying out text (const) record what the next
  // atlas update must rasterise.
  mutable std::map<SizeKey, std::unique_ptr<Baked>> baked_;
  mutable bool outdated_ = true;
  std::set<uint32_t> common_;  // see add_common_glyphs
  bool atlas_built_ = false;
  bool set_changed_ = true;
  std::map<std::string, std::unique_ptr<Face>> faces_;  // FreeType facts of each font, by name
  ImFont* imgui_default_ = nullptr;                     // what update_atlas made ImGui's default font
};

// Byte offset of the start of the UTF-8 character that ends before `pos`.
size_t utf8_prev_boundary(std::string_view text, size_t pos);

}  // namespace orvik
