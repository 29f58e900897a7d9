#include "ui/inspector_catalog.h"

#include "ui/app_catalog.h"
#include "ui/descriptor_texts.h"
#include "ui/dialog_catalog.h"
#include "ui/trace_catalog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <span>
#include <string>
#include <vector>

namespace quillon {
namespace {

std::string read_source(const std::string& name) {
  std::ifstream in(std::string(QUILLON_SOURCE_DIR) + "/src/ui/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(InspectorCatalog, EveryKeyTheInspectorLooksUpHasAnEnglishAndAChineseText) {
  std::set<std::string> used;
  const std::regex key("\"((inspector|insp)\\.[a-z_]+)\"");
  for (const char* file : {"packet_inspector.cpp", "inspector_tabs.cpp"}) {
    const std::string source = read_source(file);
    ASSERT_FALSE(source.empty()) << file;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), key); it != std::sregex_iterator(); ++it) {
      used.insert((*it)[1].str());
    }
  }
  ASSERT_GT(used.size(), 20u);
  const orvik::Catalog english = inspector_catalog_in(orvik::Language::English);
  const orvik::Catalog chinese = inspector_catalog_in(orvik::Language::SimplifiedChinese);
  const orvik::Catalog german = inspector_catalog_in(orvik::Language::German);
  for (const std::string& k : used) {
    const std::string_view text = orvik::translate(english, std::string_view(k));
    EXPECT_NE(text, k) << k;
    EXPECT_NE(orvik::translate(chinese, std::string_view(k)), text) << k;
    EXPECT_EQ(orvik::translate(german, std::string_view(k)), text) << k;  // English fallback
  }
}

// Every key of every application catalogue has a Simplified Chinese text of its
// own, so a window with Chinese chosen draws no English from a catalogue.
TEST(ApplicationCatalogues, EveryKeyHasASimplifiedChineseEntry) {
  struct Table {
    const char* name;
    std::span<const orvik::CatalogEntry> base;
    orvik::Catalog chinese;
  };
  const orvik::Language zh = orvik::Language::SimplifiedChinese;
  const std::vector<Table> tables{
      {"app", app_catalog_base(), app_catalog_in(zh)},
      {"dialog", dialog_catalog_base(), dialog_catalog_in(zh)},
      {"trace", trace_catalog_base(), trace_catalog_in(zh)},
      {"descriptor", descriptor_catalog_base(), descriptor_catalog_in(zh)},
      {"inspector", inspector_catalog_base(), inspector_catalog_in(zh)},
  };
  for (const Table& table : tables) {
    ASSERT_FALSE(table.base.empty()) << table.name;
    std::set<std::string_view> chinese_keys;
    for (const orvik::LanguageTable& language : table.chinese.tables) {
      if (language.language != zh) continue;
      for (const orvik::CatalogEntry& entry : language.entries) {
        if (entry.value && !entry.value->empty()) chinese_keys.insert(entry.key);
      }
    }
    for (const orvik::CatalogEntry& entry : table.base) {
      EXPECT_TRUE(chinese_keys.count(entry.key)) << table.name << ": " << entry.key << " has no Chinese text";
    }
  }
}

}  // namespace
}  // namespace quillon
