#pragma once
// From locale texts to a user-interface language: the mapping of one locale
// name (en_US.UTF-8, zh-Hant, zh_TW.Big5, C, ...) and the candidate list read
// from the locale environment variables. The environment comes in through a
// lookup function so that callers other than start-up can give their own.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvik-core/i18n/catalog.h"

namespace orvik {

// The value of an environment variable, or nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment (getenv).
EnvironmentLookup process_environment();

// The text before the first '.' or '@', with every '_' made a '-'.
std::string normalize_locale_name(std::string_view locale);

// The language a locale names, `None` when none of ours does.
Language language_from_locale(std::string_view locale);

// The candidate locales in order: the pieces of LANGUAGE (split at ':'), then
// LC_ALL, LC_MESSAGES and LANG, each normalised, without repeats. Variables
// that are unset, empty or not UTF-8 are skipped.
std::vector<std::string> read_locale_env(const EnvironmentLookup& env);

}  // namespace orvik
