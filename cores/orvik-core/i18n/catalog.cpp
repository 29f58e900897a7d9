/*
 * Finds the text for a key by scanning a catalogue's entries: the active language's table, then
 * the English base, then the key itself as the last resort. Lookups that fill placeholders or
 * start from an English wording go through the same `translate`, so they share its fallbacks and
 * its observer call. The observer pointer is the only mutable state and is held per thread.
 */
#include "orvik-core/i18n/catalog.h"

#include <array>

namespace orvik {
namespace {

// Indexed by the value of `Language`, so the order must follow the enum: German is 5 and gives
// "de".
constexpr std::array<std::string_view, kLanguageCount> kCodes = {"en", "zh-CN", "zh-Hant", "ja", "ko",
                                                                  "de", "fr",    "es",      "pt", "ru"};

// The first entry of `entries` with exactly this key (string_view equality
// compares the lengths before the bytes).
const CatalogEntry* find_entry(std::span<const CatalogEntry> entries, std::string_view key) {
  for (const CatalogEntry& e : entries) {
    if (e.key == key) return &e;
  }
  return nullptr;
}

thread_local LookupObserver* t_observer = nullptr;

}  // namespace

LookupObserver* set_lookup_observer(LookupObserver* observer) {
  LookupObserver* before = t_observer;
  t_observer = observer;
  return before;
}

std::string_view language_code(Language language) {
  return is_language(language) ? kCodes[static_cast<uint8_t>(language)] : std::string_view();
}

std::string_view translate(const Catalog& catalog, std::string_view key) {
  // Reported before the search, so that misses are seen as well.
  if (t_observer != nullptr) t_observer->looked_up(catalog, key);
  if (catalog.active != Language::English) {
    for (const LanguageTable& table : catalog.tables) {
      if (table.language != catalog.active) continue;
      // Only the first table of the language counts; a miss goes to English.
      if (const CatalogEntry* e = find_entry(table.entries, key); e != nullptr && e->value) return *e->value;
      break;
    }
  }
  if (const CatalogEntry* e = find_entry(catalog.base, key); e != nullptr && e->value) return *e->value;
  return key;
}

std::string_view translate(const Catalog& catalog, const char* key) {
  return translate(catalog, std::string_view(key));
}

std::string translate_with(const Catalog& catalog, std::string_view key, std::span<const TemplateValue> values) {
  return format_template(translate(catalog, key), values);
}

std::string translate_with(const Catalog& catalog, std::string_view key, std::initializer_list<TemplateValue> values) {
  return format_template(translate(catalog, key), values);
}

std::optional<std::string_view> translate_english(const Catalog& catalog, std::string_view prefix,
                                                  std::string_view english) {
  for (const CatalogEntry& e : catalog.base) {
    // An absent value equals no text, not even an empty `english`, so such entries are passed
    // over.
    if (e.value == english && e.key.starts_with(prefix)) return translate(catalog, e.key);
  }
  return std::nullopt;
}

}  // namespace orvik
