#pragma once
// The furniture of the undecorated window: the three round window controls
// at the right end of the title bar (glyphs on hover), the window's corner
// radius and maximised/fullscreen state, the resize band along the edges and
// corners, the title bar's move area, and the width of a row of texts in the
// button font. Moving and resizing start from the press itself: the window
// system asks the shell's hit test, which follows the zones declared here
// each pass (moving the window by hand does not work on Wayland).
// GUI thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "orvik-core/host/ui.h"
#include "orvik-core/i18n/catalog.h"

namespace orvik {

using quillon::CursorShape;
using quillon::ResizeDirection;

enum class WindowControl : uint8_t { Close = 0, Minimize = 1, Maximize = 2 };

// The controls' texts (tooltips and accessible names), borrowed from the kit
// catalogue.
struct WindowControlLabels {
  std::string_view close;
  std::string_view minimize;
  std::string_view maximize;
  std::string_view restore;
};

// Colours of the current look that the title bar draws with.
struct WindowControlColors {
  Color32 panel_fill;
  Color32 text_color;
  Color32 weak_text_color;
  Color32 selection_fill;  // the controls' keyboard-focus ring
  Color32 border_stroke;   // the title bar's bottom hairline
};

struct WindowState {
  bool maximized = false;
  bool fullscreen = false;
};

// Size of the strip the three controls take in the layout.
inline constexpr Vec2 kWindowControlStrip{55.0f, 26.0f};
// Square: an SDL2 window cannot be transparent, so a rounded corner would
// show the black of the window's own backing behind it.
inline constexpr float kWindowCornerRadius = 0.0f;

// Draws and handles minimize, maximize (restore while maximised) and close,
// left to right. True when close was clicked in this pass; closing is the
// caller's business. Minimize and maximize send their window commands.
bool show_window_controls(Ui& ui, const WindowControlColors& colors, bool maximized, bool window_focused,
                          const WindowControlLabels& labels);

// How one control shows in a pass.
struct WindowControlLook {
  bool pressed = false;  // the pointer is held down on it
  bool focused = false;  // it has keyboard focus
  bool glyph = false;    // its glyph shows (pointer over the strip or the control, or focus)
};
// The centre of the control drawn `index`-th (0 minimize, 1 maximize, 2 close) in `strip`.
Vec2 window_control_centre(const Rect& strip, int index);
WindowControl window_control_at(int index);
// Paints one control at `centre` without interacting (the gallery's state previews use it too).
void paint_window_control(const Painter& painter, WindowControl control, Vec2 centre, const WindowControlColors& colors,
                          bool maximized, bool window_focused, const WindowControlLook& look);

// The four texts in `language` (None reads as English).
WindowControlLabels label_window_control(Language language);
WindowControlColors read_window_control_colors(const Context& ctx);
// The same colours out of a given look.
WindowControlColors window_control_colors(const Visuals& visuals);
// A flag the window does not report counts as false.
WindowState read_window_state(const Context& ctx);
// 10, or 0 when the window is maximised or fullscreen.
uint8_t compute_window_corner_radius(const Context& ctx);

// The resize band, once per pass: declares the eight resize zones (12-point
// corner squares, 7-point edge bands) for the window system, shows the
// zone's resize cursor under the pointer and, on a primary press in a zone,
// stops any widget drag and calls `handler` with the direction. Does nothing
// in a maximised or fullscreen window.
void hit_test_window_edges(Context& ctx, const std::function<void(ResizeDirection)>& handler = {});
// Declares `drag_area` (the title bar's) as the place where a primary press
// hands the pointer to the window system, which moves the window with it;
// stops the kit's own drag when a press lands there in this pass.
void start_window_drag(Context& ctx, const Rect& drag_area);

// The sum of the texts' one-line widths in the button text style's font,
// plus 7 points on both sides of each and 1 between neighbours; 0 for none.
float measure_text_row_width(const Ui& ui, std::span<const std::string_view> texts);

// --- the rules underneath, exposed for tests ---

// The resize zone of `pointer` in the window's content rectangle, if any.
struct ResizeZone {
  ResizeDirection direction;
  CursorShape cursor;
};
std::optional<ResizeZone> window_resize_zone(const Rect& content, Vec2 pointer);
// A control's fill: its colour in a focused window, else 55555C; while
// pressed each colour channel × 0.8 (rounded) at alpha 204.
Color32 window_control_fill(WindowControl control, bool window_focused, bool pressed);
// The row width of texts already measured: sum + 14 × n + (n − 1), 0 for none.
float text_row_width(std::span<const float> widths);

}  // namespace orvik
