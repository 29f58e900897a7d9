/*
 * Checks the locale functions through tables of inputs and expected results. The first test covers
 * single names, including malformed ones, and the reading back of language codes. The others cover
 * normalising alone and the candidate list, which is read from a fake environment so that the
 * variables of the machine running the tests have no influence.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "orvik-core/i18n/locale.h"

namespace orvik {
namespace {

using L = Language;

// The lambda owns the map, so the lookup stays valid after the argument is gone. A name missing
// from the map counts as unset, which differs from one set to an empty text.
EnvironmentLookup fake_env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(LanguageFromLocale, MapsLocaleNames) {
  struct Case {
    const char* locale;
    Language expected;
  };
  // Neighbouring rows often differ in one detail, to pin down a single rule: zh-Latn is refused as
  // a foreign script, whereas zh-H4nt has a digit, is no script and gives Simplified Chinese.
  const Case cases[] = {
      {"en_US.UTF-8", L::English},
      {"C.UTF-8", L::English},
      {"POSIX", L::English},
      {"c", L::English},
      {"Posix@euro", L::English},
      {"de_AT@euro", L::German},
      {"de_DE.UTF-8@euro", L::German},
      {"pt_BR", L::Portuguese},
      {"ja", L::Japanese},
      {"ko_KR", L::Korean},
      {"fr-CA", L::French},
      {"es_419", L::Spanish},
      {"ru_RU.KOI8-R", L::Russian},
      {"zh", L::SimplifiedChinese},
      {"zh_CN.UTF-8", L::SimplifiedChinese},
      {"zh_SG", L::SimplifiedChinese},
      {"zh_TW.Big5", L::TraditionalChinese},
      {"zh_HK", L::TraditionalChinese},
      {"zh_MO", L::TraditionalChinese},
      {"zh-Hant", L::TraditionalChinese},
      {"ZH-HANT-cn", L::TraditionalChinese},  // only the script counts
      {"zh-Hans-HK", L::SimplifiedChinese},
      {"zh-Hans-TW", L::SimplifiedChinese},
      {"zh-yue-HK", L::TraditionalChinese},
      {"zh-cmn", L::SimplifiedChinese},
      {"zh-cmn-yue-wuu-HK", L::TraditionalChinese},
      {"zh-aaa-bbb-ccc-ddd-HK", L::SimplifiedChinese},  // a fourth extension is examined
      {"zh-Latn", L::None},
      {"zh-H4nt", L::SimplifiedChinese},
      {"zh-419", L::SimplifiedChinese},
      {"zh-", L::None},
      {"zh--TW", L::None},
      {"zh-TW-toolongsubtag", L::None},
      {"zh-T!", L::None},
      {"fil_PH", L::None},
      {"nl_NL", L::None},
      {"eng", L::None},
      {"e", L::None},
      {"", L::None},
      {".UTF-8", L::None},
      {"xx-YY", L::None},
      {" ko_KR ", L::Korean},
      {"\t\u3000ru_RU.UTF-8\u00a0 ", L::Russian},  // Unicode blanks
      {"de_DE .UTF-8", L::German},
      {"dé_DE", L::None},
      {"de\xff", L::None},
      // Every code text reads back as its own language.
      {"en", L::English},
      {"zh-CN", L::SimplifiedChinese},
      {"de", L::German},
      {"fr", L::French},
      {"es", L::Spanish},
      {"pt", L::Portuguese},
      {"ru", L::Russian},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(language_from_locale(c.locale), c.expected) << "'" << c.locale << "'";
  }
  // Covers the languages by number, so a language added to the enum and the count fails here until
  // language_from_locale knows its code. The saved selection depends on this round trip, because
  // it is stored as the code text.
  for (int i = 0; i < kLanguageCount; ++i) {
    EXPECT_EQ(language_from_locale(language_code(static_cast<Language>(i))), static_cast<Language>(i));
  }
}

TEST(NormalizeLocaleName, CutsEncodingAndModifierAndUsesDashes) {
  EXPECT_EQ(normalize_locale_name("de_DE.UTF-8"), "de-DE");
  EXPECT_EQ(normalize_locale_name("ca_ES@valencia"), "ca-ES");
  EXPECT_EQ(normalize_locale_name(" zh_Hant_TW "), " zh-Hant-TW ");  // nothing else changes
  EXPECT_EQ(normalize_locale_name(""), "");
}

TEST(ReadLocaleEnv, CandidatesInOrderWithoutRepeats) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::vector<std::string> expected;
  };
  // In the second row LANG normalises to ja-JP, which LANGUAGE has already supplied, so it adds
  // nothing. A lone ":" splits into two empty pieces, and the repeat check leaves one.
  const Case cases[] = {
      {{}, {}},
      {{{"LANGUAGE", "ja_JP:ja:en"}, {"LANG", "ja_JP.UTF-8"}}, {"ja-JP", "ja", "en"}},
      {{{"LANGUAGE", "fr::de"}}, {"fr", "", "de"}},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "C"}, {"LANG", "fr_FR.UTF-8"}}, {"C", "fr-FR"}},
      {{{"LANGUAGE", "pt_BR"}, {"LC_ALL", "de_DE.UTF-8"}, {"LC_MESSAGES", "pt_BR.UTF-8"}, {"LANG", "ru_RU"}},
       {"pt-BR", "de-DE", "ru-RU"}},
      {{{"LANGUAGE", "ko\xc3"}, {"LANG", "es_ES"}}, {"es-ES"}},  // not UTF-8: skipped
      {{{"LANGUAGE", ":"}}, {""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_locale_env(fake_env(c.vars)), c.expected);
  }
}

}  // namespace
}  // namespace orvik
