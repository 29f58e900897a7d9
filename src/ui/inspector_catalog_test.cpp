#include "ui/inspector_catalog.h"

#include "domain/transaction/status_explanation.h"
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

// Every meaning the status table gives (Linux errno values, the Windows USBD
// and macOS IOReturn ranges it knows, and the two catch-alls) has a Chinese
// text, and stays as written in English and in languages without a table.
TEST(InspectorCatalog, EveryStatusMeaningHasAChineseText) {
  std::vector<std::int32_t> codes;
  for (std::int32_t code = -4096; code <= 1; ++code) codes.push_back(code);
  const auto range = [&](std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t code = first; code <= last; ++code) codes.push_back(static_cast<std::int32_t>(code));
  };
  range(0xC0000000u, 0xC0000200u);
  range(0xC0007000u, 0xC0007010u);
  range(0xC0010000u, 0xC0010010u);
  range(0x80000300u, 0x80000310u);
  range(0xE0000200u, 0xE0000300u);
  range(0xE0004000u, 0xE0004080u);
  range(0xE0005000u, 0xE0005010u);
  const orvik::Catalog english = inspector_catalog_in(orvik::Language::English);
  const orvik::Catalog chinese = inspector_catalog_in(orvik::Language::SimplifiedChinese);
  const orvik::Catalog german = inspector_catalog_in(orvik::Language::German);
  std::set<std::string_view> meanings;
  for (const std::int32_t code : codes) meanings.insert(explain_status(code).meaning);
  for (const std::string_view meaning : meanings) {
    EXPECT_EQ(localize_status_meaning(english, meaning), meaning);
    EXPECT_EQ(localize_status_meaning(german, meaning), meaning);
    const std::string_view shown = localize_status_meaning(chinese, meaning);
    EXPECT_NE(shown, meaning) << meaning << " has no Chinese text";
    EXPECT_TRUE(shown.ends_with("\u3002")) << shown;  // a full Chinese sentence
  }
  EXPECT_GT(meanings.size(), 40u);
  EXPECT_EQ(localize_status_meaning(chinese, "A meaning nobody wrote."), "A meaning nobody wrote.");
  EXPECT_EQ(localize_status_meaning(chinese, ""), "");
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
