/*
 * Keeps the one list of pages, created on first use so static registrations can fill it, and the
 * shared pixel colour tests.
 */
#include "orvik-core/gallery/gallery_page.h"

#include <cstdlib>

namespace orvik::gallery {

std::vector<GalleryPage>& gallery_pages() {
  static std::vector<GalleryPage> pages;
  return pages;
}

bool near(const uint8_t* px, int r, int g, int b, int tol) {
  return std::abs(px[0] - r) <= tol && std::abs(px[1] - g) <= tol && std::abs(px[2] - b) <= tol;
}

int luminance(const uint8_t* px) { return (px[0] * 3 + px[1] * 6 + px[2]) / 10; }

}  // namespace orvik::gallery
