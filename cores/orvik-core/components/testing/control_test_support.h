#pragma once
// Helpers shared by the control tests: a region that carries a given theme,
// and readers for the shapes a frame painted.
#include <functional>
#include <string>
#include <vector>

#include "orvik-core/host/testing/harness.h"
#include "orvik-core/theme/test_support.h"
#include "orvik-core/theme/theme.h"

namespace orvik::testing {

// Runs `contents` in a child region of `ui` whose region theme is `theme`.
inline void with_theme(Ui& ui, const OrvikTheme& theme, const std::function<void(Ui&)>& contents,
                       bool disabled = false) {
  UiBuilder b;
  b.info = with_region_theme(UiStackInfo{}, ThemeSnapshot{ui.style(), theme});
  b.disabled = disabled;
  ui.scope(b, [&](Ui& child) { contents(child); });
}

inline OrvikTheme compact(OrvikTheme t) {
  t.comfortable = false;
  return t;
}
inline OrvikTheme no_motion(OrvikTheme t) {
  t.reduce_motion = true;
  return t;
}

// The painted shapes of kind T whose bounds lie inside `area` (grown by 4 for shadows).
template <class T>
std::vector<T> shapes_in(const FrameCapture& f, const Rect& area) {
  std::vector<T> out;
  for (const LoggedShape& s : f.shapes) {
    if (const T* t = std::get_if<T>(&s.shape)) {
      if (area.expand(4.0f).intersects(shape_bounds(s.shape))) out.push_back(*t);
    }
  }
  return out;
}

inline std::vector<RectShape> fills_in(const FrameCapture& f, const Rect& area) {
  std::vector<RectShape> out;
  for (const RectShape& r : shapes_in<RectShape>(f, area)) {
    if (!r.is_shadow() && r.fill.a != 0) out.push_back(r);
  }
  return out;
}
inline std::vector<RectShape> shadows_in(const FrameCapture& f, const Rect& area) {
  std::vector<RectShape> out;
  for (const RectShape& r : shapes_in<RectShape>(f, area)) {
    if (r.is_shadow()) out.push_back(r);
  }
  return out;
}
inline std::vector<std::string> texts_in(const FrameCapture& f, const Rect& area) {
  std::vector<std::string> out;
  for (const TextShape& t : shapes_in<TextShape>(f, area)) out.push_back(t.galley->source);
  return out;
}
// The painted text shape whose source is `text` (null when none).
inline std::optional<TextShape> text_shape(const FrameCapture& f, const std::string& text) {
  for (const LoggedShape& s : f.shapes) {
    if (const TextShape* t = std::get_if<TextShape>(&s.shape); t && t->galley->source == text) return *t;
  }
  return std::nullopt;
}
inline std::optional<LoggedShape> logged_text(const FrameCapture& f, const std::string& text) {
  for (const LoggedShape& s : f.shapes) {
    if (const TextShape* t = std::get_if<TextShape>(&s.shape); t && t->galley->source == text) return s;
  }
  return std::nullopt;
}
inline const WidgetInfo* widget_labelled(const FrameCapture& f, const std::string& label) {
  for (const WidgetInfo& w : f.widgets) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

}  // namespace orvik::testing
