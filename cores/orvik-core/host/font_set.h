#pragma once
// What a window's fonts are made of: named fonts (static font file bytes, a
// face in the file, variation coordinates, glyph tweaks) and families, each an
// ordered list of font names where the first font that has a glyph wins. Plain
// values; the atlas that rasterises them is built by Fonts (text_layout.h).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvik {

// One coordinate on a variation axis of a variable font.
struct FontVariation {
  std::array<char, 4> tag{};
  float value = 0.0f;

  // Nothing when `tag` is not exactly four bytes (an invalid axis tag).
  static std::optional<FontVariation> make(std::string_view tag, float value);
  std::string_view tag_text() const { return {tag.data(), tag.size()}; }
  bool operator==(const FontVariation&) const = default;
};

// Small corrections applied when a font is rasterised.
struct FontTweak {
  float scale = 1.0f;            // of the font's size
  float y_offset_factor = 0.0f;  // glyphs moved down by this fraction of the size
  float y_offset = 0.0f;         // and by this many points
  bool operator==(const FontTweak&) const = default;
};

struct FontData {
  std::span<const uint8_t> bytes;  // the font file, static, never copied
  uint32_t face_index = 0;         // face inside a collection file
  FontTweak tweak;
  // Variable fonts: the instance to use. Axes the font does not have are
  // ignored; the named instance nearest to the coordinates is rasterised.
  std::vector<FontVariation> variations;
};

// Where a newly added font goes in a family.
enum class FontPriority : uint8_t { Highest, Lowest };

struct FontFamilyPlacement {
  std::string family;
  FontPriority priority = FontPriority::Lowest;
};

struct FontSet {
  std::map<std::string, FontData> fonts;                      // by font name
  std::map<std::string, std::vector<std::string>> families;  // family -> font names, first wins

  // Adds `data` as font `name` to each family at its priority. A name that is
  // already in the set is left alone: returns false and changes nothing.
  bool add(const std::string& name, FontData data, const std::vector<FontFamilyPlacement>& placements);

  // The toolkit's default fonts: DejaVu Sans in "proportional", DejaVu Sans
  // Mono in "monospace" (both compiled into the program).
  static const FontSet& defaults();
};

}  // namespace orvik
