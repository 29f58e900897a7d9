/*
 * Checks the value store by itself and through a round trip of ImGui's settings text, then the
 * derivation of identifiers. The tests of temporary values and damaged lines work on a bare
 * Memory, while the window-state test needs a Harness because its lines travel through ImGui's ini
 * saving and loading.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include "orvik-core/host/testing/harness.h"

namespace orvik {
namespace {

using testing::Harness;

TEST(Memory, TemporaryValuesAreKeyedByIdAndType) {
  Memory m;
  const Id id = Id::from_text("orvik-theme");
  m.insert_temp<float>(id, 1.5f);
  EXPECT_EQ(m.get_temp<float>(id), 1.5f);
  // The same id asked for as another type reads as absent...
  EXPECT_FALSE(m.get_temp<int>(id));
  EXPECT_FALSE(m.get_temp<double>(id));
  // ...and values of different types live side by side.
  m.insert_temp<int>(id, 7);
  EXPECT_EQ(m.get_temp<int>(id), 7);
  EXPECT_EQ(m.get_temp<float>(id), 1.5f);
  m.insert_temp<float>(id, 2.5f);  // replace
  EXPECT_EQ(m.get_temp<float>(id), 2.5f);
  m.remove_temp<float>(id);
  EXPECT_FALSE(m.get_temp<float>(id));
  EXPECT_EQ(m.get_temp<int>(id), 7);
  EXPECT_FALSE(m.get_temp<int>(id.with("other")));
  int& slot = m.temp_or_insert_with<int>(id.with("counter"), [] { return 41; });
  // The reference points into the store, so the increment changes the stored 41 itself.
  ++slot;
  EXPECT_EQ(m.get_temp<int>(id.with("counter")), 42);
}

TEST(Memory, EscapingKeepsAnyTextOnOneLine) {
  // The explicit length 8 keeps the zero byte and what follows it; built from the bare literal,
  // the string would end after "nul".
  const std::string samples[] = {"", "plain", "zh-CN", "two\nlines", "back\\slash", "tab\tand\rreturn",
                                 std::string("nul\0byte", 8), "简体中文"};
  for (const std::string& s : samples) {
    const std::string e = escape_persisted(s);
    EXPECT_EQ(e.find('\n'), std::string::npos);
    EXPECT_EQ(unescape_persisted(e), s);
  }
  // In turn: nothing after the backslash, an unknown escape, one digit where two are needed, and
  // two characters that are not hex digits.
  EXPECT_FALSE(unescape_persisted("dangling\\"));
  EXPECT_FALSE(unescape_persisted("\\q"));
  EXPECT_FALSE(unescape_persisted("\\x4"));
  EXPECT_FALSE(unescape_persisted("\\xzz"));
}

TEST(Memory, PersistedValuesSurviveTheWindowStateFile) {
  std::string ini;
  const Id lang = Id::from_text("orvik.language.selection");
  const Id width = Id::from_text("quillon-sidebar").with("width");
  {
    // This harness ends with the block, before the second one is built, so the values checked
    // later must have come through the ini text.
    Harness h;
    Memory& m = h.ctx().memory();
    m.insert_persisted<std::string>(lang, "zh-CN\nmore");
    m.insert_persisted<float>(width, 236.25f);
    m.insert_persisted<bool>(width, true);  // another type under the same id
    m.insert_temp<int>(lang, 3);            // temporary: not saved
    h.frame([](Ui&) {});
    size_t size = 0;
    // ImGui owns the returned buffer, so it is copied into a string that outlives the harness.
    ini = ImGui::SaveIniSettingsToMemory(&size);
  }
  EXPECT_NE(ini.find("[Orvik][Memory]"), std::string::npos);
  Harness h;
  ImGui::LoadIniSettingsFromMemory(ini.data(), ini.size());
  const Memory& m = h.ctx().memory();
  EXPECT_EQ(m.get_persisted<std::string>(lang), "zh-CN\nmore");
  EXPECT_EQ(m.get_persisted<float>(width), 236.25f);
  EXPECT_EQ(m.get_persisted<bool>(width), true);
  // The float and the bool share this id, but the tag is part of the key, so i32 finds nothing.
  EXPECT_FALSE(m.get_persisted<int32_t>(width));
  EXPECT_FALSE(m.get_temp<int>(lang));
}

TEST(Memory, DamagedLinesOfTheFileAreSkipped) {
  Memory m;
  const Id id = Id::from_text("x");
  m.insert_persisted<int32_t>(id, 12);
  const std::string good = m.write_persisted();
  Memory n;
  // In order: no space at all (twice), a zero id, an id with non-hex characters, a short id, an
  // empty tag and a bad escape.
  for (const char* bad : {"", "garbage", "0000000000000000 i32 5", "00000000000000zz i32 5", "00ab i32 5",
                          "0000000000000001  5", "0000000000000001 i32 \\q"}) {
    n.read_persisted_line(bad);
  }
  EXPECT_FALSE(n.get_persisted<int32_t>(Id::from_value(1)));
  // The written line still ends in a line break; the reader strips it, or "12" would fail to parse
  // for its trailing character.
  n.read_persisted_line(good);
  EXPECT_EQ(n.get_persisted<int32_t>(id), 12);
  // A value that does not parse as its type reads as absent.
  n.read_persisted_line("0000000000000001 i32 twelve");
  EXPECT_FALSE(n.get_persisted<int32_t>(Id::from_value(1)));
}

TEST(Ids, DerivationIsStableAndSaltsDoNotCollide) {
  const Id base = Id::from_text("quillon-lang-sel");
  EXPECT_EQ(base, Id::from_text("quillon-lang-sel"));
  EXPECT_EQ(base.with("popup"), base.with("popup"));
  EXPECT_NE(base.with("popup"), base.with("hover"));
  // Text "1" and number 1 must give different identifiers.
  EXPECT_NE(base.with("1"), base.with(1));
  EXPECT_NE(base.with(1), base.with(2));
  EXPECT_NE(base.with("popup"), Id::from_text("popup"));
  // A default-built Id counts as none, while one made from text tests true.
  EXPECT_FALSE(Id().is_none() == false);
  EXPECT_TRUE(base);
}

}  // namespace
}  // namespace orvik
