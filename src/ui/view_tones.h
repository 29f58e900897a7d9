#pragma once
// The views' fixed colours for what traffic is: direction, transfer class,
// errors and the scope strip's plot. Chosen by the resolved theme's dark flag
// alone; the application palette does not change them. Pure.
#include <array>
#include <cstddef>

#include "orvik-core/host/color.h"

namespace quillon {

// Slot numbers of the tones in use (6, 8 and 9 are unused).
enum class ViewTone : std::size_t {
  In = 0,  // also the neutral "data" tone
  Out = 1,
  Control = 2,
  Bulk = 3,
  Interrupt = 4,
  Isochronous = 5,
  Error = 7,
  PlotBackground = 10,
  PlotGrid = 11,
};

struct ViewTones {
  std::array<orvik::Color32, 12> slots{};

  orvik::Color32 operator[](ViewTone tone) const { return slots[static_cast<std::size_t>(tone)]; }
};

ViewTones make_view_tones(bool dark);

}  // namespace quillon
