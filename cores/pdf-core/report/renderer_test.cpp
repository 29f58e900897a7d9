/*
 * Renders small and multi-page reports and checks the resulting PDF bytes, partly in-process
 * through QPDF and partly with the external qpdf and poppler commands. The fixture tests share one
 * rendering of a synthetic report, made once and written to disk so that the commands can open it
 * by path. Tests that compare fonts or text lines prepare the fonts again from the same document,
 * so they rely on that preparation being repeatable. When a command is not installed, its test is
 * skipped, except that the title test leaves out just its font name check.
 */
#include "pdf-core/report/renderer.h"

#include <gtest/gtest.h>

#include <regex>

#include "pdf-core/report/pdf_test_support.h"
#include "pdf-core/report/report_text.h"

namespace quillon {
namespace {

using testing::artifact_dir;
using testing::load_pdf;
using testing::parse_pdf_pages;
using testing::run_command;
using testing::text_lines;
using testing::tool_available;
using testing::write_file;

// Turns an error into an exception, so a failed render ends the calling test with the error text
// instead of going on with no bytes.
std::vector<std::uint8_t> render(const ReportDocument& doc) {
  auto pdf = render_report_pdf(doc);
  if (!pdf) throw std::runtime_error(pdf.error().text());
  // The move picks the overload of value() that hands the vector over without copying it.
  return std::move(pdf).value();
}

// Prepares the fonts from the document's own characters, as the PDF's subsets depend on them. A
// failure here throws std::bad_variant_access from value().
std::vector<ReportFont> fonts_for(const ReportDocument& doc) {
  return prepare_report_fonts(collect_report_characters(doc)).value();
}

// A report with the kinds of content a lab report has, long enough for
// several pages, with Chinese text in a paragraph and in table cells.
ReportDocument synthetic_report() {
  auto doc = new_report("Quillon USB Lab Report");
  push_key_values(doc, {{"Generated", "2026-01-01T00:00:00.000Z"},
                        {"Session", "lab-stm32-enum-fail"},
                        {"Status", "Finished"},
                        {"Throughput", "1250 bps"}});
  push_heading(doc, "USB Device Inventory", 1);
  // Mixes Latin and Chinese cells with empty ones. With seven columns a long word may be broken
  // over lines, which is why the extraction test looks for "STMicroelectro" and not the whole
  // name.
  push_table(doc, {"Device", "VID:PID", "Bus/Addr", "Manufacturer", "Serial", "Speed", "Class"},
             {{"STM32 Virtual COM Port", "0483:5740", "1/7", "STMicroelectronics", "205A33A5", "full", "02"},
              {"中文设备", "—", "", "深圳厂商", "", "high", ""}});
  push_heading(doc, "Transfer & Endpoint Statistics", 1);
  push_table(doc, {"Transfer Type", "Packets"}, {{"bulk", "120"}, {"control", "32"}});
  push_heading(doc, "Diagnostics & Failure Evidence", 1);
  push_paragraph(doc, "设备枚举失败：描述符长度错误。");
  std::vector<std::vector<std::string>> rows;
  // Ninety rows carry the table over several pages; the page test needs at least three. Rows 0, 7,
  // ... 84 get the status -71, the others 0.
  for (int i = 0; i < 90; ++i) {
    rows.push_back({"packet-" + std::to_string(i), "0x81 IN", "Bulk", i % 7 == 0 ? "-71" : "0", "64/64",
                    "12 34 56 78 9a bc de f0 12 34 56 78 9a bc de f0"});
  }
  push_heading(doc, "Key Captured Transfers", 1);
  push_table(doc, {"Packet", "Endpoint", "Type", "Status", "Len", "Payload"}, rows);
  push_heading(doc, "Notes", 2);
  // Cleaning turns the tab into a space and drops the carriage return, so the first line reads "A
  // tab here and a carriage return are cleaned.", which the extraction test expects.
  push_paragraph(doc, "A tab\there and a carriage return\r are cleaned.\nA line feed starts a new line.");
  return doc;
}

// Holds the bytes and file path of one rendered report for the whole suite. Tests must only read
// them, since each test sees the same copy.
class RenderedSyntheticReport : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the suite's first test, so the file is on disk before a
  // command is given its path.
  static void SetUpTestSuite() {
    bytes_ = new std::vector<std::uint8_t>(render(synthetic_report()));
    path_ = new std::filesystem::path(artifact_dir() / "synthetic-report.pdf");
    write_file(*path_, *bytes_);
  }
  // Frees the two objects but leaves the PDF in the artifact directory.
  static void TearDownTestSuite() {
    delete bytes_;
    delete path_;
  }
  static std::vector<std::uint8_t>* bytes_;
  static std::filesystem::path* path_;
};
// Stays null until SetUpTestSuite has run.
std::vector<std::uint8_t>* RenderedSyntheticReport::bytes_ = nullptr;
std::filesystem::path* RenderedSyntheticReport::path_ = nullptr;

// qpdf exits with a status other than 0 for warnings too, so the status check is stricter than
// looking for errors alone.
TEST_F(RenderedSyntheticReport, PassesQpdfCheck) {
  if (!tool_available("qpdf")) GTEST_SKIP() << "qpdf not installed";
  const auto r = run_command("qpdf --check '" + path_->string() + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("No syntax or stream encoding errors"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("PDF Version: 1.5"), std::string::npos) << r.output;
}

TEST_F(RenderedSyntheticReport, ExtractsHeadingsAndChineseText) {
  if (!tool_available("pdftotext")) GTEST_SKIP() << "poppler-utils not installed";
  // The final "-" sends the extracted text to standard output, where run_command can collect it.
  const auto r = run_command("pdftotext -enc UTF-8 '" + path_->string() + "' -");
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* expected :
       {"Quillon USB Lab Report", "USB Device Inventory", "Transfer & Endpoint Statistics",
        "Diagnostics & Failure Evidence", "Key Captured Transfers", "设备枚举失败：描述符长度错误。", "中文设备",
        "深圳厂商", "STMicroelectro", "packet-89", "A tab here and a carriage return are cleaned."}) {
    EXPECT_NE(r.output.find(expected), std::string::npos) << expected;
  }
}

TEST_F(RenderedSyntheticReport, EmbedsTwoSubsetFontsWithUnicodeMaps) {
  if (!tool_available("pdffonts")) GTEST_SKIP() << "poppler-utils not installed";
  const auto r = run_command("pdffonts '" + path_->string() + "'");
  ASSERT_EQ(r.status, 0) << r.output;
  const auto fonts = fonts_for(synthetic_report());
  ASSERT_EQ(fonts.size(), 2u);
  // The space after the name ends the column, so a longer name that merely starts the same does
  // not match.
  EXPECT_NE(r.output.find(fonts[0].base_font_name + " "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(fonts[1].base_font_name + " "), std::string::npos) << r.output;
  // The two types show that one font is embedded with TrueType outlines and the other as a CFF
  // program.
  EXPECT_NE(r.output.find("CID TrueType"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("CID Type 0C"), std::string::npos) << r.output;
  // emb, sub and uni are "yes" for both fonts.
  std::size_t yes_rows = 0;
  // Counts matches by restarting the search one character after the last hit. A row has three such
  // columns followed by an object number, so it is counted once.
  for (std::size_t pos = 0; (pos = r.output.find("yes yes yes", pos)) != std::string::npos; ++pos) ++yes_rows;
  EXPECT_EQ(yes_rows, 2u) << r.output;
}

// Derives its limits from an A4 page of 595 by 842 points with 48 point margins: the top limit is
// 842 - 48 = 794 and the usable width is 595 - 2 * 48 = 499.
TEST_F(RenderedSyntheticReport, PagesShareOneResourcesObjectAndStayInsideTheMargins) {
  auto loaded = load_pdf(*bytes_);
  ASSERT_GE(loaded.pages.size(), 3u);
  auto root_pages = loaded.pdf->getRoot().getKey("/Pages");
  EXPECT_EQ(root_pages.getKey("/Count").getIntValue(), static_cast<long long>(loaded.pages.size()));
  // Equal object and generation numbers mean that the pages refer to one shared dictionary, not to
  // equal copies.
  const auto first_resources = loaded.pages[0].getObjectHandle().getKey("/Resources").getObjGen();
  for (auto& page : loaded.pages) {
    auto dict = page.getObjectHandle();
    EXPECT_EQ(dict.getKey("/Resources").getObjGen(), first_resources);
    auto box = dict.getKey("/MediaBox");
    EXPECT_EQ(box.getArrayItem(2).getNumericValue(), 595);
    EXPECT_EQ(box.getArrayItem(3).getNumericValue(), 842);
  }
  const auto fonts = fonts_for(synthetic_report());
  for (const auto& page : parse_pdf_pages(loaded)) {
    for (const auto& line : text_lines(page, fonts)) {
      // Only the start of a line is checked against the left margin; its right end is not measured
      // here.
      EXPECT_GE(line.x, 48);
      EXPECT_GE(line.y, 48);
      EXPECT_LE(line.y, 794);
    }
    for (const auto& box : testing::rects(page)) {
      // The small tolerance absorbs rounding in the rectangle's position and height. Each
      // rectangle must also span the full text width, hence the exact x and w.
      EXPECT_GE(box.y, 48 - 1e-3);
      EXPECT_LE(box.y + box.h, 794 + 1e-3);
      EXPECT_DOUBLE_EQ(box.x, 48);
      EXPECT_DOUBLE_EQ(box.w, 499);
    }
  }
}

// Searching the raw bytes works because the dictionary of a cross-reference stream is itself never
// compressed.
TEST_F(RenderedSyntheticReport, IsPdf15WithCompressedStreamsAndACrossReferenceStream) {
  const std::string text(bytes_->begin(), bytes_->end());
  EXPECT_EQ(text.rfind("%PDF-1.5", 0), 0u);
  EXPECT_NE(text.find("/XRef"), std::string::npos);
  EXPECT_NE(text.find("/FlateDecode"), std::string::npos);
  EXPECT_EQ(text.find("\nxref\n"), std::string::npos);  // no classic table
  // Our own content never uses exponent notation.
  auto loaded = load_pdf(*bytes_);
  for (auto& page : loaded.pages) {
    // Decodes the stream filters first, as the patterns below need the plain operators. /Contents
    // has to be a single stream for this call, not an array.
    auto data = page.getObjectHandle().getKey("/Contents").getStreamData(qpdf_dl_generalized);
    std::string content(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    // Without this step a hex text code such as <01E5> would look like the number 1E5. PDF syntax
    // has no exponent notation, so a real one would be misread by viewers.
    content = std::regex_replace(content, std::regex("<[0-9a-fA-F]*>"), "<>");  // text codes are hex
    EXPECT_FALSE(std::regex_search(content, std::regex("[0-9][eE][-+]?[0-9]")));
  }
}

TEST_F(RenderedSyntheticReport, RendersToImagesForAPersonToLookAt) {
  if (!tool_available("pdftoppm")) GTEST_SKIP() << "poppler-utils not installed";
  const auto prefix = artifact_dir() / "synthetic-report-page";
  // At 110 dots per inch an A4 page comes out at about 909 by 1286 pixels.
  const auto r = run_command("pdftoppm -r 110 -png '" + path_->string() + "' '" + prefix.string() + "'");
  ASSERT_EQ(r.status, 0) << r.output;
  // pdftoppm pads page numbers to the width of the last one, so this name holds only while the
  // report has fewer than ten pages.
  EXPECT_TRUE(std::filesystem::exists(prefix.string() + "-1.png"));
}

// Nothing that changes between runs, such as the current time, may get into the output.
TEST(RenderReport, SameDocumentGivesTheSameBytes) {
  EXPECT_EQ(render(synthetic_report()), render(synthetic_report()));
}

TEST(RenderReport, TitleOnlyDocumentIsOnePageWithTheTitleLine) {
  const auto doc = new_report("ab");
  const auto bytes = render(doc);
  auto loaded = load_pdf(bytes);
  ASSERT_EQ(loaded.pages.size(), 1u);
  const auto lines = text_lines(parse_pdf_pages(loaded)[0], fonts_for(doc));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, U"ab");
  EXPECT_DOUBLE_EQ(lines[0].x, 48);
  // The baseline lies one font size below the top margin: 842 - 48 - 20 = 774.
  EXPECT_DOUBLE_EQ(lines[0].y, 774);
  EXPECT_DOUBLE_EQ(lines[0].size, 20);
  EXPECT_TRUE(lines[0].bold);
  EXPECT_DOUBLE_EQ(lines[0].line_width, 0.4);

  if (tool_available("pdffonts")) {
    const auto path = artifact_dir() / "title-ab.pdf";
    write_file(path, bytes);
    const auto r = run_command("pdffonts '" + path.string() + "'");
    // A subset font's name starts with a six-letter tag and a plus sign. The tag is pinned here,
    // so the same characters must lead to the same tag on each run.
    EXPECT_NE(r.output.find("QGGHRI+Inter "), std::string::npos) << r.output;
  }
}

// Compares the complete key set, so an added entry such as a creation date fails the test as well.
TEST(RenderReport, InfoHoldsTitleCreatorAndProducerOnly) {
  struct Case {
    std::string title;
    std::string stored;
  };
  // The second stored title needs its explicit length of 10, two bytes of mark and four characters
  // of two bytes, because it contains a zero byte that would otherwise end the literal.
  const Case cases[] = {
      {"Plain title", "Plain title"},
      {"报告 é", std::string("\xFE\xFF\x62\xA5\x54\x4A\x00\x20\x00\xE9", 10)},  // UTF-16BE with a byte-order mark
  };
  for (const auto& c : cases) {
    auto loaded = load_pdf(render(new_report(c.title)));
    auto info = loaded.pdf->getTrailer().getKey("/Info");
    ASSERT_TRUE(info.isDictionary());
    EXPECT_EQ(info.getKeys(), (std::set<std::string>{"/Creator", "/Producer", "/Title"}));
    EXPECT_EQ(info.getKey("/Title").getStringValue(), c.stored);
    EXPECT_EQ(info.getKey("/Creator").getStringValue(), "pdf-core");
    EXPECT_EQ(info.getKey("/Producer").getStringValue(), "pdf-core report builder");
  }
}

TEST(RenderReport, UncoveredCharacterFailsTheWholeReport) {
  auto doc = new_report("Report");
  // The four bytes are the UTF-8 form of U+1F600. One such character makes the render return an
  // error instead of a PDF with a gap.
  push_paragraph(doc, "smile \xF0\x9F\x98\x80");
  auto result = render_report_pdf(doc);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "report font does not contain U+1F600");

  // The lowest uncovered code point is reported, wherever it appears.
  push_table(doc, {"x"}, {{"\xD7\x90"}});  // Hebrew alef, after the emoji in reading order
  result = render_report_pdf(doc);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "report font does not contain U+05D0");
}

// The space is expected although no text here contains one, and the line feed between p and q must
// be absent. Table headers, cells, labels and values each add their characters.
TEST(RenderReport, CharacterSetCoversEveryTextButLineFeeds) {
  auto doc = new_report("T");
  push_heading(doc, "H", 1);
  push_paragraph(doc, "p\nq");
  push_table(doc, {"c"}, {{"r"}});
  push_key_values(doc, {{"k", "v"}});
  EXPECT_EQ(collect_report_characters(doc), (ReportCharSet{U' ', U'H', U'T', U'c', U'k', U'p', U'q', U'r', U'v'}));
}

}  // namespace
}  // namespace quillon
