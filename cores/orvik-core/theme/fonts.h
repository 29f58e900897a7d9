#pragma once
// The kit's typefaces: Inter at weight 400 for regular text, 600 for emphasis
// (headings) and 500 for buttons, the toolkit's default proportional fonts as
// fallbacks behind the two kit families, and Noto Sans CJK (Simplified
// Chinese) as the last fallback of every family, so that Chinese, Japanese
// and Korean text renders in every kit text style. Both files are compiled
// into the program. GUI thread only.
#include "orvik-core/host/context.h"
#include "orvik-core/host/font_set.h"
#include "orvik-core/host/style.h"

namespace orvik {

inline constexpr const char* kProportionalFamily = "proportional";
inline constexpr const char* kMonospaceFamily = "monospace";
inline constexpr const char* kEmphasisFamily = "orvik-emphasis";
inline constexpr const char* kButtonFamily = "orvik-button";

inline constexpr const char* kInterRegularFont = "orvik-inter-regular";
inline constexpr const char* kInterEmphasisFont = "orvik-inter-emphasis";
inline constexpr const char* kInterButtonFont = "orvik-inter-button";
inline constexpr const char* kUiFallbackPrefix = "orvik-ui-fallback-";
inline constexpr const char* kCjkFont = "orvik-cjk";

// The Latin face with "wght" = `weight` and "opsz" = 14.
FontData make_latin_font_data(float weight);

// The button text style uses "orvik-button" and the heading text style
// "orvik-emphasis", their sizes unchanged; a text style the style lacks is
// not added.
void apply_kit_text_styles(Style& style);

// Adds "orvik-cjk" at the end of the proportional, monospace, "orvik-button"
// and "orvik-emphasis" families.
void register_cjk_fallback(Context& ctx);

// Gives the window the kit's fonts and text styles, once at start-up before
// the first frame. Calling it again adds nothing (every font name is already
// there) and applies the text styles again.
void register_kit_fonts(Context& ctx);

}  // namespace orvik
