/*
 * Compares the notices with what the build uses. One test maps each token of the program's link
 * step to a notice name and compares the resulting set with linked_libraries; another does the
 * same for the fonts named on .incbin lines; the last pins the layout of the text. A new library
 * or font needs its table row and its match here changed together.
 */
#include "ui/third_party_notices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace quillon {
namespace {

// A file that can't be opened gives an empty string, not an error; for the Ninja file that ends in
// a skipped test.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The LINK_LIBRARIES of the program's link step in the Ninja build file.
std::string program_link_line(const std::string& ninja) {
  // The leading newline ties the match to the start of a line, where the step that builds the
  // program begins.
  const std::size_t at = ninja.find("\nbuild src/app/quillon:");
  if (at == std::string::npos) return {};
  const std::size_t libs = ninja.find("LINK_LIBRARIES = ", at);
  if (libs == std::string::npos) return {};
  const std::size_t end = ninja.find('\n', libs);
  return ninja.substr(libs, end - libs);
}

// Which notice names a linked library file or flag; empty for our own
// archives, linker flags and the C runtime.
std::string notice_for(const std::string& token) {
  // The first needle found in the token wins. The dot in "libz." ends the name there, so libz.so
  // matches and libzstd.so does not. Several files may share a notice, as libicuuc and libicudata
  // do.
  static const std::pair<const char*, const char*> kMap[] = {
      {"-limgui", "Dear ImGui"},          {"-lstb", "stb (stb_truetype, stb_rect_pack)"},
      {"libSDL2", "SDL2"},                {"libGLX", "libglvnd (OpenGL)"},
      {"libOpenGL", "libglvnd (OpenGL)"}, {"libGL.", "libglvnd (OpenGL)"},
      {"libfreetype", "FreeType"},        {"libharfbuzz", "HarfBuzz"},
      {"libqpdf", "qpdf"},                {"libsqlite3", "SQLite"},
      {"libfmt", "{fmt}"},                {"libuuid", "libuuid (util-linux)"},
      {"libz.", "zlib"},                  {"libpng", "libpng"},
      {"libdbus-1", "libdbus"},           {"libjemalloc", "jemalloc"},
      {"libicu", "ICU (International Components for Unicode)"},
  };
  for (const auto& [needle, name] : kMap) {
    if (token.find(needle) != std::string::npos) return name;
  }
  return {};
}

// An archive with an absolute path is refused, so /usr/lib/libfoo.a needs a notice while
// src/ui/libui.a does not.
bool is_own_or_runtime(const std::string& token) {
  if (token.starts_with("-Wl,") || token == "-ldl" || token == "-lm" || token == "-lpthread" || token == "-pthread" ||
      token == "-lrt" || token.starts_with("-fsanitize"))
    return true;
  // Our own archives are built below the build directory, named relative to it.
  return !token.starts_with("/") && !token.starts_with("-") && token.ends_with(".a");
}

TEST(ThirdPartyNotices, ListExactlyTheLinkedLibraries) {
  const std::string ninja = read_file(QUILLON_BUILD_NINJA);
  const std::string line = program_link_line(ninja);
  if (line.empty()) GTEST_SKIP() << "no program link step in " << QUILLON_BUILD_NINJA;
  // Without dropping the prefix, its own words would be read as tokens and fail the check below.
  std::istringstream tokens(line.substr(std::string("LINK_LIBRARIES = ").size()));
  std::set<std::string> linked;
  for (std::string token; tokens >> token;) {
    const std::string name = notice_for(token);
    if (!name.empty()) {
      linked.insert(name);
    } else {
      EXPECT_TRUE(is_own_or_runtime(token)) << "linked without a notice: " << token;
    }
  }
  std::set<std::string> listed;
  for (const ThirdPartyComponent& c : linked_libraries()) listed.insert(std::string(c.name));
  // Set equality fails both for a library linked but not listed and for one listed but not linked.
  EXPECT_EQ(listed, linked);
  for (const std::string& name : listed) {
    // Indent and dash belong to the search because a bare name such as libpng also occurs in its
    // licence text.
    EXPECT_NE(third_party_notices_text().find("   - " + name + " \u2014 "), std::string_view::npos) << name;
  }
}

TEST(ThirdPartyNotices, ListExactlyTheEmbeddedFonts) {
  const std::filesystem::path root = QUILLON_SOURCE_ROOT;
  std::set<std::string> embedded;
  for (const char* file : {"cores/orvik-core/host/default_fonts.S", "cores/pdf-core/fonts/embedded_fonts.S"}) {
    std::istringstream in(read_file(root / file));
    for (std::string l; std::getline(in, l);) {
      if (l.find(".incbin") == std::string::npos) continue;
      // A line counts for the first name it contains; DejaVuSans and DejaVuSansMono both give the
      // one shared entry.
      if (l.find("Inter") != std::string::npos) embedded.insert("Inter");
      else if (l.find("NotoSansCJK") != std::string::npos) embedded.insert("Noto Sans CJK SC");
      else if (l.find("DejaVuSans") != std::string::npos) embedded.insert("DejaVu Sans and DejaVu Sans Mono");
      else ADD_FAILURE() << "embedded font without a notice: " << l;
    }
  }
  std::set<std::string> listed;
  for (const ThirdPartyComponent& c : embedded_fonts()) listed.insert(std::string(c.name));
  EXPECT_EQ(listed, embedded);
}

TEST(ThirdPartyNotices, DocumentLayout) {
  const std::string_view text = third_party_notices_text();
  const std::string title = "QUILLON \u2014 THIRD-PARTY LICENSES AND NOTICES";
  ASSERT_TRUE(text.starts_with(title + "\n"));
  const std::string underline(42, '=');
  // Reading 43 characters takes in the newline after the 42 signs, so a rule that is too long
  // fails as well as a short one.
  EXPECT_EQ(text.substr(title.size() + 1, 43), underline + "\n");
  EXPECT_NE(text.find("\n1. "), std::string_view::npos);
  EXPECT_NE(text.find("\n2. "), std::string_view::npos);
  EXPECT_NE(text.find("Inter \u2014 SIL Open Font License 1.1 (OFL-1.1)"), std::string_view::npos);
  EXPECT_NE(text.find("SQLite \u2014 Public Domain"), std::string_view::npos);
}

}  // namespace
}  // namespace quillon
