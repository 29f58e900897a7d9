/*
 * Wraps font bytes linked into the program as spans between start and end symbols, without copying
 * them. Each function builds its descriptor on the first call and returns the same object for the
 * program's lifetime.
 */
#include "pdf-core/fonts/embedded_fonts.h"

extern "C" {
extern const std::uint8_t quillon_font_inter[];
extern const std::uint8_t quillon_font_inter_end[];
extern const std::uint8_t quillon_font_noto_cjk[];
extern const std::uint8_t quillon_font_noto_cjk_end[];
}

namespace quillon {

const BundledFont& bundled_inter_font() {
  static const BundledFont font{
      std::span<const std::uint8_t>(quillon_font_inter, quillon_font_inter_end), 0, "Inter"};
  return font;
}

const BundledFont& bundled_noto_sans_cjk_sc_font() {
  static const BundledFont font{
      std::span<const std::uint8_t>(quillon_font_noto_cjk, quillon_font_noto_cjk_end), 2,
      "NotoSansCJKsc-Regular"};
  return font;
}

}  // namespace quillon
