#pragma once
// Sampled-pixel checks of a window screenshot for the window test programs:
// each names what it looks at, where, the colour expected there and how far
// each channel may stray. Results are printed a line each ("ok" or "FAIL").
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "orvik-core/host/color.h"

namespace quillon::testing {

struct PixelCheck {
  const char* what;
  int x, y;
  orvik::Color32 colour;
  int tolerance;
};

inline bool near(const std::uint8_t* px, orvik::Color32 c, int tolerance) {
  return std::abs(px[0] - c.r) <= tolerance && std::abs(px[1] - c.g) <= tolerance && std::abs(px[2] - c.b) <= tolerance;
}

// Samples every check in the RGBA image of `w` × `h` pixels; true when all hold.
inline bool run_pixel_checks(const std::vector<PixelCheck>& checks, const std::vector<std::uint8_t>& rgba, int w,
                             int h) {
  bool passed = true;
  for (const PixelCheck& c : checks) {
    if (c.x < 0 || c.y < 0 || c.x >= w || c.y >= h) {
      std::printf("FAIL %s: outside the image\n", c.what);
      passed = false;
      continue;
    }
    const std::uint8_t* px = rgba.data() + (static_cast<std::size_t>(c.y) * w + c.x) * 4;
    const bool ok = near(px, c.colour, c.tolerance);
    passed = passed && ok;
    std::printf("%s %s at (%d, %d): %d %d %d, expected %d %d %d\n", ok ? "ok  " : "FAIL", c.what, c.x, c.y, px[0],
                px[1], px[2], c.colour.r, c.colour.g, c.colour.b);
  }
  return passed;
}

}  // namespace quillon::testing
