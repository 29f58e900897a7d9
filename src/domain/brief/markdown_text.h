#pragma once
// Keeps outside text (device strings, user notes, file titles) from breaking
// the structure of the brief's Markdown, or from reaching its reader as
// control characters.
#include <string>
#include <string_view>

namespace quillon {

// Appends `text` with every line break (CR LF, LF or CR) written as " · ", so
// that it stays inside one list item or heading, and every other control,
// separator or bidirectional formatting character but tab escaped
// (escape_control_characters).
void append_single_line(std::string& out, std::string_view text);

// As append_single_line, and every "|" written as "\|", for a table cell.
void append_table_cell(std::string& out, std::string_view text);

}  // namespace quillon
