/*
 * Builds a report by appending blocks, whose order in the list is the order of the calls. Each
 * function passes its texts through sanitize_report_text before storing them, and code that fills
 * the document directly would bypass that cleaning.
 */
#include "pdf-core/report/report_document.h"

#include <algorithm>

#include "pdf-core/report/report_text.h"

namespace quillon {

std::string sanitize_report_text(std::string_view text) {
  std::string out;
  // Just a first guess: a malformed byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  for (char32_t c : decode_report_utf8(text)) {
    if (c == U'\n') {
      out.push_back('\n');
    } else if (c == U'\r') {
      // Dropping it turns "\r\n" into a single line feed, but also joins "a\rb" to "ab".
      continue;
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out.push_back(' ');
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

ReportDocument new_report(std::string_view title) {
  ReportDocument document;
  document.title = sanitize_report_text(title);
  return document;
}

void push_heading(ReportDocument& document, std::string_view text, std::uint8_t level) {
  // Clamps as int so that the three arguments share one type; level 0 becomes 1 and 9 becomes 6.
  const auto clamped = static_cast<std::uint8_t>(std::clamp<int>(level, 1, 6));
  document.blocks.emplace_back(ReportHeading{sanitize_report_text(text), clamped});
}

void push_paragraph(ReportDocument& document, std::string_view text) {
  document.blocks.emplace_back(ReportParagraph{sanitize_report_text(text)});
}

void push_key_values(ReportDocument& document,
                     const std::vector<std::pair<std::string, std::string>>& pairs) {
  ReportKeyValueList list;
  list.pairs.reserve(pairs.size());
  for (const auto& [label, value] : pairs) {
    list.pairs.emplace_back(sanitize_report_text(label), sanitize_report_text(value));
  }
  document.blocks.emplace_back(std::move(list));
}

void push_table(ReportDocument& document, const std::vector<std::string>& header,
                const std::vector<std::vector<std::string>>& rows) {
  ReportTable table;
  table.header.reserve(header.size());
  for (const auto& cell : header) table.header.push_back(sanitize_report_text(cell));
  table.rows.reserve(rows.size());
  // Each row keeps its own number of cells; nothing is padded or cut to the header's width.
  for (const auto& row : rows) {
    std::vector<std::string> cleaned;
    cleaned.reserve(row.size());
    for (const auto& cell : row) cleaned.push_back(sanitize_report_text(cell));
    table.rows.push_back(std::move(cleaned));
  }
  document.blocks.emplace_back(std::move(table));
}

}  // namespace quillon
