#include "domain/brief/markdown_text.h"

namespace quillon {
namespace {

constexpr std::string_view kLineBreak = " \u00b7 ";

void append_escaped(std::string& out, std::string_view text, bool table_cell) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += kLineBreak;
    } else if (c == '\n') {
      out += kLineBreak;
    } else if (c == '|' && table_cell) {
      out += "\\|";
    } else {
      out += c;
    }
  }
}

}  // namespace

void append_single_line(std::string& out, std::string_view text) { append_escaped(out, text, false); }

void append_table_cell(std::string& out, std::string_view text) { append_escaped(out, text, true); }

}  // namespace quillon
