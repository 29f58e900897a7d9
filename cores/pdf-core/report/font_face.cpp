/*
 * Wraps FreeType so that callers see only glyph ids, font units and raw table bytes. A FontReader
 * holds the library, and FontFace::open makes a face from it and notes which character maps are
 * Unicode, for glyph_for to try in turn. Bounding box and vertical metrics are read directly from
 * the tables at fixed offsets, with missing fields read as 0. Each face owns its FreeType handle,
 * which moves with it; a moved-from face may only be destroyed or assigned to.
 */
#include "pdf-core/report/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <cstring>
#include <utility>

namespace quillon {

namespace {

FT_Library lib(void* p) { return static_cast<FT_Library>(p); }
FT_Face face_of(void* p) { return static_cast<FT_Face>(p); }

// Big-endian field of a raw table; 0 when the table is too short.
int read_i16(const std::vector<std::uint8_t>& t, std::size_t offset) {
  if (offset + 2 > t.size()) return 0;
  // The cast to 16 signed bits restores negative values: bytes FF 38 give 0xFF38, which is -200.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>((t[offset] << 8) | t[offset + 1]));
}

unsigned read_u16(const std::vector<std::uint8_t>& t, std::size_t offset) {
  if (offset + 2 > t.size()) return 0;
  return static_cast<unsigned>((t[offset] << 8) | t[offset + 1]);
}

}  // namespace

FontReader::FontReader() {
  FT_Library library = nullptr;
  // A failed start leaves library_ null, so ok() is false and open() returns nothing instead of a
  // face.
  if (FT_Init_FreeType(&library) == 0) library_ = library;
}

FontReader::~FontReader() {
  if (library_ != nullptr) FT_Done_FreeType(lib(library_));
}

std::optional<FontFace> FontFace::open(FontReader& reader, std::span<const std::uint8_t> data,
                                       unsigned face_index) {
  if (!reader.ok() || data.empty()) return std::nullopt;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(lib(reader.library_), data.data(), static_cast<FT_Long>(data.size()),
                         static_cast<FT_Long>(face_index), &face) != 0) {
    return std::nullopt;
  }
  // Raw table access needs an sfnt font, and callers divide by units_per_em, so zero is refused
  // here.
  if (!FT_IS_SFNT(face) || face->units_per_EM == 0) {
    FT_Done_Face(face);
    return std::nullopt;
  }
  // From here on `result` owns the handle, so an exception while the list grows still releases it.
  FontFace result(face);
  for (int i = 0; i < face->num_charmaps; ++i) {
    const FT_CharMap cm = face->charmaps[i];
    const bool unicode = cm->platform_id == 0 || (cm->platform_id == 3 && cm->encoding_id == 1) ||
                         (cm->platform_id == 3 && cm->encoding_id == 10 && FT_Get_CMap_Format(cm) == 12);
    if (unicode) result.unicode_charmaps_.push_back(i);
  }
  return result;
}

FontFace::FontFace(void* face) : face_(face) {}

// Nulling the source keeps its destructor from releasing the same handle a second time.
FontFace::FontFace(FontFace&& other) noexcept
    : face_(std::exchange(other.face_, nullptr)), unicode_charmaps_(std::move(other.unicode_charmaps_)) {}

FontFace& FontFace::operator=(FontFace&& other) noexcept {
  if (this != &other) {
    if (face_ != nullptr) FT_Done_Face(face_of(face_));
    face_ = std::exchange(other.face_, nullptr);
    unicode_charmaps_ = std::move(other.unicode_charmaps_);
  }
  return *this;
}

FontFace::~FontFace() {
  if (face_ != nullptr) FT_Done_Face(face_of(face_));
}

unsigned FontFace::units_per_em() const { return face_of(face_)->units_per_EM; }

std::array<int, 4> FontFace::head_bbox() const {
  const auto head = table(font_tag('h', 'e', 'a', 'd'));
  if (!head) return {0, 0, 0, 0};
  return {read_i16(*head, 36), read_i16(*head, 38), read_i16(*head, 40), read_i16(*head, 42)};
}

// Not const because it changes the face's selected character map. It selects a map before each
// lookup, so nothing depends on which one an earlier call left active.
std::uint32_t FontFace::glyph_for(char32_t character) {
  FT_Face face = face_of(face_);
  for (int index : unicode_charmaps_) {
    // A subtable the engine cannot select (a variation-sequence table) maps nothing.
    if (FT_Set_Charmap(face, face->charmaps[index]) != 0) continue;
    const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(character));
    if (glyph != 0) return glyph;
  }
  return 0;
}

int FontFace::advance(std::uint32_t glyph) const {
  FT_Fixed value = 0;
  // FT_LOAD_NO_SCALE makes the result plain font units instead of 16.16 fixed-point pixels, so no
  // size has to be set and the cast loses no fraction.
  if (FT_Get_Advance(face_of(face_), glyph, FT_LOAD_NO_SCALE, &value) != 0) return 0;
  return static_cast<int>(value);
}

FontTypoMetrics FontFace::typographic_metrics() const {
  const auto os2 = table(font_tag('O', 'S', '/', '2')).value_or(std::vector<std::uint8_t>{});
  const auto hhea = table(font_tag('h', 'h', 'e', 'a')).value_or(std::vector<std::uint8_t>{});
  const unsigned version = read_u16(os2, 0);
  const unsigned fs_selection = read_u16(os2, 62);
  const int typo_ascender = read_i16(os2, 68);
  const int typo_descender = read_i16(os2, 70);
  const int win_ascent = static_cast<int>(read_u16(os2, 74));
  const int win_descent = static_cast<int>(read_u16(os2, 76));

  FontTypoMetrics m;
  // Bit 7 of fsSelection, defined from OS/2 version 4, asks for the typographic values. Otherwise
  // ascender and descender each fall back separately from hhea to typo to win when they are 0. The
  // win descent counts downwards as a positive number, hence its minus sign: 300 becomes -300.
  const bool use_typo = version >= 4 && os2.size() >= 64 && (fs_selection & 0x80) != 0;
  if (use_typo) {
    m.ascender = typo_ascender;
    m.descender = typo_descender;
  } else {
    m.ascender = read_i16(hhea, 4);
    if (m.ascender == 0) m.ascender = typo_ascender;
    if (m.ascender == 0) m.ascender = win_ascent;
    m.descender = read_i16(hhea, 6);
    if (m.descender == 0) m.descender = typo_descender;
    if (m.descender == 0) m.descender = -win_descent;
  }
  // The cap height field exists from OS/2 version 2 and ends at byte 90; without it the ascender
  // chosen above stands in.
  m.cap_height = (version >= 2 && os2.size() >= 90) ? read_i16(os2, 88) : m.ascender;
  return m;
}

bool FontFace::has_table(std::uint32_t tag) const {
  FT_ULong length = 0;
  return FT_Load_Sfnt_Table(face_of(face_), tag, 0, nullptr, &length) == 0;
}

std::optional<std::vector<std::uint8_t>> FontFace::table(std::uint32_t tag) const {
  FT_ULong length = 0;
  // The first call, with no buffer and length 0, only asks for the size; the second fills the
  // bytes. The result is a copy, independent of the face.
  if (FT_Load_Sfnt_Table(face_of(face_), tag, 0, nullptr, &length) != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(length);
  if (length > 0 && FT_Load_Sfnt_Table(face_of(face_), tag, 0, bytes.data(), &length) != 0) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace quillon
