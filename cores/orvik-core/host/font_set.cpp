/*
 * Stores each font's data once under its name and lets families refer to it by that name, in order
 * of preference.
 */
#include "orvik-core/host/font_set.h"

#include <algorithm>

extern "C" {
extern const std::uint8_t orvik_font_dejavu_sans[];
extern const std::uint8_t orvik_font_dejavu_sans_end[];
extern const std::uint8_t orvik_font_dejavu_sans_mono[];
extern const std::uint8_t orvik_font_dejavu_sans_mono_end[];
}

namespace orvik {

std::optional<FontVariation> FontVariation::make(std::string_view tag, float value) {
  if (tag.size() != 4) return std::nullopt;
  FontVariation v;
  std::copy(tag.begin(), tag.end(), v.tag.begin());
  v.value = value;
  return v;
}

bool FontSet::add(const std::string& name, FontData data, const std::vector<FontFamilyPlacement>& placements) {
  if (fonts.count(name) != 0) return false;
  fonts.emplace(name, std::move(data));
  for (const FontFamilyPlacement& p : placements) {
    std::vector<std::string>& list = families[p.family];
    // A family listed twice in `placements` keeps the font where the first entry put it; the later
    // priority is ignored.
    if (std::find(list.begin(), list.end(), name) != list.end()) continue;
    if (p.priority == FontPriority::Highest) {
      // Adding b as Highest to {a} gives {b, a}, so b's glyphs now win.
      list.insert(list.begin(), name);
    } else {
      list.push_back(name);
    }
  }
  return true;
}

const FontSet& FontSet::defaults() {
  // Built on the first call; concurrent first callers wait until it is complete.
  static const FontSet set = [] {
    FontSet s;
    FontData sans;
    // The end symbol is the one-past-the-last pointer, which gives the span its size.
    sans.bytes = std::span<const uint8_t>(orvik_font_dejavu_sans, orvik_font_dejavu_sans_end);
    FontData mono;
    mono.bytes = std::span<const uint8_t>(orvik_font_dejavu_sans_mono, orvik_font_dejavu_sans_mono_end);
    s.add("dejavu-sans", sans, {{"proportional", FontPriority::Lowest}});
    s.add("dejavu-sans-mono", mono, {{"monospace", FontPriority::Lowest}});
    return s;
  }();
  return set;
}

}  // namespace orvik
