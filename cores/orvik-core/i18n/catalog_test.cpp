#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <string>

#include "orvik-core/i18n/catalog.h"

namespace orvik {
namespace {

// A small catalogue with every shape the lookup must handle.
constexpr CatalogEntry kBase[] = {
    {"greeting", "Hello"},
    {"only.base", "Base only"},
    {"no.value", std::nullopt},
    {"table.without.value", "English value"},
};
constexpr CatalogEntry kGermanFirst[] = {
    {"greeting", "Hallo"},
    {"table.without.value", std::nullopt},
};
constexpr CatalogEntry kGermanSecond[] = {
    {"only.base", "Nur zweite Tabelle"},
};
constexpr CatalogEntry kEnglishTable[] = {
    {"greeting", "Hi from a table"},
};
constexpr LanguageTable kTables[] = {
    {kEnglishTable, Language::English},
    {kGermanFirst, Language::German},
    {kGermanSecond, Language::German},
    {{}, Language::French},
};

Catalog in(Language language) { return Catalog{kBase, kTables, language}; }

TEST(Translate, ActiveTableThenEnglishThenTheKey) {
  struct Case {
    Language active;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      // English never looks at a table, even one marked English.
      {Language::English, "greeting", "Hello"},
      {Language::German, "greeting", "Hallo"},
      {Language::German, "table.without.value", "English value"},
      {Language::German, "only.base", "Base only"},  // never the second German table
      {Language::German, "no.value", "no.value"},
      {Language::French, "greeting", "Hello"},    // empty table
      {Language::Japanese, "greeting", "Hello"},  // no table
      {Language::German, "missing.key", "missing.key"},
      {Language::German, "", ""},
      {Language::German, "Greeting", "Greeting"},  // no case folding
      {Language::German, "greeting ", "greeting "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(translate(in(c.active), c.key), c.expected) << c.key << " in " << static_cast<int>(c.active);
  }
}

TEST(Translate, BorrowsFromTheCatalogueOrTheKey) {
  // A key that falls through comes back as the very same bytes: no copy.
  const std::string key = "not.in.catalogue";
  const std::string_view missing = translate(in(Language::German), key);
  EXPECT_EQ(missing.data(), key.data());
  EXPECT_EQ(missing.size(), key.size());
  // A found text is the static value itself.
  EXPECT_EQ(translate(in(Language::German), std::string("greeting").c_str()).data(), kGermanFirst[0].value->data());
}

template <class K>
concept translatable = requires(const Catalog& c, K&& k) { translate(c, std::forward<K>(k)); };
// A temporary string as the key would leave a dangling result; everything
// that outlives the call is accepted.
static_assert(!translatable<std::string>);
static_assert(translatable<std::string&>);
static_assert(translatable<const std::string&>);
static_assert(translatable<std::string_view>);
static_assert(translatable<const char*>);
static_assert(translatable<const char (&)[4]>);

TEST(Translate, WithValuesFillsTheLookedUpText) {
  static constexpr CatalogEntry base[] = {{"drop", "Drop {file} here"}};
  static constexpr CatalogEntry german[] = {{"drop", "{file} hier ablegen"}};
  static constexpr LanguageTable tables[] = {{german, Language::German}};
  const Catalog en{base, tables, Language::English};
  const Catalog de{base, tables, Language::German};
  EXPECT_EQ(translate_with(en, "drop", {{"file", "a.pcap"}}), "Drop a.pcap here");
  EXPECT_EQ(translate_with(de, "drop", {{"file", "a.pcap"}}), "a.pcap hier ablegen");
  // The key itself is a template too when nothing else is found.
  EXPECT_EQ(translate_with(de, std::string("no {file}"), {{"file", "x"}}), "no x");
}

// An English text kept elsewhere, found by its wording among the keys of
// one group and shown in the active language.
TEST(Translate, EnglishTextsFoundByTheirWordingWithinAGroup) {
  static constexpr CatalogEntry base[] = {
      {"menu.open", "Open"}, {"state.open", "Open"}, {"state.shut", "Shut"}, {"state.none", std::nullopt}};
  static constexpr CatalogEntry german[] = {{"menu.open", "\u00d6ffnen"}, {"state.open", "Offen"}};
  static constexpr LanguageTable tables[] = {{german, Language::German}};
  const Catalog de{base, tables, Language::German};
  EXPECT_EQ(translate_english(de, "state.", "Open"), "Offen");
  EXPECT_EQ(translate_english(de, "menu.", "Open"), "\u00d6ffnen");
  EXPECT_EQ(translate_english(de, "", "Open"), "\u00d6ffnen");          // the first key of any group
  EXPECT_EQ(translate_english(de, "state.", "Shut"), "Shut");           // no German text: the English
  EXPECT_EQ(translate_english(Catalog{base, tables, Language::English}, "state.", "Open"), "Open");
  EXPECT_EQ(translate_english(de, "menu.", "Shut"), std::nullopt);      // another group's text
  EXPECT_EQ(translate_english(de, "state.", "open"), std::nullopt);     // no case folding
  EXPECT_EQ(translate_english(de, "state.", ""), std::nullopt);         // an entry without a text is none
}

// A test's observer sees every lookup of its thread, found or not, and the
// one set before it comes back when it is taken away.
TEST(Translate, TheObserverSeesEveryLookup) {
  struct Seen final : LookupObserver {
    std::vector<std::string> keys;
    const CatalogEntry* base = nullptr;
    void looked_up(const Catalog& catalog, std::string_view key) override {
      keys.emplace_back(key);
      base = catalog.base.data();
    }
  } seen;
  static constexpr CatalogEntry base[] = {{"a", "A"}};
  const Catalog en{base, {}, Language::English};
  LookupObserver* before = set_lookup_observer(&seen);
  EXPECT_EQ(translate(en, "a"), "A");
  EXPECT_EQ(translate_with(en, "missing", {}), "missing");
  EXPECT_EQ(set_lookup_observer(before), &seen);
  (void)translate(en, "after");
  EXPECT_EQ(seen.keys, (std::vector<std::string>{"a", "missing"}));
  EXPECT_EQ(seen.base, base);
}

TEST(Language, CodeTexts) {
  const char* codes[] = {"en", "zh-CN", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt", "ru"};
  for (int i = 0; i < kLanguageCount; ++i) {
    EXPECT_EQ(language_code(static_cast<Language>(i)), codes[i]);
  }
  EXPECT_EQ(language_code(Language::None), "");
  EXPECT_EQ(language_code(static_cast<Language>(200)), "");
}

}  // namespace
}  // namespace orvik
