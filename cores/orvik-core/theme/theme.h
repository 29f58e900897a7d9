#pragma once
// The kit's theme: fourteen colours and three flags that every component
// draws with, the dark and light presets, and how a theme reaches the window:
// installed into the toolkit's dark or light style (remembered under
// "orvik-theme"), attached to a region (the tag "orvik-scoped-theme"), and
// resolved for a region, always reconciled with the style the region really
// uses. GUI thread only.
#include <optional>

#include "orvik-core/host/color.h"
#include "orvik-core/host/style.h"
#include "orvik-core/theme/colors.h"

namespace orvik {

class Context;
class Ui;
struct UiStackInfo;

struct OrvikTheme {
  Color32 bg;              // window and panel background
  Color32 surface;         // cards, inputs at rest, inactive widgets
  Color32 surface_raised;  // popups, menus, floating windows, text inputs
  Color32 text;
  Color32 text_muted;      // secondary text, hints, disabled text
  Color32 border;          // outlines, separators, hairlines
  Color32 accent;          // selection and primary-action fill
  Color32 accent_text;     // accent-coloured text and strokes
  Color32 on_accent;       // text on an accent fill
  Color32 accent_soft;     // faint accent fill of selected or open items
  Color32 hover;           // background of hovered items
  Color32 danger;
  Color32 success;
  Color32 warning;
  bool reduce_motion = false;  // transitions jump to their target
  bool dark = true;
  bool comfortable = true;     // the larger density
  bool operator==(const OrvikTheme&) const = default;
};

OrvikTheme make_dark_theme();
OrvikTheme make_light_theme();

// A theme and the style object it was installed into or resolved against.
struct ThemeSnapshot {
  StylePtr style;
  OrvikTheme theme;
};

// The identifier text of the installed theme and the region tag.
inline constexpr const char* kInstalledThemeKey = "orvik-theme";
inline constexpr const char* kScopedThemeTag = "orvik-scoped-theme";

// A theme read from a style alone.
OrvikTheme derive_theme_from_style(const Style& style);

// `theme`, stored together with `installed`, brought up to date with
// `current`: a setting changed since install wins, the rest stays the
// theme's. A different dark-mode flag discards the theme for a derivation.
OrvikTheme reconcile_theme(const OrvikTheme& theme, const StylePtr& installed, const StylePtr& current);

// Makes `theme` the window's installed theme; rewrites the style in force
// only when the theme, the style object or the dark/light choice changed.
void install_theme(const OrvikTheme& theme, Context& ctx);
// install_theme, then the region switches to the window's style at once.
void apply_theme(const OrvikTheme& theme, Ui& ui);

// The installed theme, if any.
std::optional<ThemeSnapshot> load_theme(const Context& ctx);

// The theme in force for a region: the nearest region theme, else the
// installed one, else derived from the region's style.
OrvikTheme resolve_theme(const Ui& ui);
// The same where only the window is at hand, against its current style.
OrvikTheme resolve_context_theme(const Context& ctx);

// `info` with the region theme tag set to `snapshot` (replacing any).
UiStackInfo with_region_theme(UiStackInfo info, const ThemeSnapshot& snapshot);

}  // namespace orvik
