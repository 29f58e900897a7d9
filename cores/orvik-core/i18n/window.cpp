/*
 * Keeps the active language and the saved selection in the context's memory under two ids. A
 * picker's choice writes both slots, while init_language reads the selection, tries the
 * environment if that does not map, and writes only the active slot.
 */
#include "orvik-core/i18n/window.h"

#include "orvik-core/host/context.h"

namespace orvik {
namespace {

Id active_id() { return Id::from_text("orvik.language.active"); }
Id selection_id() { return Id::from_text("orvik.language.selection"); }

}  // namespace

Language read_active_language(const Context& ctx) {
  return ctx.memory().get_temp<Language>(active_id()).value_or(Language::None);
}

Language get_active_language(const Context& ctx) {
  const Language language = read_active_language(ctx);
  return is_language(language) ? language : Language::English;
}

void set_language(Context& ctx, Language language) {
  // Checked here as well as in the store function, so that an ignored value does not cause a
  // repaint.
  if (!is_language(language)) return;
  store_language_selection(ctx, language);
  ctx.request_repaint();
}

void store_language_selection(Context& ctx, Language language) {
  if (!is_language(language)) return;
  ctx.memory().insert_persisted<std::string>(selection_id(), std::string(language_code(language)));
  ctx.memory().insert_temp<Language>(active_id(), language);
}

void store_active_language(Context& ctx, Language language) {
  if (!is_language(language)) return;
  ctx.memory().insert_temp<Language>(active_id(), language);
}

std::optional<std::string> read_language_selection(const Context& ctx) {
  return ctx.memory().get_persisted<std::string>(selection_id());
}

void init_language(Context& ctx, const EnvironmentLookup& env) {
  Language chosen = Language::None;
  // A saved text that no longer maps leaves chosen at None, so the environment is tried as if
  // nothing had been saved.
  if (const auto saved = read_language_selection(ctx)) chosen = language_from_locale(*saved);
  if (chosen == Language::None) {
    for (const std::string& locale : read_locale_env(env)) {
      chosen = language_from_locale(locale);
      if (chosen != Language::None) break;
    }
  }
  // Writing only the active slot keeps a guess from the environment from becoming a saved choice
  // that would override later changes to the environment.
  store_active_language(ctx, chosen == Language::None ? Language::English : chosen);
}

void init_language(Context& ctx) { init_language(ctx, process_environment()); }

}  // namespace orvik
