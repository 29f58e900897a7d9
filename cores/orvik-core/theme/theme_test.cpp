/*
 * Tests the life of a theme: the preset values, derivation from a style, reconciliation after
 * changes, installation into a window and resolution inside nested regions. The first tests work
 * on plain styles, while the later ones drive a Harness whose context starts with the default dark
 * style and no installed theme. Object identity matters as much as content here: many checks
 * compare style pointers, because an unchanged pointer proves that an install was skipped and a
 * new one that the style was rewritten. Expected themes are mostly built by editing a stored
 * theme, so a slot that changes by mistake fails the comparison too.
 */
#include "orvik-core/theme/theme.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "orvik-core/host/testing/harness.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/theme/style_mapping.h"
#include "orvik-core/theme/test_support.h"

namespace orvik {
namespace {

using testing::Harness;

// Builds the style an install would leave behind, without needing a context. Each call returns a
// new object, so two results are never pointer-equal even when their contents match.
StylePtr themed_style(const OrvikTheme& theme, Style base = Style::dark()) {
  apply_theme_to_style(theme, base);
  return std::make_shared<const Style>(std::move(base));
}

TEST(Theme, PresetsHoldTheListedColoursAndFlags) {
  const OrvikTheme d = make_dark_theme();
  const OrvikTheme l = make_light_theme();
  // Pairs each colour slot, through a pointer to member, with its value in both presets. A colour
  // added to OrvikTheme needs a row here, or it goes unchecked.
  struct Slot {
    const char* name;
    Color32 OrvikTheme::*field;
    uint32_t dark, light;
  } slots[] = {
      {"bg", &OrvikTheme::bg, 0x0E0F14, 0xF8F9FC},
      {"surface", &OrvikTheme::surface, 0x15171E, 0xF0F2F7},
      {"surface_raised", &OrvikTheme::surface_raised, 0x1D202A, 0xFFFFFF},
      {"text", &OrvikTheme::text, 0xF4F5FA, 0x17191F},
      {"text_muted", &OrvikTheme::text_muted, 0x9CA2B2, 0x5C616E},
      {"border", &OrvikTheme::border, 0x2D313F, 0xDFE3EC},
      {"accent", &OrvikTheme::accent, 0x4F5DF0, 0x4353FF},
      {"accent_text", &OrvikTheme::accent_text, 0x94A3FF, 0x3442D4},
      {"on_accent", &OrvikTheme::on_accent, 0xFFFFFF, 0xFFFFFF},
      {"accent_soft", &OrvikTheme::accent_soft, 0x1D213B, 0xE2E5F8},
      {"hover", &OrvikTheme::hover, 0x262A36, 0xE8EBF3},
      {"danger", &OrvikTheme::danger, 0xFB7185, 0xC41A38},
      {"success", &OrvikTheme::success, 0x34D399, 0x0A7248},
      {"warning", &OrvikTheme::warning, 0xFBBF24, 0xA44800},
  };
  // The slot name is streamed into the message because the shared loop would otherwise not show
  // which colour failed.
  for (const Slot& s : slots) {
    EXPECT_EQ(d.*s.field, rgb(s.dark)) << "dark " << s.name;
    EXPECT_EQ(l.*s.field, rgb(s.light)) << "light " << s.name;
  }
  EXPECT_FALSE(d.reduce_motion);
  EXPECT_TRUE(d.dark);
  EXPECT_TRUE(d.comfortable);
  EXPECT_FALSE(l.reduce_motion);
  EXPECT_FALSE(l.dark);
  EXPECT_TRUE(l.comfortable);
}

// Reads themes from styles the kit has not touched, then from styles it has written, to show which
// settings survive the trip back.
TEST(Theme, DerivedFromTheToolkitDefaults) {
  const Style dark = Style::dark();
  const OrvikTheme t = derive_theme_from_style(dark);
  EXPECT_EQ(t.success, rgb(0x34D399));
  EXPECT_TRUE(t.dark);
  EXPECT_FALSE(t.comfortable);  // the default interactive height is below 28
  EXPECT_FALSE(t.reduce_motion);
  EXPECT_EQ(t.bg, dark.visuals.panel_fill);
  // The default faint tint is additive (alpha 0, channels 6).
  EXPECT_EQ(t.surface, Color32::from_rgb(36, 38, 42));
  EXPECT_EQ(t.text, dark.visuals.widgets.noninteractive.fg_stroke.color);
  // The muted text is not a stored colour in the default style; it comes out as the normal text
  // colour faded to 0.6.
  EXPECT_EQ(t.text_muted, dark.visuals.widgets.noninteractive.fg_stroke.color.gamma_multiply(0.6f));
  // Selection (38, 86, 150) × 0.14 (+0.5, truncated) = (5, 12, 21, 36) over the surface.
  EXPECT_EQ(t.accent_soft, composite_over(t.surface, Color32::from_rgba_premultiplied(5, 12, 21, 36)));

  const OrvikTheme light = derive_theme_from_style(Style::light());
  EXPECT_EQ(light.success, rgb(0x0A7248));
  EXPECT_FALSE(light.dark);

  // A themed style reads back its density and motion.
  for (bool comfortable : {true, false}) {
    OrvikTheme want = make_light_theme();
    want.comfortable = comfortable;
    // Tied to the opposite of comfortable, so two passes cover both values of both flags.
    want.reduce_motion = !comfortable;
    const OrvikTheme back = derive_theme_from_style(*themed_style(want));
    EXPECT_EQ(back.comfortable, comfortable);
    EXPECT_EQ(back.reduce_motion, !comfortable);
    EXPECT_EQ(back.bg, want.bg);
    EXPECT_EQ(back.accent, want.accent);
    EXPECT_NE(back.hover, want.hover);  // the hovered weak fill is a mix, not `hover`
  }
}

// Each case changes the current style against the installed one and says
// which slots of the stored theme must follow.
TEST(Theme, ReconcileTakesOnlyWhatChangedSinceInstall) {
  const OrvikTheme dark = make_dark_theme();
  // The common starting point of the cases. Its hovered weak fill is a mix and so differs from the
  // theme's hover, which reveals any code that copies slots without checking for a change.
  const StylePtr installed = themed_style(dark);
  // NaN compares unequal even to itself and is not <= 0, so in reconcile_theme it counts as a
  // change and yields reduce_motion false.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string what;
    OrvikTheme theme;                      // the stored theme
    std::function<void(Style&)> installed;  // change to the installed style (before copying)
    std::function<void(Style&)> current;    // change to the current style
    std::function<void(OrvikTheme&)> want;  // change from the stored theme
  };
  const auto none = [](Style&) {};
  Case cases[] = {
      {"an equal copy changes nothing, hover stays the theme's", dark, none, none, [](OrvikTheme&) {}},
      {"a new link colour wins alone",
       dark, none, [](Style& s) { s.visuals.hyperlink_color = rgb(0x00FF00); },
       [](OrvikTheme& t) { t.accent_text = rgb(0x00FF00); }},
      {"a flipped dark flag derives everything",
       dark, none, [](Style& s) { s.visuals.dark_mode = false; },
       [](OrvikTheme& t) {
         // Rebuilds the edited style from scratch and derives from it, so the expectation follows
         // derivation and not the stored theme.
         Style s = *themed_style(make_dark_theme());
         s.visuals.dark_mode = false;
         t = derive_theme_from_style(s);
         EXPECT_EQ(t.success, rgb(0x0A7248));
       }},
      {"an animation duration of 0 reduces motion",
       dark, none, [](Style& s) { s.animation_time = 0.0f; }, [](OrvikTheme& t) { t.reduce_motion = true; }},
      {"a NaN duration counts as changed and clears reduce motion",
       [&] { OrvikTheme t = dark; t.reduce_motion = true; return t; }(), none,
       [nan](Style& s) { s.animation_time = nan; }, [](OrvikTheme& t) { t.reduce_motion = false; }},
      {"a new selection colour recomputes accent and accent_soft",
       dark, none, [](Style& s) { s.visuals.selection.bg_fill = rgb(0xFF0000); },
       [](OrvikTheme& t) {
         // The surface stays 0x15171E, so only the accent half of the mix changes; green and blue
         // of the new accent are 0 and add nothing.
         t.accent = rgb(0xFF0000);
         // 0x15 × 0.86 + 0xFF × 0.14 = 53.76; 0x17 × 0.86 = 19.78; 0x1E × 0.86 = 25.8
         t.accent_soft = Color32::from_rgb(54, 20, 26);
       }},
      {"a translucent tint: a new panel recomputes surface, accent and accent_soft",
       dark, [](Style& s) { s.visuals.faint_bg_color = Color32::from_rgba_premultiplied(5, 5, 5, 0); },
       [](Style& s) { s.visuals.panel_fill = rgb(0x202020); },
       [](OrvikTheme& t) {
         // The tint is additive, so surface is 0x20 + 5 = 0x25 per channel. The new accent_soft
         // red is 37 × 0.86 + 79 × 0.14 = 42.88, so 43, although the selection colour never
         // changed.
         t.bg = rgb(0x202020);
         t.surface = rgb(0x252525);
         t.accent = rgb(0x4F5DF0);
         t.accent_soft = Color32::from_rgb(43, 45, 65);
       }},
      {"an opaque tint: a new panel changes only bg",
       dark, none, [](Style& s) { s.visuals.panel_fill = rgb(0x202020); },
       [](OrvikTheme& t) { t.bg = rgb(0x202020); }},
      {"density and success stay the theme's; a new hovered fill becomes hover",
       dark, none,
       [](Style& s) {
         // A height of 20 would be derived as compact, yet the stored theme keeps its density
         // because reconciliation does not look at spacing.
         s.spacing.interact_size.y = 20.0f;
         s.visuals.widgets.hovered.weak_bg_fill = rgb(0x123456);
       },
       [](OrvikTheme& t) { t.hover = rgb(0x123456); }},
  };
  for (const Case& c : cases) {
    Style i = *installed;
    c.installed(i);
    // Copied after the installed edit, so that edit is present on both sides and only the edit to
    // the current style counts as a change.
    Style cur = i;
    c.current(cur);
    OrvikTheme want = c.theme;
    c.want(want);
    // The two styles are wrapped in separate objects, which keeps the pointer shortcut out of play
    // and sends even the equal pair through the slot-by-slot comparison.
    const OrvikTheme got =
        reconcile_theme(c.theme, std::make_shared<const Style>(i), std::make_shared<const Style>(cur));
    EXPECT_EQ(got, want) << c.what;
  }
  // The very same object is the theme as stored, even when it disagrees.
  EXPECT_EQ(reconcile_theme(make_light_theme(), installed, installed), make_light_theme());
}

// Walks through the reasons for which install_theme may or may not write: first install, repeat,
// changed theme and replaced style.
TEST(Theme, InstallingTheSameThemeTwiceKeepsTheStyleObject) {
  Harness h;
  Context& ctx = h.ctx();
  EXPECT_FALSE(load_theme(ctx));
  const StylePtr before = ctx.style();
  install_theme(make_dark_theme(), ctx);
  const StylePtr first = ctx.style();
  EXPECT_NE(first.get(), before.get());
  EXPECT_EQ(first->visuals.panel_fill, rgb(0x0E0F14));
  install_theme(make_dark_theme(), ctx);
  // The repeat finds the same mode, theme and style pointer, so it returns early and the object
  // stays in place.
  EXPECT_EQ(ctx.style().get(), first.get());
  ASSERT_TRUE(load_theme(ctx));
  EXPECT_EQ(load_theme(ctx)->style.get(), first.get());
  EXPECT_EQ(load_theme(ctx)->theme, make_dark_theme());

  // A changed theme rewrites the style.
  OrvikTheme compact = make_dark_theme();
  compact.comfortable = false;
  install_theme(compact, ctx);
  EXPECT_NE(ctx.style().get(), first.get());
  EXPECT_EQ(ctx.style()->spacing.interact_size.y, 24.0f);

  // A style replaced behind the kit's back is rewritten.
  const StylePtr mine = std::make_shared<const Style>(Style::dark());
  ctx.set_style(mine);
  // Theme and mode still equal the stored ones; the style pointer alone no longer matches, and
  // that is enough to force a rewrite.
  install_theme(compact, ctx);
  EXPECT_NE(ctx.style().get(), mine.get());
  EXPECT_EQ(ctx.style()->visuals.panel_fill, rgb(0x0E0F14));
}

TEST(Theme, InstallingDarkWhileLightIsInForceSwitchesThePreference) {
  Harness h;
  Context& ctx = h.ctx();
  install_theme(make_dark_theme(), ctx);
  const StylePtr dark_style = ctx.dark_style();
  // Something else switched to light; the stored snapshot still matches the dark style.
  ctx.set_theme(ThemeChoice::Light);
  // The theme in the snapshot equals the requested one, but the context is in light mode, so the
  // install must not be skipped. It builds a new style, which is why the dark object changes as
  // well.
  install_theme(make_dark_theme(), ctx);
  EXPECT_EQ(ctx.theme(), ThemeChoice::Dark);
  EXPECT_NE(ctx.dark_style().get(), dark_style.get());

  // The style in force is dark at this point and serves as the base of the copy, so a correct
  // result shows that the visuals are replaced by light defaults and not just recoloured.
  install_theme(make_light_theme(), ctx);
  EXPECT_EQ(ctx.theme(), ThemeChoice::Light);
  EXPECT_FALSE(ctx.style()->visuals.dark_mode);  // light visuals under the light colours
  EXPECT_EQ(ctx.light_style()->visuals.panel_fill, rgb(0xF8F9FC));
  EXPECT_EQ(ctx.dark_style()->visuals.panel_fill, rgb(0x0E0F14));  // the dark style is kept
}

TEST(Theme, InstallCarriesTextRenderingToBothStyles) {
  Harness h;
  Context& ctx = h.ctx();
  Style custom = *ctx.style();
  // Changed so that the style in force disagrees with the light style; with equal settings the
  // install would have nothing to carry over.
  custom.visuals.text_rendering.max_texture_side = 4096;
  custom.visuals.text_rendering.hinting = false;
  ctx.set_style(std::make_shared<const Style>(custom));
  const StylePtr light_before = ctx.light_style();
  install_theme(make_dark_theme(), ctx);
  EXPECT_EQ(ctx.dark_style()->visuals.text_rendering, custom.visuals.text_rendering);
  EXPECT_EQ(ctx.light_style()->visuals.text_rendering, custom.visuals.text_rendering);
  EXPECT_NE(ctx.light_style().get(), light_before.get());
  // Where they already agree, the light style is left alone.
  const StylePtr light_now = ctx.light_style();
  OrvikTheme other = make_dark_theme();
  // A different accent gets past the early return, so the alignment step really runs and has to
  // hand back the same light object.
  other.accent = rgb(0x00AA00);
  install_theme(other, ctx);
  EXPECT_EQ(ctx.light_style().get(), light_now.get());
}

TEST(Theme, ResolveFollowsRegionTagsThenTheInstalledThemeThenTheStyle) {
  Harness h;
  // Filled inside the frame callbacks and compared after them, since the Ui objects exist only
  // while the callback runs.
  OrvikTheme derived, installed_once, installed_changed, outer_only, nearest, skipped, context_theme;
  OrvikTheme scoped_a = make_light_theme();
  scoped_a.accent = rgb(0x00AA00);
  OrvikTheme scoped_b = make_light_theme();
  scoped_b.accent = rgb(0x0000AA);

  // With neither a tag nor an installed theme, the last fallback applies and the region's style
  // decides.
  h.frame([&](Ui& root) { derived = resolve_theme(root); });
  EXPECT_EQ(derived, derive_theme_from_style(Style::dark()));

  h.frame([&](Ui& root) {
    apply_theme(make_dark_theme(), root);
    // apply_theme has already moved root to the installed style object, so this takes the pointer
    // shortcut and returns the theme whole, hover included.
    installed_once = resolve_theme(root);
    // Code changing only the link colour of the region's style.
    root.style_mut().visuals.hyperlink_color = rgb(0xABCDEF);
    // The region's style now differs from the snapshot in one colour, and just that slot should
    // follow.
    installed_changed = resolve_theme(root);
    context_theme = resolve_context_theme(root.ctx());

    const StylePtr light = themed_style(scoped_a, Style::light());
    UiBuilder outer;
    // The tag and the style are set together from the same object; with the tag alone, the region
    // would keep the dark style and the light theme would be discarded.
    outer.info = with_region_theme(UiStackInfo{}, ThemeSnapshot{light, scoped_a});
    outer.style = light;
    root.scope(outer, [&](Ui& a) {
      a.scope(UiBuilder(), [&](Ui& mid) {
        mid.scope(UiBuilder(), [&](Ui& inner) { outer_only = resolve_theme(inner); });
        UiBuilder near;
        // Sets a new tag but no style of its own, so the region goes on with the outer light
        // style, which has the same mode as the snapshot. The theme stored in the nearer tag must
        // win without change.
        near.info = with_region_theme(UiStackInfo{}, ThemeSnapshot{light, scoped_b});
        mid.scope(near, [&](Ui& b) { b.scope(UiBuilder(), [&](Ui& inner) { nearest = resolve_theme(inner); }); });
        UiBuilder wrong;
        // A value of another type under the same tag name does not end the search, which goes on
        // to the outer region.
        wrong.info.tags.insert_value<std::string>(kScopedThemeTag, "not a snapshot");
        mid.scope(wrong, [&](Ui& w) { skipped = resolve_theme(w); });
        UiBuilder empty;
        // A tag carrying no value at all is passed over in the same way.
        empty.info.tags.insert(kScopedThemeTag);
        mid.scope(empty, [&](Ui& w) { EXPECT_EQ(resolve_theme(w), scoped_a); });
      });
    });
  });
  EXPECT_EQ(installed_once, make_dark_theme());
  OrvikTheme want = make_dark_theme();
  want.accent_text = rgb(0xABCDEF);
  EXPECT_EQ(installed_changed, want);
  EXPECT_EQ(context_theme, make_dark_theme());  // the window's style was not touched
  EXPECT_EQ(outer_only, scoped_a);
  EXPECT_EQ(nearest, scoped_b);
  EXPECT_EQ(skipped, scoped_a);
}

TEST(Theme, AStoredValueOfAnotherTypeReadsAsAbsent) {
  Harness h;
  // The slot in memory is found by the same identifier but holds an int, so load_theme must report
  // nothing and resolution must fall back to the style.
  h.ctx().memory().insert_temp<int>(Id::from_text(kInstalledThemeKey), 7);
  EXPECT_FALSE(load_theme(h.ctx()));
  EXPECT_EQ(resolve_context_theme(h.ctx()), derive_theme_from_style(Style::dark()));
}

}  // namespace
}  // namespace orvik
