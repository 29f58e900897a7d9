#include "domain/brief/markdown_text.h"

#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

constexpr std::string_view kLineBreak = " \u00b7 ";

void append_escaped(std::string& out, std::string_view text, bool table_cell) {
  std::size_t run = 0;
  // The text between two structural characters keeps its tabs; every other
  // control character is written as an escape.
  const auto flush = [&](std::size_t end) { append_escaped_controls(out, text.substr(run, end - run), LineBreaks::Keep); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n' && !(c == '|' && table_cell)) continue;
    flush(i);
    if (c == '|') {
      out += "\\|";
    } else {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += kLineBreak;
    }
    run = i + 1;
  }
  flush(text.size());
}

}  // namespace

void append_single_line(std::string& out, std::string_view text) { append_escaped(out, text, false); }

void append_table_cell(std::string& out, std::string_view text) { append_escaped(out, text, true); }

}  // namespace quillon
