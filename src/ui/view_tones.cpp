/*
 * Fills the table of tone colours for a dark or a light theme, each tone written to the slot its
 * enum value names.
 */
#include "ui/view_tones.h"

#include <cstdint>

namespace quillon {
namespace {

// Each cast keeps the low eight bits: 0x38BDF8 gives 0x38, 0xBD and 0xF8.
constexpr orvik::Color32 rgb(std::uint32_t hex) {
  return orvik::Color32::from_rgb(static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                                  static_cast<std::uint8_t>(hex));
}

// The colour is given at full strength with its alpha apart, not already multiplied by it.
orvik::Color32 rgba(std::uint32_t hex, std::uint8_t alpha) {
  return orvik::Color32::from_rgba_unmultiplied(static_cast<std::uint8_t>(hex >> 16),
                                                static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex),
                                                alpha);
}

}  // namespace

ViewTones make_view_tones(bool dark) {
  // Slots without a tone keep the default colour from the array's initialiser.
  ViewTones t;
  auto set = [&](ViewTone tone, orvik::Color32 c) { t.slots[static_cast<std::size_t>(tone)] = c; };
  set(ViewTone::In, rgb(dark ? 0x38BDF8 : 0x0284C7));
  set(ViewTone::Out, rgb(dark ? 0xF5A642 : 0xB46008));
  set(ViewTone::Control, rgb(dark ? 0xA78BFA : 0x6D28D9));
  set(ViewTone::Bulk, rgb(dark ? 0x34D399 : 0x0F8A56));
  set(ViewTone::Interrupt, rgb(dark ? 0x38BDF8 : 0x0369A1));
  set(ViewTone::Isochronous, rgb(dark ? 0xFBBF24 : 0xA16207));
  set(ViewTone::Error, rgb(dark ? 0xF85C72 : 0xCC223A));
  set(ViewTone::PlotBackground, rgb(dark ? 0x0A0D11 : 0xEEF2F6));
  set(ViewTone::PlotGrid, dark ? rgba(0x94A3B8, 22) : rgba(0x475569, 24));
  return t;
}

}  // namespace quillon
