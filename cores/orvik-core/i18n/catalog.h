#pragma once
// Translation catalogues and their lookup. A catalogue is static data: an
// English base and one table per further language. A `Catalog` is a small
// value over that data plus the language to look up first; it is built where
// a text is looked up and dropped right after. Lookup is a linear scan that
// never allocates: the result is borrowed from the static data or the key.
// Pure functions over immutable data, usable from any thread.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orvik-core/i18n/catalog_format.h"

namespace orvik {

// A user-interface language, one byte. English is the base language and has
// no table of its own; `None` is what a failed mapping or an empty memory
// slot gives, and every reader turns it into English.
enum class Language : uint8_t {
  English = 0,
  SimplifiedChinese = 1,
  TraditionalChinese = 2,
  Japanese = 3,
  Korean = 4,
  German = 5,
  French = 6,
  Spanish = 7,
  Portuguese = 8,
  Russian = 9,
  None = 10,
};

inline constexpr int kLanguageCount = 10;  // English to Russian

// True for English to Russian; false for `None` and any byte past it.
constexpr bool is_language(Language language) { return static_cast<uint8_t>(language) < kLanguageCount; }

// The code text stored as the persisted selection ("en", "zh-CN", "zh-Hant",
// "ja", "ko", "de", "fr", "es", "pt", "ru"); empty for `None` and past it.
std::string_view language_code(Language language);

struct CatalogEntry {
  std::string_view key;
  // Absent: this table has no text for the key.
  std::optional<std::string_view> value;
};

struct LanguageTable {
  std::span<const CatalogEntry> entries;
  Language language = Language::None;
};

struct Catalog {
  std::span<const CatalogEntry> base;  // English
  std::span<const LanguageTable> tables;
  Language active = Language::English;
};

// The text for `key`: the first table of the active language, then the
// English base, then the key itself. The result lives as long as the shorter
// of the catalogue's data and `key`.
std::string_view translate(const Catalog& catalog, std::string_view key);
std::string_view translate(const Catalog& catalog, const char* key);
// A key held by a temporary string would leave the result dangling when the
// lookup falls back to the key.
std::string_view translate(const Catalog& catalog, std::string&& key) = delete;

// `translate`, then the placeholders filled from `values` (format_template).
std::string translate_with(const Catalog& catalog, std::string_view key, std::span<const TemplateValue> values);
std::string translate_with(const Catalog& catalog, std::string_view key, std::initializer_list<TemplateValue> values);

// For texts a program keeps in English (in its model, its files) and shows
// translated: the text of the first key starting with `prefix` whose English
// base text is `english`, looked up as `translate` does. None when no key
// under `prefix` has that English text.
std::optional<std::string_view> translate_english(const Catalog& catalog, std::string_view prefix,
                                                  std::string_view english);

// Tests see every lookup of their thread while an observer is set: which
// catalogue was asked for which key, so that a key missing from the
// catalogue a view draws from shows up even where it reads as the key.
class LookupObserver {
 public:
  virtual ~LookupObserver() = default;
  virtual void looked_up(const Catalog& catalog, std::string_view key) = 0;
};
// Sets the calling thread's observer (nullptr: none) and returns the one before.
LookupObserver* set_lookup_observer(LookupObserver* observer);

}  // namespace orvik
