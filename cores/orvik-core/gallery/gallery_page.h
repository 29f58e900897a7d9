#pragma once
// A page of the kit gallery: one component family drawn in the dark and the
// light style side by side, with the pixels its screenshot must show.
// Each page lives in its own gallery/<name>_page.cpp and registers itself with
// a static GalleryPageRegistration, so pages can be added without touching
// the gallery's main program.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orvik-core/host/style.h"
#include "orvik-core/host/ui.h"

namespace orvik::gallery {

constexpr float kPanelWidth = 520.0f;
constexpr float kHeight = 660.0f;

// One pixel the screenshot must show: a position in window pixels and a test
// on its RGB(A) bytes.
struct Sample {
  std::string what;
  int x, y;
  std::function<bool(const uint8_t*)> ok;
};

bool near(const uint8_t* px, int r, int g, int b, int tol = 8);
int luminance(const uint8_t* px);

struct GalleryPage {
  std::string name;
  // Draws one panel (the dark one at x0 = 0, the light one at x0 = kPanelWidth)
  // inside `root`; the panel's background is already painted.
  std::function<void(Ui& root, float x0, StylePtr style, bool dark)> draw;
  // Called once with the screenshot; adds the pixels to check. May be empty.
  std::function<void(std::vector<Sample>& samples, const uint8_t* rgba, int width, int height)> samples;
  // Frames to render before the screenshot (transitions, measured popups).
  int frames_before_shot = 6;
  // With --script: called at the start of every frame with the frame's
  // number (from 0); it feeds real window events (SDL_PushEvent) that the
  // shell delivers like a user's. The scripted screenshot is taken after
  // `frames_before_scripted_shot` frames.
  std::function<void(Context& ctx, uint64_t frame)> script = nullptr;
  int frames_before_scripted_shot = 0;
};

std::vector<GalleryPage>& gallery_pages();

struct GalleryPageRegistration {
  explicit GalleryPageRegistration(GalleryPage page) { gallery_pages().push_back(std::move(page)); }
};

}  // namespace orvik::gallery
