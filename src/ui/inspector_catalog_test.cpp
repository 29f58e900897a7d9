#include "ui/inspector_catalog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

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

}  // namespace
}  // namespace quillon
