/*
 * Guards the kit's translations as data and then as lookups. The first test walks all tables
 * beside the English base, the second compares a few texts literally, and the third follows a
 * language change made through the context.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "orvik-core/host/testing/harness.h"
#include "orvik-core/i18n/kit_catalog.h"
#include "orvik-core/i18n/window.h"

namespace orvik {
namespace {

TEST(KitCatalog, EveryLanguageHasEveryKeyInTheBaseOrder) {
  const auto base = kit_catalog_base();
  // Adding or removing a key means changing this count too.
  ASSERT_EQ(base.size(), 12u);
  std::set<std::string_view> keys;
  for (const CatalogEntry& e : base) {
    // `insert` reports false for a key already present; a lookup would only ever find the first of
    // two equal keys.
    EXPECT_TRUE(keys.insert(e.key).second) << "duplicate key " << e.key;
    // Must be an ASSERT, since the next line dereferences the value.
    ASSERT_TRUE(e.value) << e.key;
    EXPECT_FALSE(e.value->empty()) << e.key;
  }
  const auto tables = kit_catalog_tables();
  ASSERT_EQ(tables.size(), 9u);
  for (size_t t = 0; t < tables.size(); ++t) {
    const LanguageTable& table = tables[t];
    // Table 0 belongs to language 1, because English, with the value 0, has no table.
    EXPECT_EQ(table.language, static_cast<Language>(t + 1));
    // Stops on a size mismatch, as the loop below uses one index for both lists.
    ASSERT_EQ(table.entries.size(), base.size()) << language_code(table.language);
    for (size_t i = 0; i < base.size(); ++i) {
      const CatalogEntry& e = table.entries[i];
      EXPECT_EQ(e.key, base[i].key) << language_code(table.language);
      ASSERT_TRUE(e.value) << language_code(table.language) << " " << e.key;
      EXPECT_FALSE(e.value->empty()) << language_code(table.language) << " " << e.key;
      // The placeholder travels with the text into every language.
      EXPECT_EQ(e.value->find("{product}") != std::string_view::npos,
                base[i].value->find("{product}") != std::string_view::npos)
          << language_code(table.language) << " " << e.key;
      // Ellipses are one character, never three full stops.
      EXPECT_EQ(e.value->find("..."), std::string_view::npos) << language_code(table.language) << " " << e.key;
    }
  }
}

TEST(KitCatalog, SpotChecks) {
  EXPECT_EQ(translate(kit_catalog_in(Language::TraditionalChinese), "menu.help"), "說明");
  EXPECT_EQ(translate(kit_catalog_in(Language::TraditionalChinese), "menu.file"), "檔案");
  EXPECT_EQ(translate(kit_catalog_in(Language::SimplifiedChinese), "menu.help"), "帮助");
  EXPECT_EQ(translate_with(kit_catalog_in(Language::Russian), "about.title", {{"product", "Quillon"}}),
            "О программе Quillon");
  EXPECT_EQ(translate(kit_catalog_in(Language::Korean), "select.prompt"), "선택\u2026");
  EXPECT_EQ(translate(kit_catalog_in(Language::English), "select.prompt"), "Select\u2026");
  EXPECT_EQ(translate(kit_catalog_in(Language::German), "window.close"), "Schließen");
  EXPECT_EQ(translate_with(kit_catalog_in(Language::Japanese), "about.title", {{"product", "Quillon"}}),
            "Quillon について");
}

TEST(KitCatalog, FollowsTheActiveLanguage) {
  testing::Harness h;
  EXPECT_EQ(translate(make_kit_catalog(h.ctx()), "window.close"), "Close");
  // The language is set before the catalogue is built, because a catalogue keeps the language it
  // was made with.
  set_language(h.ctx(), Language::French);
  const Catalog c = make_kit_catalog(h.ctx());
  EXPECT_EQ(c.active, Language::French);
  EXPECT_EQ(translate(c, "window.restore"), "Restaurer");
  // A key from another catalogue shows as itself.
  EXPECT_EQ(translate(c, "drop.overlay"), "drop.overlay");
}

}  // namespace
}  // namespace orvik
