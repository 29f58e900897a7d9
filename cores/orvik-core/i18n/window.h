#pragma once
// The window's language: the active language (temporary memory,
// "orvik.language.active"), which every lookup reads, and the user's
// selection (persisted memory, "orvik.language.selection", the language's
// code text), which the shell saves with the window state so that it
// survives a restart. GUI thread only.
#include "orvik-core/i18n/catalog.h"
#include "orvik-core/i18n/locale.h"

namespace orvik {

class Context;

// The active language: `None` when the slot is unset or holds another type.
Language read_active_language(const Context& ctx);
// `read_active_language` with `None` turned into English; never `None`.
Language get_active_language(const Context& ctx);

// What a language picker calls: stores the selection and the active language
// and asks for a repaint. `None` and any byte past it are ignored.
void set_language(Context& ctx, Language language);
// Both slots, without the repaint; ignores what is not a language.
void store_language_selection(Context& ctx, Language language);
// The active slot only; ignores what is not a language.
void store_active_language(Context& ctx, Language language);
// The saved selection's text, if any.
std::optional<std::string> read_language_selection(const Context& ctx);

// At start-up: the active language from the saved selection when it maps,
// else from the first candidate locale of `env` that maps, else English.
// Leaves the selection as it is.
void init_language(Context& ctx, const EnvironmentLookup& env);
void init_language(Context& ctx);

}  // namespace orvik
