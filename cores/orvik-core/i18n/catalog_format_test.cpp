/*
 * Checks the template functions from both ends: the filled text for a table of inputs, and the
 * exact segments the parser cuts. The inputs lean on edge cases such as lone, doubled, nested and
 * unclosed braces, names that break the rules, and non-ASCII text.
 */
#include <gtest/gtest.h>

#include <string>

#include "orvik-core/i18n/catalog_format.h"

namespace orvik {
namespace {

using Kind = TemplateSegment::Kind;

TEST(FormatTemplate, FillsPlaceholdersAndKeepsEverythingElse) {
  // Shared by all the cases; a well-formed name other than these two, such as "x_1" or "N", must
  // come back unchanged.
  const TemplateValue values[] = {{"n", "3"}, {"file", "log.txt"}};
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"{n} results", "3 results"},
      {"{{n}}", "{n}"},
      {"}}", "}"},
      {"a}b", "a}b"},
      {"{}", "{}"},
      {"{ n }", "{ n }"},
      {"{9x}", "{9x}"},
      {"{x_1}", "{x_1}"},  // no pair of that name
      {"{a{file}", "{alog.txt"},
      {"open {file", "open {file"},
      {"{file}{file}", "log.txtlog.txt"},
      {"", ""},
      {"{", "{"},
      {"}", "}"},
      {"end {", "end {"},
      {"{N}", "{N}"},  // names are case-sensitive
      {"{n-1} {n.x} {_n}", "{n-1} {n.x} {_n}"},
      {"{{{n}}}", "{3}"},
      {"{{{", "{{"},
      {"Größe: {n} Ä", "Größe: 3 Ä"},
      {"{名} {é}", "{名} {é}"},  // non-ASCII letters are no names
      {"关于 {file}", "关于 log.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_template(c.text, values), c.expected) << c.text;
  }
}

TEST(FormatTemplate, ValuesAreInsertedAsTheyAre) {
  // A value shaped like a placeholder or holding braces is not parsed again.
  EXPECT_EQ(format_template("[{a}] [{b}]", {{"a", "{b}"}, {"b", "}}{{"}}), "[{b}] [}}{{]");
  // The first pair of a name wins.
  EXPECT_EQ(format_template("{p}", {{"p", "first"}, {"p", "second"}}), "first");
  EXPECT_EQ(format_template("{p}", {}), "{p}");
}

TEST(ParseTemplate, SegmentsGiveTheTemplateBack) {
  // Holds every segment kind. In "{9}}" the first closing brace ends "{9}", so the second stands
  // alone and is not half of a doubled brace.
  const std::string_view text = "a{{b}}{name}{ x }{9}}{open {_z1}{";
  const auto segs = parse_template(text);
  std::string joined;
  for (const TemplateSegment& s : segs) joined += s.source;
  EXPECT_EQ(joined, text);

  const std::vector<TemplateSegment> expected = {
      {Kind::Literal, "a", {}},         {Kind::Brace, "{{", {}},        {Kind::Literal, "b", {}},
      {Kind::Brace, "}}", {}},          {Kind::Placeholder, "{name}", "name"}, {Kind::Verbatim, "{ x }", {}},
      {Kind::Verbatim, "{9}", {}},      {Kind::Verbatim, "}", {}},       {Kind::Verbatim, "{open ", {}},
      {Kind::Placeholder, "{_z1}", "_z1"}, {Kind::Verbatim, "{", {}},
  };
  // Compares kind, source and name by content; views of equal text elsewhere would pass too, hence
  // the pointer check below.
  EXPECT_EQ(segs, expected);
  // Segments borrow from the template.
  EXPECT_EQ(segs[4].name.data(), text.data() + text.find("name"));
}

}  // namespace
}  // namespace orvik
