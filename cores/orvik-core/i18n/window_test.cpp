/*
 * Checks the language slots of a window through a test harness: reading them unset or with a
 * foreign type, writing them with set_language, and filling the active one at start-up. Tests
 * reach into the memory by id to plant values the public functions would not write, and to see
 * what was really stored. The last one carries the persisted text from one harness to another, as
 * a restart would.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "orvik-core/host/testing/harness.h"
#include "orvik-core/i18n/window.h"

namespace orvik {
namespace {

using testing::Harness;

// The ids in window.cpp are local to it, so their texts are repeated here and must match. Changing
// the selection's text would also orphan selections already saved.
const Id kActive = Id::from_text("orvik.language.active");
const Id kSelection = Id::from_text("orvik.language.selection");

EnvironmentLookup fake_env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ActiveLanguage, UnsetOrForeignSlotReadsAsEnglish) {
  Harness h;
  EXPECT_EQ(read_active_language(h.ctx()), Language::None);
  EXPECT_EQ(get_active_language(h.ctx()), Language::English);
  // An int under the same id must not be taken for a Language, though 3 could be cast to one.
  h.ctx().memory().insert_temp<int>(kActive, 3);  // another type
  EXPECT_EQ(read_active_language(h.ctx()), Language::None);
  EXPECT_EQ(get_active_language(h.ctx()), Language::English);
  h.ctx().memory().insert_temp<Language>(kActive, Language::Korean);
  EXPECT_EQ(get_active_language(h.ctx()), Language::Korean);
}

TEST(SetLanguage, StoresSelectionAndActiveLanguageAndRepaints) {
  Harness h;
  // Called inside a frame so that the frame's output shows the repaint request.
  h.frame([](Ui& ui) { set_language(ui.ctx(), Language::Portuguese); });
  EXPECT_TRUE(h.last().repaint_requested);
  EXPECT_EQ(h.ctx().memory().get_persisted<std::string>(kSelection), "pt");
  EXPECT_EQ(h.ctx().memory().get_temp<Language>(kActive), Language::Portuguese);
  EXPECT_EQ(read_language_selection(h.ctx()), "pt");

  set_language(h.ctx(), Language::TraditionalChinese);  // replaces both
  EXPECT_EQ(read_language_selection(h.ctx()), "zh-Hant");
  EXPECT_EQ(get_active_language(h.ctx()), Language::TraditionalChinese);
}

TEST(SetLanguage, IgnoresWhatIsNotALanguage) {
  Harness h;
  // A known language goes in first, so that the checks below can tell an ignored call from one
  // that wrote something.
  set_language(h.ctx(), Language::German);
  h.frame([](Ui& ui) {
    set_language(ui.ctx(), Language::None);
    // Casts produce values that name no language, as a damaged byte might; both store functions
    // are also called directly, since each has its own check.
    set_language(ui.ctx(), static_cast<Language>(11));
    set_language(ui.ctx(), static_cast<Language>(255));
    store_active_language(ui.ctx(), static_cast<Language>(10));
    store_language_selection(ui.ctx(), static_cast<Language>(12));
  });
  EXPECT_FALSE(h.last().repaint_requested);
  EXPECT_EQ(read_language_selection(h.ctx()), "de");
  EXPECT_EQ(read_active_language(h.ctx()), Language::German);
}

TEST(ReadLanguageSelection, OnlyATextCounts) {
  Harness h;
  EXPECT_FALSE(read_language_selection(h.ctx()));
  h.ctx().memory().insert_persisted<float>(kSelection, 1.0f);
  EXPECT_FALSE(read_language_selection(h.ctx()));
}

TEST(InitLanguage, SavedSelectionThenEnvironmentThenEnglish) {
  struct Case {
    const char* name;
    // Nothing here means the selection slot is never written, which is not the same as a saved
    // text that fails to map.
    std::optional<std::string> saved;
    std::map<std::string, std::string> env;
    Language expected;
  };
  // The environments of the saved rows name a different language than the one saved, so a wrong
  // order of sources shows up. In "first that maps", xx-yy gives None and the search moves on to
  // ru.
  const Case cases[] = {
      {"saved beats LANG", "zh-CN", {{"LANG", "de_DE.UTF-8"}}, Language::SimplifiedChinese},
      {"saved beats LANGUAGE", "ko", {{"LANGUAGE", "ja"}}, Language::Korean},
      {"foreign saved text", "klingon", {{"LANG", "de_DE.UTF-8"}}, Language::German},
      {"LANGUAGE list", std::nullopt, {{"LANGUAGE", "ja_JP:ja:en"}, {"LANG", "ja_JP.UTF-8"}}, Language::Japanese},
      {"first that maps", std::nullopt, {{"LANGUAGE", "xx-yy:ru"}}, Language::Russian},
      {"C maps first", std::nullopt, {{"LC_ALL", ""}, {"LC_MESSAGES", "C"}, {"LANG", "fr_FR.UTF-8"}},
       Language::English},
      {"LC_ALL before LANG", std::nullopt, {{"LC_ALL", "es_ES.UTF-8"}, {"LANG", "fr_FR.UTF-8"}}, Language::Spanish},
      {"blanks around LANG", std::nullopt, {{"LANG", " ko_KR "}}, Language::Korean},
      {"nothing maps", std::nullopt, {{"LANGUAGE", "nl:fil"}, {"LANG", "sv_SE"}}, Language::English},
      {"nothing set", std::nullopt, {}, Language::English},
  };
  for (const Case& c : cases) {
    Harness h;
    if (c.saved) h.ctx().memory().insert_persisted<std::string>(kSelection, *c.saved);
    init_language(h.ctx(), fake_env(c.env));
    // Uses the raw read, because get_active_language would turn an unset slot into English and
    // hide a missing write in the rows that expect English.
    EXPECT_EQ(read_active_language(h.ctx()), c.expected) << c.name;
    // The selection stays as it was.
    EXPECT_EQ(read_language_selection(h.ctx()), c.saved) << c.name;
  }
}

TEST(InitLanguage, SelectionSurvivesTheWindowStateFile) {
  std::string saved;
  {
    // The first harness ends with this block, so only the text in saved reaches the second.
    Harness h;
    set_language(h.ctx(), Language::TraditionalChinese);
    saved = h.ctx().memory().write_persisted();
  }
  Harness h;
  // Passes the first line without its line break; the selection is the only value this test
  // persisted.
  h.ctx().memory().read_persisted_line(saved.substr(0, saved.find('\n')));
  // LANG names Russian, so the expected result can only come from the restored selection.
  init_language(h.ctx(), fake_env({{"LANG", "ru_RU.UTF-8"}}));
  EXPECT_EQ(get_active_language(h.ctx()), Language::TraditionalChinese);
}

}  // namespace
}  // namespace orvik
