/*
 * Turns two compile-time tables, fonts and libraries, into one plain-text document and also hands
 * the tables out as spans. build_text writes an underlined title, an introduction and a numbered
 * section for each table, so a new row reaches both the text and the spans. The text is assembled
 * on the first request and then kept.
 */
#include "ui/third_party_notices.h"

#include <array>
#include <string>

namespace quillon {
namespace {

// The names serve as keys too: the tests compare them letter for letter with the names they derive
// from the build.
constexpr std::array kFonts{
    ThirdPartyComponent{"Inter", "SIL Open Font License 1.1 (OFL-1.1)"},
    ThirdPartyComponent{"Noto Sans CJK SC", "SIL Open Font License 1.1 (OFL-1.1)"},
    ThirdPartyComponent{"DejaVu Sans and DejaVu Sans Mono", "Bitstream Vera Fonts License; DejaVu changes in the public domain"},
};

// Everything on the program's link line that is not our own code or the C
// and C++ runtimes.
constexpr std::array kLibraries{
    ThirdPartyComponent{"Dear ImGui", "MIT"},
    ThirdPartyComponent{"stb (stb_truetype, stb_rect_pack)", "MIT / Public Domain (Unlicense)"},
    ThirdPartyComponent{"SDL2", "Zlib"},
    ThirdPartyComponent{"libglvnd (OpenGL)", "MIT-style (libglvnd licence)"},
    ThirdPartyComponent{"FreeType", "FreeType License (FTL) / GPL-2.0-or-later"},
    ThirdPartyComponent{"HarfBuzz", "MIT (Old MIT)"},
    ThirdPartyComponent{"qpdf", "Apache-2.0"},
    ThirdPartyComponent{"SQLite", "Public Domain"},
    ThirdPartyComponent{"{fmt}", "MIT"},
    ThirdPartyComponent{"libuuid (util-linux)", "BSD-3-Clause"},
    ThirdPartyComponent{"zlib", "Zlib"},
    ThirdPartyComponent{"libpng", "libpng License (libpng-2.0)"},
    ThirdPartyComponent{"libdbus", "AFL-2.1 / GPL-2.0-or-later"},
    ThirdPartyComponent{"ICU (International Components for Unicode)", "Unicode License (MIT-style)"},
    ThirdPartyComponent{"jemalloc", "BSD-2-Clause"},
};

std::string build_text() {
  const std::string title = "QUILLON \u2014 THIRD-PARTY LICENSES AND NOTICES";
  // The title is 44 bytes long, so the rule gets 42 signs; another non-ASCII character in the
  // title would change the 2.
  std::string out = title + "\n" + std::string(title.size() - 2, '=') + "\n\n";  // the em dash is 3 bytes, 1 column
  out +=
      "Quillon is a native USB packet capture and analysis workbench by Morvane Works; it includes the "
      "following third-party software.\n\n";
  out += "1. User-interface fonts (embedded in the program)\n";
  for (const auto& f : kFonts) out += "   - " + std::string(f.name) + " \u2014 " + std::string(f.licence) + "\n";
  out += "\n2. Open-source libraries linked into the program\n";
  for (const auto& l : kLibraries) out += "   - " + std::string(l.name) + " \u2014 " + std::string(l.licence) + "\n";
  return out;
}

}  // namespace

std::span<const ThirdPartyComponent> embedded_fonts() { return kFonts; }
std::span<const ThirdPartyComponent> linked_libraries() { return kLibraries; }

// The returned view points into the static string, which is built once even when several threads
// ask first; a plain local would leave the view dangling.
std::string_view third_party_notices_text() {
  static const std::string text = build_text();
  return text;
}

}  // namespace quillon
