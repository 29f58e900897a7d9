/*
 * Holds the two presets and moves themes between palette, style and window. install_theme writes a
 * theme into a new style object and stores both as a snapshot in the context's memory; the resolve
 * functions later fetch a snapshot and let reconcile_theme compare its style with the one now in
 * use. That comparison shows which settings other code changed since the install, and those
 * replace the theme's own colours. Without a snapshot the theme is derived from the style alone.
 * The snapshot must hold the very object that was installed, since pointer equality is the
 * shortcut for "nothing changed".
 */
#include "orvik-core/theme/theme.h"

#include <memory>

#include "orvik-core/host/context.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/theme/style_mapping.h"

namespace orvik {

namespace {

constexpr Color32 rgb(uint32_t hex) {
  return Color32::from_rgb(static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8), static_cast<uint8_t>(hex));
}

// A style has no success colour to read, so derivation falls back on these, and the presets share
// them to stay in step.
constexpr Color32 kDarkSuccess = rgb(0x34D399);
constexpr Color32 kLightSuccess = rgb(0x0A7248);

Id installed_theme_id() {
  static const Id id = Id::from_text(kInstalledThemeKey);
  return id;
}

// The faint accent fill: the selection colour faded and drawn over `surface`.
Color32 derived_accent_soft(Color32 surface, Color32 selection, bool dark) {
  // The result differs slightly from the opaque_mix used in reconcile_theme, because the fade is
  // rounded to whole channels before compositing.
  return composite_over(surface, selection.gamma_multiply(dark ? 0.14f : 0.08f));
}

}  // namespace

OrvikTheme make_dark_theme() {
  OrvikTheme t;
  t.bg = rgb(0x0E0F14);
  t.surface = rgb(0x15171E);
  t.surface_raised = rgb(0x1D202A);
  t.text = rgb(0xF4F5FA);
  t.text_muted = rgb(0x9CA2B2);
  t.border = rgb(0x2D313F);
  t.accent = rgb(0x4F5DF0);
  t.accent_text = rgb(0x94A3FF);
  t.on_accent = rgb(0xFFFFFF);
  // Equals surface and accent mixed at 0.86 and 0.14. It is a literal, so a new surface or accent
  // here needs a new value worked out by hand.
  t.accent_soft = rgb(0x1D213B);
  t.hover = rgb(0x262A36);
  t.danger = rgb(0xFB7185);
  t.success = kDarkSuccess;
  t.warning = rgb(0xFBBF24);
  t.reduce_motion = false;
  t.dark = true;
  t.comfortable = true;
  return t;
}

OrvikTheme make_light_theme() {
  OrvikTheme t;
  t.bg = rgb(0xF8F9FC);
  t.surface = rgb(0xF0F2F7);
  t.surface_raised = rgb(0xFFFFFF);
  t.text = rgb(0x17191F);
  t.text_muted = rgb(0x5C616E);
  t.border = rgb(0xDFE3EC);
  t.accent = rgb(0x4353FF);
  t.accent_text = rgb(0x3442D4);
  t.on_accent = rgb(0xFFFFFF);
  // The light counterpart mixes at 0.92 and 0.08: for red, 240 × 0.92 + 67 × 0.08 = 226.16, so
  // 0xE2.
  t.accent_soft = rgb(0xE2E5F8);
  t.hover = rgb(0xE8EBF3);
  t.danger = rgb(0xC41A38);
  t.success = kLightSuccess;
  t.warning = rgb(0xA44800);
  t.reduce_motion = false;
  t.dark = false;
  t.comfortable = true;
  return t;
}

OrvikTheme derive_theme_from_style(const Style& style) {
  const Visuals& v = style.visuals;
  const bool dark = v.dark_mode;
  OrvikTheme t;
  t.bg = v.panel_fill;
  // The faint colour may be translucent, so it is flattened onto the panel: a tint with channels 5
  // and alpha 0 over 0x202020 gives 0x252525.
  t.surface = composite_over(v.panel_fill, v.faint_bg_color);
  t.surface_raised = v.window_fill;
  t.text = v.text_color();
  t.text_muted = v.weak_text();
  t.border = v.widgets.noninteractive.bg_stroke.color;
  t.accent = v.selection.bg_fill;
  t.accent_text = v.hyperlink_color;
  t.on_accent = v.selection.stroke.color;
  t.accent_soft = derived_accent_soft(t.surface, v.selection.bg_fill, dark);
  // In a style written by apply_theme_to_style this is a surface and accent mix, so hover does not
  // survive a round trip through a style.
  t.hover = v.widgets.hovered.weak_bg_fill;
  t.danger = v.error_fg_color;
  t.success = dark ? kDarkSuccess : kLightSuccess;
  t.warning = v.warn_fg_color;
  t.reduce_motion = style.animation_time <= 0.0f;
  t.dark = dark;
  t.comfortable = style.spacing.interact_size.y >= 28.0f;
  return t;
}

