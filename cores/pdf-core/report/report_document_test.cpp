/*
 * Checks that text is cleaned and heading levels are limited on their way into a report document,
 * and pins the wording of the error texts. The cleaning is tested on its own first and then
 * through each function that adds text.
 */
#include "pdf-core/report/report_document.h"

#include <gtest/gtest.h>

#include "pdf-core/report/report_error.h"

namespace quillon {
namespace {

TEST(SanitizeReportText, CleansControlCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Covers both ends of the control ranges: U+0001, U+001F, U+007F, U+0080 and U+009F turn into
  // one space each, while U+00A0, just past the end, is kept.
  const Case cases[] = {
      {"a\tb", "a b"},
      {"line\r\nnext", "line\nnext"},
      {"\x01\x1f|\x7f", "  | "},
      {"\xc2\x80\xc2\x9f\xc2\xa0", "  \xc2\xa0"},  // C1 controls become spaces, NBSP stays
      {"中文 ok", "中文 ok"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},  // malformed UTF-8 shows as U+FFFD
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_report_text(c.in), c.out) << c.in;
}

TEST(ReportDocument, EveryTextEnteringIsCleaned) {
  auto doc = new_report("Title\twith tab\r");
  push_heading(doc, "H\r1", 2);
  push_paragraph(doc, "p\ta\nb");
  push_key_values(doc, {{"k\t", "v\r"}});
  push_table(doc, {"h\t"}, {{"c\r", "d\x07"}});

  EXPECT_EQ(doc.title, "Title with tab");
  // Stops the test on a wrong count, since the lines below index the blocks.
  ASSERT_EQ(doc.blocks.size(), 4u);
  // std::get throws when the block holds another type, so these lines also check the kind and
  // order of the blocks.
  EXPECT_EQ(std::get<ReportHeading>(doc.blocks[0]).text, "H1");
  EXPECT_EQ(std::get<ReportParagraph>(doc.blocks[1]).text, "p a\nb");
  const auto& kv = std::get<ReportKeyValueList>(doc.blocks[2]);
  EXPECT_EQ(kv.pairs.at(0), (std::pair<std::string, std::string>{"k ", "v"}));
  const auto& table = std::get<ReportTable>(doc.blocks[3]);
  EXPECT_EQ(table.header, std::vector<std::string>{"h "});
  EXPECT_EQ(table.rows.at(0), (std::vector<std::string>{"c", "d "}));
}

TEST(ReportDocument, HeadingLevelIsClampedToOneThroughSix) {
  // Uses one value below the range, one above and one inside, which must pass unchanged.
  auto doc = new_report("t");
  push_heading(doc, "zero", 0);
  push_heading(doc, "nine", 9);
  push_heading(doc, "three", 3);
  EXPECT_EQ(std::get<ReportHeading>(doc.blocks[0]).level, 1);
  EXPECT_EQ(std::get<ReportHeading>(doc.blocks[1]).level, 6);
  EXPECT_EQ(std::get<ReportHeading>(doc.blocks[2]).level, 3);
}

TEST(ReportError, Texts) {
  EXPECT_EQ(ReportError::backend("bad").text(), "PDF backend error: bad");
  EXPECT_EQ(ReportError::io("disk").text(), "I/O error: disk");
  EXPECT_EQ(ReportError::missing_structure("subset CFF program").text(),
            "required PDF structure is missing: subset CFF program");
  EXPECT_EQ(ReportError::unsupported("x").text(), "unsupported operation: x");
  // The code point is padded to at least four hex digits, so 0x41 gives U+0041, while 0x1F600
  // keeps its five.
  EXPECT_EQ(ReportError::missing_glyph(0xFFFD).text(), "report font does not contain U+FFFD");
  EXPECT_EQ(ReportError::missing_glyph(0x41).text(), "report font does not contain U+0041");
  EXPECT_EQ(ReportError::missing_glyph(0x1F600).text(), "report font does not contain U+1F600");
}

}  // namespace
}  // namespace quillon
