#pragma once
// Reads what the report needs from a font file: glyph lookup through the
// Unicode character maps, advances and metrics in font units, raw tables.
// The font bytes are read in place and must outlive the face.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quillon {

// Owns one font engine instance; faces opened from it must be dropped first.
class FontReader {
 public:
  FontReader();
  ~FontReader();
  FontReader(const FontReader&) = delete;
  FontReader& operator=(const FontReader&) = delete;
  bool ok() const { return library_ != nullptr; }

 private:
  friend class FontFace;
  void* library_ = nullptr;
};

struct FontTypoMetrics {
  int ascender = 0;
  int descender = 0;
  int cap_height = 0;
};

class FontFace {
 public:
  static std::optional<FontFace> open(FontReader& reader, std::span<const std::uint8_t> data,
                                      unsigned face_index);
  FontFace(FontFace&&) noexcept;
  FontFace& operator=(FontFace&&) noexcept;
  ~FontFace();

  unsigned units_per_em() const;
  // xMin, yMin, xMax, yMax of the 'head' table.
  std::array<int, 4> head_bbox() const;
  // The glyph of a character from the first Unicode subtable (platform 0,
  // 3/1, or 3/10 in format 12, in table order) that maps it; 0 when none does.
  std::uint32_t glyph_for(char32_t character);
  // Horizontal advance in font units at the default instance; 0 when absent.
  int advance(std::uint32_t glyph) const;
  FontTypoMetrics typographic_metrics() const;
  bool has_table(std::uint32_t tag) const;
  std::optional<std::vector<std::uint8_t>> table(std::uint32_t tag) const;

 private:
  explicit FontFace(void* face);
  void* face_ = nullptr;
  std::vector<int> unicode_charmaps_;  // indices into the face's charmap list
};

constexpr std::uint32_t font_tag(char a, char b, char c, char d) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d));
}

}  // namespace quillon