OrvikTheme reconcile_theme(const OrvikTheme& theme, const StylePtr& installed, const StylePtr& current) {
  if (!current) return theme;
  // The same object: nothing can have changed (the common case, every frame).
  if (installed.get() == current.get()) return theme;
  const Visuals& c = current->visuals;
  // With no installed style there is nothing to compare against, and after a mode flip the stored
  // palette belongs to the other mode; both cases start again from the current style.
  if (!installed || installed->visuals.dark_mode != c.dark_mode) return derive_theme_from_style(*current);
  const Visuals& i = installed->visuals;

  OrvikTheme t = theme;
  auto take = [](Color32& slot, Color32 was, Color32 now) {
    if (was != now) slot = now;
  };
  const bool panel_changed = i.panel_fill != c.panel_fill;
  const bool tint_changed = i.faint_bg_color != c.faint_bg_color;
  const bool tint_translucent = c.faint_bg_color.a < 255;
  // surface is a composite of tint and panel, so a new panel matters only while the tint lets it
  // show through.
  const bool surface_stale = tint_changed || (panel_changed && tint_translucent);

  take(t.bg, i.panel_fill, c.panel_fill);
  if (surface_stale) t.surface = composite_over(c.panel_fill, c.faint_bg_color);
  take(t.surface_raised, i.window_fill, c.window_fill);
  take(t.text, i.text_color(), c.text_color());
  take(t.text_muted, i.weak_text(), c.weak_text());
  take(t.border, i.widgets.noninteractive.bg_stroke.color, c.widgets.noninteractive.bg_stroke.color);
  // accent_soft depends on surface as well as accent, so a stale surface forces it to be
  // recomputed even when the selection colour is the same.
  if (surface_stale || i.selection.bg_fill != c.selection.bg_fill) {
    t.accent = c.selection.bg_fill;
    const float w = t.dark ? 0.14f : 0.08f;
    t.accent_soft = opaque_mix(t.surface, 1.0f - w, t.accent, w);
  }
  take(t.accent_text, i.hyperlink_color, c.hyperlink_color);
  take(t.on_accent, i.selection.stroke.color, c.selection.stroke.color);
  take(t.hover, i.widgets.hovered.weak_bg_fill, c.widgets.hovered.weak_bg_fill);
  take(t.danger, i.error_fg_color, c.error_fg_color);
  take(t.warning, i.warn_fg_color, c.warn_fg_color);
  // A duration that is not a number never equals anything, so it counts as changed.
  if (!(installed->animation_time == current->animation_time)) t.reduce_motion = current->animation_time <= 0.0f;
  // success, dark and comfortable always stay the theme's.
  return t;
}

void install_theme(const OrvikTheme& theme, Context& ctx) {
  const StylePtr current = ctx.style();
  const std::optional<ThemeSnapshot> stored = load_theme(ctx);
  const ThemeChoice wanted = theme.dark ? ThemeChoice::Dark : ThemeChoice::Light;
  // All the conditions are needed: the pointer test catches a style replaced by other code, even
  // when the theme and mode still match.
  if (ctx.theme() == wanted && stored && stored->theme == theme && stored->style.get() == current.get()) return;

  auto next = std::make_shared<Style>(*current);
  apply_theme_to_style(theme, *next);

  // Both styles render text the same way as the style that was in force.
  const TextRendering& rendering = current->visuals.text_rendering;
  // Returns the same object when nothing differs, so a style that already agrees keeps its
  // identity.
  auto align_rendering = [&](const StylePtr& s) -> StylePtr {
    if (s->visuals.text_rendering == rendering) return s;
    auto copy = std::make_shared<Style>(*s);
    copy->visuals.text_rendering = rendering;
    return copy;
  };
  ctx.set_dark_style(align_rendering(ctx.dark_style()));
  ctx.set_light_style(align_rendering(ctx.light_style()));
  // The mode is switched before set_style, so that the new style lands in the slot of the wanted
  // mode and the other slot is kept.
  ctx.set_theme(wanted);
  ctx.set_style(next);
  ctx.memory().insert_temp<ThemeSnapshot>(installed_theme_id(), ThemeSnapshot{next, theme});
}

void apply_theme(const OrvikTheme& theme, Ui& ui) {
  install_theme(theme, ui.ctx());
  // The region holds a style of its own; left on the earlier one, resolve_theme would take its
  // differences from the new snapshot for later changes.
  ui.set_style(ui.ctx().style());
}

std::optional<ThemeSnapshot> load_theme(const Context& ctx) {
  return ctx.memory().get_temp<ThemeSnapshot>(installed_theme_id());
}

OrvikTheme resolve_theme(const Ui& ui) {
  // A region's snapshot outranks the installed one, but it is still reconciled with the style this
  // region uses.
  if (auto scoped = ui.find_tag<ThemeSnapshot>(kScopedThemeTag)) {
    return reconcile_theme(scoped->theme, scoped->style, ui.style());
  }
  if (auto snapshot = load_theme(ui.ctx())) return reconcile_theme(snapshot->theme, snapshot->style, ui.style());
  return derive_theme_from_style(*ui.style());
}

OrvikTheme resolve_context_theme(const Context& ctx) {
  const StylePtr current = ctx.style();
  if (auto snapshot = load_theme(ctx)) return reconcile_theme(snapshot->theme, snapshot->style, current);
  return derive_theme_from_style(*current);
}

// The region should also be given the snapshot's style. If it runs with one of the opposite mode,
// reconcile_theme drops the attached theme and derives another.
UiStackInfo with_region_theme(UiStackInfo info, const ThemeSnapshot& snapshot) {
  info.tags.insert_value<ThemeSnapshot>(kScopedThemeTag, snapshot);
  return info;
}

}  // namespace orvik
