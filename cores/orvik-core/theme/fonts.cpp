#include "orvik-core/theme/fonts.h"

#include <memory>
#include <string>

#include "pdf-core/fonts/embedded_fonts.h"

namespace orvik {

namespace {

// The only tags used here; both are four bytes, so make() always succeeds.
FontVariation axis(const char* tag, float value) { return *FontVariation::make(tag, value); }

FontData cjk_font_data() {
  const quillon::BundledFont& file = quillon::bundled_noto_sans_cjk_sc_font();
  FontData data;
  data.bytes = file.data;
  data.face_index = file.face_index;  // the Simplified Chinese face of the collection
  return data;
}

// A copy of the style with the kit's text styles, or the style itself when
// they are in place already.
StylePtr with_kit_text_styles(const StylePtr& style) {
  if (!style) return style;
  Style copy = *style;
  apply_kit_text_styles(copy);
  if (copy.text_styles == style->text_styles) return style;
  return std::make_shared<Style>(std::move(copy));
}

}  // namespace

FontData make_latin_font_data(float weight) {
  const quillon::BundledFont& file = quillon::bundled_inter_font();
  FontData data;
  data.bytes = file.data;
  data.face_index = file.face_index;
  data.variations = {axis("wght", weight), axis("opsz", 14.0f)};
  return data;
}

void apply_kit_text_styles(Style& style) {
  for (const auto& [text_style, family] : {std::pair{TextStyle::Button, kButtonFamily},
                                           std::pair{TextStyle::Heading, kEmphasisFamily}}) {
    auto it = style.text_styles.find(text_style);
    if (it != style.text_styles.end()) it->second.family = family;
  }
}

void register_cjk_fallback(Context& ctx) {
  ctx.fonts().add_font(kCjkFont, cjk_font_data(),
                       {{kProportionalFamily, FontPriority::Lowest},
                        {kMonospaceFamily, FontPriority::Lowest},
                        {kButtonFamily, FontPriority::Lowest},
                        {kEmphasisFamily, FontPriority::Lowest}});
}

void register_kit_fonts(Context& ctx) {
  Fonts& fonts = ctx.fonts();
  fonts.add_font(kInterRegularFont, make_latin_font_data(400.0f), {{kProportionalFamily, FontPriority::Highest}});
  fonts.add_font(kInterEmphasisFont, make_latin_font_data(600.0f), {{kEmphasisFamily, FontPriority::Highest}});
  fonts.add_font(kInterButtonFont, make_latin_font_data(500.0f), {{kButtonFamily, FontPriority::Highest}});

  // Behind the kit families, the toolkit's own proportional fonts, as the
  // proportional family has them.
  const FontSet& defaults = FontSet::defaults();
  if (auto family = defaults.families.find(kProportionalFamily); family != defaults.families.end()) {
    for (const std::string& name : family->second) {
      auto font = defaults.fonts.find(name);
      if (font == defaults.fonts.end()) continue;
      fonts.add_font(kUiFallbackPrefix + name, font->second,
                     {{kButtonFamily, FontPriority::Lowest}, {kEmphasisFamily, FontPriority::Lowest}});
    }
  }

  // Styles are shared and compared by identity: changed ones are replaced by copies.
  ctx.set_dark_style(with_kit_text_styles(ctx.dark_style()));
  ctx.set_light_style(with_kit_text_styles(ctx.light_style()));

  register_cjk_fallback(ctx);
}

}  // namespace orvik
