#pragma once
// The lab report's document model: a title and blocks drawn in order. It knows
// nothing of pages or fonts. Every text entering it is cleaned of control
// characters, so the renderer only meets printable characters and line feeds.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quillon {

struct ReportHeading {
  std::string text;
  std::uint8_t level = 1;  // 1..6
};

struct ReportParagraph {
  std::string text;
};

struct ReportTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;  // a row may hold fewer or more cells than the header
};

struct ReportKeyValueList {
  std::vector<std::pair<std::string, std::string>> pairs;
};

using ReportBlock = std::variant<ReportHeading, ReportParagraph, ReportTable, ReportKeyValueList>;

struct ReportDocument {
  std::string title;
  std::vector<ReportBlock> blocks;
};

// Keeps line feeds, drops carriage returns, turns tabs, other C0 controls and
// U+007F..U+009F into a space. Malformed UTF-8 becomes U+FFFD.
std::string sanitize_report_text(std::string_view text);

ReportDocument new_report(std::string_view title);
void push_heading(ReportDocument& document, std::string_view text, std::uint8_t level);
void push_paragraph(ReportDocument& document, std::string_view text);
void push_key_values(ReportDocument& document,
                     const std::vector<std::pair<std::string, std::string>>& pairs);
void push_table(ReportDocument& document, const std::vector<std::string>& header,
                const std::vector<std::vector<std::string>>& rows);

}  // namespace quillon
