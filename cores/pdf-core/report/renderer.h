#pragma once
// Renders a ReportDocument into the bytes of an A4 PDF file set in embedded
// subset fonts, written as PDF 1.5 with compressed streams and a
// cross-reference stream.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdf-core/report/layout.h"
#include "pdf-core/report/report_document.h"
#include "pdf-core/report/report_error.h"

class QPDF;
class QPDFObjectHandle;

namespace quillon {

ReportResult<std::vector<std::uint8_t>> render_report_pdf(const ReportDocument& document);

// The characters a document needs: title, space, every block's texts; no line feed.
ReportCharSet collect_report_characters(const ReportDocument& document);

// Lays the document out (title and blocks) after the fonts are prepared.
LayoutState layout_report(const ReportDocument& document, std::vector<ReportFont> fonts);

// Assembles pages, shared resources, fonts and the catalog in a new document.
ReportResult<std::shared_ptr<QPDF>> build_page_tree(const LayoutState& state);

struct DocumentInfo {
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> subject;
  std::optional<std::string> creator;
  std::optional<std::string> producer;
  std::optional<std::string> creation_date;
  std::optional<std::string> mod_date;
};

ReportStatus set_document_info(QPDF& pdf, const DocumentInfo& info);
// The trailer's Info dictionary (a copy) or an empty one; fails when Info
// refers to an object that does not exist.
ReportResult<QPDFObjectHandle> find_info_dictionary(QPDF& pdf);
// Stores a text as a PDF text string: its bytes when ASCII, else UTF-16BE with a byte-order mark.
void set_info_entry(QPDFObjectHandle& info, const std::string& key, const std::string& text);

ReportResult<std::vector<std::uint8_t>> write_report_pdf(QPDF& pdf);

}  // namespace quillon
